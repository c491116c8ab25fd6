// An injection's paste and caret on the simulated desktop: the editor's
// field reads the pasteboard when it gets ⌘V, with its seeded conduct.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SnippetInjectionWorldTest.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionExecutor.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Virtualization.hpp"

namespace {

using namespace std::chrono_literals;
using tolvane::MacOSAccessibility::SnippetInjectionExecutor;
using InjectSnippet = tolvane::XPC::InjectSnippet;
using Status = InjectSnippet::Status;
using CancelState = InjectSnippet::CancelState;
using Reason = InjectSnippet::FailureReason;
using Method = InjectSnippet::Method;
using Step = InjectSnippet::Step;
using Source = InjectSnippet::CompletionSource;
using Conduct = SimulatedDesktop::TextFieldConduct;

class SnippetInjectionPasteTest : public SnippetInjectionWorldTest {
 protected:
  // Applies to later reads and writes of the field, so call it before the injection it is meant to
  // affect.
  void conduct(Conduct value) { pasteboard().setConduct(editor_, 1, value); }
  bool hasType(const SimulatedDesktop::PasteboardItemRecord& item, const std::string& type) {
    for (const auto& entry : item.entries) {
      if (entry.type == type) return true;
    }
    return false;
  }
  // The selections written to the field through accessibility.
  std::size_t selectionWrites() {
    // Counts attempts, not effects: writes the field ignores or refuses are in the journal too,
    // which the cursor tests depend on.
    return query("writes", [](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      for (const auto& event : world.journal()) {
        auto attribute = event.fields.find("attribute");
        // The end() test has to come before the dereference, because an event need not carry an
        // "attribute" field. The whole condition is added as 0 or 1.
        count += event.kind == "axSetAttribute" && attribute != event.fields.end() &&
                 attribute->second == "AXSelectedTextRange";
      }
      return count;
    });
  }
  // The journal covers the whole test, so to learn what one span of time did, take the count
  // before and after it.
  std::size_t journalCount(const std::string& kind) {
    return query("journal", [&kind](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      for (const auto& event : world.journal()) count += event.kind == kind ? 1 : 0;
      return count;
    });
  }
};

TEST_F(SnippetInjectionPasteTest, TheKeywordIsReplacedAndTheUsersClipboardComesBack) {
  pasteboard().copyText("the user's copy");
  setField("Dear Ann, ;sig", 14);
  auto reply = inject(payload("Best regards", ";sig"));
  EXPECT_EQ(reply.status, Status::succeeded);
  EXPECT_EQ(reply.cancelState, CancelState::none);
  EXPECT_EQ(reply.method, Method::pasteboard);
  EXPECT_TRUE(reply.mutationStarted);
  EXPECT_TRUE(reply.didUsePasteboard);
  EXPECT_FALSE(reply.cursorDidMove);
  EXPECT_EQ(reply.stepCompletionSources, (std::map<Step, Source>{{Step::deleteText, Source::hidEventTap},
                                                                 {Step::inject, Source::pasteboardDataProvider},
                                                                 {Step::moveCursor, Source::skipped}}));
  EXPECT_EQ(editorText(editor_), "Dear Ann, Best regards");
  // "Dear Ann, " keeps its 10 characters and the snippet adds 12, so the caret ends at 22, after
  // the pasted text.
  EXPECT_EQ(selection(), (Foundation::CFRange{22, 0}));
  // The snippet is on the pasteboard until the restore, 75 ms on.
  runFor(80ms);
  EXPECT_EQ(pasteboard().plainText(), "the user's copy");
  auto items = pasteboard().items();
  ASSERT_EQ(items.size(), 1u);
  // The restored item carries this extra type, which sets it apart from a copy made by the user.
  EXPECT_TRUE(hasType(items[0], "com.tolvane.RestoredType"));
  // Every key went to the editor, none into the event stream.
  EXPECT_EQ(eventsPostedToTheStream(), 0u);
  for (const auto& key : postedKeys()) EXPECT_EQ(key.pid, editor_);
}

TEST_F(SnippetInjectionPasteTest, AFieldThatReadsLateStillCountsAsTheDataProvider) {
  // 300 ms is late but inside the half second an injection waits for the read, so it still
  // succeeds, and the wait shows up in its duration.
  conduct({Conduct::PasteRead::late, 300ms, Conduct::Writes::accepted});
  setField("x", 1);
  auto reply = inject(payload("late text"));
  EXPECT_EQ(reply.status, Status::succeeded);
  EXPECT_EQ(reply.stepCompletionSources.at(Step::inject), Source::pasteboardDataProvider);
  EXPECT_EQ(editorText(editor_), "xlate text");
  EXPECT_GE(reply.duration, 0.3);
}

TEST_F(SnippetInjectionPasteTest, NoReadWithinHalfASecondFailsAndTheClipboardStillComesBack) {
  conduct({Conduct::PasteRead::never, 0ns, Conduct::Writes::accepted});
  // Two items of the user's: the marker goes on the first only.
  {
    // Built item by item because the restore has to bring back several items in their order, and
    // the marker can only be told to sit on the first if there is a second.
    auto board = AppKit::NSPasteboard::general();
    board->clearContents();
    auto first = AppKit::NSPasteboardItem::make();
    first->setString("one", AppKit::NSPasteboardType("public.utf8-plain-text"));
    auto second = AppKit::NSPasteboardItem::make();
    second->setString("two", AppKit::NSPasteboardType("public.utf8-plain-text"));
    ASSERT_TRUE(board->writeObjects({first, second}));
  }
  setField("say ;hi", 7);
  auto start = time().continuous()->now();
  auto reply = inject(payload("hello", ";hi"));
  // The whole half second must pass before the injection gives up; a failure reported earlier
  // would cut off fields that are merely slow.
  EXPECT_EQ(time().continuous()->now() - start >= 500ms, true);
  EXPECT_EQ(reply.status, Status::failed);
  EXPECT_EQ(reply.failureReason, Reason::mutationFailed);
  // No cancel was requested: a failure after the typed text has been deleted carries this state as
  // well.
  EXPECT_EQ(reply.cancelState, CancelState::cancelRequestedAfterMutation);
  EXPECT_EQ(reply.failureMessage, "The target did not request snippet pasteboard data after the paste shortcut.");
  EXPECT_EQ(reply.stepCompletionSources.at(Step::inject), Source::failed);
  // The typed text was deleted already.
  EXPECT_EQ(editorText(editor_), "say ");
  // The two steps bracket the 75 ms restore delay, counted from the reply: at 70 ms the user's
  // text is still away, at 80 ms it is back.
  runFor(70ms);
  EXPECT_NE(pasteboard().plainText(), "one");
  runFor(10ms);
  auto items = pasteboard().items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(hasType(items[0], "com.tolvane.RestoredType"));
  EXPECT_FALSE(hasType(items[1], "com.tolvane.RestoredType"));
  EXPECT_EQ(pasteboard().plainText(), "one");
}

TEST_F(SnippetInjectionPasteTest, ARemoteClipboardIsClearedInsteadOfRestored) {
  // The extra type marks the text as coming from another device, and that mark is what makes the
  // restore clear the board.
  pasteboard().copyText("from the phone", {"com.apple.is-remote-clipboard"});
  setField("", 0);
  EXPECT_EQ(inject(payload("hello")).status, Status::succeeded);
  // Beyond the 75 ms delay. An empty board then means that neither the snippet nor the phone's
  // text was left on it.
  runFor(100ms);
  EXPECT_TRUE(pasteboard().items().empty());
}

TEST_F(SnippetInjectionPasteTest, TwoInjectionsApartLessThanTheRestoreDelayBringTheFirstClipboardBackOnce) {
  pasteboard().copyText("mine");
  setField("", 0);
  auto made = payload("one ");
  made.responseTime = tolvane::XPC::SnippetResponseTime::extended;  // a 275 ms restore delay
  enqueue(made, "first");
  // 100 ms is short of the 275 ms delay, so the second injection begins while the first restore is
  // pending and "one " is still on the board. Saving the board as found would later bring back
  // "one " as if it were the user's copy.
  runFor(100ms);
  auto second = payload("two");
  second.responseTime = tolvane::XPC::SnippetResponseTime::extended;
  enqueue(second, "second");
  ASSERT_TRUE(runUntil([&] { return replies_.size() == 2; }, 5s));
  EXPECT_EQ(replies_[0].status, Status::succeeded);
  EXPECT_EQ(replies_[1].status, Status::succeeded);
  EXPECT_EQ(editorText(editor_), "one two");
  // Taken after both injections wrote their snippets, so a rise from here on can only come from a
  // restore.
  auto before = journalCount("pasteboardWritten");
  // Long enough to pass the due times of both restores, so one left over from the first injection
  // would show up as a second write.
  runFor(300ms);
  EXPECT_EQ(pasteboard().plainText(), "mine");
  // One restore wrote the board; the first one's was dropped.
  EXPECT_EQ(journalCount("pasteboardWritten"), before + 1);
}

TEST_F(SnippetInjectionPasteTest, AFailingKeyEquivalentPasteFallsBackToTheVKey) {
  // The local variable hides the fixture's method of the same name, hence the explicit this.
  auto environment = this->environment();
  environment.virtualize = [](const tolvane::Keyboard::Shortcut& shortcut, pid_t pid,
                              const ApplicationServices::CGEventSourceRef& source, Foundation::CGPoint location) {
    using Error = tolvane::Keyboard::Shortcut::Virtualization::Error;
    // Only the paste shortcut fails; other shortcuts go through to the real call, so the fallback
    // is the one thing that differs from an ordinary run.
    if (shortcut == SnippetInjectionExecutor::pasteShortcut())
      throw Error(Error::UnsupportedKeyEquivalent{"v", nullptr});
    shortcut.virtualize(pid, source, std::nullopt, location);
  };
  coordinator_->setEnvironmentForTesting(environment);
  setField("", 0);
  auto reply = inject(payload("pasted"));
  EXPECT_EQ(reply.status, Status::succeeded);
  EXPECT_EQ(editorText(editor_), "pasted");
  auto keys = postedKeys();
  ASSERT_FALSE(keys.empty());
  // With no typed text to delete, the first key posted belongs to the paste, and it is already the
  // V key: the failed attempt left no events behind.
  EXPECT_EQ(keys.front().code, 9);
  // Masked before comparing, so that other flags on the event do not matter.
  EXPECT_EQ(keys.front().flags & ApplicationServices::CGEventFlags::maskCommand().rawValue,
            ApplicationServices::CGEventFlags::maskCommand().rawValue);
}

TEST_F(SnippetInjectionPasteTest, WhenBothPastesFailTheRestoreComesAtOnce) {
  auto environment = this->environment();
  environment.virtualize = [](const tolvane::Keyboard::Shortcut&, pid_t, const ApplicationServices::CGEventSourceRef&,
                              Foundation::CGPoint) {
    using Error = tolvane::Keyboard::Shortcut::Virtualization::Error;
    // Thrown for every shortcut, so the injection has no way left to paste.
    throw Error(Error::NoEventsGenerated{});
  };
  coordinator_->setEnvironmentForTesting(environment);
  pasteboard().copyText("mine");
  setField("", 0);
  auto reply = inject(payload("pasted"));
  EXPECT_EQ(reply.status, Status::failed);
  EXPECT_EQ(reply.failureReason, Reason::mutationFailed);
  // Nothing was deleted and no paste went out, so the field is unchanged and the state stays none,
  // unlike the failure after a missed read.
  EXPECT_EQ(reply.cancelState, CancelState::none);
  EXPECT_EQ(reply.failureMessage, "Unable to dispatch the paste shortcut.");
  EXPECT_EQ(reply.stepCompletionSources.at(Step::inject), Source::failed);
  runUntilIdle();
  EXPECT_EQ(pasteboard().plainText(), "mine");
}

TEST_F(SnippetInjectionPasteTest, ACancelDuringThePasteStillSucceedsAndSkipsTheCursor) {
  conduct({Conduct::PasteRead::late, 40ms, Conduct::Writes::accepted});
  setField("", 0);
  auto made = payload("Hello world");
  // Without an offset the cursor step would be skipped anyway, as in the first test. Asking for a
  // move makes the skip below the work of the cancel.
  made.cursorOffsetFromEnd = 5;
  enqueue(made);
  // The field reads at 40 ms, so at 20 ms the paste is already on its way and cannot be taken
  // back. The injection therefore completes, and the cancel only drops the steps that follow.
  runFor(20ms);  // the field has not read yet
  coordinator_->cancel("op-1");
  ASSERT_TRUE(runUntil([&] { return !replies_.empty(); }, 5s));
  const auto& reply = replies_.front();
  EXPECT_EQ(reply.status, Status::succeeded);
  EXPECT_EQ(reply.cancelState, CancelState::cancelRequestedAfterMutation);
  EXPECT_FALSE(reply.failureReason);
  EXPECT_EQ(reply.stepCompletionSources.at(Step::moveCursor), Source::skipped);
  EXPECT_FALSE(reply.cursorDidMove);
  EXPECT_EQ(editorText(editor_), "Hello world");
}

// --- The cursor stage ---------------------------------------------------------

TEST_F(SnippetInjectionPasteTest, TheCaretIsPlacedAfterTheSnippetsPrefixAndVerified) {
  setField("Dear ", 5);
  auto made = payload("Hello world");
  made.cursorOffsetFromEnd = 5;
  auto reply = inject(made);
  EXPECT_EQ(reply.status, Status::succeeded);
  EXPECT_TRUE(reply.cursorDidMove);
  EXPECT_EQ(reply.stepCompletionSources.at(Step::moveCursor), Source::accessibilityPrefixSelection);
  // "Dear " and "Hello world" make 16 characters; five back from the end is 11, right after "Dear
  // Hello ".
  EXPECT_EQ(selection(), (Foundation::CFRange{11, 0}));
  // No arrow key was needed.
  for (auto code : keyDowns()) EXPECT_NE(code, 123);
}

TEST_F(SnippetInjectionPasteTest, AFieldThatIgnoresTheWrittenSelectionGetsArrowKeys) {
  setField("", 0);
  // The field accepts the write but does nothing with it, so only reading the selection back
  // reveals that the caret has not moved.
  conduct({Conduct::PasteRead::atOnce, 0ns, Conduct::Writes::ignored});
  auto made = payload("Hello world");
  made.cursorOffsetFromEnd = 3;
  auto reply = inject(made);
  EXPECT_EQ(reply.status, Status::succeeded);
  EXPECT_TRUE(reply.cursorDidMove);
  EXPECT_EQ(reply.stepCompletionSources.at(Step::moveCursor), Source::hidEventTap);
  auto downs = keyDowns();
  ASSERT_GE(downs.size(), 3u);
  // The last three presses are left arrows (123), one per character of the offset, taking the
  // caret from 11 to 8.
  EXPECT_EQ(std::vector<std::uint16_t>(downs.end() - 3, downs.end()), (std::vector<std::uint16_t>{123, 123, 123}));
  // The arrows moved the caret; the one selection written was the target:
  // nothing had moved, so nothing was put back.
  EXPECT_EQ(selection(), (Foundation::CFRange{8, 0}));
  EXPECT_EQ(selectionWrites(), 1u);
}

TEST_F(SnippetInjectionPasteTest, AFieldThatFailsEveryWriteEndsTheInjection) {
  setField("", 0);
  // Unlike an ignored write, a refused one is reported as an error, and so is the attempt to
  // restore the selection afterwards. The injection then ends as failed.
  conduct({Conduct::PasteRead::atOnce, 0ns, Conduct::Writes::failed});
  auto made = payload("Hello world");
  made.cursorOffsetFromEnd = 3;
  auto reply = inject(made);
  EXPECT_EQ(reply.status, Status::failed);
  EXPECT_EQ(reply.failureReason, Reason::mutationFailed);
  // The paste comes before the cursor stage, yet the state is none here; do not read it as a sign
  // that the field was left untouched.
  EXPECT_EQ(reply.cancelState, CancelState::none);
  EXPECT_EQ(reply.failureMessage, "Unable to move the cursor or restore the post-paste selection.");
  EXPECT_EQ(reply.stepCompletionSources.at(Step::moveCursor), Source::failed);
  EXPECT_FALSE(reply.cursorDidMove);
  // The target's write, then the restore's, both refused.
  EXPECT_EQ(selectionWrites(), 2u);
}

}  // namespace
