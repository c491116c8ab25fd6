// The shortcut registry over recording subscribers: sharing, refusal,
// pausing, the keyboard pair and its cache, questions and marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Keyboard/KeyboardLayoutIdentifiers.hpp"
#include "Shortcut/ShortcutRegistryTestSupport.hpp"
#include "ShortcutRegistryTestSupport.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"

using namespace tolvane;
using tolvane::testing::RegistryFixture;
using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;
using Trigger = Keyboard::Modifiers::Trigger;
using Error = Keyboard::Shortcut::Subscription::Error;

namespace {

// Parsed during static initialisation, before a fixture has seeded the desktop, so parsing this
// text must not need a simulated keyboard.
const Shortcut kCommandK = Shortcut::parse("⌘K");

class ShortcutRegistryTest : public RegistryFixture {};

TEST_F(ShortcutRegistryTest, SubscriptionsOfOneShortcutShareOneSubscriberUntilBothEnd) {
  auto local = kCommandK.subscribe(Keyboard::Scope::local, [](const Keyboard::ShortcutEvent&) { return true; });
  int globalFired = 0;
  auto global = kCommandK.subscribe(Keyboard::Scope::global, [&globalFired](const Keyboard::ShortcutEvent& event) {
    EXPECT_EQ(event.shortcut, kCommandK);
    ++globalFired;
    return false;
  });
  // Two scopes and still one factory call: the registry shares by shortcut, and the scope plays no
  // part in it.
  EXPECT_EQ(journal_->made, 1);
  EXPECT_EQ(registry().subscriberCount(), 1U);
  local->cancel();
  ASSERT_TRUE(recorder(kCommandK));
  // The cancelled local handle is still held here, but its entry has been erased. Had it stayed,
  // there could be a second answer in the vector; the single false comes from the global handler.
  EXPECT_EQ(recorder(kCommandK)->fire(Keyboard::RawEvent()), std::vector<bool>{false});
  EXPECT_EQ(globalFired, 1);
  // The last one gone takes the subscriber with it.
  global.reset();
  EXPECT_EQ(registry().subscriberCount(), 0U);
  EXPECT_EQ(journal_->linesStartingWith("gone"), std::vector<std::string>{"gone ⌘K"});
  auto again = kCommandK.subscribe(Keyboard::Scope::local, [](const Keyboard::ShortcutEvent&) { return true; });
  // The registry keeps nothing of the removed subscriber, so subscribing again has to go through
  // the factory a second time.
  EXPECT_EQ(journal_->made, 2);
}

TEST_F(ShortcutRegistryTest, AMultistepShortcutIsRefusedAndNothingIsStored) {
  // Held through the refusal, so that the counts below can show both that nothing was added and
  // that an existing subscription was left alone.
  auto kept = kCommandK.subscribe(Keyboard::Scope::global, [](const Keyboard::ShortcutEvent&) { return true; });
  auto multistep = Shortcut::parse("⌘K ⌘L");
  ASSERT_TRUE(std::holds_alternative<Shortcut::Multistep>(multistep.kind()));
  try {
    multistep.subscribe(Keyboard::Scope::global, [](const Keyboard::ShortcutEvent&) { return true; });
    FAIL() << "a multistep shortcut was subscribed";
  } catch (const Error& error) {
    EXPECT_EQ(error, Error::unsupportedShortcut(multistep));
  }
  // Still 1, so the multistep shortcut was turned away before the factory was asked for a
  // subscriber.
  EXPECT_EQ(journal_->made, 1);
  EXPECT_EQ(registry().subscriberCount(), 1U);
  EXPECT_FALSE(kept->isCancelled());
}

TEST_F(ShortcutRegistryTest, AFailureToMakeTheSubscriberOrItsSubscriptionStoresNothing) {
  // Here the factory itself throws. No subscriber comes into being, so this attempt adds no "gone"
  // line to the one expected at the end.
  journal_->failMake = {"factory ⌘K"};
  EXPECT_THROW(registry().subscribe(kCommandK, Keyboard::Scope::local), Error);
  EXPECT_EQ(registry().subscriberCount(), 0U);
  // Replacing the set lifts the factory failure. Now a subscriber is made and refuses its first
  // subscription, and the registry must not keep a subscriber that serves nobody.
  journal_->failMake = {"⌘K"};
  try {
    registry().subscribe(kCommandK, Keyboard::Scope::local);
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error.caseName(), "unsupportedShortcut");
  }
  EXPECT_EQ(registry().subscriberCount(), 0U);
  // The new subscriber was dropped.
  EXPECT_EQ(journal_->linesStartingWith("gone"), std::vector<std::string>{"gone ⌘K"});
}

TEST_F(ShortcutRegistryTest, OverlappingPausesPauseOnceAndResumeOnce) {
  auto subscription = registry().subscribe(kCommandK, Keyboard::Scope::global);
  EXPECT_FALSE(Shortcut::areShortcutsPaused());
  auto first = registry().requestPause();
  auto second = registry().requestPause();
  std::atomic<bool> seenElsewhere{false};
  // Reads the pause state from outside the main thread while both requests are live. The join
  // makes sure the answer is in before it is checked.
  std::thread([&seenElsewhere] { seenElsewhere = Shortcut::areShortcutsPaused(); }).join();
  EXPECT_TRUE(seenElsewhere);
  first->cancel();
  // A repeated cancel must count once. If it also ended a second request, the pause still held by
  // the other one would be over too early.
  first->cancel();
  EXPECT_TRUE(Shortcut::areShortcutsPaused());
  // Dropped without cancel(): its pause ends all the same.
  second.reset();
  EXPECT_FALSE(Shortcut::areShortcutsPaused());
  // Only the first request and the end of the last one reach the subscriber; the overlap in
  // between leaves no line.
  EXPECT_EQ(journal_->lines, (std::vector<std::string>{"pause ⌘K", "resume ⌘K"}));
}

TEST_F(ShortcutRegistryTest, APauseEndedOnAnotherThreadResumesOnTheMainActor) {
  auto subscription = registry().subscribe(kCommandK, Keyboard::Scope::global);
  auto request = registry().requestPause();
  // The request is moved into the lambda, so its last reference is dropped on the other thread.
  std::thread([request = std::move(request)]() mutable { request.reset(); }).join();
  // The thread has been joined, so the release has already happened. The pause lasts until the
  // main loop runs, which shows that subscribers are not resumed from the releasing thread.
  EXPECT_TRUE(Shortcut::areShortcutsPaused());
  runUntilIdle();
  EXPECT_FALSE(Shortcut::areShortcutsPaused());
  EXPECT_EQ(journal_->lines, (std::vector<std::string>{"pause ⌘K", "resume ⌘K"}));
}

TEST_F(ShortcutRegistryTest, ARequestReleasedElsewhereWhileAnotherComesAndGoesResumesOnce) {
  auto subscription = registry().subscribe(kCommandK, Keyboard::Scope::global);
  auto first = registry().requestPause();
  std::thread([first = std::move(first)]() mutable { first.reset(); }).join();
  // Its release step is still on the way: the subscribers are paused.
  auto second = registry().requestPause();
  // No request is live after this cancel, because the first was already released, so the
  // subscribers resume at once without waiting for the queued step.
  second->cancel();
  EXPECT_FALSE(Shortcut::areShortcutsPaused());
  runUntilIdle();
  // The new request found the subscribers still paused and did not pause them again. The queued
  // step then ran after the resume and had to do nothing, or a second "resume" would be listed.
  EXPECT_EQ(journal_->lines, (std::vector<std::string>{"pause ⌘K", "resume ⌘K"}));
}

TEST_F(ShortcutRegistryTest, ASubscriberThatCannotPauseFailsTheRequestAndEveryoneResumes) {
  auto a = registry().subscribe(kCommandK, Keyboard::Scope::global);
  auto b = registry().subscribe(Shortcut::parse("⌥Space"), Keyboard::Scope::global);
  // One of two subscribers fails, so the registry has to undo a pause that may have been only
  // partly carried out.
  journal_->failPause = {"⌥Space"};
  try {
    registry().requestPause();
    FAIL();
  } catch (const Error& error) {
    EXPECT_EQ(error, Error::carbonDeregistrationFailed(-9878));
  }
  EXPECT_FALSE(Shortcut::areShortcutsPaused());
  // The failed request must not stay counted, or later requests would be treated as overlapping
  // with it and the pause could never end.
  EXPECT_EQ(registry().livePauseRequestCount(), 0U);
  // Both subscribers are resumed, including the one whose pause threw. Only the number is
  // compared, so the test does not depend on the order in which the registry visits them.
  EXPECT_EQ(journal_->linesStartingWith("resume").size(), 2U);
}

TEST_F(ShortcutRegistryTest, AFailedResumeIsReportedAndTheFlagIsAlreadyDown) {
  auto a = registry().subscribe(kCommandK, Keyboard::Scope::global);
  journal_->failResume = {"⌘K"};
  // Crash reporting is on only around the failing resume. What was captured can still be read
  // after it is switched off again.
  Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production", std::nullopt,
                                         std::nullopt, false, 1, 1, false, true, {}, false, false));
  // The resume fails inside cancel(), yet nothing is thrown to the caller; the failure is visible
  // only through the log and the crash report.
  registry().requestPause()->cancel();
  Log::setSentryLogs(std::nullopt);
  // The shortcuts no longer count as paused even though a subscriber could not resume, so a failed
  // resume cannot leave the whole registry stuck.
  EXPECT_FALSE(Shortcut::areShortcutsPaused());
  auto texts = logging_.systemLog().texts();
  ASSERT_EQ(texts.size(), 1U);
  EXPECT_NE(texts[0].find("Failed to unpause keyboard shortcut subscribers"), std::string::npos);
  auto captures = logging_.crashReporter().captures();
  ASSERT_EQ(captures.size(), 1U);
  // Crash reports are grouped by fingerprint, so the words and their order are compared exactly.
  EXPECT_EQ(captures[0].event.fingerprint,
            (std::vector<std::string>{"macos-utils", "keyboard", "shortcut", "hotkey", "unpause"}));
}

TEST_F(ShortcutRegistryTest, ASubscriberMadeWhilePausedResumesWithTheOthers) {
  auto request = registry().requestPause();
  auto a = registry().subscribe(kCommandK, Keyboard::Scope::global);
  request.reset();
  // There is no "pause" line: a subscriber made during a pause is not told about it, but it is
  // included in the resume. Subscribers must therefore cope with a resume that follows no pause.
  EXPECT_EQ(journal_->lines, std::vector<std::string>{"resume ⌘K"});
}

TEST_F(ShortcutRegistryTest, ALayoutChangeAdaptsEverySubscriberThenRunsTheObservers) {
  auto a = registry().subscribe(kCommandK, Keyboard::Scope::global);
  auto b = registry().subscribe(Shortcut::parse("⌥Space"), Keyboard::Scope::global);
  // One adaptation throws, to show that the other subscriber is still adapted and the observer
  // still runs.
  journal_->failAdapt = {"⌘K"};
  std::vector<std::string> seen;
  auto observer = Keyboard::subscribeToSelection([&seen, this] {
    // The journal's length at the moment of the call proves the order: "after 2" means that both
    // adapt lines were already written.
    seen.push_back(Keyboard::current().selected->uniqueId() + " after " + std::to_string(journal_->lines.size()));
  });
  // The same selection again: nothing logged, adapted or called.
  EXPECT_FALSE(registry().didChangeKeyboardLayout());
  EXPECT_TRUE(journal_->lines.empty());
  EXPECT_TRUE(logging_.systemLog().texts().empty());
  EXPECT_TRUE(keyboard().setInputSource(kRussian));
  runUntilIdle();
  auto adapted = journal_->linesStartingWith("adapt");
  // Sorted, so the comparison does not depend on which subscriber was adapted first.
  std::sort(adapted.begin(), adapted.end());
  // The first identifier is the selected keyboard and the second the ASCII one. The Russian layout
  // types no Latin letters, so the ASCII side stays with U.S.
  EXPECT_EQ(adapted, (std::vector<std::string>{std::string("adapt ⌘K ") + kRussian + " " + kUS,
                                               std::string("adapt ⌥Space ") + kRussian + " " + kUS}));
  EXPECT_EQ(seen, std::vector<std::string>{std::string(kRussian) + " after 2"});
  auto texts = logging_.systemLog().texts();
  auto mentions = [&texts](const std::string& part) {
    return std::count_if(texts.begin(), texts.end(),
                         [&part](const std::string& text) { return text.find(part) != std::string::npos; });
  };
  EXPECT_EQ(mentions("Keyboard layout changed"), 1);
  EXPECT_EQ(mentions("Failed to adapt keyboard shortcut subscriber to new keyboard layout"), 1);
}

TEST_F(ShortcutRegistryTest, TheCacheKeepsAtMostEightKeyboardsDroppingTheOldestFirst) {
  // The extra sources share one layout and differ in identifier and name, so each one selected for
  // the first time needs a cache entry of its own.
  for (int i = 0; i < 8; ++i) {
    SimulatedDesktop::InputSourceDescription extra;
    extra.identifier = "com.example.keylayout.Extra" + std::to_string(i);
    extra.localizedName = "Extra " + std::to_string(i);
    extra.layout = "U.S.";
    keyboard().addInputSource(extra);
  }
  auto& layouts = KeyboardLayouts::shared();
  // Called for its side effect: creating the registry builds the starting pair, which fills the
  // cache with two entries, both for the U.S. keyboard.
  registry();
  ASSERT_EQ(layouts.cache().size(), 2U);
  auto select = [this](const std::string& identifier) {
    EXPECT_TRUE(keyboard().setInputSource(identifier));
    runUntilIdle();
  };
  // Two starting entries and six new ones make eight, which just fits, so the first U.S. entry is
  // still at the front.
  for (int i = 0; i < 6; ++i) select("com.example.keylayout.Extra" + std::to_string(i));
  EXPECT_EQ(layouts.cache().size(), 8U);
  EXPECT_EQ(layouts.cache().front()->uniqueId(), kUS);
  // The seventh build pushes the oldest out.
  select("com.example.keylayout.Extra6");
  EXPECT_EQ(layouts.cache().size(), 8U);
  EXPECT_EQ(layouts.cache().front()->uniqueId(), kUS) << "the second starting entry is the same U.S. keyboard";
  // This build drops the second U.S. entry. The cache now runs from Extra0 to Extra7, so index 1
  // below is Extra1.
  select("com.example.keylayout.Extra7");
  EXPECT_EQ(layouts.cache().size(), 8U);
  EXPECT_EQ(layouts.cache().front()->uniqueId(), "com.example.keylayout.Extra0");
  // A keyboard still cached is taken from the cache, not built again.
  auto cached = layouts.cache()[1];
  select(cached->uniqueId());
  // Compares the keyboard objects themselves, so one built anew with the same identifier would not
  // pass.
  EXPECT_EQ(Keyboard::current().selected, cached);
  EXPECT_EQ(layouts.cache().size(), 8U);
}

TEST_F(ShortcutRegistryTest, AnAvailabilityChangeEmptiesTheCacheAndKeepsThePair) {
  registry();
  EXPECT_TRUE(keyboard().setInputSource(kInternational));
  runUntilIdle();
  auto pair = Keyboard::current();
  auto& layouts = KeyboardLayouts::shared();
  // The International keyboard serves both sides: built once.
  ASSERT_EQ(layouts.cache().size(), 3U);
  // Russian is neither the selected nor the ASCII keyboard here, so disabling it changes what is
  // available without touching the selection.
  TISInputSource::availableInputSources(true, [](TISInputSource::Filter& filter) { filter.identifier = kRussian; })
      .front()
      .disable();
  runUntilIdle();
  EXPECT_TRUE(layouts.cache().empty());
  // The pair must survive the emptied cache as the same objects, so the cache cannot be the only
  // owner of the current keyboards.
  EXPECT_EQ(Keyboard::current().selected, pair.selected);
  EXPECT_EQ(Keyboard::current().ascii, pair.ascii);
}

TEST_F(ShortcutRegistryTest, SidedVariantsOfAKeyCodeShortcutAreSiblings) {
  auto left = Shortcut::keyCode(Modifiers::command(Trigger::left), 40);
  auto right = Shortcut::keyCode(Modifiers::command(Trigger::right), 40);
  auto leftOption = Shortcut::keyCode(Modifiers::option(Trigger::left), 40);
  auto a = registry().subscribe(left, Keyboard::Scope::global);
  // The shortcut itself is already subscribed, so this also shows that it does not count as its
  // own sibling.
  EXPECT_FALSE(registry().hasSiblingDirectionalShortcut(left));
  auto b = registry().subscribe(Shortcut::keyCode(Modifiers::command(), 40), Keyboard::Scope::global);
  auto c = registry().subscribe(leftOption, Keyboard::Scope::global);
  EXPECT_FALSE(registry().hasSiblingDirectionalShortcut(left)) << "side-less ⌘K and ⌥⏴K are no siblings";
  auto d = registry().subscribe(right, Keyboard::Scope::global);
  // Now the same key code and modifier family exist for the other side. The relation holds both
  // ways, as the next check shows.
  EXPECT_TRUE(registry().hasSiblingDirectionalShortcut(left));
  EXPECT_TRUE(registry().hasSiblingDirectionalShortcut(right));
  // Both sided variants are subscribed, yet the answer is false, because a shortcut that names no
  // side has no opposite one.
  EXPECT_FALSE(registry().hasSiblingDirectionalShortcut(Shortcut::keyCode(Modifiers::command(), 40)));
}

TEST_F(ShortcutRegistryTest, DirectionalTapsAreFoundByTheSideOfTheirFirstSidedFamily) {
  auto subscribe = [](const Shortcut& shortcut) { return registry().subscribe(shortcut, Keyboard::Scope::global); };
  auto doubleCommand = Shortcut::doubleTap(Modifiers::command());
  auto singleCommand = Shortcut::singleTap(Modifiers::command());
  auto a = subscribe(Shortcut::doubleTap(Modifiers::command(Trigger::right)));
  auto b = subscribe(Shortcut::singleTap(Modifiers{Modifiers::command(), Modifiers::shift(Trigger::left)}));
  auto c = subscribe(Shortcut::singleTap(Modifiers::command(Trigger::left)));
  // One question to the registry. The direction narrows the search to taps of that side, while
  // Trigger::any accepts either one.
  struct Case {
    Shortcut shortcut;
    bool doubleTap;
    Trigger direction;
    bool expected;
  };
  // The only double tap subscribed is right command, so asking for any or right finds it and left
  // does not. Option finds nothing, since the modifier families have to match.
  const Case cases[] = {
      {doubleCommand, true, Trigger::any, true},
      {doubleCommand, true, Trigger::right, true},
      {doubleCommand, true, Trigger::left, false},
      // A sided shortcut asks nothing.
      {Shortcut::doubleTap(Modifiers::command(Trigger::right)), true, Trigger::any, false},
      {Shortcut::doubleTap(Modifiers::option()), true, Trigger::any, false},
      {singleCommand, false, Trigger::left, true},
      {singleCommand, false, Trigger::right, false},
      // ⌘⇧ with a left shift: the first family naming one side is shift.
      {Shortcut::singleTap(Modifiers{Modifiers::command(), Modifiers::shift()}), false, Trigger::left, true},
      {Shortcut::singleTap(Modifiers{Modifiers::command(), Modifiers::shift()}), false, Trigger::right, false},
      // A key-code shortcut is no tap.
      {kCommandK, false, Trigger::any, false},
  };
  for (const auto& entry : cases) {
    // The two tap kinds are kept apart. Left command is subscribed as a single tap, but the
    // double-tap question for the left side is still answered with false.
    bool found = entry.doubleTap ? registry().hasDirectionalDoubleTap(entry.shortcut, entry.direction)
                                 : registry().hasDirectionalSingleTap(entry.shortcut, entry.direction);
    EXPECT_EQ(found, entry.expected) << entry.shortcut.description() << " " << static_cast<int>(entry.direction);
  }
}

TEST_F(ShortcutRegistryTest, AConsumedModifierMarksTheTapSubscribersItTriggers) {
  auto subscribe = [](const Shortcut& shortcut) { return registry().subscribe(shortcut, Keyboard::Scope::global); };
  auto a = subscribe(Shortcut::singleTap(Modifiers::command()));
  auto b = subscribe(Shortcut::singleTap(Modifiers::command(Trigger::right)));
  auto c = subscribe(Shortcut::singleTap(Modifiers::option()));
  auto d = subscribe(Shortcut::doubleTap(Modifiers::command()));
  auto e = subscribe(kCommandK);
  // Left command triggers the side-less single tap only. The right-command tap, the option tap,
  // the double tap and the key-code shortcut must all be passed over.
  registry().markSingleTapModifierConsumedInCombo(Modifiers::command(Trigger::left));
  EXPECT_EQ(journal_->linesStartingWith("consumed"), std::vector<std::string>{"consumed ⌘"});
  // Emptied between calls, so each check sees only the lines of the call just before it.
  journal_->lines.clear();
  // Right command would also trigger two of the single taps, but this call looks at double taps
  // alone.
  registry().markDoubleTapModifierConsumedInCombo(Modifiers::command(Trigger::right));
  EXPECT_EQ(journal_->linesStartingWith("consumed"), std::vector<std::string>{"consumed ⌘⌘"});
  journal_->lines.clear();
  // Without modifiers nothing may be marked, even though an empty set is trivially contained in
  // each target.
  registry().markSingleTapModifierConsumedInCombo(Modifiers());
  EXPECT_TRUE(journal_->lines.empty());
}

using ShortcutRegistryDeathTest = ShortcutRegistryTest;

// A suite name ending in DeathTest makes googletest run it ahead of the other suites, before their
// tests have started threads.
TEST_F(ShortcutRegistryDeathTest, WithoutAnASCIIKeyboardTheRegistryCannotBeMade) {
  // This style runs the test binary afresh for the dying process instead of continuing in a forked
  // copy, which is more reliable when threads may exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Makes the registry() call below create a new registry, since one that already existed would
  // just be returned.
  Keyboard::Shortcut::Registry::resetForTesting();
  // U.S. supplies the ASCII side of the starting pair. With its identifier withheld that side
  // cannot be filled, and creation ends the process rather than going on with half a pair.
  keyboard().withholdProperty(kUS, "TISPropertyInputSourceID");
  EXPECT_DEATH(registry(), "");
}

}  // namespace
