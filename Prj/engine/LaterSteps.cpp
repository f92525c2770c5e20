// The run's steps that belong to the install records, each called at its
// place in the run. The shared components are in SharedComponents.cpp, the
// sub-items in SubItems.cpp.
#include "Prj/engine/InstallRun.h"
#include "Prj/records/AULogXML.h"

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
// setupLogArray cannot fail (its 0 is the record's own convention), setAULog
// logs an incomplete entry itself and saveAULog shows "erm100" 22: the run
// goes on after each, as it always has.
void InstallRun::setupLogArray() { (void)records_.setupLogArray(signatureList_, aliasDict_, item_.dict); }
void InstallRun::setAULog() { (void)records_.setAULog(item_.dict, installerVersion_); }
void InstallRun::saveAutoUpdateLog() { (void)records_.saveAULog(_authRef, &rights_.set, flags_); }
void InstallRun::exportInstallerLog() {
  auto given = [](const std::string& s) { return s.empty() ? std::nullopt : std::optional<std::string>(s); };
  records_.exportLog(signatureList_, aliasDict_, regionRecords_, given(defaultRegion_),
                     given(defaultCountry_), _authRef, &rights_.set, flags_);
}

}  // namespace ostrand
