// aulog: the auto-update log for support. Shows the deciphered document, or
// deciphers and enciphers files, with the passphrase of the installer's
// setting AULOG_PASSPHRASE (the environment, else the Settings.plist of the
// installer bundle). It never prints the passphrase.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Prj/records/AULogXML.h"
#include "Prj/records/AU_CipherData.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/CommandLine.h"
#include "platform/foundation/FileIO.h"
#include "platform/foundation/SystemRoot.h"
#include "platform/foundation/Xml.h"
#include "platform/sorrel/Cipher.h"

namespace {

constexpr const char* kUsage =
    "usage: aulog [--bundle APP] show [FILE]\n"
    "       aulog [--bundle APP] decipher IN OUT\n"
    "       aulog [--bundle APP] encipher IN OUT\n"
    "  show      prints the deciphered auto-update log (default: the one under OSTRAND_ROOT)\n"
    "  decipher  writes the deciphered text of IN to OUT\n"
    "  encipher  writes IN enciphered to OUT\n"
    "  --bundle  the installer bundle whose Settings.plist holds AULOG_PASSPHRASE\n"
    "            (the environment variable of that name comes first)\n"
    "exit status: 0 success, 1 failure (the reason on standard error), 2 usage error\n";

// Returns the exit status for a failure, so that a caller can report and leave in one statement.
int fail(const std::string& message) {
  std::fprintf(stderr, "aulog: %s\n", message.c_str());
  return 1;
}

// Why a block does not decipher, as far as its outside tells.
std::string whyNot(const std::string& file, const platform::Bytes& bytes) {
  // The length is tested first because the later tests read the first eight bytes of the block.
  if (bytes.size() < sorrel::kBlockOverhead) {
    return file + " is too short to be an enciphered log (" + std::to_string(bytes.size()) +
           " bytes, at least " + std::to_string(sorrel::kBlockOverhead) + ")";
  }
  // The mark is three letters and a byte of value 1, compared as raw bytes.
  if (std::memcmp(bytes.data(), "SRL\x01", 4) != 0) {
    return file + " is not an enciphered log: it does not begin with the block mark";
  }
  // The round count is big-endian in bytes 4 to 7: 00 01 86 A0 gives 100000. Each of the upper
  // bytes is widened before its shift, since a byte of 0x80 or more moved up by 24 would not fit a
  // signed int.
  uint32_t rounds =
      (uint32_t{bytes[4]} << 24) | (uint32_t{bytes[5]} << 16) | (uint32_t{bytes[6]} << 8) | bytes[7];
  if (rounds < sorrel::kMinIterations || rounds > sorrel::kMaxIterations) {
    return file + " names " + std::to_string(rounds) + " key-derivation rounds, outside " +
           std::to_string(sorrel::kMinIterations) + " to " + std::to_string(sorrel::kMaxIterations);
  }
  // Reached when the outside of the block looks right. The remaining causes cannot be told apart
  // here, so the message names them together.
  return file + " does not decipher: it was changed or cut short, or written with another passphrase";
}

// Shared by show and decipher. An empty file gets its own message, and whyNot is asked only after
// deciphering has failed, so its tests explain a failure and never decide one.
platform::Result<std::string> decipherFile(const std::string& file) {
  auto bytes = platform::readFile(file);
  if (!bytes) return bytes.failure();
  if (bytes->empty()) return platform::Error{file + " is empty"};
  auto cipher = ostrand::AU_CipherData::initWithCiphertext(*bytes);
  // A cipher that could not be set up and one that yields no text both end as an empty optional,
  // handled by the one test below.
  auto text = cipher ? cipher->plaintext() : std::nullopt;
  if (!text) return platform::Error{whyNot(file, *bytes)};
  return *text;
}

// Prints the text before checking it, so that support can still read a log that is damaged as XML.
// The exit status then tells whether it parsed and had the expected root element.
int show(const std::string& file) {
  auto text = decipherFile(file);
  if (!text) return fail(text.error());
  std::fwrite(text->data(), 1, text->size(), stdout);
  // Ends the output with a newline even for an empty text. This is for display only: decipher
  // writes the text to its file unchanged.
  if (text->empty() || text->back() != '\n') std::fputc('\n', stdout);
  auto doc = platform::XmlDocument::parse(*text, platform::XmlDocument::Mode::Lenient);
  if (!doc) return fail(file + " deciphers, but not to an XML document: " + doc.error());
  if (doc->root().name() != "AppLocalList") {
    return fail(file + " deciphers, but its root element is \"" + doc->root().name() +
                "\", not \"AppLocalList\"");
  }
  return 0;
}

// Turns the outcome of the write into the exit status of the command.
int writeOut(const std::string& out, const std::string& bytes) {
  platform::Status written = platform::writeFileAtomically(out, bytes);
  return written ? 0 : fail(written.error());
}

// The installer bundle of an installed aulog, found from the program's own
// place (so the installed tree may move); this build's for the one built here.
std::string defaultBundle() {
  std::error_code ec;
  // The link leads to the running executable itself, however it was called. If it cannot be read,
  // the bundle fixed at build time is used.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    // The path is tidied as text only, and the directory test then decides whether such a bundle
    // is really there.
    const std::filesystem::path installed = (self.parent_path() / AULOG_INSTALLED_BUNDLE).lexically_normal();
    if (std::filesystem::is_directory(installed, ec)) return installed.string();
  }
  return AULOG_DEFAULT_BUNDLE;
}

}  // namespace

int main(int argc, char** argv) {
  // The command ends the options: what follows it are its files, whatever
  // their names.
  auto command_line = platform::parseCommandLine({"aulog",
                                                  kUsage,
                                                  {{"--bundle", platform::OptionValue::Required}},
                                                  platform::OperandPlacement::EndsOptions},
                                                 argc, argv);
  // A status set by the parser ends the run at once with that status.
  if (command_line.exitStatus) return *command_line.exitStatus;
  std::string bundle = command_line.line.value("--bundle").value_or(defaultBundle());
  const std::vector<std::string>& args = command_line.line.operands();
  if (args.empty()) return platform::usageError("aulog", "no command (show, decipher or encipher)");
  // Show takes at most one file, the other two commands exactly two. Testing this before the
  // passphrase makes a mistyped command end as a usage error even where no passphrase is set.
  if (!(args[0] == "show" && args.size() <= 2) &&
      !((args[0] == "decipher" || args[0] == "encipher") && args.size() == 3))
    return platform::usageError("aulog", "wrong command or arguments: " + args[0]);
  // Must come before the passphrase is asked for, as the setting may have to be read from this
  // bundle's Settings.plist.
  platform::Bundle::setMainBundlePath(bundle);
  if (!ostrand::AU_CipherData::passphraseSetting()) {
    return fail("the setting AULOG_PASSPHRASE is not set (environment, or " + bundle +
                "/Contents/Resources/Settings.plist)");
  }
  const std::string& command = args[0];
  if (command == "show" && args.size() <= 2) {
    // A file named by the user is taken as it stands; only the built-in log path is mapped to its
    // real place.
    return show(args.size() == 2 ? args[1] : platform::realPath(ostrand::_AULOGXML_PATH));
  }
  if (command == "decipher" && args.size() == 3) {
    auto text = decipherFile(args[1]);
    // OUT is not touched when IN does not decipher.
    return text ? writeOut(args[2], *text) : fail(text.error());
  }
  if (command == "encipher" && args.size() == 3) {
    auto text = platform::readTextFile(args[1]);
    if (!text) return fail(text.error());
    // Mirrors decipherFile, which turns down an empty file too.
    if (text->empty()) return fail(args[1] + " is empty: there is nothing to encipher");
    auto cipher = ostrand::AU_CipherData::initWithPlaintext(*text);
    auto bytes = cipher ? cipher->ciphertext() : std::nullopt;
    if (!bytes)
      return fail("cannot encipher " + args[1] + " (status " + std::to_string(cipher->status()) + ")");
    // Built from the whole range, so zero bytes within the block are kept.
    return writeOut(args[2], std::string(bytes->begin(), bytes->end()));
  }
  return platform::usageError("aulog", "wrong command or arguments: " + command);
}
