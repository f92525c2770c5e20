// ingest and import read a clip range the same way: a time one command takes
// and the other refuses would make the same range mean two things.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/TempDir.h"
#include "tools/cardmaker/Subprocess.h"

namespace {

const std::string kHost = OSTRAND_BINARY_DIR "/plugin/tavlo-host";

TEST(RangeOptions, BothCommandsTakeAndRefuseTheSameTimes) {
  testsupport::TempDir dir;
  const std::string missing = dir.path() + "/no-such-card";
  struct Case {
    const char* time;
    bool taken;
  };
  const Case cases[] = {
      {"1001/30000", true}, {"2", true},     {"1.5", true},
      {"0", true},          {"-1", false},   {"-1001/30000", false},
      {"1/0", false},       {"1/-2", false}, {"abc", false},
      {"1.5s", false},      {"", false},
  };
  for (const char* command : {"ingest", "import"}) {
    for (const char* option : {"--in", "--out-point"}) {
      for (const Case& c : cases) {
        SCOPED_TRACE(std::string(command) + " " + option + " '" + c.time + "'");
        auto run =
            cardmaker::runProgram({kHost, command, missing, "--out", dir.path() + "/out", option, c.time});
        // A usage error is 2; a time that is taken goes on to the missing
        // card, which fails otherwise.
        if (c.taken) {
          EXPECT_NE(run.status, 2) << run.errors;
        } else {
          EXPECT_EQ(run.status, 2) << run.errors;
        }
      }
    }
  }
}

}  // namespace
