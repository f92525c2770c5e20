// The host harness against the real plug-in bundle, end to end.
#include <nlohmann/json.hpp>

#include "platform/foundation/FileIO.h"
#include "platform/foundation/Plist.h"
#include "tests/support/Faults.h"
#include "tests/support/PluginFixture.h"
#include "tools/cardmaker/Subprocess.h"

namespace {

// The directory macro must expand to a string literal, because it is joined to the rest of the
// path at compile time. The tests start this program as a separate process and judge it by its
// exit status and its two output streams.
const std::string kHost = OSTRAND_BINARY_DIR "/plugin/tavlo-host";

TEST_F(PluginTest, HarnessListsVolumesAndClips) {
  auto spec = smallHD();
  spec.audioChannels = 2;
  clip("CARD/DCIM/100KORVD", "KV_0001", movie(spec));
  // This folder has a DCIM but no movies. It must be left out of the list without turning the run
  // into a failure.
  std::filesystem::create_directories(dir + "/EMPTY/DCIM");
  auto run = cardmaker::runProgram({kHost, "volumes", dir + "/CARD", dir + "/EMPTY"});
  ASSERT_EQ(run.status, 0) << run.errors;
  // Standard output has to be pure JSON, so any notes from the harness belong in the error stream.
  auto volumes = nlohmann::json::parse(run.output);
  ASSERT_EQ(volumes.size(), 1u);
  EXPECT_EQ(volumes[0]["name"], "CARD");
  EXPECT_EQ(volumes[0]["movies"][0], dir + "/CARD/DCIM/100KORVD/KV_0001.MOV");

  run = cardmaker::runProgram({kHost, "clips", dir + "/CARD"});
  ASSERT_EQ(run.status, 0) << run.errors;
  auto clips = nlohmann::json::parse(run.output);
  ASSERT_EQ(clips.size(), 1u);
  const auto& c = clips[0];
  EXPECT_EQ(c["name"], "KV_0001");
  EXPECT_EQ(c["displayFormat"], "720p29.97");
  EXPECT_EQ(c["mediaStart"], "14:03:27:00");
  EXPECT_EQ(c["isDropFrame"], true);
  EXPECT_EQ(c["creationDate"], "2026-12-18T14:03:27Z");
  EXPECT_EQ(c["reelName"], "CARD");
  EXPECT_EQ(c["sampleRate"], 48000);
  EXPECT_EQ(c["numberOfAudioChannels"], 2);
  EXPECT_EQ(c["deviceModelName"], "KV-1");
  EXPECT_EQ(c["tavlo_ISO"], "400");
  EXPECT_EQ(c["posterFrame"]["type"], "jpeg");
  // The last track of the preview is the disabled one, the state that the clip's own tests expect
  // of the timecode track.
  EXPECT_EQ(c["previewMovie"]["tracks"].back()["enabled"], false);
}

TEST_F(PluginTest, HarnessNamesTheMoviesThatAreNoClips) {
  // One good movie keeps the card a volume, so all three commands below have something to work on
  // while they report the others.
  clip("CARD/DCIM/100KORVD", "KV_0001", movie(smallHD()));
  auto small = smallHD();
  small.width = 640;
  small.height = 480;
  clip("CARD/DCIM/100KORVD", "KV_0002", movie(small));
  auto other = smallHD();
  other.model = "XZ-9";
  // Without a thumbnail no second source can name a supported model in place of the movie's own.
  clip("CARD/DCIM/100KORVD", "KV_0003", movie(other), cardmaker::ThumbMode::None);
  auto truncated = movie(smallHD());
  // Keeping only the first third of the file leaves something that cannot be read as a movie.
  truncated.resize(truncated.size() / 3);
  clip("CARD/DCIM/100KORVD", "KV_0004", truncated);
  // Where the plug-in does not look, or no movie by its name: not reported.
  clip("CARD/DCIM", "KV_0005", truncated);
  ASSERT_TRUE(platform::writeFileAtomically(dir + "/CARD/DCIM/100KORVD/KV_0006.mov", truncated));

  const std::string folder = dir + "/CARD/DCIM/100KORVD/";
  const std::vector<std::string> expected = {
      folder + "KV_0002.MOV: its picture is 480 lines high (720 at least)",
      folder + "KV_0003.MOV: its maker atoms and thumbnail name no supported camera model",
      folder + "KV_0004.MOV: cannot be read as a movie",
  };
  for (const char* command : {"volumes", "clips", "summary"}) {
    SCOPED_TRACE(command);
    auto run = cardmaker::runProgram({kHost, command, dir + "/CARD"});
    // Refused movies are notes and not failures, so the status stays 0.
    ASSERT_EQ(run.status, 0) << run.errors;
    for (const std::string& line : expected) {
      EXPECT_NE(run.errors.find("tavlo-host: not a clip: " + line), std::string::npos) << run.errors;
    }
    // The good movie must not be named anywhere in the error stream, so the search is for its bare
    // name.
    EXPECT_EQ(run.errors.find("KV_0001"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("KV_0005"), std::string::npos) << run.errors;
    EXPECT_EQ(run.errors.find("KV_0006"), std::string::npos) << run.errors;
  }
  // A folder with no clip at all still names what it holds.
  std::filesystem::create_directories(dir + "/BROKEN/DCIM/100KORVD");
  std::filesystem::copy_file(folder + "KV_0004.MOV", dir + "/BROKEN/DCIM/100KORVD/KV_0004.MOV");
  auto none = cardmaker::runProgram({kHost, "volumes", dir + "/BROKEN"});
  ASSERT_EQ(none.status, 0);
  // The volumes command answers a folder without clips with an empty list and status 0; the clips
  // command ends with status 1 for a folder that is no volume.
  EXPECT_EQ(nlohmann::json::parse(none.output).size(), 0u);
  EXPECT_NE(none.errors.find("KV_0004.MOV: cannot be read as a movie"), std::string::npos) << none.errors;
}

// The plug-in runs in the host's process: a status call that fails (a disk
// going bad under it) must never become an exception that ends the host.
TEST_F(PluginTest, HarnessSurvivesAFailingStatusCall) {
  clip("CARD/DCIM/100KORVD", "KV_0001", movie(smallHD()));
  const std::string bundle = OSTRAND_BINARY_DIR "/plugin/Tavlo.bundle";
  const std::pair<const char*, std::string> cases[] = {
      {"the plug-in's own program", std::filesystem::canonical(bundle + "/Contents/MacOS/Tavlo").string()},
      {"the movie", dir + "/CARD/DCIM/100KORVD/KV_0001.MOV"},
  };
  for (const auto& [what, failing] : cases) {
    SCOPED_TRACE(what);
    // Only one path fails in each run, which shows which of the two status calls is to blame when
    // the test breaks.
    auto run = testsupport::runUnderFaults(FAULT_SHIM, kHost, {"clips", dir + "/CARD"},
                                           {{"FAULT_STAT_ERROR_PATH", failing}});
    ASSERT_TRUE(run);
    // Success is not required here, only that the program ends by itself. The text searched for
    // below is what the GNU C++ runtime prints when an exception is not caught.
    EXPECT_GE(run->exitStatus, 0) << run->errors;
    EXPECT_EQ(run->errors.find("terminate called"), std::string::npos) << run->errors;
  }
}

TEST_F(PluginTest, HarnessExitStatuses) {
  // Status 0 is for help, 2 for a command line that is incomplete or unknown, and 1 for a
  // well-formed request that cannot be carried out.
  EXPECT_EQ(cardmaker::runProgram({kHost, "--help"}).status, 0);
  EXPECT_EQ(cardmaker::runProgram({kHost}).status, 2);
  EXPECT_EQ(cardmaker::runProgram({kHost, "clips"}).status, 2);
  EXPECT_EQ(cardmaker::runProgram({kHost, "bogus", dir}).status, 2);
  auto notVolume = cardmaker::runProgram({kHost, "clips", dir});
  EXPECT_EQ(notVolume.status, 1);
  EXPECT_NE(notVolume.errors.find("not a volume"), std::string::npos);
  auto noPlugin = cardmaker::runProgram({kHost, "--plugin", dir + "/none.bundle", "volumes", dir});
  EXPECT_EQ(noPlugin.status, 1);
  auto formats = cardmaker::runProgram({kHost, "formats"});
  ASSERT_EQ(formats.status, 0);
  // No host bundle is named here, and the short list of 3 formats is the result.
  EXPECT_EQ(nlohmann::json::parse(formats.output)[0]["supportedTargetFormats"].size(), 3u);
}

TEST_F(PluginTest, HarnessRefusesPathsThatDoNotExist) {
  clip("CARD/DCIM/100KORVD", "KV_0001", movie(smallHD()));
  const std::string nope = dir + "/nonexistent";
  const std::string plain = dir + "/plain";
  // A plain file stands where a folder is needed, so making a folder beneath it fails with "Not a
  // directory" and not with the missing path message.
  ASSERT_TRUE(platform::writeFileAtomically(plain, std::string("a file, not a folder")));
  const std::string missing = ": No such file or directory";
  struct Case {
    std::vector<std::string> args;
    std::string said;
  };
  // The first case mixes a good card with a missing path: one bad path is enough to fail the whole
  // command. Every case needs at least two arguments, because the trace below reads the first two.
  const std::vector<Case> cases = {
      {{"volumes", dir + "/CARD", nope}, nope + missing},
      {{"clips", nope}, nope + missing},
      {{"summary", nope}, nope + missing},
      {{"ingest", nope + ".mov", "--out", dir + "/o"}, nope + ".mov" + missing},
      {{"import", nope, "--out", dir + "/o"}, nope + missing},
      {{"--host-bundle", nope + ".bundle", "volumes", dir + "/CARD"}, nope + ".bundle" + missing},
      // An output folder that cannot be made says why.
      {{"import", dir + "/CARD", "--out", plain + "/movies"},
       "cannot make the folder " + plain + "/movies: Not a directory"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> argv{kHost};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto run = cardmaker::runProgram(argv);
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(run.status, 1) << run.errors;
    EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
    // An empty list would look like a search that found nothing, so it must not be printed for a
    // path that is not there.
    EXPECT_EQ(run.output.find("[]"), std::string::npos) << run.output;
    // The output folder must not appear either, so the input path has to be checked before
    // anything is created.
    EXPECT_FALSE(std::filesystem::exists(dir + "/o"));
  }
}

TEST_F(PluginTest, HarnessSharesItsPlatformWithThePlugin) {
  // The plug-in reads the host's version from the host's bundle, which only
  // the harness knows: both must see the same platform state.
  std::string host = dir + "/Host.app";
  std::filesystem::create_directories(host + "/Contents");
  platform::PlistValue info;
  info.set("CFBundleVersion", "7.0.1");
  ASSERT_TRUE(platform::writePlistFile(host + "/Contents/Info.plist", info));
  // The option comes before the command. With version 7.0.1 the list grows from 3 formats to 6,
  // which can only happen if the path set by the harness reaches the plug-in.
  auto formats = cardmaker::runProgram({kHost, "--host-bundle", host, "formats"});
  ASSERT_EQ(formats.status, 0) << formats.errors;
  EXPECT_EQ(nlohmann::json::parse(formats.output)[0]["supportedTargetFormats"].size(), 6u);
}

}  // namespace
