// What a "LaunchMe" path means to the installer's own services: what a
// double-click means. Applications and programs are started; documents go to
// their default application, here the recording handler OSTRAND_OPEN_COMMAND
// names.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "Prj/engine/SystemServices.h"
#include "tests/support/RootFixture.h"

namespace {

namespace fs = std::filesystem;

class OpenPathTest : public enginetest::RootFixture {
 protected:
  void SetUp() override {
    handler_ = real("/handler.sh");
    writeExecutable("/handler.sh", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.log\"\n");
  }

  void writeExecutable(const std::string& logical, const std::string& text) const {
    write(logical, text);
    fs::permissions(real(logical), static_cast<fs::perms>(0755));
  }
  // A program that leaves a mark where it ran.
  std::string marking(const std::string& mark) const { return "#!/bin/sh\ntouch '" + real(mark) + "'\n"; }

  bool appears(const std::string& logical) const {
    for (int i = 0; i < 300 && !exists(logical); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return exists(logical);
  }
  std::string handled() const { return testsupport::readText(handler_ + ".log"); }

  std::string handler_;
  std::optional<testsupport::ScopedEnv> open_;
};

TEST_F(OpenPathTest, DocumentsGoToTheirApplicationAndProgramsRun) {
  open_.emplace("OSTRAND_OPEN_COMMAND", handler_);
  write("/Volumes/D/ReadMe.txt", "read me");
  write("/Volumes/D/Guide.pdf", "%PDF-1.4\n");
  // Everything on some discs carries the execute bits; a text is no program for it.
  writeExecutable("/Volumes/D/Notes.txt", "just notes, executable by accident\n");
  fs::create_directories(real("/Volumes/D/Folder"));
  writeExecutable("/Volumes/D/Setup", marking("/Users/Shared/program.ran"));
  writeExecutable("/Volumes/D/Setup.app/Contents/MacOS/Setup", marking("/Users/Shared/bundle.ran"));
  write("/Volumes/D/Setup.app/Contents/Info.plist",
        "<plist><dict><key>CFBundleExecutable</key><string>Setup</string></dict></plist>");
  write("/Volumes/D/Setup.desktop",
        "[Desktop Entry]\nType=Application\nName=Setup\nExec=/bin/sh -c \"touch '" +
            real("/Users/Shared/entry.ran") + "'\"\n");
  fs::create_directories(real("/Users/Shared"));

  struct Case {
    const char* path;
    const char* mark;  // what a started program leaves; empty: a document
  };
  ostrand::SystemServices& services = ostrand::defaultSystemServices();
  std::string expected;
  for (const Case& c :
       {Case{"/Volumes/D/ReadMe.txt", ""}, Case{"/Volumes/D/Guide.pdf", ""}, Case{"/Volumes/D/Notes.txt", ""},
        Case{"/Volumes/D/Folder", ""}, Case{"/Volumes/D/Setup", "/Users/Shared/program.ran"},
        Case{"/Volumes/D/Setup.app", "/Users/Shared/bundle.ran"},
        Case{"/Volumes/D/Setup.desktop", "/Users/Shared/entry.ran"}}) {
    EXPECT_TRUE(services.openPath(c.path)) << c.path;
    if (*c.mark != '\0') {
      EXPECT_TRUE(appears(c.mark)) << c.path;
    } else {
      expected += real(c.path) + "\n";
    }
    EXPECT_EQ(handled(), expected) << c.path;
  }
  EXPECT_FALSE(services.openPath("/Volumes/D/Missing.txt"));
}

TEST_F(OpenPathTest, AFailingHandlerIsAFailedLaunch) {
  writeExecutable("/failing.sh", "#!/bin/sh\nexit 4\n");
  open_.emplace("OSTRAND_OPEN_COMMAND", real("/failing.sh"));
  write("/Volumes/D/ReadMe.txt", "read me");
  EXPECT_FALSE(ostrand::defaultSystemServices().openPath("/Volumes/D/ReadMe.txt"));
}

}  // namespace
