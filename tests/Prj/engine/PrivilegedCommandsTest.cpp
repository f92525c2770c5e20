// The item operations through the installer's own services down to the tools
// they start, each tool replaced by the recording stub: the command lines as
// the tools receive them (paths mapped through the system root).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>

#include "Prj/engine/ItemOperations.h"
#include "platform/foundation/Log.h"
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

// The tool's exit status decides, whatever it wrote: a tool killed half-way
// or ending badly in silence has not extracted, even with privileges, and
// what the privileged one said reaches the log.
TEST_F(PrivilegedCommandsTest, ExtractionsThatEndBadlyFailWhateverTheyWrote) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> stub;
    bool extracted;
  };
  const Case cases[] = {
      {"killed half-way", {{"RECORD_ARGV_PARTIAL", "Viewer.app"}, {"RECORD_ARGV_SIGNAL", "9"}}, false},
      {"silent non-zero status", {{"RECORD_ARGV_EXIT", "3"}}, false},
      {"a warning and status 0", {{"RECORD_ARGV_STDERR", "ditto: note\n"}}, true},
      {"an error text and status 2",
       {{"RECORD_ARGV_STDERR", "ditto: no space left\n"}, {"RECORD_ARGV_EXIT", "2"}},
       false},
  };
  std::mutex mutex;
  std::vector<std::string> lines;
  platform::setLogSink([&](platform::LogLevel, const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  write("/Volumes/D/Items/Viewer.dat", "zip");
  std::filesystem::create_directories(real("/Applications"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<testsupport::ScopedEnv>> env;
    for (const auto& [k, v] : c.stub) env.push_back(std::make_unique<testsupport::ScopedEnv>(k, v));
    stubs.clear();
    lines.clear();
    EXPECT_EQ(ops.extractArchive("/Volumes/D/Items/Viewer.dat", "/Applications", auth, &admin.set,
                                 ostrand::kInstallAuthorizationFlags, 0),
              c.extracted);
    // The user's extraction, then, when it failed, the privileged one.
    EXPECT_EQ(stubs.runs().size(), c.extracted ? 1u : 2u);
    if (c.extracted) continue;
    std::lock_guard lock(mutex);
    auto privileged = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
      return line.find("privileged extraction of /Volumes/D/Items/Viewer.dat") != std::string::npos;
    });
    ASSERT_NE(privileged, lines.end());
    if (c.stub.count("RECORD_ARGV_STDERR")) {
      EXPECT_NE(privileged->find("no space left"), std::string::npos) << *privileged;
    }
    if (c.stub.count("RECORD_ARGV_SIGNAL")) {
      EXPECT_NE(privileged->find("signal 9"), std::string::npos) << *privileged;
    }
    if (c.stub.count("RECORD_ARGV_EXIT")) {
      EXPECT_NE(privileged->find("status " + c.stub.at("RECORD_ARGV_EXIT")), std::string::npos)
          << *privileged;
    }
  }
  platform::setLogSink(nullptr);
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
