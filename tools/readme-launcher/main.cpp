// readme-launcher: makes a Leafwick launcher copy.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/foundation/FileIO.h"
#include "tools/readme-launcher/LauncherCopy.h"

namespace {

constexpr const char* kUsage =
    "usage: readme-launcher --executable LEAFWICK --output NAME.app [options]\n"
    "\n"
    "Makes a read-me launcher copy: a Leafwick bundle that opens the document it carries.\n"
    "\n"
    "  --executable PATH        the built Leafwick program\n"
    "  --output PATH            the bundle to make (a folder X.app; replaced when it exists)\n"
    "  --version V              the launcher's version (ReadMeInfo.plist, ReadMeVersion);\n"
    "                           without it the copy has no ReadMeInfo.plist\n"
    "  --document [LANG=]FILE   the document, for one language (LANG.lproj) or for all\n"
    "  --strings [LANG=]FILE    the texts of a language: a JSON object or a property-list\n"
    "                           dictionary with \"filename\", \"DIALOG_EX1\", \"DIALOG_OK\",\n"
    "                           \"DIALOG_Alt\", \"DIALOG_EX2\" (and \"name\", \"extension\")\n"
    "  --set LANG:KEY=TEXT      one text of a language\n"
    "  --region LANG            the development region (default en); the language of\n"
    "                           --strings and --set without one\n"
    "  --no-document-keys       leave \"name\" and \"extension\" out unless given\n";

int fail(const std::string& message) {
  std::fprintf(stderr, "readme-launcher: %s\n", message.c_str());
  return 2;
}

// A file that cannot be read or written is no usage error.
int failure(const std::string& message) {
  std::fprintf(stderr, "readme-launcher: %s\n", message.c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  readme_launcher::LauncherCopySpec spec;
  std::vector<std::pair<std::string, std::string>> string_files;  // language, file
  std::vector<std::pair<std::string, std::string>> sets;          // "LANG:KEY", text
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    if (arg == "--no-document-keys") {
      spec.fillDocumentKeys = false;
      continue;
    }
    if (i + 1 >= argc) return fail("option " + arg + " needs a value\n" + kUsage);
    std::string value = argv[++i];
    if (arg == "--executable") {
      spec.executable = value;
    } else if (arg == "--output") {
      spec.output = value;
    } else if (arg == "--version") {
      spec.version = value;
    } else if (arg == "--region") {
      spec.region = value;
    } else if (arg == "--document") {
      auto [lang, file] = readme_launcher::splitLanguage(value);
      spec.documents[lang] = file;
    } else if (arg == "--strings") {
      string_files.push_back(readme_launcher::splitLanguage(value));
    } else if (arg == "--set") {
      sets.push_back(readme_launcher::splitLanguage(value));
    } else {
      return fail("unknown option " + arg + "\n" + kUsage);
    }
  }
  if (spec.executable.empty() || spec.output.empty()) return fail(std::string("missing option\n") + kUsage);

  for (const auto& [lang, file] : string_files) {
    auto text = platform::readTextFile(file, 1u << 20);
    if (!text) return failure(text.error());
    auto table = readme_launcher::parseStringTable(*text);
    if (!table) return failure(file + ": " + table.error());
    auto& target = spec.strings[lang.empty() ? spec.region : lang];
    for (auto& [key, value] : *table) target[key] = value;
  }
  for (const auto& [lang_key, text] : sets) {
    // "--set KEY=TEXT" splits as ("KEY", "TEXT"); a language comes before ":".
    auto colon = lang_key.find(':');
    std::string lang = colon == std::string::npos ? spec.region : lang_key.substr(0, colon);
    std::string key = colon == std::string::npos ? lang_key : lang_key.substr(colon + 1);
    if (key.empty()) return fail("--set needs LANG:KEY=TEXT");
    spec.strings[lang][key] = text;
  }

  if (auto status = readme_launcher::makeLauncherCopy(spec); !status) return failure(status.error());
  return 0;
}
