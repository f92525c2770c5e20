// defaults stand-in, on our preference domains (platform/prefs).
//
//   defaults write DOMAIN KEY -array-add VALUE...
//   defaults write DOMAIN KEY -string VALUE
//   defaults read DOMAIN [KEY]
//
// A VALUE of -array-add is a property-list fragment ("<dict>...</dict>",
// "<string>a &amp; b</string>"); text that is not one is added as a string,
// as the original tool does. "read" prints the value as an XML property list.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/foundation/CommandLine.h"
#include "platform/foundation/Plist.h"
#include "platform/prefs/Preferences.h"

namespace {

constexpr const char* kUsage =
    "usage: defaults write DOMAIN KEY -array-add VALUE...\n"
    "       defaults write DOMAIN KEY -string VALUE\n"
    "       defaults read DOMAIN [KEY]\n"
    "\n"
    "Reads and writes the preference domains kept as property-list files in the user's\n"
    "Library/Preferences. A VALUE of -array-add is a property-list fragment\n"
    "(\"<dict>...</dict>\"); other text is added as a string. \"read\" prints the value as an\n"
    "XML property list. Exit status: 0 done, 1 failure or wrong arguments, 2 for an\n"
    "unknown option.\n";

// Wrong arguments end with 1 here, unlike an unknown option, which kUsage gives as 2.
int usage() {
  std::fprintf(stderr,
               "usage: defaults write DOMAIN KEY -array-add VALUE...\n"
               "       defaults write DOMAIN KEY -string VALUE\n"
               "       defaults read DOMAIN [KEY]\n");
  return 1;
}

// Wraps the text in a whole property-list document so that the ordinary parser can read a
// fragment. "<string>a &amp; b</string>" becomes the string "a & b"; "hello" holds no '<' and
// skips the parser; text the parser refuses is kept just as typed.
platform::PlistValue fragmentValue(const std::string& text) {
  std::string document =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + text + "</plist>\n";
  if (text.find('<') != std::string::npos) {
    auto parsed = platform::parsePlist(document);
    if (parsed) return std::move(parsed).value();
  }
  return platform::PlistValue(text);
}

// Reads the domain, works out the new value in memory, then sets and synchronizes it. A domain
// that cannot be read, or a kind that is not known, ends the call before anything is set.
int writeValue(const std::string& domain, const std::string& key, const std::string& kind,
               const std::vector<std::string>& values) {
  auto stored = platform::readPreferenceDomain(domain);
  if (!stored) {
    std::fprintf(stderr, "defaults: %s\n", stored.error().c_str());
    return 1;
  }
  platform::PlistValue value;
  if (kind == "-array-add") {
    const platform::PlistValue* existing = stored->get(key);
    // Appending works on a copy of the stored array: [a] with the values b and c becomes [a, b,
    // c]. A missing key, or one holding something other than an array, starts from an empty array,
    // which then replaces the old value.
    value = existing && existing->isArray() ? *existing : platform::PlistValue(platform::PlistValue::Array{});
    for (const std::string& text : values) value.append(fragmentValue(text));
  } else if (kind == "-string" && values.size() == 1) {
    value = platform::PlistValue(values.front());
  } else {
    // Also reached by -string with more than one value.
    return usage();
  }
  platform::preferencesSetValue(key, value, domain);
  // Success is reported only after this step, since setting the value alone does not show that the
  // domain could be written.
  if (!platform::preferencesSynchronize(domain)) {
    std::fprintf(stderr, "defaults: cannot write domain %s\n", domain.c_str());
    return 1;
  }
  return 0;
}

int readValue(const std::string& domain, const std::string* key) {
  auto stored = platform::readPreferenceDomain(domain);
  if (!stored) {
    std::fprintf(stderr, "defaults: %s\n", stored.error().c_str());
    return 1;
  }
  // Without a key the whole domain is the value. That pointer is never null, so the message below
  // is reached only with a key to name.
  const platform::PlistValue* value = key ? stored->get(*key) : &stored.value();
  if (!value) {
    std::fprintf(stderr, "defaults: the domain/default pair of (%s, %s) does not exist\n", domain.c_str(),
                 key->c_str());
    return 1;
  }
  auto xml = platform::toXmlPlist(*value);
  if (!xml) {
    std::fprintf(stderr, "defaults: %s\n", xml.error().c_str());
    return 1;
  }
  std::fputs(xml->c_str(), stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The command ends the options: "-array-add" and the values after it are
  // its own.
  auto command = platform::parseCommandLine({"defaults", kUsage, {}, platform::OperandPlacement::EndsOptions},
                                            argc, argv);
  if (command.exitStatus) return *command.exitStatus;
  const std::vector<std::string>& args = command.line.operands();
  // Both commands need at least their own name and a domain, so args[1] exists from here on.
  if (args.size() < 2) return usage();
  const std::string& domain = args[1];
  if (!platform::isValidPreferenceDomain(domain)) {
    std::fprintf(stderr, "defaults: invalid domain name \"%s\"\n", domain.c_str());
    return 1;
  }
  // Five words are the least: write, DOMAIN, KEY, the kind and one value. A shorter line falls
  // through to usage().
  if (args[0] == "write" && args.size() >= 5)
    return writeValue(domain, args[2], args[3], std::vector<std::string>(args.begin() + 4, args.end()));
  // Two words read the whole domain and three read one key; the null pointer tells readValue
  // which.
  if (args[0] == "read" && args.size() <= 3) return readValue(domain, args.size() == 3 ? &args[2] : nullptr);
  return usage();
}
