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

#include "tools/ditto/Copy.h"
#include "tools/ditto/Extract.h"

namespace {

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

  bool extract = false, zip = false;
  ditto::CopyOptions copyOptions;
  ditto::ExtractLimits limits;
  ditto::ExtractOptions extractOptions;
  std::vector<std::string> operands;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (!operands.empty() || arg.empty() || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "-x") {
      extract = true;
    } else if (arg == "-k") {
      zip = true;
    } else if (arg == "--rsrc" || arg == "-rsrc" || arg == "--extattr") {
      copyOptions.attributes = true;
    } else if (arg == "--norsrc" || arg == "--noextattr") {
      copyOptions.attributes = false;
    } else if ((arg == "--max-entries" || arg == "--max-bytes") && i + 1 < argc) {
      if (!number(argv[++i], arg == "--max-entries" ? limits.maxEntries : limits.maxBytes)) return usage();
    } else if (arg == "--jobs" && i + 1 < argc) {
      uint64_t jobs = 0;
      if (!number(argv[++i], jobs) || jobs == 0 || jobs > 4096) return usage();
      extractOptions.jobs = static_cast<unsigned>(jobs);
    } else if (arg == "--sequential") {
      extractOptions.sequential = true;
    } else if (arg == "--stream-inflate") {
      extractOptions.streamingOnly = true;
    } else if (arg == "--") {
      operands.insert(operands.end(), argv + i + 1, argv + argc);
      break;
    } else {
      std::fprintf(stderr, "ditto: unknown option %s\n", arg.c_str());
      return usage();
    }
  }
  if (operands.size() != 2) return usage();

  if (extract) {
    if (!zip) {
      std::fprintf(stderr, "ditto: only ZIP archives (-k) can be extracted\n");
      return 1;
    }
    return report(ditto::extractZipFile(operands[0], operands[1], limits, extractOptions).errors);
  }
  std::vector<std::string> errors;
  ditto::copyItem(operands[0], operands[1], copyOptions, errors);
  return report(errors);
}
