/*
 * Makes clips on the card, works out the reference pictures and sound of a movie, and runs the
 * host program on it. The references are decoded from the movie itself, while ingest() gathers
 * what the host wrote to its output folder, so a test can hold one against the other.
 */
#include "tests/support/IngestFixture.h"

#include <algorithm>
#include <fstream>

#include "decode_test/Fixtures.h"
#include "platform/foundation/FileIO.h"
#include "tools/cardmaker/Subprocess.h"

namespace {

const std::string kHost = OSTRAND_BINARY_DIR "/plugin/tavlo-host";

platform::Bytes readAll(const std::string& path) {
  // Reads at most 2 GiB; a failed read gives empty bytes.
  auto bytes = platform::readFile(path, size_t(1) << 31);
  return bytes ? bytes.value() : platform::Bytes{};
}

}  // namespace

std::string IngestTest::cardClip(const std::string& name, const cardmaker::MovieSpec& spec) {
  return cardClip(name, movie(spec));
}

std::string IngestTest::cardClip(const std::string& name, const platform::Bytes& bytes) {
  return clip("CARD/DCIM/100KORVD", name, bytes);
}

platform::Bytes IngestTest::referencePictures(const std::string& movie, size_t frameBytes, size_t from) {
  // The command line's default conversion, bicubic chroma.
  auto pictures = decode_test::referencePictures(movie);
  EXPECT_TRUE(pictures) << pictures.error();
  if (!pictures) return {};
  platform::Bytes all = std::move(pictures.value());
  // Clamped to the end, so starting past the last picture gives an empty result.
  const size_t skip = std::min(all.size(), from * frameBytes);
  return platform::Bytes(all.begin() + static_cast<ptrdiff_t>(skip), all.end());
}

platform::Bytes IngestTest::referenceSound(const std::string& movie) {
  decode_test::Bytes pcm;
  auto ran = decode_test::runProgram(
      {"ffmpeg", "-nostdin", "-v", "error", "-i", movie, "-map", "0:a", "-c:a", "copy", "-f", "s16le", "-"},
      &pcm);
  EXPECT_TRUE(ran) << ran.error();
  return pcm;
}

IngestTest::Transfer IngestTest::ingest(const std::string& movie, const std::vector<std::string>& extra) {
  Transfer t;
  // Numbered from out1, so several transfers in one test do not share a folder.
  const std::string out = dir + "/out" + std::to_string(++transfers_);
  std::vector<std::string> argv{kHost, "ingest", movie, "--out", out};
  argv.insert(argv.end(), extra.begin(), extra.end());
  auto run = cardmaker::runProgram(argv);
  t.status = run.status;
  t.errors = run.errors;
  // After a failure only the status and errors are filled in.
  if (run.status != 0) return t;
  // With false as the last argument, malformed JSON gives a discarded value and no exception.
  t.summary = nlohmann::json::parse(run.output, nullptr, false);
  t.format = nlohmann::json::parse(std::ifstream(out + "/format.json"), nullptr, false);
  std::ifstream lines(out + "/deliveries.jsonl");
  for (std::string line; std::getline(lines, line);) t.deliveries.push_back(nlohmann::json::parse(line));
  t.video = readAll(out + "/video.uyvy");
  t.audio = readAll(out + "/audio.raw");
  return t;
}

void IngestTest::setMatrixTag(platform::Bytes& movie, uint16_t matrix) {
  const std::string key = "colrnclc";
  auto at = std::search(movie.begin(), movie.end(), key.begin(), key.end());
  ASSERT_NE(at, movie.end()) << "the movie carries no 'nclc' colour tags";
  // Past the key come two bytes of primaries and two of transfer function, then the matrix, high
  // byte first: 9 is stored as 0, 9.
  auto matrixAt = at + static_cast<ptrdiff_t>(key.size()) + 4;
  matrixAt[0] = static_cast<uint8_t>(matrix >> 8);
  matrixAt[1] = static_cast<uint8_t>(matrix);
}
