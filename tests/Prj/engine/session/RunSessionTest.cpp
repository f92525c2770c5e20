// Whole runs of the engine with no Controller: each row a list of one
// manual item, a fault of the system, the scripted answers, and what the run
// must leave: the reasons the main thread saw, the window calls, the results
// and the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Prj/engine/ItemOperations.h"
#include "Prj/engine/RunSession.h"
#include "tests/support/FakeRunWindows.h"
#include "tests/support/FakeServices.h"
#include "tests/support/RootFixture.h"

namespace {

using ostrand::Answer;
using ostrand::Reason;
using platform::PlistValue;

constexpr const char* kList = "/Users/Shared/Install/InstallList.plist";
constexpr const char* kDisc = "/Volumes/Disc";
constexpr const char* kGuide = "/Applications/Korvid Utilities/Vistaro Guide.pdf";

// The item: the manual copied from the disc into the family's folder.
PlistValue guideItem() {
  PlistValue item(PlistValue::Dict{});
  item.set("ItemName", "Vistaro Guide");
  item.set("numberWithMainAppInstall", "1");
  item.set("SearchPath", kGuide);
  item.set("PDFPath", std::string(kDisc) + "/Manuals/Vistaro Guide.pdf");
  return item;
}

struct RunParts {
  testsupport::FakeRunWindows& windows;
  enginetest::FakeServices& services;
  ostrand::RunSession& session;
  PlistValue& item;
};

struct Case {
  const char* name;
  std::function<void(RunParts&)> arrange;
  std::vector<Answer> answers;
  std::vector<Reason> reasons;
  // The calls from the first "ask" or "shown" on (the indicators before it
  // are the same in every row); all of them when the run asks nothing.
  std::vector<std::string> calls;
  std::vector<int> results;
  bool finished;  // the finished phase rather than the cancelled end
  bool installed;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> kWholeRun = {
    "sizes known", "stop disabled", "run indicator", "item Vistaro Guide",
    "item full",   "run full",      "finished"};

const Case kCases[] = {
    {"NothingToAsk", [](RunParts&) {}, {}, {}, kWholeRun, {1}, true, true},
    {"StopWithdrawn",
     [](RunParts& s) { s.session.flags().setStopButtonEnabled(false); },
     {Answer::Second},
     {Reason::StopPressed},
     {"ask StopPressed", "stop enabled", "stop disabled", "run indicator", "item Vistaro Guide", "item full",
      "run full", "finished"},
     {1},
     true,
     true},
    {"StopConfirmed",
     [](RunParts& s) { s.session.flags().setStopButtonEnabled(false); },
     {Answer::First},
     {Reason::StopPressed},
     {"ask StopPressed", "cancelled"},
     {},
     false,
     false},
    {"DiscMissingThenWrongThenCancelled",
     [](RunParts& s) {
       PlistValue discInfo(PlistValue::Dict{});
       PlistValue names(PlistValue::Dict{});
       names.set("en", "Disc 2");
       discInfo.set("DiscName", names);
       s.item.set("AdditionalDiscInfo", discInfo);
       PlistValue paths(PlistValue::Dict{});
       paths.set("en", "Manuals/Vistaro Guide.pdf");
       s.item.set("LocalizedPath", paths);
     },
     {Answer::First, Answer::Second},
     {Reason::FirstDisc, Reason::WrongDisc},
     {"ask FirstDisc Disc 2 / Vistaro Guide", "ask WrongDisc Disc 2 / Vistaro Guide", "cancelled"},
     {},
     false,
     false},
    {"NoSpace",
     [](RunParts& s) { s.services.freeSpace = 0; },
     {},
     {Reason::NoSpace},
     {"shown NoSpace", "cancelled"},
     {},
     false,
     false},
    {"CopyFailsWithItsErrorNumber",
     [](RunParts& s) { s.services.workspaceFails = true; },
     {},
     {Reason::ErrorNumber},
     {"shown error 1", "cancelled"},
     {3},
     false,
     false},
    {"FolderLockedWithoutRights",
     [](RunParts& s) {
       s.services.grantRights = false;
       s.services.locked.insert("/Applications/Korvid Utilities");
     },
     {},
     {Reason::LockNotFixed},
     {"sizes known", "stop disabled", "run indicator", "item Vistaro Guide", "cancelled"},
     {3},
     false,
     false},
};

class RunSessionTest : public enginetest::RootFixture, public ::testing::WithParamInterface<Case> {
 protected:
  RunSessionTest() {
    write(std::string(kDisc) + "/Manuals/Vistaro Guide.pdf", "guide");
    write("/Applications/.keep", "");
  }
  testsupport::ScopedEnv auth_{"OSTRAND_AUTH", std::string("grant")};
  testsupport::ScopedEnv pauses_{"OSTRAND_PAUSE_SCALE", std::string("0")};
};

TEST_P(RunSessionTest, TheMainThreadSeesTheReasonsAndTheRunLeavesItsResults) {
  const Case& c = GetParam();
  ostrand::RunSession session;
  enginetest::FakeServices services;
  ostrand::ItemOperations operations(services);
  testsupport::FakeRunWindows windows(session);
  PlistValue item = guideItem();
  RunParts setup{windows, services, session, item};
  c.arrange(setup);

  PlistValue list(PlistValue::Dict{});
  list.set("0", item);
  writePlist(kList, list);
  session.params._xmlPath = kList;
  session.params._rootFolderPath = kDisc;
  session.params._langCode = "en";
  session.params._calcSumSize = [](const PlistValue::Array& items) {
    return ostrand::RunSizes{1000 * items.size(), std::vector<uint64_t>(items.size(), 1000)};
  };
  operations.context().discRoot = kDisc;
  windows.answers.assign(c.answers.begin(), c.answers.end());

  ASSERT_TRUE(windows.runToTheEnd(services, operations));

  EXPECT_EQ(windows.reasons, c.reasons);
  std::vector<std::string> calls = windows.calls;
  auto first = std::find_if(calls.begin(), calls.end(), [](const std::string& call) {
    return call.starts_with("ask") || call.starts_with("shown");
  });
  if (first != calls.end()) calls.erase(calls.begin(), first);
  EXPECT_EQ(calls, c.calls);
  EXPECT_EQ(session.results._resultArray, c.results);
  EXPECT_EQ(session.channel().phase() == ostrand::RunPhase::Finished, c.finished);
  EXPECT_EQ(windows.cancelled(), !c.finished);
  EXPECT_EQ(exists(kGuide), c.installed);
  // The run released the rights it took before it ended.
  EXPECT_EQ(ostrand::_authRef, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Reasons, RunSessionTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The channel's two sides on two threads without a run: a question waits
// for its answer, and an answer that resumes the run puts the phase back to
// Running before the install thread can see it.
TEST(RunChannel, AWaitingQuestionGetsTheAnswerAfterTheResume) {
  ostrand::RunChannel channel;
  ostrand::RunPhase seenAfterAnswer = ostrand::RunPhase::Interrupted;
  std::thread worker([&] {
    ostrand::InterruptionTexts texts;
    texts.runningApp = "Vistaro";
    Answer answer =
        channel.interruptAndWait(Reason::AppRunning, nullptr, texts, std::chrono::milliseconds(1));
    EXPECT_EQ(answer, Answer::First);
    seenAfterAnswer = channel.phase();
  });
  while (channel.phase() != ostrand::RunPhase::Interrupted) std::this_thread::yield();
  EXPECT_EQ(channel.reason(), Reason::AppRunning);
  EXPECT_EQ(channel.texts().runningApp, "Vistaro");
  channel.resume();
  channel.answer(Answer::First);
  worker.join();
  EXPECT_EQ(seenAfterAnswer, ostrand::RunPhase::Running);
  EXPECT_EQ(channel.reason(), Reason::None);
}

TEST(RunChannel, AQuestionNobodyCanAnswerIsCancelled) {
  ostrand::RunChannel channel;
  EXPECT_EQ(channel.interruptAndWait(Reason::FirstDisc, [] { return true; }), Answer::Second);
}

}  // namespace
