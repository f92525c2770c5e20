// The run's steps that belong to the install records, each called at its
// place in the run. The shared components are in SharedComponents.cpp, the
// sub-items in SubItems.cpp.
#include "Prj/engine/InstallRun.h"
#include "Prj/records/AULogXML.h"
#include "platform/foundation/Discard.h"

namespace ostrand {

// Records (Prj/records/): the installer log's signature list, alias
// dictionary and region records, and the auto-update log.
void InstallRun::loadInstallerLogData() {
  InstallRecords::InstallLogCopies copies = records_.loadInstallerLog();
  signatureList_ = std::move(copies.creators);
  aliasDict_ = std::move(copies.aliases);
  regionRecords_ = std::move(copies.cclInfo);
}
bool InstallRun::loadAutoUpdateLog() { return AULogXML::sharedAULogXML().loadFromFile() == 1; }
// The run goes on after each of these, as it always has.
void InstallRun::setupLogArray() {
  platform::discard(records_.setupLogArray(signatureList_, aliasDict_, item_.dict),
                    "it cannot fail: its 0 is the record's own convention");
}
void InstallRun::setAULog() {
  platform::discard(records_.setAULog(item_.dict, installerVersion_), "it logs an incomplete entry itself");
}
void InstallRun::saveAutoUpdateLog() {
  platform::discard(records_.saveAULog(_authRef, &rights_.set, flags_), "it shows \"erm100\" 22 itself");
}
void InstallRun::exportInstallerLog() {
  auto given = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
  records_.exportLog(signatureList_, aliasDict_, regionRecords_, given(defaultRegion_),
                     given(defaultCountry_), _authRef, &rights_.set, flags_);
}

}  // namespace ostrand
