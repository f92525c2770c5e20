// The sign-in data that the family's other programs keep for the online
// service, read (never written) from the user's preference files.
#include "Prj/services/MIGetInfo.h"
#include "platform/foundation/Plist.h"
#include "platform/foundation/SystemRoot.h"

namespace {

struct SignInFile {
  const char* path;  // below the home folder
  const char* prefix;
};

constexpr SignInFile kSignInFiles[] = {
    {"Library/Preferences/com.korvid.ic_zepuserinfo.plist", "IC_"},
    {"Library/Preferences/com.korvid.ij_zepuserinfo.plist", "IJ_"},
};

struct KeyName {
  const char* inFile;
  const char* inUserInfo;
};

constexpr KeyName kKeys[] = {
    {"ZePLoginName", "userID"},
    {"ZePLoginPassword", "ciphertext"},
    {"ZePLoginAccessed", "accessed"},
};

}  // namespace

platform::PlistValue MIGetInfo::dictionaryOfZEPUserInfo() const {
  platform::PlistValue info{platform::PlistValue::Dict{}};
  for (const SignInFile& file : kSignInFiles) {
    std::string logical = platform::appendPathComponent(platform::homeFolder(), file.path);
    // A missing file, one that is no property list or no dictionary: its
    // values are simply left out.
    auto plist = platform::readPlistFile(platform::realPath(logical));
    if (!plist || !plist->isDict()) continue;
    for (const KeyName& key : kKeys) {
      if (const platform::PlistValue* value = plist->get(key.inFile)) {
        info.set(std::string(file.prefix) + key.inUserInfo, *value);
      }
    }
  }
  return info;
}
