// The "tavlo" producer through melt and the framework's Python binding,
// clients nobody here wrote: what they render and read must be what the
// host harness's transfer of the same clip delivers.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "platform/foundation/FileIO.h"
#include "platform/movie/Movie.h"
#include "tests/support/IngestFixture.h"
#include "tools/cardmaker/Subprocess.h"

namespace {

constexpr size_t k720Frame = 1280 * 720 * 2;
const std::string kHost = OSTRAND_BINARY_DIR "/plugin/tavlo-host";

cardmaker::MovieSpec hd720(int frames, bool bframes = true) {
  cardmaker::MovieSpec spec;
  spec.width = 1280;
  spec.height = 720;
  spec.frames = frames;
  spec.bframes = bframes;
  spec.audioChannels = 2;
  return spec;
}

platform::Bytes readAll(const std::string& path) {
  auto bytes = platform::readFile(path, size_t(1) << 31);
  return bytes ? bytes.value() : platform::Bytes{};
}

platform::Bytes frames(const platform::Bytes& all, size_t from, size_t count) {
  const size_t begin = std::min(all.size(), from * k720Frame),
               end = std::min(all.size(), begin + count * k720Frame);
  return platform::Bytes(all.begin() + static_cast<ptrdiff_t>(begin),
                         all.begin() + static_cast<ptrdiff_t>(end));
}

// '2vuy' (Cb Y0 Cr Y1) as the framework's packed 4:2:2 (Y0 Cb Y1 Cr).
platform::Bytes asYuyv(platform::Bytes uyvy) {
  for (size_t i = 0; i + 1 < uyvy.size(); i += 2) std::swap(uyvy[i], uyvy[i + 1]);
  return uyvy;
}

class MeltTest : public IngestTest {
 protected:
  // The clients run with the build tree's module folder (this module and
  // links to the framework's own), and under the address sanitizer with its
  // run-time libraries, which the instrumented module needs, and the stand-in
  // demangler that keeps their start from breaking glibc's text-domain lock
  // (SanitizerDemangler.cpp).
  std::vector<std::string> client(std::vector<std::string> argv) const {
    std::vector<std::string> full{"env", std::string("MLT_REPOSITORY=") + MLT_MODULES};
#ifdef MLT_CLIENT_PRELOAD
    full.push_back(std::string("LD_PRELOAD=") + MLT_CLIENT_PRELOAD);
    // The clients' own allocations outlive them by design; the module's
    // faults are still caught as they happen.
    full.push_back("ASAN_OPTIONS=detect_leaks=0:abort_on_error=1");
#endif
    full.insert(full.end(), argv.begin(), argv.end());
    return full;
  }

  struct Rendered {
    int status = -1;
    std::string errors;
    platform::Bytes bytes;
  };
  Rendered melt(std::vector<std::string> producer, const std::vector<std::string>& consumer) {
    Rendered r;
    const std::string out = dir + "/melt" + std::to_string(++renders_);
    // melt now and then waits on after a short render has ended, its
    // consumer's thread gone: such a run is stopped and made once more.
    std::vector<std::string> argv{"timeout", "60", MLT_MELT};
    argv.insert(argv.end(), producer.begin(), producer.end());
    argv.insert(argv.end(), {"-consumer", "avformat:" + out, "real_time=0"});
    argv.insert(argv.end(), consumer.begin(), consumer.end());
    auto run = cardmaker::runProgram(client(argv));
    if (run.status == kTimedOut) run = cardmaker::runProgram(client(argv));
    // melt also now and then ends at once with status 0, having played no
    // frame and said nothing: about once in 300 runs on a loaded machine,
    // with the framework's own avformat producer as with ours. Such a run
    // is made once more too; one that played something is never repeated.
    if (run.status == 0 && run.errors.find("Current Frame") == std::string::npos && readAll(out).empty())
      run = cardmaker::runProgram(client(argv));
    r.status = run.status;
    r.errors = run.errors;
    r.bytes = readAll(out);
    return r;
  }
  Rendered pictures(const std::vector<std::string>& producer) {
    return melt(producer, {"f=rawvideo", "vcodec=rawvideo", "pix_fmt=uyvy422", "an=1"});
  }
  // The sound as the consumer asks for it in the encoder's format (s16le:
  // pcm_s16le, s24le: pcm_s24le, ...).
  Rendered sound(const std::vector<std::string>& producer, const std::string& format = "s16le",
                 const std::string& codec = "pcm_s16le") {
    return melt(producer, {"f=" + format, "acodec=" + codec, "vn=1", "frequency=48000", "channels=2"});
  }

  cardmaker::ProcessResult probe(const std::vector<std::string>& args) {
    std::vector<std::string> argv{MLT_PYTHON, MLT_PROBE};
    argv.insert(argv.end(), args.begin(), args.end());
    return cardmaker::runProgram(client(argv));
  }

  int renders_ = 0;
  static constexpr int kTimedOut = 124;  // timeout's status for a program it stopped
};

TEST_F(MeltTest, RendersTheDeliveredPicturesAndSound) {
  struct Case {
    const char* name;
    int frames;
    bool bframes;
    int in, out;  // the editor's points, frames; -1: none
  };
  const Case cases[] = {
      {"KV_WHOLE", 7, true, -1, -1},
      {"KV_INOUT", 8, true, 2, 5},
      {"KV_INONLY", 6, false, 3, -1},
      {"KV_OUTONLY", 6, true, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string movie = cardClip(c.name, hd720(c.frames, c.bframes));
    // The plug-in's own in and out points: from the in frame's start to the
    // start of the frame after the out frame.
    std::vector<std::string> points, meltPoints;
    if (c.in >= 0) {
      points.insert(points.end(), {"--in", std::to_string(1001 * c.in) + "/30000"});
      meltPoints.push_back("in=" + std::to_string(c.in));
    }
    if (c.out >= 0) {
      points.insert(points.end(), {"--out-point", std::to_string(1001 * (c.out + 1)) + "/30000"});
      meltPoints.push_back("out=" + std::to_string(c.out));
    }
    auto t = ingest(movie, points);
    ASSERT_EQ(t.status, 0) << t.errors;
    const size_t expected = static_cast<size_t>((c.out >= 0 ? c.out + 1 : c.frames) - std::max(0, c.in));
    ASSERT_EQ(t.video.size(), expected * k720Frame);

    std::vector<std::string> producer{"tavlo:" + movie};
    producer.insert(producer.end(), meltPoints.begin(), meltPoints.end());
    auto video = pictures(producer);
    ASSERT_EQ(video.status, 0) << video.errors;
    EXPECT_EQ(video.bytes.size(), t.video.size());
    EXPECT_TRUE(video.bytes == t.video) << "melt's pictures differ from the delivered ones";

    // The sound exactly as delivered from the in point to the out point.
    auto audio = sound(producer);
    ASSERT_EQ(audio.status, 0) << audio.errors;
    EXPECT_FALSE(t.audio.empty());
    EXPECT_EQ(audio.bytes.size(), t.audio.size());
    EXPECT_TRUE(audio.bytes == t.audio) << "melt's sound differs from the delivered one";
  }
}

// An editor's range sounds as the transfer of that range: the plug-in's
// rounding gives the last frame of a range up to a sample more than the
// frame's own share, wherever the range ends.
TEST_F(MeltTest, RangesSoundAsTheirTransfer) {
  struct Clip {
    const char* name;
    std::string rate;
    int num, den;  // frames per second
  };
  const Clip clips[] = {{"KV_2997", "30000/1001", 30000, 1001}, {"KV_25", "25", 25, 1}};
  // Ranges of two frames or more: melt plays a one-frame range silent,
  // whatever the producer (its own libavformat one too).
  const std::pair<int, int> ranges[] = {{0, 1}, {1, 2},  {2, 3},   {11, 12}, {2, 5},
                                        {0, 3}, {5, 17}, {18, 19}, {10, 20}};
  for (const Clip& clip : clips) {
    auto spec = hd720(21, false);
    spec.rate = clip.rate;
    const std::string movie = cardClip(clip.name, spec);
    for (const auto& [in, out] : ranges) {
      SCOPED_TRACE(std::string(clip.name) + " " + std::to_string(in) + ".." + std::to_string(out));
      const auto point = [&](int frame) {
        return std::to_string(clip.den * frame) + "/" + std::to_string(clip.num);
      };
      auto t = ingest(movie, {"--in", point(in), "--out-point", point(out + 1)});
      ASSERT_EQ(t.status, 0) << t.errors;
      ASSERT_EQ(t.video.size(), static_cast<size_t>(out + 1 - in) * k720Frame);
      auto audio = sound({"tavlo:" + movie, "in=" + std::to_string(in), "out=" + std::to_string(out)});
      ASSERT_EQ(audio.status, 0) << audio.errors;
      EXPECT_EQ(audio.bytes.size(), t.audio.size());
      EXPECT_TRUE(audio.bytes == t.audio) << "melt's sound differs from the transfer's";
    }
  }
}

// Every PCM format the plug-in delivers plays as delivered, in the format
// the consumer asks for; what cannot be handed on is refused with the
// reason in the log, the pictures still playing.
TEST_F(MeltTest, SoundFormatsPlayOrAreRefusedWithAReason) {
  using Bytes = platform::Bytes;
  // Each sample of `bytes` bytes, reversed.
  const auto swapped = [](Bytes in, size_t bytes) {
    for (size_t i = 0; i + bytes <= in.size(); i += bytes)
      std::reverse(in.begin() + static_cast<ptrdiff_t>(i), in.begin() + static_cast<ptrdiff_t>(i + bytes));
    return in;
  };
  // The upper two bytes of each little-endian sample of `bytes` bytes.
  const auto top16 = [](const Bytes& in, size_t bytes) {
    Bytes out;
    for (size_t i = 0; i + bytes <= in.size(); i += bytes)
      out.insert(out.end(), {in[i + bytes - 2], in[i + bytes - 1]});
    return out;
  };
  const auto asIs = [](Bytes in) { return in; };
  const auto narrowed = [](const Bytes& in) {
    Bytes out(in.size() / 2);
    for (size_t i = 0; i * 8 < in.size(); ++i) {
      double d;
      std::memcpy(&d, in.data() + i * 8, 8);
      const float f = static_cast<float>(d);
      std::memcpy(out.data() + i * 4, &f, 4);
    }
    return out;
  };
  struct Case {
    const char* codec;   // in the movie
    const char* format;  // the consumer's
    const char* encoder;
    std::function<Bytes(const Bytes&)> expected;  // from the delivered bytes
  };
  const Case cases[] = {
      {"pcm_s24le", "s24le", "pcm_s24le", asIs},
      {"pcm_s24le", "s16le", "pcm_s16le", [&](const Bytes& d) { return top16(d, 3); }},
      {"pcm_s24le", "s32le", "pcm_s32le",
       [](const Bytes& d) {
         Bytes out;
         for (size_t i = 0; i + 3 <= d.size(); i += 3) out.insert(out.end(), {0, d[i], d[i + 1], d[i + 2]});
         return out;
       }},
      {"pcm_s24be", "s24le", "pcm_s24le", [&](const Bytes& d) { return swapped(d, 3); }},
      {"pcm_s16be", "s16le", "pcm_s16le", [&](const Bytes& d) { return swapped(d, 2); }},
      {"pcm_s32le", "s32le", "pcm_s32le", asIs},
      {"pcm_s32be", "s16le", "pcm_s16le", [&](const Bytes& d) { return top16(swapped(d, 4), 4); }},
      {"pcm_f32le", "f32le", "pcm_f32le", asIs},
      {"pcm_f32be", "f32le", "pcm_f32le", [&](const Bytes& d) { return swapped(d, 4); }},
      {"pcm_f64le", "f32le", "pcm_f32le", narrowed},
      {"pcm_u8", "u8", "pcm_u8", asIs},
      {"pcm_s8", "s8", "pcm_s8", asIs},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " as " + c.format);
    auto spec = hd720(5, false);
    spec.audioCodec = c.codec;
    const std::string movie = cardClip("KV_PCM" + std::to_string(index++), spec);
    auto t = ingest(movie);
    ASSERT_EQ(t.status, 0) << t.errors;
    const Bytes expected = c.expected(t.audio);
    ASSERT_FALSE(expected.empty());
    EXPECT_NE(std::count(expected.begin(), expected.end(), expected[0]),
              static_cast<ptrdiff_t>(expected.size()))
        << "the delivered sound is one value throughout";
    auto audio = sound({"tavlo:" + movie}, c.format, c.encoder);
    ASSERT_EQ(audio.status, 0) << audio.errors;
    EXPECT_EQ(audio.errors.find("not handed on"), std::string::npos) << audio.errors;
    EXPECT_EQ(audio.bytes.size(), expected.size());
    EXPECT_TRUE(audio.bytes == expected) << "melt's sound differs from the delivered one";
  }

  // Compressed sound: the reason in the log, the pictures as delivered.
  auto spec = hd720(3, false);
  spec.audioCodec = "aac";
  const std::string movie = cardClip("KV_AAC", spec);
  auto t = ingest(movie);
  ASSERT_EQ(t.status, 0) << t.errors;
  auto video = pictures({"tavlo:" + movie});
  ASSERT_EQ(video.status, 0) << video.errors;
  EXPECT_NE(video.errors.find("[producer tavlo] " + movie + ": compressed sound ('aac ') is not handed on"),
            std::string::npos)
      << video.errors;
  EXPECT_TRUE(video.bytes == t.video);
  auto run = probe({"props", movie});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(nlohmann::json::parse(run.output)["meta.media.nb_streams"], "1");
}

TEST_F(MeltTest, PropertiesAndMetadataReadBack) {
  struct Case {
    const char* name;
    std::string rate, timecode;
    int rateNum, rateDen;
  };
  const Case cases[] = {
      {"KV_DROP", "30000/1001", "10:00:00;00", 30000, 1001},
      {"KV_NONDROP", "25", "01:02:03:04", 25, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto spec = hd720(4);
    spec.rate = c.rate;
    spec.timecode = c.timecode;
    const std::string movie = cardClip(c.name, spec);
    auto run = probe({"props", movie});
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto props = nlohmann::json::parse(run.output);
    auto clips = cardmaker::runProgram({kHost, "clips", card()});
    ASSERT_EQ(clips.status, 0) << clips.errors;
    nlohmann::json clip;
    for (const auto& each : nlohmann::json::parse(clips.output))
      if (each["name"] == c.name) clip = each;
    ASSERT_TRUE(clip.is_object()) << clips.output;

    EXPECT_EQ(props["length"], "4");
    EXPECT_EQ(props["meta.media.width"], "1280");
    EXPECT_EQ(props["meta.media.height"], "720");
    EXPECT_EQ(props["meta.media.frame_rate_num"], std::to_string(c.rateNum));
    EXPECT_EQ(props["meta.media.frame_rate_den"], std::to_string(c.rateDen));
    EXPECT_EQ(props["meta.media.progressive"], "1");
    EXPECT_EQ(props["meta.media.colorspace"], "709");
    EXPECT_EQ(props["meta.media.color_trc"], "1");
    EXPECT_EQ(props["meta.media.color_range"], "mpeg");
    EXPECT_EQ(props["meta.attr.timecode.markup"], c.timecode);
    EXPECT_EQ(props["meta.attr.title.markup"], c.name);
    EXPECT_EQ(props["meta.attr.reel_name.markup"], clip["reelName"]);
    EXPECT_EQ(props["meta.attr.model.markup"], clip["deviceModelName"]);
    EXPECT_EQ(props["meta.attr.make.markup"], clip["deviceManufacturer"]);
    EXPECT_EQ(props["meta.attr.serial_number.markup"], clip["deviceSerialNumber"]);
    EXPECT_EQ(props["meta.attr.creation_time.markup"], clip["creationDate"]);
    ASSERT_TRUE(props["meta.attr.camera_settings.markup"].is_string());
    EXPECT_NE(props["meta.attr.camera_settings.markup"].get<std::string>().find("ISO"), std::string::npos)
        << props["meta.attr.camera_settings.markup"];
    EXPECT_EQ(props["meta.attr.tavlo_ISO.markup"], clip["tavlo_ISO"]);
  }
  // The service's description is found beside the module.
  auto query = cardmaker::runProgram(client({MLT_MELT, "-query", "producer=tavlo"}));
  EXPECT_EQ(query.status, 0) << query.errors;
  EXPECT_NE(query.output.find("identifier: tavlo"), std::string::npos) << query.output;
}

TEST_F(MeltTest, SeeksAreFrameAccurateAndPlaybackKeepsOneSession) {
  const std::string movie = cardClip("KV_SEEK", hd720(30));
  auto t = ingest(movie);
  ASSERT_EQ(t.status, 0) << t.errors;
  struct Case {
    const char* name;
    std::vector<int> positions;
    int sessions;  // -1: not checked
  };
  const Case cases[] = {
      {"Sequential", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, 1},
      // Back and forth over what was just shown comes from the cache.
      {"Scrubbing", {0, 1, 2, 3, 4, 5, 4, 3, 4, 5, 6, 5}, 1},
      // A short jump ahead reads through; a jump back past the cache restarts.
      {"ShortJumpAhead", {0, 6, 7}, 1},
      {"Random", {23, 2, 2, 29, 0, 17, 16, 9, 28, 1, 14}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = dir + "/seek-" + c.name;
    std::vector<std::string> args{"frames", movie, out};
    platform::Bytes expected;
    for (int p : c.positions) {
      args.push_back(std::to_string(p));
      const auto one = asYuyv(frames(t.video, static_cast<size_t>(p), 1));
      expected.insert(expected.end(), one.begin(), one.end());
    }
    auto run = probe(args);
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto got = readAll(out);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < c.positions.size(); ++i) {
      EXPECT_TRUE(frames(got, i, 1) == frames(expected, i, 1)) << "the picture at " << c.positions[i];
    }
    if (c.sessions >= 0) {
      EXPECT_EQ(nlohmann::json::parse(run.output)["sessions"], c.sessions) << run.output;
    }
  }
}

TEST_F(MeltTest, CardPlaylistPlaysEveryClipInOrder) {
  const int lengths[] = {3, 5, 2};
  for (int i = 0; i < 3; ++i) cardClip("KV_000" + std::to_string(i + 1), hd720(lengths[i]));
  const std::string document = dir + "/card.mlt";
  auto written = cardmaker::runProgram({kHost, "mlt", card(), "--out", document});
  ASSERT_EQ(written.status, 0) << written.errors;
  auto printed = cardmaker::runProgram({kHost, "mlt", card()});
  ASSERT_EQ(printed.status, 0) << printed.errors;
  const auto text = readAll(document);
  EXPECT_EQ(std::string(text.begin(), text.end()), printed.output);

  // The plug-in's order of the clips, each as the harness transfers it.
  auto clips = cardmaker::runProgram({kHost, "clips", card()});
  ASSERT_EQ(clips.status, 0) << clips.errors;
  platform::Bytes expected;
  for (const auto& clip : nlohmann::json::parse(clips.output)) {
    auto t = ingest(card(), {"--clip", clip["name"].get<std::string>()});
    ASSERT_EQ(t.status, 0) << t.errors;
    expected.insert(expected.end(), t.video.begin(), t.video.end());
  }
  ASSERT_EQ(expected.size(), 10 * k720Frame);
  auto video = pictures({document});
  ASSERT_EQ(video.status, 0) << video.errors;
  EXPECT_EQ(video.bytes.size(), expected.size());
  EXPECT_TRUE(video.bytes == expected) << "the playlist's pictures differ from the clips' in order";
  EXPECT_EQ(cardmaker::runProgram({kHost, "mlt", card(), "--bogus"}).status, 2);
}

TEST_F(MeltTest, PlaylistOfNoCardSaysWhy) {
  const std::string empty = dir + "/EMPTY";
  std::filesystem::create_directories(empty);
  struct Case {
    std::string card, message;
  };
  const Case cases[] = {
      // The system's reason for a card that is not there; a folder without
      // clips has nothing to list.
      {dir + "/MISSING", "tavlo-host: " + dir + "/MISSING: No such file or directory\n"},
      {empty, "tavlo-host: no clips of this plug-in on " + empty + "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.card);
    auto run = cardmaker::runProgram({kHost, "mlt", c.card, "--out", dir + "/none.mlt"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, c.message);
    EXPECT_FALSE(std::filesystem::exists(dir + "/none.mlt"));
  }
}

TEST_F(MeltTest, FailuresAreLoggedNeverCrashes) {
  // A path that is no clip gives no producer, with the reason in the log.
  const std::string stray = dir + "/stray.mov";
  std::ofstream(stray) << "not a movie";
  for (const std::string& path : {stray, dir + "/missing.MOV", card() + "?clip=KV_NONE"}) {
    SCOPED_TRACE(path);
    auto run = probe({"props", path});
    EXPECT_EQ(run.status, 3) << run.errors;
    EXPECT_NE(run.errors.find("[producer tavlo]"), std::string::npos) << run.errors;
  }
  // A picture that cannot be decoded ends the clip before it, with the reason.
  auto bytes = movie(hd720(6, false));
  auto parsed = platform::movie::Movie::fromSource(platform::movie::memorySource(bytes));
  ASSERT_TRUE(parsed) << parsed.error();
  auto location = parsed->firstTrack(platform::movie::fourcc("vide"))->media.samples.location(3);
  ASSERT_TRUE(location);
  for (size_t i = 0; i < 4; ++i) bytes[static_cast<size_t>(location->offset) + i] = 0x7f;
  const std::string damaged = cardClip("KV_DAMAGED", bytes);
  auto t = ingest(damaged, {"--max-frames", "2"});
  ASSERT_EQ(t.status, 0) << t.errors;
  // Through the binding: the clip is two frames long once the damage is met.
  auto run = probe({"frames", damaged, dir + "/damaged.yuyv", "0", "1", "2", "3"});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_NE(run.errors.find("getNextMedia returned -8969"), std::string::npos) << run.errors;
  EXPECT_EQ(nlohmann::json::parse(run.output)["length"], 2) << run.output;
  EXPECT_TRUE(frames(readAll(dir + "/damaged.yuyv"), 0, 2) == asYuyv(t.video));
  // Through melt: the editor keeps the place the clip had, with no pictures
  // of it after the damage.
  auto video = pictures({"tavlo:" + damaged});
  EXPECT_EQ(video.status, 0) << video.errors;
  EXPECT_NE(video.errors.find("getNextMedia returned -8969"), std::string::npos) << video.errors;
  ASSERT_EQ(video.bytes.size(), 6 * k720Frame);
  EXPECT_TRUE(frames(video.bytes, 0, 2) == t.video);
}

}  // namespace
