/*
 * Runs single injections against the simulated editor and checks how the target is chosen, when an
 * injection is refused, and which keys delete the typed text. A test sets the field's text and
 * selection, injects a payload, then reads the reply, the keys posted to the editor and the text
 * left behind. Cancelling and exclusion are settled before any key goes out, and deletion comes
 * before the paste, so a refused delete leaves the text as it was. Posted keys accumulate over a
 * test, which matters where several injections share one. The last test checks the conversion of
 * UTF-16 ranges on plain strings.
 */
#include "TolvaneMacOSAccessibility/SnippetInjectionExecutor.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SnippetInjectionWorldTest.hpp"

namespace {

using tolvane::MacOSAccessibility::SnippetInjectionExecutor;
using InjectSnippet = tolvane::XPC::InjectSnippet;
using Status = InjectSnippet::Status;
using CancelState = InjectSnippet::CancelState;
using Reason = InjectSnippet::FailureReason;
using Method = InjectSnippet::Method;
using Step = InjectSnippet::Step;
using Source = InjectSnippet::CompletionSource;

class SnippetInjectionExecutorTest : public SnippetInjectionWorldTest {};

TEST_F(SnippetInjectionExecutorTest, CancelledBeforeTheRunResolvesNoTarget) {
  setField("hello ;sig", 10);
  // Filed with enqueue because inject returns only once the reply is there, which would be too
  // late to cancel.
  enqueue(payload("Best regards", ";sig"));
  // The run starts on the main actor later; the flag is read first.
  coordinator_->cancel("op-1");
  ASSERT_TRUE(runUntil([&] { return !replies_.empty(); }, std::chrono::seconds(1)));
  const auto& reply = replies_.front();
  EXPECT_EQ(reply.status, Status::cancelled);
  EXPECT_EQ(reply.cancelState, CancelState::cancelledBeforeMutation);
  EXPECT_EQ(reply.failureReason, Reason::cancelled);
  EXPECT_EQ(reply.failureMessage, "Snippet injection was cancelled before mutation started.");
  EXPECT_FALSE(reply.targetProcessId);
  EXPECT_FALSE(reply.targetBundleId);
  EXPECT_EQ(reply.method, Method::none);
  EXPECT_TRUE(reply.stepCompletionSources.empty());
  EXPECT_FALSE(reply.mutationStarted);
  EXPECT_TRUE(postedKeys().empty());
  EXPECT_EQ(editorText(editor_), "hello ;sig");
}

TEST_F(SnippetInjectionExecutorTest, AnExcludedApplicationIsRefusedBeforeAnyChange) {
  setField("hello ;sig", 10);
  auto made = payload("Best regards", ";sig");
  made.excludedBundleIds = {"com.example.Editor"};
  auto reply = inject(made);
  EXPECT_EQ(reply.status, Status::failed);
  EXPECT_EQ(reply.cancelState, CancelState::none);
  EXPECT_EQ(reply.failureReason, Reason::disabledApplication);
  EXPECT_EQ(reply.failureMessage, "Snippet expansion is disabled for com.example.Editor.");
  // The target is resolved before the exclusion list is consulted, so the refusal names the
  // application, unlike a cancel that comes before the run.
  EXPECT_EQ(reply.targetProcessId, editor_);
  EXPECT_EQ(reply.targetBundleId, "com.example.Editor");
  EXPECT_EQ(reply.method, Method::none);
  EXPECT_TRUE(postedKeys().empty());
}

TEST_F(SnippetInjectionExecutorTest, WithoutAnyTargetTheFocusedProcessCannotBeResolved) {
  // With the editor gone nothing holds the focus, and this payload brings no target of its own to
  // fall back on.
  query("end", [this](SimulatedDesktop::World& world) { world.terminate(editor_); });
  auto reply = inject(payload("Best regards", ";sig"));
  EXPECT_EQ(reply.status, Status::failed);
  EXPECT_EQ(reply.failureReason, Reason::missingTarget);
  EXPECT_EQ(reply.cancelState, CancelState::none);
  EXPECT_EQ(reply.failureMessage, "Unable to resolve the focused process.");
  EXPECT_FALSE(reply.targetProcessId);
  EXPECT_EQ(reply.method, Method::none);
}

TEST_F(SnippetInjectionExecutorTest, ThePayloadsTargetIsUsedOnlyWhenAccessibilityCannotTell) {
  auto other = launch({.bundleIdentifier = "com.example.Other", .localizedName = "Other"});
  auto made = payload("Best regards");
  made.targetProcessId = other;
  made.targetBundleId = "com.example.Other";
  // Both applications are excluded so that both injections are refused without touching a field.
  // The process named in each refusal then shows which target was chosen.
  made.excludedBundleIds = {"com.example.Editor", "com.example.Other"};
  // The editor holds the focus: it wins over the payload's guess.
  EXPECT_EQ(inject(made).targetProcessId, editor_);
  query("end", [this](SimulatedDesktop::World& world) { world.terminate(editor_); });
  auto reply = inject(made, "op-2");
  EXPECT_EQ(reply.targetProcessId, other);
  EXPECT_EQ(reply.failureMessage, "Snippet expansion is disabled for com.example.Other.");
}

TEST_F(SnippetInjectionExecutorTest, ARangeAroundTheCaretIsDeletedWithArrowsAndBackspaces) {
  setField("abcdefgh", 5);
  auto made = payload("X");
  made.replacementRangeAroundCursor = tolvane::XPC::SnippetReplacementRangeAroundCursor{3, 2};
  made.replaceEntireField = true;  // the range wins
  inject(made);
  auto keys = postedKeys();
  // From caret 5, two right arrows (124) carry it past "f" and "g" to 7, then five backspaces (51)
  // remove "g" back to "c". Moving first lets a single run of backspaces cover both sides of the
  // caret; what stays is "ab" and "h". Had replaceEntireField won, the first key would be a
  // select-all instead.
  std::vector<std::uint16_t> expected{124, 124, 51, 51, 51, 51, 51};
  auto downs = keyDowns();
  // The paste may add key-downs of its own, so only the first seven are compared, and this check
  // keeps the iterators within the list.
  ASSERT_GE(downs.size(), expected.size());
  EXPECT_EQ(std::vector<std::uint16_t>(downs.begin(), downs.begin() + 7), expected);
  // Seven keys with a down and an up each make 14 events, all addressed to the editor's process
  // and without modifiers.
  for (std::size_t index = 0; index < 14; ++index) {
    EXPECT_EQ(keys[index].pid, editor_);
    EXPECT_EQ(keys[index].flags, 0u);
    EXPECT_EQ(keys[index].location.x, -27404);
    EXPECT_EQ(keys[index].location.y, 0);
  }
  EXPECT_EQ(eventsPostedToTheStream(), 0u);
  // Three characters before the caret and two after it are gone.
  auto text = editorText(editor_);
  EXPECT_EQ(text.substr(0, 2), "ab");
  EXPECT_EQ(text.back(), 'h');
  EXPECT_EQ(text.find('c'), std::string::npos);
  EXPECT_EQ(text.find('g'), std::string::npos);
}

TEST_F(SnippetInjectionExecutorTest, DeleteTable) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::int64_t, std::int64_t>> range;
    bool wholeField;
    std::vector<std::uint16_t> keys;  // key-downs before the paste
    std::vector<std::uint64_t> flags;
    Source source;
  };
  // Expected on key 0 only, where it makes the select-all; the backspace after it must carry no
  // modifier.
  const std::uint64_t command = ApplicationServices::CGEventFlags::maskCommand().rawValue;
  std::vector<Case> cases{
      {"suffix 0: only backspaces", std::pair{2, 0}, false, {51, 51}, {0, 0}, Source::hidEventTap},
      {"range 0,0 posts nothing", std::pair{0, 0}, false, {}, {}, Source::hidEventTap},
      {"whole field: select all, then backspace", std::nullopt, true, {0, 51}, {command, 0}, Source::hidEventTap},
      {"empty replacement: skipped", std::nullopt, false, {}, {}, Source::skipped},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Keys of the earlier cases stay in the list, so each case looks only at what was posted after
    // this count.
    auto before = postedKeys().size();
    setField("abcdef", 4);
    auto made = payload("X");
    if (test.range)
      made.replacementRangeAroundCursor =
          tolvane::XPC::SnippetReplacementRangeAroundCursor{test.range->first, test.range->second};
    made.replaceEntireField = test.wholeField;
    auto reply = inject(made, test.name);
    // An explicit range of 0,0 still reports hidEventTap although it posts nothing, while a
    // payload with nothing to replace reports skipped. The source tells these two apart where the
    // keys cannot.
    EXPECT_EQ(reply.stepCompletionSources.at(Step::deleteText), test.source);
    std::vector<std::uint16_t> codes;
    std::vector<std::uint64_t> flags;
    auto keys = postedKeys();
    for (auto key = keys.begin() + static_cast<std::ptrdiff_t>(before); key != keys.end(); ++key) {
      // Key-ups are dropped so that each press counts once. For the range 2,0 at caret 4 that
      // leaves two backspaces, which take "d" and "c".
      if (!key->down || key->code == 9) continue;  // the paste's own V key aside
      codes.push_back(key->code);
      flags.push_back(key->flags);
    }
    EXPECT_EQ(codes, test.keys);
    EXPECT_EQ(flags, test.flags);
  }
}

TEST_F(SnippetInjectionExecutorTest, AnOverlongSelectionThatHidesTheKeywordRefusesTheDelete) {
  // "sig" is selected past the typed ";sig"'s length, and once collapsed
  // the text before the caret is not the keyword.
  setField("one ;sig two three", 0, 18);
  // The selection of 18 units is longer than the four of ";sig". Once it is collapsed to 18, the
  // four characters before the caret are "hree", so backspaces would destroy unrelated text and
  // the delete is refused.
  auto reply = inject(payload("Best regards", ";sig"));
  EXPECT_EQ(reply.status, Status::failed);
  EXPECT_EQ(reply.failureReason, Reason::mutationFailed);
  EXPECT_EQ(reply.cancelState, CancelState::none);
  EXPECT_EQ(reply.failureMessage, "Unable to safely delete replacement text before paste.");
  // Collapsing the selection does not count as a mutation, since the text itself is unchanged.
  EXPECT_FALSE(reply.mutationStarted);
  EXPECT_FALSE(reply.didUsePasteboard);
  // Names the route the injection was on, even though the pasteboard was not used;
  // didUsePasteboard tells whether it was.
  EXPECT_EQ(reply.method, Method::pasteboard);
  EXPECT_EQ(reply.stepCompletionSources.at(Step::deleteText), Source::failed);
  EXPECT_EQ(editorText(editor_), "one ;sig two three");
  EXPECT_TRUE(keyDowns().empty());
  // The selection was collapsed to its end.
  EXPECT_EQ(selection(), (Foundation::CFRange{18, 0}));
}

TEST_F(SnippetInjectionExecutorTest, AnOverlongSelectionEndingAfterTheKeywordIsCollapsedAndTheKeywordDeleted) {
  // The selection runs from 2 to 8, six units against the keyword's four. Collapsed to 8 it leaves
  // ";sig" right before the caret. Left in place, the first backspace would remove the whole
  // selection, "e ;sig", and the next ones would eat "on".
  setField("one ;sig", 2, 6);
  inject(payload("Best regards", ";sig"));
  auto downs = keyDowns();
  ASSERT_GE(downs.size(), 4u);
  EXPECT_EQ(std::vector<std::uint16_t>(downs.begin(), downs.begin() + 4), (std::vector<std::uint16_t>{51, 51, 51, 51}));
  EXPECT_EQ(editorText(editor_).substr(0, 4), "one ");
}

TEST_F(SnippetInjectionExecutorTest, AnEmojiKeywordTakesOneBackspacePerCharacter) {
  // "👍🏽" is one character of four UTF-16 units; "é" written with a
  // combining accent is one character of two.
  setField("say hi\U0001F44D\U0001F3FDe\u0301", 11);
  // The keyword has eight UTF-16 units but four characters: h, i, the thumb with its skin tone,
  // and the accented e. One backspace per unit would send eight and eat into the text before the
  // keyword.
  auto reply = inject(payload("Best regards", "hi\U0001F44D\U0001F3FDe\u0301"));
  auto downs = keyDowns();
  ASSERT_GE(downs.size(), 4u);
  EXPECT_EQ(std::vector<std::uint16_t>(downs.begin(), downs.begin() + 4), (std::vector<std::uint16_t>{51, 51, 51, 51}));
  EXPECT_EQ(reply.stepCompletionSources.at(Step::deleteText), Source::hidEventTap);
  EXPECT_EQ(editorText(editor_).substr(0, 4), "say ");
}

TEST_F(SnippetInjectionExecutorTest, KeysNeedTheAccessibilityPermission) {
  setField("hello ;sig", 10);
  setTrusted(false);
  auto reply = inject(payload("Best regards", ";sig"));
  EXPECT_EQ(reply.status, Status::failed);
  EXPECT_EQ(reply.failureReason, Reason::unknown);
  // Nothing called cancel in this test, so this state in a failed reply is no proof that a caller
  // asked for one.
  EXPECT_EQ(reply.cancelState, CancelState::cancelRequestedAfterMutation);
  EXPECT_TRUE(keyDowns().empty());
}

TEST(SnippetInjectionExecutorText, Utf16RangeTable) {
  struct Case {
    std::int64_t offset;
    std::int64_t length;
    std::string text;
    std::optional<std::string> expected;
  };
  // Offsets and lengths count UTF-16 units. An empty range at the very end is valid and gives "",
  // which is not the same as no range at all. The largest offset with length 1 must be turned down
  // without the sum of the two overflowing.
  std::vector<Case> cases{
      {0, 3, "abc", "abc"},
      {1, 1, "abc", "b"},
      {3, 0, "abc", ""},
      {2, 2, "abc", std::nullopt},
      {-1, 1, "abc", std::nullopt},
      {0, -1, "abc", std::nullopt},
      {1, 2, "a\U0001F44Db", "\U0001F44D"},
      {1, 1, "a\U0001F44Db", std::nullopt},  // half a pair
      {0, 2, "\u00e9x", "\u00e9x"},
      {std::numeric_limits<std::int64_t>::max(), 1, "abc", std::nullopt},
  };
  for (const auto& test : cases) {
    auto range = SnippetInjectionExecutor::utf16Range(test.offset, test.length, test.text);
    std::optional<std::string> got;
    if (range) got = test.text.substr(range->first, range->second);
    EXPECT_EQ(got, test.expected) << test.offset << "," << test.length;
  }
}

}  // namespace
