#include "Pasteboard/ClipboardSequence.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"
#include "ClipboardSequenceWorldTest.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneLog/SentrySettings.hpp"

using namespace std::chrono_literals;
using tolvane::ClipboardSequence;
namespace Log = tolvane::Log;

namespace {

using Element = ClipboardSequence::Element;
using NextTask = tolvane::Task<std::optional<Element>>;

// An element as a test sees it: its pasteboard by name.
struct Seen {
  std::int64_t id = 0;
  std::optional<std::int32_t> sourceProcessId;
  std::string pasteboard;
  bool operator==(const Seen&) const = default;
};

void PrintTo(const Seen& seen, std::ostream* out) {
  *out << "{" << seen.id << ", " << (seen.sourceProcessId ? std::to_string(*seen.sourceProcessId) : "none") << ", "
       << seen.pasteboard << "}";
}

class ClipboardSequenceTest : public ClipboardSequenceWorldTest {
 protected:
  std::shared_ptr<AppKit::NSPasteboard> board() { return AppKit::NSPasteboard::withName(kTestBoard); }

  // A sequence in log mode on the test pasteboard, its change count seen.
  std::shared_ptr<ClipboardSequence> logSequence(bool ignoreInitial = true) {
    return makeSequence(board(), ignoreInitial, environment(true));
  }

  void enqueue(const std::shared_ptr<ClipboardSequence>& sequence, std::int64_t id, std::optional<std::int32_t> pid,
               std::int64_t previous) {
    onMain([&] {
      sequence->enqueueGeneration(id, pid, previous);
      return 0;
    });
  }

  // What the consumer got, when its call has ended with an element.
  static std::optional<Seen> got(const NextTask& task) {
    if (!task.isFinished()) return std::nullopt;
    auto element = tolvane::testing::waitForValue(task);
    if (!element) return std::nullopt;
    return Seen{element->id, element->sourceProcessId, element->pasteboard->name()};
  }
};

// --- The one-slot hand-off -------------------------------------------------------

TEST_F(ClipboardSequenceTest, TwoChangesBeforeTheConsumerAsksDeliverOnlyTheSecond) {
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, 1);
  enqueue(sequence, 1, 11, 0);
  changeBoardTo(kTestBoard, 2);
  enqueue(sequence, 2, 12, 1);
  auto first = startNext(sequence);
  ASSERT_TRUE(first.isFinished());
  EXPECT_EQ(got(first), (Seen{2, 12, kTestBoard}));
  auto second = startNext(sequence);
  runFor(1s);
  EXPECT_FALSE(second.isFinished());
  second.cancel();
  runUntilIdle();
}

TEST_F(ClipboardSequenceTest, AWaitingConsumerIsResumedWithTheChange) {
  auto sequence = logSequence();
  auto next = startNext(sequence);
  EXPECT_FALSE(next.isFinished());
  changeBoardTo(kTestBoard, 3);
  enqueue(sequence, 3, 33, 2);
  runUntilIdle();
  EXPECT_EQ(got(next), (Seen{3, 33, kTestBoard}));
}

TEST_F(ClipboardSequenceTest, ACancelledConsumerGetsNothingNowAndFromEveryLaterCall) {
  auto sequence = logSequence();
  auto waiting = startNext(sequence);
  waiting.cancel();
  runUntilIdle();
  ASSERT_TRUE(waiting.isFinished());
  EXPECT_EQ(tolvane::testing::waitForValue(waiting), std::nullopt);
  // The sequence has finished: a later change is dropped.
  changeBoardTo(kTestBoard, 1);
  enqueue(sequence, 1, 11, 0);
  auto later = startNext(sequence);
  ASSERT_TRUE(later.isFinished());
  EXPECT_EQ(tolvane::testing::waitForValue(later), std::nullopt);
}

TEST_F(ClipboardSequenceTest, AConsumerWaitingWhenTheSequenceGoesHearsTheEnd) {
  auto sequence = logSequence();
  auto* raw = sequence.get();
  auto waiting = tolvane::MainActor::startTask(
      [raw]() -> tolvane::Async<std::optional<Element>> { co_return co_await raw->next(); });
  runUntilIdle();
  sequence.reset();
  runUntilIdle();
  ASSERT_TRUE(waiting.isFinished());
  EXPECT_EQ(tolvane::testing::waitForValue(waiting), std::nullopt);
}

using ClipboardSequenceDeathTest = ClipboardSequenceTest;

TEST_F(ClipboardSequenceDeathTest, ASecondConcurrentNextIsAProgrammingError) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        auto sequence = logSequence();
        auto first = startNext(sequence);
        auto second = startNext(sequence);
      },
      "ClipboardSequence cannot be called recursively");
}

// --- What is delivered, and with which source ------------------------------------

struct DeliveryCase {
  std::string name;
  // Types beside the plain text of the change.
  std::vector<std::string> types;
  // Whether the pasteboard holds no item (only a clear).
  bool empty = false;
  // The id handed over, as an offset from the board's change count.
  std::int64_t idOffset = 0;
  std::optional<std::int32_t> pid;
  // The previous change count is the "nothing seen yet" value.
  bool firstChange = false;
  // Whether the change is delivered, and with the focused editor as source
  // (else with `pid`).
  bool delivered = true;
  bool sourceIsEditor = false;
};

class ClipboardDeliveryTest : public ClipboardSequenceTest, public ::testing::WithParamInterface<DeliveryCase> {};

TEST_P(ClipboardDeliveryTest, AChangeIsDroppedOrDeliveredWithItsSource) {
  const auto& param = GetParam();
  auto editor = launchFrontmostEditor();
  auto sequence = logSequence();
  if (param.empty) {
    query("clear", [](SimulatedDesktop::World& world) { world.pasteboard().clearContents(kWriter, kTestBoard); });
  } else {
    changeBoardTo(kTestBoard, 1, param.types);
  }
  auto count = board()->changeCount();
  auto recordsBefore = logTexts().size();
  enqueue(sequence, count + param.idOffset, param.pid,
          param.firstChange ? ClipboardSequence::kNoChangeCount : count - 1);
  auto next = startNext(sequence);
  if (!param.delivered) {
    EXPECT_FALSE(next.isFinished());
    EXPECT_EQ(logTexts().size(), recordsBefore);
    next.cancel();
    runUntilIdle();
    return;
  }
  ASSERT_TRUE(next.isFinished());
  std::optional<std::int32_t> source = param.sourceIsEditor ? std::optional<std::int32_t>(editor) : param.pid;
  EXPECT_EQ(got(next), (Seen{count, source, kTestBoard}));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardDeliveryTest,
    ::testing::Values(
        DeliveryCase{"concealed", {"org.nspasteboard.ConcealedType"}, false, 0, 7, false, false},
        DeliveryCase{"transient", {"org.nspasteboard.TransientType"}, false, 0, 7, false, false},
        DeliveryCase{"restored", {"com.tolvane.RestoredType"}, false, 0, 7, false, false},
        DeliveryCase{"changedAgain", {}, false, -1, 7, false, false},
        DeliveryCase{"noItems", {}, true, 0, 7, false, false},
        DeliveryCase{
            "remoteWithoutSource", {"com.apple.is-remote-clipboard"}, false, 0, std::nullopt, false, true, false},
        DeliveryCase{"firstChangeWithoutSource", {}, false, 0, std::nullopt, true, true, false},
        DeliveryCase{"detectorsPid", {}, false, 0, 7, false, true, false},
        DeliveryCase{"pidBelowOneTakesTheFocusedApplication", {}, false, 0, 0, false, true, true},
        DeliveryCase{"focusedApplication", {}, false, 0, std::nullopt, false, true, true}),
    [](const auto& info) { return info.param.name; });

// A marker counts on any item: a concealed or transient type on the second
// item alone keeps the copy from being delivered, as on the first.
TEST_F(ClipboardSequenceTest, AMarkerOnASecondItemAloneKeepsTheCopyOut) {
  for (const char* marker : {"org.nspasteboard.ConcealedType", "org.nspasteboard.TransientType"}) {
    SCOPED_TRACE(marker);
    auto sequence = logSequence();
    changeBoardTo(kTestBoard, board()->changeCount() + 1, {}, std::vector<std::string>{marker});
    auto count = board()->changeCount();
    auto recordsBefore = logTexts().size();
    enqueue(sequence, count, 7, count - 1);
    auto next = startNext(sequence);
    EXPECT_FALSE(next.isFinished());
    EXPECT_EQ(logTexts().size(), recordsBefore);
    next.cancel();
    runUntilIdle();
  }
  // Two plain items are delivered.
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, board()->changeCount() + 1, {}, std::vector<std::string>{});
  auto count = board()->changeCount();
  enqueue(sequence, count, 7, count - 1);
  auto next = startNext(sequence);
  EXPECT_EQ(got(next), (Seen{count, 7, kTestBoard}));
}

TEST_F(ClipboardSequenceTest, WithoutAFocusedApplicationTheSourceIsEmpty) {
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, 1);
  auto count = board()->changeCount();
  enqueue(sequence, count, std::nullopt, count - 1);
  auto next = startNext(sequence);
  EXPECT_EQ(got(next), (Seen{count, std::nullopt, kTestBoard}));
}

// --- Log mode: the pasteboard server's lines -------------------------------------

std::string generalLine(std::int64_t generation, const std::string& pid) {
  return "Apple CFPasteboard general has new generation " + std::to_string(generation) + ", pid: " + pid;
}

// The system-wide element as a fake tells it: its focused application
// unreadable (an error) or absent, and a focused element of another
// process or none.
struct FocusCase {
  std::string name;
  // Nothing: the focused application is absent.
  std::optional<ApplicationServices::AXError> applicationError;
  bool element = true;
  std::optional<std::int32_t> source;
};

class ClipboardFocusTest : public ClipboardSequenceTest, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(ClipboardFocusTest, WithoutAFocusedApplicationTheFocusedElementsProcessIsTheSource) {
  constexpr pid_t kFieldOwner = 777;
  auto fake = std::make_shared<ApplicationServices::testing::FakeAccessibilityService>(true);
  auto system = fake->addApplication(0);
  if (GetParam().applicationError) {
    fake->setAttribute(system, "AXFocusedApplication", ApplicationServices::elementObject(fake->addApplication(555)));
    fake->failAttribute(system, "AXFocusedApplication", *GetParam().applicationError);
  }
  if (GetParam().element) {
    fake->setAttribute(system, "AXFocusedUIElement", ApplicationServices::elementObject(fake->addElement(kFieldOwner)));
  }
  ApplicationServices::installAccessibilityService(fake);
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, 1);
  auto count = board()->changeCount();
  enqueue(sequence, count, std::nullopt, count - 1);
  auto next = startNext(sequence);
  EXPECT_EQ(got(next), (Seen{count, GetParam().source, kTestBoard}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardFocusTest,
                         ::testing::Values(FocusCase{"applicationUnreadable",
                                                     ApplicationServices::kAXErrorCannotComplete, true, 777},
                                           FocusCase{"applicationAbsent", std::nullopt, true, 777},
                                           FocusCase{"neither", std::nullopt, false, std::nullopt}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ClipboardSequenceTest, ANewerGenerationDiscardsAnOlderOneAndSettlesThreeHundredMillisecondsAfterItsLine) {
  auto sequence = logSequence();
  ASSERT_EQ(sequence->queryKind(), (std::optional<ClipboardSequence::QueryKind>(ClipboardSequence::Logs{})));
  changeBoardTo(kTestBoard, 121);
  auto next = startNext(sequence);
  logLine("pboard", "general", generalLine(120, "431"));
  runFor(100ms);
  logLine("pboard", "general", generalLine(121, "517"));
  runFor(299ms);
  EXPECT_FALSE(next.isFinished());
  EXPECT_EQ(sequence->pendingGenerationsForTesting(), 1U);
  runFor(1ms);
  EXPECT_EQ(got(next), (Seen{121, 517, kTestBoard}));
  EXPECT_TRUE(logged("Clipboard generation settled. Enqueueing generation..."));
  // Nothing of 120 follows.
  auto after = startNext(sequence);
  runFor(1s);
  EXPECT_FALSE(after.isFinished());
  after.cancel();
  runUntilIdle();
}

TEST_F(ClipboardSequenceTest, OneGenerationLoggedTwiceIsDeliveredOnceThreeHundredMillisecondsAfterTheSecondLine) {
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, 50);
  auto next = startNext(sequence);
  logLine("pboard", "general", generalLine(50, "431"));
  runFor(200ms);
  logLine("pboard", "general", generalLine(50, "431"));
  runFor(299ms);
  EXPECT_FALSE(next.isFinished());
  runFor(1ms);
  EXPECT_EQ(got(next), (Seen{50, 431, kTestBoard}));
  auto after = startNext(sequence);
  runFor(1s);
  EXPECT_FALSE(after.isFinished());
  after.cancel();
  runUntilIdle();
}

TEST_F(ClipboardSequenceTest, APidThatDoesNotReadAsANumberKeepsThePidAlreadyRecorded) {
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, 120);
  auto next = startNext(sequence);
  logLine("pboard", "general", generalLine(120, "431"));
  runFor(100ms);
  // Beyond a 32-bit pid.
  logLine("pboard", "general", generalLine(120, "99999999999"));
  runFor(300ms);
  EXPECT_EQ(got(next), (Seen{120, 431, kTestBoard}));
}

TEST_F(ClipboardSequenceTest, ATypeUpdateBelowTheChangeCountCancelsThatGenerationsSettle) {
  changeBoardTo(kTestBoard, 5);
  auto sequence = logSequence();
  auto next = startNext(sequence);
  logLine("pboard", "general", generalLine(4, "431"));
  EXPECT_EQ(sequence->pendingGenerationsForTesting(), 1U);
  logLine("useractivityd", "pasteboard-server", "[PBOARD CONTROLLER] Got type update from client, gen: 4");
  EXPECT_EQ(sequence->pendingGenerationsForTesting(), 0U);
  runFor(1s);
  EXPECT_FALSE(next.isFinished());
  next.cancel();
  runUntilIdle();
}

TEST_F(ClipboardSequenceTest, ATypeUpdateForAPendingGenerationKeepsItsPidAndRestartsTheSettle) {
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, 8);
  auto next = startNext(sequence);
  logLine("pboard", "general", generalLine(8, "431"));
  runFor(200ms);
  logLine("useractivityd", "pasteboard-server", "[PBOARD CONTROLLER] Got type update from client, gen: 8");
  runFor(299ms);
  EXPECT_FALSE(next.isFinished());
  runFor(1ms);
  EXPECT_EQ(got(next), (Seen{8, 431, kTestBoard}));
}

TEST_F(ClipboardSequenceTest, ARemoteChangeIsDeliveredWithoutSourceWhenItsPromiseIsResolved) {
  launchFrontmostEditor();
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, 200, {"com.apple.is-remote-clipboard"});
  auto next = startNext(sequence);
  logLine("pboard", "remote", "Current generation after remote pasteboard change: 200");
  runFor(1s);
  EXPECT_FALSE(next.isFinished());
  logLine("pboard", "promise", "Resolving promise for pboard 'Apple CFPasteboard general' generation:200");
  runUntilIdle();
  EXPECT_EQ(got(next), (Seen{200, std::nullopt, kTestBoard}));
}

TEST_F(ClipboardSequenceTest, AResolvedPromiseLogsTheOlderPendingOneAsNeverFulfilled) {
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, 200, {"com.apple.is-remote-clipboard"});
  auto next = startNext(sequence);
  logLine("pboard", "remote", "Current generation after remote pasteboard change: 198");
  logLine("pboard", "remote", "Current generation after remote pasteboard change: 200");
  logLine("pboard", "promise", "Resolving promise for pboard 'Apple CFPasteboard general' generation:200");
  runUntilIdle();
  EXPECT_TRUE(logged("A pending clipboard promise was never fulfilled"));
  EXPECT_EQ(got(next), (Seen{200, std::nullopt, kTestBoard}));
}

TEST_F(ClipboardSequenceTest, APromiseNeverAnnouncedDeliversNothing) {
  auto sequence = logSequence();
  changeBoardTo(kTestBoard, 200, {"com.apple.is-remote-clipboard"});
  auto next = startNext(sequence);
  logLine("pboard", "promise", "Resolving promise for pboard 'Apple CFPasteboard general' generation:200");
  logLine("pboard", "remote", "Current generation after remote pasteboard change: 199");
  logLine("pboard", "promise", "Resolving promise for pboard 'Apple CFPasteboard general' generation:200");
  runFor(1s);
  EXPECT_FALSE(next.isFinished());
  EXPECT_TRUE(logged("A pending clipboard promise was never fulfilled"));
  next.cancel();
  runUntilIdle();
}

TEST_F(ClipboardSequenceTest, TheSystemLogsTaskLogsItsStopWhenTheSequenceGoes) {
  auto sequence = logSequence();
  sequence.reset();
  runUntilIdle();
  EXPECT_TRUE(logged("Clipboard Sequence (system logs) stopped"));
}

TEST_F(ClipboardSequenceTest, TheGeneralPasteboardsOwnLinesDeliverACopy) {
  auto editor = launchFrontmostEditor();
  auto sequence = makeSequence(AppKit::NSPasteboard::general(), true, environment(true));
  auto next = startNext(sequence);
  auto count = pasteboard().copyText("Hello");
  runFor(300ms);
  // The server names no writer of its own (pid 0): the focused application is.
  EXPECT_EQ(got(next), (Seen{count, editor, "Apple CFPasteboard general"}));
}

// --- Poll mode ---------------------------------------------------------------------

class ClipboardPollingTest : public ClipboardSequenceTest {
 protected:
  std::shared_ptr<ClipboardSequence> pollSequence() {
    return makeSequence(AppKit::NSPasteboard::general(), true, environment(false));
  }
};

TEST_F(ClipboardPollingTest, AStreamThatCannotOpenFallsBackToPollingWithItsWarning) {
  Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production", std::nullopt,
                                         std::nullopt, false, 1, 0, false, false, {}, false, false));
  auto sequence = pollSequence();
  EXPECT_EQ(sequence->queryKind(),
            (std::optional<ClipboardSequence::QueryKind>(ClipboardSequence::Poll{750ms, 100ms})));
  EXPECT_TRUE(logged("Falling back to polling clipboard changes"));
  auto captures = logging_.crashReporter().captures();
  ASSERT_EQ(captures.size(), 1U);
  EXPECT_EQ(captures[0].event.fingerprint, (std::vector<std::string>{"clipboard", "fallback", "polling"}));
  Log::setSentryLogs(std::nullopt);
}

TEST_F(ClipboardPollingTest, ACopyIsDeliveredAtTheNextPollWithTheFocusedApplication) {
  auto editor = launchFrontmostEditor();
  auto sequence = pollSequence();
  auto next = startNext(sequence);
  auto count = pasteboard().copyText("Hello");
  runFor(749ms);
  EXPECT_FALSE(next.isFinished());
  runFor(1ms);
  EXPECT_EQ(got(next), (Seen{count, editor, "Apple CFPasteboard general"}));
}

TEST_F(ClipboardPollingTest, ACopyThenADeactivationIsDeliveredWithTheDeactivatedApplicationAndTheNextPollNothing) {
  auto editor = launchFrontmostEditor();
  auto other = launchFrontmostEditor("com.example.Other", "Other");
  activate(editor);
  auto sequence = pollSequence();
  runUntilIdle();
  auto next = startNext(sequence);
  auto count = pasteboard().copyText("Hello");
  activate(other);
  runUntilIdle();
  EXPECT_EQ(got(next), (Seen{count, editor, "Apple CFPasteboard general"}));
  auto after = startNext(sequence);
  runFor(2s);
  EXPECT_FALSE(after.isFinished());
  after.cancel();
  runUntilIdle();
}

TEST_F(ClipboardPollingTest, ADeactivationWithoutAChangeDeliversNothing) {
  auto editor = launchFrontmostEditor();
  auto other = launchFrontmostEditor("com.example.Other", "Other");
  activate(editor);
  auto sequence = pollSequence();
  auto next = startNext(sequence);
  activate(other);
  runFor(2s);
  EXPECT_FALSE(next.isFinished());
  next.cancel();
  runUntilIdle();
}

// A did-deactivate notification posted by hand on the workspace's centre:
// its application entry, when good, is the source; otherwise the change
// falls to the focused application.
struct DeactivationCase {
  std::string name;
  Foundation::Notification::UserInfo userInfo;
  // The source is the focused editor (else pid 42).
  bool sourceIsEditor = true;
};

class ClipboardDeactivationTest : public ClipboardPollingTest,
                                  public ::testing::WithParamInterface<DeactivationCase> {};

TEST_P(ClipboardDeactivationTest, TheNotificationsApplicationIsTheSourceWhenItNamesAProcess) {
  auto editor = launchFrontmostEditor();
  auto sequence = pollSequence();
  auto next = startNext(sequence);
  auto count = pasteboard().copyText("Hello");
  AppKit::NSWorkspace::shared().notificationCenter()->post(Foundation::Notification(
      std::string(AppKit::NSWorkspaceDidDeactivateApplicationNotification), GetParam().userInfo));
  runUntilIdle();
  std::optional<std::int32_t> source = GetParam().sourceIsEditor ? editor : 42;
  EXPECT_EQ(got(next), (Seen{count, source, "Apple CFPasteboard general"}));
}

INSTANTIATE_TEST_SUITE_P(Cases, ClipboardDeactivationTest,
                         ::testing::Values(DeactivationCase{"missingEntry", {}, true},
                                           DeactivationCase{"notARunningApplication",
                                                            {{std::string(AppKit::NSWorkspaceApplicationKey),
                                                              std::string("com.example.Other")}},
                                                            true},
                                           DeactivationCase{"pidBelowOne",
                                                            {{std::string(AppKit::NSWorkspaceApplicationKey),
                                                              AppKit::NSRunningApplication{0, {}, {}, {}}}},
                                                            true},
                                           DeactivationCase{
                                               "deactivatedApplication",
                                               {{std::string(AppKit::NSWorkspaceApplicationKey),
                                                 AppKit::NSRunningApplication{42, {}, "com.example.Other", "Other"}}},
                                               false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(ClipboardPollingTest, BothTasksLogTheirStopWhenTheSequenceGoes) {
  auto sequence = pollSequence();
  sequence.reset();
  runUntilIdle();
  EXPECT_TRUE(logged("Clipboard Sequence (polling) stopped"));
  EXPECT_TRUE(logged("Clipboard Sequence (deactivated apps) stopped"));
}

// --- Fallback warnings --------------------------------------------------------------

struct FallbackCase {
  std::string name;
  ClipboardSequence::Fallback reason;
  std::string message;
  std::vector<std::string> fingerprint;
};

class ClipboardFallbackTest : public ClipboardSequenceTest, public ::testing::WithParamInterface<FallbackCase> {};

TEST_P(ClipboardFallbackTest, EachFallbackLogsItsWarningWithItsFingerprint) {
  Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production", std::nullopt,
                                         std::nullopt, false, 1, 0, false, false, {}, false, false));
  ClipboardSequence::logFallback(GetParam().reason, nullptr);
  EXPECT_TRUE(logged(GetParam().message));
  auto captures = logging_.crashReporter().captures();
  ASSERT_EQ(captures.size(), 1U);
  EXPECT_EQ(captures[0].event.fingerprint, GetParam().fingerprint);
  Log::setSentryLogs(std::nullopt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClipboardFallbackTest,
    ::testing::Values(FallbackCase{"probeStreamCreation",
                                   ClipboardSequence::Fallback::probeStreamCreation,
                                   "Falling back to polling clipboard changes. Log stream creation failed",
                                   {"clipboard", "fallback", "polling"}},
                      FallbackCase{"probeTimedOut",
                                   ClipboardSequence::Fallback::probeTimedOut,
                                   "Clipboard Sequence falling back to polling changes. Log stream probe timed out "
                                   "with no events.",
                                   {"clipboard", "fallback", "polling", "startup-probe"}},
                      FallbackCase{"streamOpening",
                                   ClipboardSequence::Fallback::streamOpening,
                                   "Falling back to polling clipboard changes",
                                   {"clipboard", "fallback", "polling"}}),
    [](const auto& info) { return info.param.name; });

TEST(ClipboardIgnoreTypes, HoldTheFourMarkers) {
  EXPECT_EQ(tolvane::clipboardIgnoreTypes(),
            (std::set<AppKit::NSPasteboardType>{AppKit::NSPasteboardType("org.nspasteboard.TransientType"),
                                                AppKit::NSPasteboardType("org.nspasteboard.ConcealedType"),
                                                AppKit::NSPasteboardType("org.nspasteboard.AutoGeneratedType"),
                                                AppKit::NSPasteboardType("com.tolvane.RestoredType")}));
}

}  // namespace
