// ditto stand-in: the two uses the installer makes of the original tool.
//
//   ditto -x -k [--rsrc] ARCHIVE FOLDER   extract a ZIP archive into FOLDER
//   ditto [-rsrc|--rsrc|--norsrc] SOURCE DESTINATION
//                                          copy a file or a folder's contents
//
// Extraction options: --max-entries N and --max-bytes N lower the caps that
// guard against archive bombs; --jobs N inflates on N threads (default: one
// per processor); --sequential reads the archive entry after entry as a
// stream would be, and --stream-inflate inflates every entry through zlib's
// stream (both for measurements). Every problem is one line "ditto: ..." on the
// error output, which the installer shows the user; the exit status is 1
// after any problem.
#include <langinfo.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"
#include "tools/ditto/Copy.h"
#include "tools/ditto/Extract.h"

namespace {

constexpr const char* kUsage =
    "usage: ditto -x -k [--rsrc] [--max-entries N] [--max-bytes N] [--jobs N] ARCHIVE FOLDER\n"
    "       ditto [-rsrc|--rsrc|--norsrc] SOURCE DESTINATION\n"
    "\n"
    "Extracts a ZIP archive into FOLDER (-x -k), applying AppleDouble forks and attributes\n"
    "as extended attributes and refusing entries that would land outside FOLDER, or copies\n"
    "a file or a folder's contents to DESTINATION. Each problem is one line on standard\n"
    "error; the exit status is 1 after any problem, 2 for an unknown option.\n"
    "\n"
    "  -x                extract an archive\n"
    "  -k                the archive is a ZIP archive\n"
    "  --rsrc, -rsrc, --extattr\n"
    "                    keep resource forks and extended attributes (the default)\n"
    "  --norsrc, --noextattr\n"
    "                    leave them out of a copy\n"
    "  --max-entries N   at most N entries in an archive\n"
    "  --max-bytes N     at most N bytes extracted\n"
    "  --jobs N          inflate on N threads (default: one per processor)\n"
    "  --sequential      read the archive entry after entry, as a stream would be\n"
    "  --stream-inflate  inflate every entry through zlib's stream (for measurements)\n";

int usage() {
  std::fprintf(stderr,
               "usage: ditto -x -k [--rsrc] [--max-entries N] [--max-bytes N] [--jobs N] archive folder\n"
               "       ditto [-rsrc|--rsrc|--norsrc] source destination\n");
  return 1;
}

bool number(const char* text, uint64_t& out) {
  char* end = nullptr;
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno != 0 || !end || *end != '\0' || text[0] == '-' || text[0] == '\0') return false;
  out = v;
  return true;
}

int report(const std::vector<std::string>& errors) {
  for (const std::string& e : errors) std::fprintf(stderr, "ditto: %s\n", e.c_str());
  return errors.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Archive names are UTF-8; libarchive converts them to the locale's charset.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  using platform::OptionValue;
  // The first operand ends the options, as the original tool takes them.
  auto command = platform::parseCommandLine({"ditto",
                                             kUsage,
                                             {{"-x", OptionValue::None},
                                              {"-k", OptionValue::None},
                                              {"--rsrc", OptionValue::None},
                                              {"-rsrc", OptionValue::None},
                                              {"--extattr", OptionValue::None},
                                              {"--norsrc", OptionValue::None},
                                              {"--noextattr", OptionValue::None},
                                              {"--max-entries", OptionValue::Required},
                                              {"--max-bytes", OptionValue::Required},
                                              {"--jobs", OptionValue::Required},
                                              {"--sequential", OptionValue::None},
                                              {"--stream-inflate", OptionValue::None}},
                                             platform::OperandPlacement::EndsOptions},
                                            argc, argv);
  if (command.exitStatus) return *command.exitStatus;
  bool extract = false, zip = false;
  ditto::CopyOptions copyOptions;
  ditto::ExtractLimits limits;
  ditto::ExtractOptions extractOptions;
  for (const auto& [name, value] : command.line.options()) {
    if (name == "-x") {
      extract = true;
    } else if (name == "-k") {
      zip = true;
    } else if (name == "--rsrc" || name == "-rsrc" || name == "--extattr") {
      copyOptions.attributes = true;
    } else if (name == "--norsrc" || name == "--noextattr") {
      copyOptions.attributes = false;
    } else if (name == "--jobs") {
      uint64_t jobs = 0;
      if (!number(value->c_str(), jobs) || jobs == 0 || jobs > 4096) return usage();
      extractOptions.jobs = static_cast<unsigned>(jobs);
    } else if (name == "--sequential") {
      extractOptions.sequential = true;
    } else if (name == "--stream-inflate") {
      extractOptions.streamingOnly = true;
    } else if (!number(value->c_str(), name == "--max-entries" ? limits.maxEntries : limits.maxBytes)) {
      return usage();
    }
  }
  const std::vector<std::string>& operands = command.line.operands();
  if (operands.size() != 2) return usage();

  if (extract) {
    if (!zip) {
      std::fprintf(stderr, "ditto: only ZIP archives (-k) can be extracted\n");
      return 1;
    }
    ditto::removePartsOnStopSignals();
    return report(ditto::extractZipFile(operands[0], operands[1], limits, extractOptions).errors);
  }
  std::vector<std::string> errors;
  ditto::copyItem(operands[0], operands[1], copyOptions, errors);
  return report(errors);
}
