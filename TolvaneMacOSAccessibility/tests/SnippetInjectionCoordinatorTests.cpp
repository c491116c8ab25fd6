/*
 * Files injections under an id with the coordinator, advances the world's clock until the answers
 * land in replies_, and compares those answers with the editor's text and the system log. The
 * queue tests rely on one operation running at a time, so position 0 in replies_ belongs to the
 * first one filed. Cancelling acts on a filed id, and what it yields depends on whether that
 * operation had begun to change the field. The last test needs no world: it hands finished replies
 * straight to the function that builds the log's metadata.
 */
#include "TolvaneMacOSAccessibility/SnippetInjectionCoordinator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "SnippetInjectionWorldTest.hpp"

namespace {

using namespace std::chrono_literals;
using tolvane::MacOSAccessibility::SnippetInjectionCoordinator;
using InjectSnippet = tolvane::XPC::InjectSnippet;
using Status = InjectSnippet::Status;
using CancelState = InjectSnippet::CancelState;
using Reason = InjectSnippet::FailureReason;
using Step = InjectSnippet::Step;
using Source = InjectSnippet::CompletionSource;

class SnippetInjectionCoordinatorTest : public SnippetInjectionWorldTest {
 protected:
  // An injection whose deletion is never confirmed: the typed text is
  // longer than the field's, so the caret cannot move back far enough;
  // the wait lasts its whole time-out (60 ms) and the 50 ms pause follows.
  Payload slow() {
    // With the field these tests set, "ab" and the caret at 2, four characters are to go but only
    // two exist. That keeps the operation busy well past the 20 ms mark at which the tests cancel.
    auto made = payload("Best regards", "abcd");
    return made;
  }
};

TEST_F(SnippetInjectionCoordinatorTest, StartsRunInArrivalOrderAndADurationLeavesTheQueueOut) {
  // The field reads the pasted data 200 ms after each ⌘V.
  pasteboard().setConduct(editor_, 1,
                          {SimulatedDesktop::TextFieldConduct::PasteRead::late, 200ms,
                           SimulatedDesktop::TextFieldConduct::Writes::accepted});
  setField("", 0);
  // Taken before either operation is filed, so the total spans both runs and any waiting between
  // them.
  auto start = time().continuous()->now();
  enqueue(payload("one "), "first");
  enqueue(payload("two"), "second");
  // Nothing has run yet, as the clock has not been advanced, so both ids are still filed. The
  // count drops to zero once both are answered.
  EXPECT_EQ(coordinator_->filedOperationCount(), 2u);
  ASSERT_TRUE(runUntil([&] { return replies_.size() == 2; }, 5s));
  auto total = std::chrono::duration<double>(time().continuous()->now() - start).count();
  // Each carries its own run only: about half the time both took.
  ASSERT_GE(replies_[0].duration, 0.2);
  // Had the second duration included its wait in the queue, it would be near 0.4 s against 0.2 s,
  // far outside the 0.01 s allowed.
  EXPECT_NEAR(replies_[1].duration, replies_[0].duration, 0.01);
  EXPECT_GE(total, replies_[0].duration + replies_[1].duration);
  EXPECT_EQ(editorText(editor_), "one two");
  EXPECT_EQ(coordinator_->filedOperationCount(), 0u);
  // The finish records name them in order.
  std::vector<std::string> finished;
  for (const auto& record : logging_.systemLog().records()) {
    if (record.text.find("Snippet injection finished") == std::string::npos) continue;
    // Only two ids exist here, so a record without "first" must be the second's. A surplus finish
    // record would lengthen the list and fail the comparison.
    finished.push_back(record.text.find("first") != std::string::npos ? "first" : "second");
  }
  EXPECT_EQ(finished, (std::vector<std::string>{"first", "second"}));
}

TEST_F(SnippetInjectionCoordinatorTest, CancellingAQueuedOperationRepliesCancelledWithoutATarget) {
  setField("ab", 2);
  enqueue(slow(), "first");
  enqueue(slow(), "second");
  runFor(20ms);  // the first one runs
  coordinator_->cancel("second");
  coordinator_->cancel("never-filed");
  ASSERT_TRUE(runUntil([&] { return replies_.size() == 2; }, 5s));
  // The answer to the cancelled operation comes second: a queued operation that is cancelled does
  // not overtake the one already running. How the first one ends is left open, as long as it is
  // not cancelled.
  EXPECT_NE(replies_[0].status, Status::cancelled);
  const auto& cancelled = replies_[1];
  EXPECT_EQ(cancelled.status, Status::cancelled);
  EXPECT_EQ(cancelled.cancelState, CancelState::cancelledBeforeMutation);
  EXPECT_EQ(cancelled.failureMessage, "Snippet injection was cancelled before mutation started.");
  EXPECT_FALSE(cancelled.targetProcessId);
  EXPECT_FALSE(cancelled.targetBundleId);
  EXPECT_EQ(cancelled.method, InjectSnippet::Method::none);
  EXPECT_TRUE(cancelled.stepCompletionSources.empty());
  // An id answered already is no longer filed: cancelling it does nothing.
  coordinator_->cancel("first");
  EXPECT_EQ(replies_.size(), 2u);
}

TEST_F(SnippetInjectionCoordinatorTest, CancelAllFlagsQueuedAndRunningOperations) {
  setField("ab", 2);
  enqueue(slow(), "first");
  enqueue(slow(), "second");
  // After 20 ms the first operation is inside its 60 ms wait and the second is still queued, so
  // one cancelAll meets both situations.
  runFor(20ms);
  coordinator_->cancelAll();
  ASSERT_TRUE(runUntil([&] { return replies_.size() == 2; }, 5s));
  // The running one had started changing the field: flagged after mutation.
  EXPECT_EQ(replies_[0].cancelState, CancelState::cancelRequestedAfterMutation);
  EXPECT_EQ(replies_[1].status, Status::cancelled);
}

TEST(SnippetInjectionFinishRecord, TenKeysOnAPlainSuccessThirteenOtherwise) {
  InjectSnippet success;
  success.status = Status::succeeded;
  success.targetProcessId = 5000001;
  success.targetBundleId = "com.example.Editor";
  success.method = InjectSnippet::Method::pasteboard;
  success.stepCompletionSources = {{Step::moveCursor, Source::skipped},
                                   {Step::inject, Source::pasteboardDataProvider},
                                   {Step::deleteText, Source::hidEventTap}};
  success.duration = 0.12345;
  // Names are collected in the metadata's own order, so the comparisons below check the order of
  // the keys as well as their presence.
  auto keys = [](const tolvane::Log::Metadata& metadata) {
    std::vector<std::string> names;
    for (const auto& entry : metadata) names.push_back(entry.first);
    return names;
  };
  // A missing key and a value of another type both give "<not text>", so a wrong type shows up as
  // a failed comparison and not as a null dereference.
  auto text = [](const tolvane::Log::Metadata& metadata, const std::string& key) {
    const auto* value = metadata[key];
    const auto* held = value ? value->as<std::string>() : nullptr;
    return held ? *held : std::string("<not text>");
  };
  std::vector<std::string> ten{"Operation ID",    "Status",       "Method",   "Target PID",     "Target Bundle ID",
                               "Cursor Did Move", "Cancel State", "Duration", "Failure Reason", "Failure Message"};
  auto plain = SnippetInjectionCoordinator::finishMetadata(success, "op-7");
  EXPECT_EQ(keys(plain), ten);
  EXPECT_EQ(text(plain, "Method"), "Kappa Pi");
  EXPECT_EQ(text(plain, "Target PID"), "5000001");
  // Durations are logged as text with three decimals: 0.12345 becomes 0.123.
  EXPECT_EQ(text(plain, "Duration"), "0.123");
  EXPECT_EQ(text(plain, "Failure Reason"), "nil");
  ASSERT_NE(plain["Cursor Did Move"], nullptr);
  // Tests the type held, not its value: this entry stays a bool while the PID and the duration are
  // text.
  EXPECT_NE(plain["Cursor Did Move"]->as<bool>(), nullptr);

  // The status is still succeeded. The cancel state alone is enough to bring in the three extra
  // keys.
  auto cancelled = success;
  cancelled.cancelState = CancelState::cancelRequestedAfterMutation;
  auto thirteen = ten;
  thirteen.insert(thirteen.end(), {"Mutation Started", "Used Pasteboard", "Step Completion Sources"});
  auto flagged = SnippetInjectionCoordinator::finishMetadata(cancelled, "op-7");
  EXPECT_EQ(keys(flagged), thirteen);
  EXPECT_EQ(text(flagged, "Step Completion Sources"),
            "delete:hidEventTap,inject:pasteboardDataProvider,moveCursor:skipped");

  // Fields not set here keep their defaults: an absent target prints as "nil", the method as
  // "None", and an empty set of steps as empty text.
  InjectSnippet failed;
  failed.failureReason = Reason::missingTarget;
  failed.failureMessage = "Unable to resolve the focused process.";
  auto failure = SnippetInjectionCoordinator::finishMetadata(failed, "op-8");
  EXPECT_EQ(keys(failure), thirteen);
  EXPECT_EQ(text(failure, "Target PID"), "nil");
  EXPECT_EQ(text(failure, "Target Bundle ID"), "nil");
  EXPECT_EQ(text(failure, "Method"), "None");
  EXPECT_EQ(text(failure, "Failure Reason"), "missingTarget");
  EXPECT_EQ(text(failure, "Step Completion Sources"), "");
}

}  // namespace
