// ZIP extraction for the ditto stand-in: from the central directory on a
// pool of threads, or entry after entry on libarchive.
//
// Archives made on the original platform keep each file's resource fork and
// extended attributes in an AppleDouble entry "__MACOSX/<folder>/._<name>";
// those entries are not extracted as files but applied to the file they
// describe (see platform/workspace/Forks.h).
//
// Entries that would land outside the destination are refused: absolute
// paths, ".." components, symbolic links whose target is absolute or whose
// resolution (through the links already extracted) climbs out, anything that
// is neither file, folder nor link, and set-id bits are dropped. libarchive's
// secure mode refuses to write through a link but would still create an
// escaping one, so the link targets are checked here, when each link is made
// and once more at the end (a later link can change where an earlier one
// leads). Caps on entries and bytes stop archive bombs. A file whose
// extraction fails part way is removed; names with control characters (a NUL
// included, which the library would silently cut at) are refused; nothing is
// made world-writable, sticky or set-id.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct archive;

namespace ditto {

struct ExtractLimits {
  // When the destination volume's free space cannot be measured.
  static constexpr uint64_t kFallbackMaxBytes = uint64_t{16} << 30;
  uint64_t maxEntries = 500000;
  // Everything written, metadata included; 0: what the destination volume
  // has free when extraction starts.
  uint64_t maxBytes = 0;
  uint64_t maxMetadataEntryBytes = 64u << 20;  // one AppleDouble entry, held in memory
  // The attributes of files that come later in the archive, held until then.
  uint64_t maxHeldMetadataBytes = 64u << 20;
};

struct ExtractOptions {
  // Threads inflating entries; 0: one per processor.
  unsigned jobs = 0;
  // libarchive's reader, entry after entry, even when the central directory
  // would allow the parallel extraction.
  bool sequential = false;
  // zlib's streaming inflater for every entry, instead of inflating whole
  // entries at once (for measuring the two against each other).
  bool streamingOnly = false;
};

struct ExtractResult {
  bool ok = true;
  std::vector<std::string> errors;  // one line each, without the tool's name
  bool fromDirectory = false;       // planned from the central directory, inflated in parallel
};

// Extracts the ZIP file at archivePath into destination (created if needed).
// With a usable central directory, every entry is planned and checked first,
// then the files are inflated on a pool of threads, each written under a
// hidden name (".ditto-part-...") in its folder and renamed when whole and
// its CRC-32 checked; otherwise libarchive reads the archive from its start.
// Either way the parts that extractions no longer running left in the folders
// written into are removed first (DeadParts).
ExtractResult extractZipFile(const std::string& archivePath, const std::string& destination,
                             const ExtractLimits& limits = {}, const ExtractOptions& options = {});

// The same from memory (the fuzz target); name is used in messages.
ExtractResult extractZipMemory(const void* data, size_t size, const std::string& name,
                               const std::string& destination, const ExtractLimits& limits = {},
                               const ExtractOptions& options = {});

// For the tool's own process, before any other thread starts: SIGTERM,
// SIGINT and SIGHUP remove the hidden part files of the extractions in
// flight, then end the process by that signal, so a stopped extraction
// leaves neither a short file under its real name nor a hidden part. A
// signal ignored when the tool started stays ignored.
void removePartsOnStopSignals();

// Whether a link at linkPath (relative to root, already checked to stay below
// it) with the given target resolves inside root, following the links that
// exist there now. Exposed for tests.
bool linkStaysInside(const std::string& root, const std::string& linkPath, const std::string& target);

}  // namespace ditto
