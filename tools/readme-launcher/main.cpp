// readme-launcher: makes a Leafwick launcher copy.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/foundation/CommandLine.h"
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
    "  --readme-version V       the launcher's version (ReadMeInfo.plist, ReadMeVersion);\n"
    "                           without it the copy has no ReadMeInfo.plist (--version V\n"
    "                           says the same; --version alone shows this program's)\n"
    "  --document [LANG=]FILE   the document, for one language (LANG.lproj) or for all\n"
    "  --strings [LANG=]FILE    the texts of a language: a JSON object or a property-list\n"
    "                           dictionary with \"filename\", \"DIALOG_EX1\", \"DIALOG_OK\",\n"
    "                           \"DIALOG_Alt\", \"DIALOG_EX2\" (and \"name\", \"extension\")\n"
    "  --set LANG:KEY=TEXT      one text of a language\n"
    "  --region LANG            the development region (default en); the language of\n"
    "                           --strings and --set without one\n"
    "  --no-document-keys       leave \"name\" and \"extension\" out unless given\n";

// Status 2 tells a script that the command line itself was wrong, here a --set without a key.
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

// Works in two stages: the options are collected first, then the texts are merged into the spec.
// All --strings files are merged before the first --set, so a single text overrides a file's
// wherever it stood on the command line.
int main(int argc, char** argv) {
  using platform::OptionValue;
  // "--version V" names the copy's version, as it always has; bare, it asks
  // for this program's, as it does of every program.
  auto command = platform::parseCommandLine({"readme-launcher",
                                             kUsage,
                                             {{"--executable", OptionValue::Required},
                                              {"--output", OptionValue::Required},
                                              {"--readme-version", OptionValue::Required},
                                              {"--version", OptionValue::IfGiven},
                                              {"--region", OptionValue::Required},
                                              {"--document", OptionValue::Required},
                                              {"--strings", OptionValue::Required},
                                              {"--set", OptionValue::Required},
                                              {"--no-document-keys", OptionValue::None}}},
                                            argc, argv);
  // A status here means the run is already settled, and no option is looked at.
  if (command.exitStatus) return *command.exitStatus;
  const platform::ParsedCommandLine& line = command.line;
  readme_launcher::LauncherCopySpec spec;
  // Both lists wait until the options are read, because an entry without a language belongs to
  // spec.region and a later --region can still change that. With "--strings a.json --region ja"
  // the texts go to "ja".
  std::vector<std::pair<std::string, std::string>> string_files;  // language, file
  std::vector<std::pair<std::string, std::string>> sets;          // "LANG:KEY", text
  for (const auto& [name, value] : line.options()) {
    // Must stay ahead of the chain below, which dereferences the value; a bare --version has none.
    if (name == "--version" && !value) return platform::printVersion("readme-launcher");
    if (name == "--no-document-keys") {
      spec.fillDocumentKeys = false;
    } else if (name == "--executable") {
      spec.executable = *value;
    } else if (name == "--output") {
      spec.output = *value;
    } else if (name == "--version" || name == "--readme-version") {
      // Both spellings fill the same field, so the last one given wins.
      spec.version = *value;
    } else if (name == "--region") {
      spec.region = *value;
    } else if (name == "--document") {
      auto [lang, file] = readme_launcher::splitLanguage(*value);
      // A second document for the same language replaces the first. One without a language is
      // stored under "", the key makeLauncherCopy takes as the document for all.
      spec.documents[lang] = file;
    } else if (name == "--strings") {
      string_files.push_back(readme_launcher::splitLanguage(*value));
    } else if (name == "--set") {
      sets.push_back(readme_launcher::splitLanguage(*value));
    }
  }
  if (!line.operands().empty())
    return platform::usageError("readme-launcher", "unexpected argument '" + line.operands()[0] + "'");
  if (spec.executable.empty() || spec.output.empty())
    return platform::usageError("readme-launcher", "--executable and --output are needed");

  for (const auto& [lang, file] : string_files) {
    auto text = platform::readTextFile(file, 1u << 20);
    if (!text) return failure(text.error());
    auto table = readme_launcher::parseStringTable(*text);
    if (!table) return failure(file + ": " + table.error());
    // The lookup creates the language's entry even when the file holds no texts, and that alone is
    // enough for makeLauncherCopy to give it a .lproj folder.
    auto& target = spec.strings[lang.empty() ? spec.region : lang];
    // Merges key by key, with later files winning: {A: 1, B: 2} followed by {B: 3} leaves A as 1
    // and B as 3.
    for (auto& [key, value] : *table) target[key] = value;
  }
  for (const auto& [lang_key, text] : sets) {
    // "--set KEY=TEXT" splits as ("KEY", "TEXT"); a language comes before ":".
    auto colon = lang_key.find(':');
    // "fr:DIALOG_OK=Oui" arrives as ("fr:DIALOG_OK", "Oui") and becomes language "fr", key
    // "DIALOG_OK". Only the part before "=" is searched, so colons in the text do no harm. An
    // empty language, as in ":KEY=x", is not replaced by the region; makeLauncherCopy refuses it.
    std::string lang = colon == std::string::npos ? spec.region : lang_key.substr(0, colon);
    std::string key = colon == std::string::npos ? lang_key : lang_key.substr(colon + 1);
    // Also catches an argument with no "=" at all: splitLanguage puts the whole of it in the text
    // and leaves the key empty.
    if (key.empty()) return fail("--set needs LANG:KEY=TEXT");
    spec.strings[lang][key] = text;
  }

  // Language names, the output's name and the program and document files are checked in there, so
  // those mistakes end with status 1, not 2.
  if (auto status = readme_launcher::makeLauncherCopy(spec); !status) return failure(status.error());
  return 0;
}
