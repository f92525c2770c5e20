// The item operations through the installer's own services down to the tools
// they start, each tool replaced by the recording stub: the command lines as
// the tools receive them (paths mapped through the system root).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Prj/engine/ItemOperations.h"
#include "tests/support/RootFixture.h"
#include "tests/support/StubTools.h"

namespace {

using ::testing::ElementsAre;
using Argv = std::vector<std::string>;

class PrivilegedCommandsTest : public enginetest::RootFixture {
 protected:
  PrivilegedCommandsTest() : ops(ostrand::defaultSystemServices()) {}
  void SetUp() override {
    ASSERT_EQ(platform::AuthorizationCreate(nullptr, nullptr, 0, &auth), platform::errAuthorizationSuccess);
    ops.context().authRef = auth;
  }
  void TearDown() override { platform::AuthorizationFree(auth, platform::kAuthorizationFlagDestroyRights); }

  testsupport::TempDir work;
  testsupport::ScopedEnv grant{"OSTRAND_AUTH", std::string("grant")};
  testsupport::StubTools stubs{work.path(), RECORD_ARGV};
  ostrand::ItemOperations ops;
  ostrand::AdminRights admin;
  platform::AuthorizationRef auth = nullptr;
  ostrand::OperationCodes codes;
};

TEST_F(PrivilegedCommandsTest, DeleteAndMoveToTheTrash) {
  write("/Library/Old.plugin/x", "old");
  // The stub does not delete: the operation reports that the path is still there.
  EXPECT_FALSE(ops.removeFile("/Library/Old.plugin", auth, &admin.set, ostrand::kInstallAuthorizationFlags));
  write("/Users/tester/.Trash/Old.plugin", "earlier");
  EXPECT_FALSE(ops.recycleFile("/Library/Old.plugin", "/Users/tester/.Trash", auth, &admin.set,
                               ostrand::kInstallAuthorizationFlags));
  EXPECT_THAT(stubs.runs(), ElementsAre(Argv{"/bin/rm", "-rf", "--", real("/Library/Old.plugin")},
                                        Argv{"/bin/mv", "-f", "--", real("/Library/Old.plugin"),
                                             real("/Users/tester/.Trash/Old.plugin_1")}));
}

TEST_F(PrivilegedCommandsTest, FolderThatTheUserCannotMake) {
  // A file in the way: the folder cannot be made by the user nor (through the
  // stub) with privileges; the error code is 4 and the folder is opened.
  write("/Library/Blocked", "file");
  EXPECT_FALSE(ops.createDirectoryAtPathReflexively("/Library/Blocked/Sub", auth, &admin.set,
                                                    ostrand::kInstallAuthorizationFlags, &codes));
  EXPECT_EQ(ostrand::number(codes.error), 4);
  EXPECT_THAT(stubs.runs(), ElementsAre(Argv{"/bin/mkdir", "--", real("/Library/Blocked/Sub")},
                                        Argv{"/usr/bin/chgrp", "-h", platform::administratorGroup(), "--",
                                             real("/Library/Blocked/Sub")},
                                        Argv{"/bin/chmod", "775", "--", real("/Library/Blocked/Sub")}));
}

// The cap reaches the tool on both extractions: the user's and, after it
// failed, the privileged one.
TEST_F(PrivilegedCommandsTest, ExtractionsPassTheirCapToTheTool) {
  write("/Volumes/D/Items/Viewer.dat", "zip");
  testsupport::ScopedEnv fails("RECORD_ARGV_EXIT", std::string("1"));
  testsupport::ScopedEnv says("RECORD_ARGV_STDERR", std::string("ditto: cannot write\n"));
  for (uint64_t cap : {uint64_t{6242880}, uint64_t{0}}) {
    SCOPED_TRACE(cap);
    stubs.clear();
    EXPECT_FALSE(ops.extractArchive("/Volumes/D/Items/Viewer.dat", "/Applications", auth, &admin.set,
                                    ostrand::kInstallAuthorizationFlags, cap));
    Argv expected = {"/usr/bin/ditto", "-x", "-k", "--rsrc"};
    if (cap > 0) expected.insert(expected.end(), {"--max-bytes", std::to_string(cap)});
    expected.insert(expected.end(), {"--", real("/Volumes/D/Items/Viewer.dat"), real("/Applications")});
    EXPECT_THAT(stubs.runs(), ElementsAre(expected, expected));
  }
}

TEST_F(PrivilegedCommandsTest, RefusedRightsStartNothing) {
  testsupport::ScopedEnv deny("OSTRAND_AUTH", std::string("deny"));
  platform::AuthorizationRef denied = nullptr;
  ASSERT_EQ(platform::AuthorizationCreate(nullptr, nullptr, 0, &denied), platform::errAuthorizationSuccess);
  write("/Library/Old", "x");
  EXPECT_FALSE(ops.removeFile("/Library/Old", denied, &admin.set, ostrand::kInstallAuthorizationFlags));
  EXPECT_TRUE(stubs.runs().empty());
  platform::AuthorizationFree(denied, platform::kAuthorizationFlagDestroyRights);
}

}  // namespace
