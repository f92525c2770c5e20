// tavlo-host import on cards made by cardmaker: every movie it writes is
// opened by ffprobe and decoded by ffmpeg, and compared with what the
// plug-in delivers for the same clip (the harness's raw ingest).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "decode_test/Fixtures.h"
#include "platform/foundation/FileIO.h"
#include "tests/support/TempDir.h"
#include "tools/cardmaker/MovieFixture.h"
#include "tools/cardmaker/Subprocess.h"

// posix_spawn takes the child's environment as an argument, so the interrupt test needs this to
// hand on its own variables, the TZ from SetUp among them.
extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const std::string kHost = OSTRAND_BINARY_DIR "/plugin/tavlo-host";

// A failed read gives an empty buffer and records no failure, so two unreadable files would
// compare equal. Callers that compare contents have to check a size or a frame count as well.
platform::Bytes readAll(const std::string& path) {
  auto bytes = platform::readFile(path, size_t(1) << 31);
  return bytes ? bytes.value() : platform::Bytes{};
}

// Collects the program's standard output. A failed run is recorded as a test failure but does not
// stop the caller, which goes on with whatever bytes had arrived.
platform::Bytes commandBytes(const std::vector<std::string>& argv) {
  decode_test::Bytes out;
  auto ran = decode_test::runProgram(argv, &out);
  EXPECT_TRUE(ran) << ran.error();
  return out;
}

// -count_frames makes ffprobe decode the streams and count what comes out, which fills
// nb_read_frames; the frame counts checked below are thus decoded frames and not the number the
// header claims. The count arrives as a string, "6" and not 6.
json probe(const std::string& movie) {
  auto run = cardmaker::runProgram(
      {"ffprobe", "-v", "error", "-count_frames", "-show_streams", "-show_format", "-of", "json", movie});
  EXPECT_EQ(run.status, 0) << run.errors;
  return json::parse(run.output, nullptr, false);
}

// Gives the first stream of that type, or null if there is none. The pointer leads into the
// caller's document, so that has to be held in a variable for as long as the stream is used.
const json* stream(const json& probed, const std::string& type) {
  for (const auto& s : probed["streams"])
    if (s["codec_type"] == type) return &s;
  return nullptr;
}

struct Ingested {
  platform::Bytes video, audio;
  json summary;
};

// A test builds its cards below its own temporary folder, imports them into the folder's "out" and
// puts raw ingests beside it for comparison, so tests share no files.
class ImportTest : public ::testing::Test {
 protected:
  // The expected timecode 14:03:27;00 and the creation time ending in Z hold for UTC; without a
  // fixed zone they would depend on the machine. It is set before a clip is made or the host is
  // started.
  void SetUp() override {
    ::setenv("TZ", "UTC", 1);
    dir = testsupport::makeTempDir("import-");
    ASSERT_FALSE(dir.empty());
  }
  void TearDown() override {
    // TearDown runs even when SetUp failed, and then dir may be empty, for which nothing is
    // removed. With the error code, a failed removal does not throw.
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // The size fixes the arithmetic of the tests: a uyvy422 picture takes 1280 * 720 * 2 = 1843200
  // bytes. What is not set here, the frame rate included, keeps the defaults of MovieSpec.
  static cardmaker::MovieSpec hd720(int frames) {
    cardmaker::MovieSpec spec;
    spec.width = 1280;
    spec.height = 720;
    spec.frames = frames;
    return spec;
  }

  // Returns the path of the movie itself, for use with delivered(). It has a value to return, so
  // it cannot use ASSERT: if the movie could not be made, the failure is recorded and an empty one
  // is written.
  std::string clip(const std::string& folder, const std::string& base, const cardmaker::MovieSpec& spec) {
    auto bytes = cardmaker::makeMovieBytes(spec);
    EXPECT_TRUE(bytes) << bytes.error();
    EXPECT_TRUE(cardmaker::makeClip(dir + "/" + folder, base, bytes ? *bytes : platform::Bytes{}, {}));
    return dir + "/" + folder + "/" + base + ".MOV";
  }

  // The exit status is left to the caller, since some tests want a failure: 1 when a clip fails or
  // no clip has the name asked for, 2 for an empty range. All imports of a test write into the
  // same out folder.
  cardmaker::ProcessResult import(const std::string& what, const std::vector<std::string>& extra = {}) {
    std::vector<std::string> argv{kHost, "import", what, "--out", out()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return cardmaker::runProgram(argv);
  }

  // What the plug-in delivers for the movie, through the harness's raw ingest.
  Ingested delivered(const std::string& movie, const std::vector<std::string>& extra = {}) {
    // Counted up before use, giving raw1, raw2 and so on, so a second ingest in the same test
    // cannot be confused with the files of the first.
    const std::string raw = dir + "/raw" + std::to_string(++ingests_);
    std::vector<std::string> argv{kHost, "ingest", movie, "--out", raw};
    argv.insert(argv.end(), extra.begin(), extra.end());
    auto run = cardmaker::runProgram(argv);
    EXPECT_EQ(run.status, 0) << run.errors;
    return {readAll(raw + "/video.uyvy"), readAll(raw + "/audio.raw"),
            json::parse(run.output, nullptr, false)};
  }

  // Decodes to the same packed layout as the harness's video.uyvy, so for an uncompressed movie
  // the two can be compared byte by byte. For ProRes just the size is comparable.
  static platform::Bytes pictures(const std::string& movie) {
    return commandBytes({"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-map", "0:v", "-f", "rawvideo",
                         "-pix_fmt", "uyvy422", "-"});
  }
  // Interleaved 16-bit samples; with two channels, 4 bytes make one sample frame, which is the
  // divisor used for the out point's sound length.
  static platform::Bytes sound(const std::string& movie) {
    return commandBytes(
        {"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-map", "0:a", "-f", "s16le", "-"});
  }

  std::string out() const { return dir + "/out"; }
  std::string dir;
  int ingests_ = 0;
};

struct TimecodeCase {
  const char* base;
  const char* rate;
  const char* timecode;  // the camera's track; empty: none
  bool halfRate;
  const char* expected;  // the movie's start timecode
};

// The three clips lie on one card and go through a single import, so rate and timecode have to be
// worked out per clip and not once per card.
TEST_F(ImportTest, UncompressedMoviesHoldTheDeliveredPicturesSoundTimecodeAndMetadata) {
  const TimecodeCase cases[] = {
      {"KV_0001", "30000/1001", "", false, "14:03:27;00"},     // from the recording time, drop frame
      {"KV_0002", "25", "10:00:00:12", false, "10:00:00:12"},  // the camera's own 25 fps track
      {"KV_0003", "60000/1001", "01:00:00;00", true,
       "01:00:00;00"},  // half-rate drop frame, counted at 59.94
  };
  for (const auto& c : cases) {
    auto spec = hd720(5);
    spec.rate = c.rate;
    spec.timecode = c.timecode;
    spec.halfRateTimecode = c.halfRate;
    clip("CARD/DCIM/100KORVD", c.base, spec);
  }
  auto run = import(dir + "/CARD");
  ASSERT_EQ(run.status, 0) << run.errors;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.base);
    const std::string movie = out() + "/" + c.base + ".mov";
    const json probed = probe(movie);
    const json* video = stream(probed, "video");
    const json* audio = stream(probed, "audio");
    const json* data = stream(probed, "data");
    // Fatal, because the pointers are dereferenced from here on.
    ASSERT_TRUE(video && audio && data);
    EXPECT_EQ((*video)["codec_tag_string"], "2vuy");
    EXPECT_EQ((*video)["width"], 1280);
    EXPECT_EQ((*video)["height"], 720);
    EXPECT_EQ((*video)["color_primaries"], "bt709");
    EXPECT_EQ((*video)["color_transfer"], "bt709");
    EXPECT_EQ((*video)["color_space"], "bt709");
    // ffprobe writes rates as fractions, so "25" has to be compared as "25/1"; the other two cases
    // are fractions already. The std::string makes the test compare text and not pointers.
    EXPECT_EQ((*video)["r_frame_rate"], c.rate == std::string("25") ? "25/1" : c.rate);
    EXPECT_EQ((*audio)["codec_name"], "pcm_s16le");
    EXPECT_EQ((*audio)["sample_rate"], "48000");
    EXPECT_EQ((*audio)["channels"], 2);
    EXPECT_EQ((*data)["codec_tag_string"], "tmcd");
    EXPECT_EQ((*data)["tags"]["timecode"], c.expected);
    // The reel name is the name of the card's folder, the one handed to import.
    EXPECT_EQ((*data)["tags"]["reel_name"], "CARD");
    EXPECT_EQ((*video)["tags"]["timecode"], c.expected);
    const json& tags = probed["format"]["tags"];
    EXPECT_EQ(tags["model"], "KV-1");
    EXPECT_EQ(tags["make"], "Korvid Inc.");
    EXPECT_EQ(tags["title"], c.base);
    EXPECT_EQ(tags["creation_time"], "2026-12-18T14:03:27.000000Z");
    EXPECT_NE(tags["comment"].get<std::string>().find("ISO Speed"), std::string::npos);

    const auto raw = delivered(dir + "/CARD/DCIM/100KORVD/" + c.base + ".MOV");
    // 5 * 1843200 = 9216000 bytes. This also rules out that the comparison below passes because
    // both sides are empty.
    EXPECT_EQ(raw.video.size(), 5u * 1280 * 720 * 2);
    // Compared inside EXPECT_TRUE, as EXPECT_EQ would print megabytes of bytes on a difference.
    EXPECT_TRUE(pictures(movie) == raw.video) << "the pictures differ from the delivered ones";
    EXPECT_FALSE(raw.audio.empty());
    EXPECT_TRUE(sound(movie) == raw.audio) << "the sound differs from the delivered sound";

    const json sidecar = json::parse(std::ifstream(out() + "/" + c.base + ".json"), nullptr, false);
    EXPECT_EQ(sidecar["name"], c.base);
    EXPECT_EQ(sidecar["deviceModelName"], "KV-1");
    EXPECT_EQ(sidecar["import"]["frames"], 5);
    EXPECT_EQ(sidecar["import"]["timecodeIn"], c.expected);
  }
  // Nothing unfinished is left beside the movies.
  for (const auto& e : fs::directory_iterator(out()))
    EXPECT_FALSE(e.path().filename().string().starts_with(".")) << e.path();
}

// ProRes is lossy, so its pictures are checked by format, count and size, while the sound must
// still equal the delivered bytes.
TEST_F(ImportTest, ProResMoviesDecodeAtTheirSizeAndCount) {
  const std::string source = clip("CARD/DCIM/100KORVD", "KV_0001", hd720(6));
  auto run = import(dir + "/CARD", {"--codec", "prores"});
  ASSERT_EQ(run.status, 0) << run.errors;
  const std::string movie = out() + "/KV_0001.mov";
  const json probed = probe(movie);
  const json* video = stream(probed, "video");
  ASSERT_TRUE(video);
  EXPECT_EQ((*video)["codec_name"], "prores");
  EXPECT_EQ((*video)["codec_tag_string"], "apcn");
  EXPECT_EQ((*video)["profile"], "Standard");
  EXPECT_EQ((*video)["nb_read_frames"], "6");
  EXPECT_EQ((*video)["color_primaries"], "bt709");
  auto decode = cardmaker::runProgram({"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-f", "null", "-"});
  EXPECT_EQ(decode.status, 0);
  // ffmpeg can report decoding errors and still exit with 0, so its error output has to be empty
  // too.
  EXPECT_EQ(decode.errors, "");
  EXPECT_EQ(pictures(movie).size(), 6u * 1280 * 720 * 2);
  EXPECT_TRUE(sound(movie) == delivered(source).audio);
}

TEST_F(ImportTest, TheHostStopsAtTheOutPoint) {
  // Two seconds at 29.97: the out point at one second keeps the 30 frames
  // that start before it, from the in point's frame on.
  const std::string source = clip("CARD/DCIM/100KORVD", "KV_0001", hd720(60));
  struct Case {
    std::vector<std::string> points;
    int frames;
  };
  // Frame n starts at n * 1001 / 30000 s. Frame 29 starts at 0.9676 s and frame 30 at 1.001 s, so
  // an out point of 1 keeps frames 0 to 29, which is 30. Time 1/2 falls in frame 14, which starts
  // at 0.4671 s; 14 to 29 makes 16. 30000/30000 is the same out point written as a fraction.
  const Case cases[] = {{{"--out-point", "1"}, 30}, {{"--in", "1/2", "--out-point", "30000/30000"}, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    // The out folder is not emptied between the cases, so the second import has to leave its 16
    // frames under the name the first one used for 30.
    auto run = import(dir + "/CARD", c.points);
    ASSERT_EQ(run.status, 0) << run.errors;
    const std::string movie = out() + "/KV_0001.mov";
    const json probed = probe(movie);
    const json* video = stream(probed, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ((*video)["nb_read_frames"], std::to_string(c.frames));
    const auto raw = delivered(source, c.points);
    EXPECT_EQ(raw.summary["frames"], c.frames) << "the harness's ingest honours the out point too";
    EXPECT_TRUE(pictures(movie) == raw.video);
    // The sound ends with the last frame.
    const size_t samples = sound(movie).size() / 4;
    // 30 frames last 48048 samples and 16 last 25625.6. A frame is 1601.6 samples long, so the end
    // cannot fall on a whole sample for every count; hence the tolerance of 2.
    EXPECT_NEAR(double(samples), 48000.0 * c.frames * 1001 / 30000, 2.0);
  }
  // In and out at the same time leave an empty range, which is refused as a usage error.
  EXPECT_EQ(import(dir + "/CARD", {"--in", "1", "--out-point", "1"}).status, 2);
}

// One movie lies in the folder given, one a level below and one in a card's DCIM structure; a
// single import of the top folder has to find all three.
TEST_F(ImportTest, MoviesInTheRootFolderAndSubFoldersAreImported) {
  clip("FOLDER", "ROOT", hd720(2));
  clip("FOLDER/SUB", "INSUB", hd720(2));
  clip("FOLDER/CARD/DCIM/100KORVD", "KV_0001", hd720(2));
  auto run = import(dir + "/FOLDER", {"--json"});
  ASSERT_EQ(run.status, 0) << run.errors;
  for (const char* name : {"ROOT", "INSUB", "KV_0001"}) {
    SCOPED_TRACE(name);
    const json probed = probe(out() + "/" + name + ".mov");
    const json* video = stream(probed, "video");
    ASSERT_TRUE(video);
    EXPECT_EQ((*video)["nb_read_frames"], "2");
  }
  // JSON lines only: every line parses, the last is the summary.
  json last;
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);) {
    last = json::parse(line, nullptr, false);
    // With exceptions turned off, a line that is not JSON gives a discarded value, which this
    // catches. After the loop, last holds the final line.
    ASSERT_FALSE(last.is_discarded()) << line;
  }
  EXPECT_EQ(last["event"], "summary");
  EXPECT_EQ(last["imported"], 3);
  EXPECT_EQ(last["failed"], 0);
  // The harness's ingest finds the root-folder movie's card too.
  EXPECT_EQ(delivered(dir + "/FOLDER/ROOT.MOV").summary["frames"], 2);
  // One clip by name.
  fs::remove_all(out());
  // The out folder was removed first; otherwise ROOT.mov from the import above would still be
  // there and spoil the check that it is not written.
  run = import(dir + "/FOLDER", {"--clips", "INSUB"});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(fs::exists(out() + "/INSUB.mov"));
  EXPECT_FALSE(fs::exists(out() + "/ROOT.mov"));
  // A name that matches no clip is a failed import, 1, and not a usage error, 2.
  EXPECT_EQ(import(dir + "/FOLDER", {"--clips", "NOPE"}).status, 1);
}

TEST_F(ImportTest, ACorruptMovieFailsAloneAndIsNamed) {
  clip("CARD/DCIM/100KORVD", "KV_0001", hd720(3));
  const std::string damaged = clip("CARD/DCIM/100KORVD", "KV_0002", hd720(3));
  clip("CARD/DCIM/100KORVD", "KV_0003", hd720(3));
  // The sample data overwritten, the movie's structure intact.
  auto bytes = readAll(damaged);
  const std::string mdat = "mdat", moov = "moov";
  // The searches find the four-letter atom types, not the atoms' starts: an atom begins 4 bytes
  // earlier, with its size.
  auto from = std::search(bytes.begin(), bytes.end(), mdat.begin(), mdat.end());
  auto to = std::search(bytes.begin(), bytes.end(), moov.begin(), moov.end());
  ASSERT_LT(from, to);
  // Starting 64 bytes past the type leaves the head of mdat alone, and ending 8 bytes before
  // "moov" spares that atom's size field. The file keeps its length and index, so the damage shows
  // when the frames are decoded.
  std::fill(from + 64, to - 8, 0x55);
  ASSERT_TRUE(platform::writeFileAtomically(damaged, bytes));

  auto run = import(dir + "/CARD");
  // One failed clip is enough for status 1, even though the other two movies are written.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.errors.find("KV_0002"), std::string::npos) << run.errors;
  EXPECT_EQ(run.errors.find("KV_0001 ("), std::string::npos) << run.errors;
  EXPECT_TRUE(fs::exists(out() + "/KV_0001.mov"));
  EXPECT_TRUE(fs::exists(out() + "/KV_0003.mov"));
  EXPECT_FALSE(fs::exists(out() + "/KV_0002.mov"));
  EXPECT_NE(run.output.find("failed"), std::string::npos) << run.output;
}

// Needs the host's process id and its output while it is still running, hence posix_spawn here.
// With --jobs 1 the short clip is finished before the 240 frames of the long one are interrupted.
TEST_F(ImportTest, AnInterruptedImportLeavesNoHalfFileAndSaysWhatWasDone) {
  clip("CARD/DCIM/100KORVD", "KV_0001", hd720(2));
  clip("CARD/DCIM/100KORVD", "KV_0002", hd720(240));
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added: its standard output becomes the pipe's write
  // end, then the read end, which belongs to the test, is closed.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const std::string errors = dir + "/errors.txt";
  // Errors go to a file, so there is one pipe to drain and the host cannot block on a second one
  // nobody reads.
  posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<std::string> args{kHost,    "import", dir + "/CARD", "--out",   out(),
                                "--json", "--jobs", "1",           "--codec", "prores"};
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn; the
  // list has to end with a null.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, kHost.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeFds[1]);
  // Interrupt once the long clip has delivered a few frames.
  FILE* lines = ::fdopen(pipeFds[0], "r");
  // A JSON line has to fit in 4095 characters, newline included, or fgets would hand the parser a
  // fragment.
  char buffer[4096];
  bool sent = false;
  // Reading goes on after the signal, so the host can write its last lines without blocking on a
  // full pipe. The loop ends when no process holds the write end, which is why the test closed its
  // own copy.
  while (std::fgets(buffer, sizeof buffer, lines)) {
    const json line = json::parse(buffer, nullptr, false);
    // The event is tested first, so clip and frames are looked at in progress lines alone. More
    // than 0 frames means the clip is under way, and sent keeps it to one signal.
    if (!sent && line["event"] == "progress" && line.value("clip", "") == "KV_0002" && line["frames"] > 0) {
      ::kill(pid, SIGINT);
      sent = true;
    }
  }
  std::fclose(lines);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Had the long clip ended before a signal went out, the checks below would say nothing about
  // interruption.
  ASSERT_TRUE(sent);
  ASSERT_TRUE(WIFEXITED(status));
  // 128 + 2, the shell's convention for SIGINT. WIFEXITED above shows that the host ended by
  // itself and was not killed by the signal.
  EXPECT_EQ(WEXITSTATUS(status), 130);
  const auto said = readAll(errors);
  EXPECT_NE(std::string(said.begin(), said.end()).find("interrupted; imported: KV_0001"), std::string::npos);
  EXPECT_TRUE(fs::exists(out() + "/KV_0001.mov"));
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out())) left.push_back(e.path().filename().string());
  std::sort(left.begin(), left.end());
  // Comparing the whole listing, sorted because directory order is unspecified, also catches
  // temporary files and a sidecar left by KV_0002.
  EXPECT_EQ(left, (std::vector<std::string>{"KV_0001.json", "KV_0001.mov"}));
}

}  // namespace
