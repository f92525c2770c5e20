/*
 * Checks the two ends of an unattended run: the transcript written as JSON lines, and the scripted
 * answers read from a setting. The transcript tests write through the public functions and read
 * the file back with the fixture's transcript(), which fails on a line that does not parse. The
 * answer tests go from parsing a list, through finding it in the environment, to handing it out in
 * order.
 */
#include <gtest/gtest.h>

#include <thread>

#include "platform/ui/Transcript.h"
#include "platform/ui/headless/Answers.h"
#include "tests/platform/ui/UiFixture.h"

namespace platform::ui {
namespace {

using testing::UiFixture;

class TranscriptTest : public UiFixture {};

TEST_F(TranscriptTest, ConcurrentWritersLeaveWholeLines) {
  // Long lines, so that a writer that split its line would interleave.
  const std::string long_name(3000, 'x');
  // Two threads write 200 lines each, so 400 whole lines must come back. A torn line would either
  // fail to parse or carry a damaged name.
  auto writer = [&](int who) {
    for (int i = 0; i < 200; ++i)
      writeTranscriptLine({{"kind", "window"}, {"name", long_name}, {"who", who}});
  };
  std::thread a(writer, 1), b(writer, 2);
  a.join();
  b.join();
  auto lines = transcript();
  ASSERT_EQ(lines.size(), 400u);
  for (const auto& line : lines) EXPECT_EQ(line["name"], long_name);
}

TEST_F(TranscriptTest, PagesResultsAndUnsetTranscript) {
  transcriptPage("3");
  transcriptResults({{"Vistaro", "Installed"}, {"Tavlo", "Not installed"}});
  // The fixture keeps the path in transcript_, so the lines written before this can still be read
  // below.
  unsetenv("OSTRAND_TRANSCRIPT");
  transcriptPage("1");  // goes nowhere
  auto lines = transcript();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], nlohmann::json::parse(R"({"kind":"page","id":"3"})"));
  EXPECT_EQ(lines[1], nlohmann::json::parse(R"({"kind":"results","rows":[{"name":"Vistaro",
      "result":"Installed"},{"name":"Tavlo","result":"Not installed"}]})"));
}

TEST_F(TranscriptTest, InvalidUtf8IsReplacedNotLost) {
  // A lone 0xE9 byte is not valid UTF-8, and nlohmann's dump() throws on such text by default,
  // which would lose the line.
  writeTranscriptLine({{"kind", "dialog"}, {"text", std::string("caf\xe9")}});
  ASSERT_EQ(transcript().size(), 1u);
}

TEST(Answers, ParsesListsAndRefusesOtherShapes) {
  struct Case {
    std::string json;
    bool ok;
    std::vector<std::string> answers;
  };
  // Numbers and booleans turn into their text, while null and nested lists make the whole list
  // fail. An empty list is valid, but empty text is an error.
  const Case cases[] = {
      {R"(["OK", "DIALOG_Alt", "/Applications/Preview.app"])",
       true,
       {"OK", "DIALOG_Alt", "/Applications/Preview.app"}},
      {"[]", true, {}},
      {"[1, true]", true, {"1", "true"}},
      {"", false, {}},
      {"[\"OK\"", false, {}},
      {R"({"answer":"OK"})", false, {}},
      {R"(["OK", null])", false, {}},
      {R"(["OK", ["nested"]])", false, {}},
  };
  for (const auto& c : cases) {
    auto parsed = parseAnswers(c.json);
    ASSERT_EQ(parsed.ok(), c.ok) << c.json;
    if (parsed) {
      EXPECT_EQ(*parsed, c.answers) << c.json;
    } else {
      EXPECT_FALSE(parsed.error().empty());
    }
  }
}

TEST_F(TranscriptTest, AnswersFromTheSettingOrItsFile) {
  // A value holding a JSON list is used as it stands; another value is taken as the path of a file
  // holding the list. A broken list such as "[oops" gives no answers.
  setenv("OSTRAND_ANSWERS", R"(["Retry","Cancel"])", 1);
  EXPECT_EQ(answersFromSettings(), (std::vector<std::string>{"Retry", "Cancel"}));
  writeFile("/answers.json", R"(["YES"])");
  setenv("OSTRAND_ANSWERS", (dir_ + "/answers.json").c_str(), 1);
  EXPECT_EQ(answersFromSettings(), (std::vector<std::string>{"YES"}));
  setenv("OSTRAND_ANSWERS", "not json", 1);  // a missing file: no answers
  EXPECT_TRUE(answersFromSettings().empty());
  setenv("OSTRAND_ANSWERS", "[oops", 1);
  EXPECT_TRUE(answersFromSettings().empty());
  unsetenv("OSTRAND_ANSWERS");
  EXPECT_TRUE(answersFromSettings().empty());

  AnswerQueue queue({"a", "b"});
  EXPECT_EQ(queue.next(), "a");
  EXPECT_EQ(queue.remaining(), 1u);
  EXPECT_EQ(queue.next(), "b");
  EXPECT_EQ(queue.next(), std::nullopt);
}

}  // namespace
}  // namespace platform::ui
