#include "TolvaneMacOSAccessibility/PasteboardItemProvider.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "SimulatedDesktop/SimulatedPasteboard.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

namespace {

using namespace std::chrono_literals;
using AppKit::NSPasteboardItem;
using AppKit::NSPasteboardType;
using AppKit::NSPasteboardTypeHTML;
using AppKit::NSPasteboardTypeString;
using tolvane::MacOSAccessibility::PasteboardItemProvider;
using tolvane::MacOSAccessibility::PasteboardRestoreScheduler;
using tolvane::MacOSAccessibility::PasteboardRestoreSnapshot;
using Signal = PasteboardItemProvider::PasteCompletionSignal;
namespace Types = tolvane::NSPasteboardType;

constexpr ApplicationServices::CGKeyCode kV = 9;
constexpr ApplicationServices::CGKeyCode kPasteboardItemCommandKey = 55;
// The restore delays of the quickest and the default response times.
constexpr auto kInstantRestore = 75ms;
constexpr auto kDefaultRestore = 175ms;

class PasteboardRestoreTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  PasteboardRestoreTest() {
    AppKit::NSPasteboard::install(std::make_shared<SimulatedDesktop::SimulatedPasteboard>(sharedLink(), selfPid()));
    editor_ = launchFrontmostEditor();
  }
  ~PasteboardRestoreTest() override { AppKit::NSPasteboard::install(nullptr); }

  std::shared_ptr<PasteboardRestoreScheduler> makeScheduler() {
    return PasteboardRestoreScheduler::make({time().continuous(), tolvane::MainActor::executor(), {}});
  }

  // What an injection does with the pasteboard: snapshot, the snippet as a
  // lazy item marked transient, the paste, the restore scheduled.
  std::shared_ptr<Signal> inject(PasteboardRestoreScheduler& scheduler, const std::string& snippet,
                                 tolvane::Duration restoreDelay) {
    auto snapshot = scheduler.prepareSnapshot(*board_);
    auto signal = std::make_shared<Signal>();
    auto provider = std::make_shared<PasteboardItemProvider>(snippet, std::nullopt, signal);
    auto item = NSPasteboardItem::make();
    for (const auto& type : provider->types()) item->setDataProvider(provider, {type});
    item->setData(Foundation::Data(), Types::transient);
    scheduler.noteInjectionWrite(board_->clearContents());
    EXPECT_TRUE(board_->writeObjects({item}));
    keyboard().press(kV, {kPasteboardItemCommandKey});
    runUntilIdle();
    scheduler.scheduleRestore(snapshot, provider, restoreDelay);
    return signal;
  }

  // The user's clipboard: two items, the first with text and HTML.
  void userCopiesTwoItems() {
    auto first = NSPasteboardItem::make();
    first->setString("user's text", NSPasteboardTypeString);
    first->setString("<p>user's</p>", NSPasteboardTypeHTML);
    auto second = NSPasteboardItem::make();
    second->setString("second", NSPasteboardTypeString);
    board_->clearContents();
    ASSERT_TRUE(board_->writeObjects({first, second}));
  }

  // Each item's types on the general pasteboard, in order.
  std::vector<std::vector<NSPasteboardType>> typesOnBoard() {
    std::vector<std::vector<NSPasteboardType>> types;
    auto items = board_->pasteboardItems();
    if (!items) return types;
    for (const auto& item : *items) types.push_back(item->types());
    return types;
  }

  // How many writes put the restored marker on the pasteboard.
  std::size_t restores() {
    return query("restores", [](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      for (const auto& event : world.journal()) {
        if (event.kind == "pasteboardWritten" &&
            event.fields.at("types").find(Types::restored.rawValue) != std::string::npos) {
          ++count;
        }
      }
      return count;
    });
  }

  bool waitOnMain(const std::shared_ptr<Signal>& signal) {
    auto task =
        tolvane::MainActor::startTask([signal]() -> tolvane::Async<bool> { co_return co_await signal->wait(); });
    return runUntilDone(task);
  }

  pid_t editor_ = 0;
  std::shared_ptr<AppKit::NSPasteboard> board_ = AppKit::NSPasteboard::general();
};

TEST_F(PasteboardRestoreTest, TheSnapshotTellsItemsEmptyAndUnrestorable) {
  board_->clearContents();
  EXPECT_TRUE(PasteboardRestoreSnapshot::capture(*board_).isEmpty());
  userCopiesTwoItems();
  auto snapshot = PasteboardRestoreSnapshot::capture(*board_);
  ASSERT_TRUE(snapshot.isItems());
  EXPECT_EQ(std::get<PasteboardRestoreSnapshot::Items>(snapshot.value).items.size(), 2U);
  pasteboard().copyText("from the phone", {Types::remote.rawValue});
  EXPECT_TRUE(PasteboardRestoreSnapshot::capture(*board_).isUnrestorable());
}

TEST_F(PasteboardRestoreTest, TheFieldsReadSignalsThePasteAndTheClipboardComesBackMarked) {
  userCopiesTwoItems();
  auto scheduler = makeScheduler();
  auto signal = inject(*scheduler, "snippet", kInstantRestore);
  EXPECT_EQ(editorText(editor_), "snippet");
  EXPECT_TRUE(signal->didSignalPasteCompletion());
  EXPECT_TRUE(waitOnMain(signal));
  EXPECT_TRUE(scheduler->hasPendingRestore());
  // The snippet item stays, marked transient, until the delay has passed.
  runFor(kInstantRestore - 1ms);
  EXPECT_EQ(typesOnBoard(), (std::vector<std::vector<NSPasteboardType>>{{NSPasteboardTypeString, Types::transient}}));
  runFor(1ms);
  EXPECT_EQ(typesOnBoard(),
            (std::vector<std::vector<NSPasteboardType>>{{NSPasteboardTypeString, NSPasteboardTypeHTML, Types::restored},
                                                        {NSPasteboardTypeString}}));
  EXPECT_EQ(board_->stringForType(NSPasteboardTypeString), "user's text");
  EXPECT_EQ(board_->pasteboardItems()->at(1)->stringForType(NSPasteboardTypeString), "second");
  EXPECT_FALSE(scheduler->hasPendingRestore());
  EXPECT_FALSE(scheduler->restoreSnapshot());
  EXPECT_EQ(restores(), 1U);
}

TEST_F(PasteboardRestoreTest, AFieldThatNeverReadsLeavesTheSignalDownAndTheClipboardStillComesBack) {
  pasteboard().setConduct(editor_, 1,
                          {SimulatedDesktop::TextFieldConduct::PasteRead::never, 0ms,
                           SimulatedDesktop::TextFieldConduct::Writes::accepted});
  userCopiesTwoItems();
  auto scheduler = makeScheduler();
  auto signal = inject(*scheduler, "snippet", kInstantRestore);
  EXPECT_EQ(editorText(editor_), "");
  EXPECT_FALSE(signal->didSignalPasteCompletion());
  runFor(kInstantRestore);
  EXPECT_EQ(typesOnBoard(),
            (std::vector<std::vector<NSPasteboardType>>{{NSPasteboardTypeString, NSPasteboardTypeHTML, Types::restored},
                                                        {NSPasteboardTypeString}}));
  EXPECT_EQ(restores(), 1U);
}

TEST_F(PasteboardRestoreTest, ARemoteOrEmptyClipboardIsClearedInstead) {
  struct Case {
    const char* name;
    bool remote;
  };
  for (auto [name, remote] : {Case{"remote", true}, Case{"empty", false}}) {
    SCOPED_TRACE(name);
    if (remote) {
      pasteboard().copyText("from the phone", {Types::remote.rawValue});
    } else {
      board_->clearContents();
    }
    auto scheduler = makeScheduler();
    inject(*scheduler, "snippet", kInstantRestore);
    runFor(kInstantRestore);
    EXPECT_EQ(board_->pasteboardItems(), std::nullopt);
    EXPECT_EQ(restores(), 0U);
  }
}

TEST_F(PasteboardRestoreTest, BackToBackInjectionsRestoreTheClipboardFromBeforeTheFirstOnce) {
  // The quick and the default response times: the first restore still
  // waits when the second injection comes 100 ms later.
  for (auto delay : {125ms, kDefaultRestore}) {
    SCOPED_TRACE(delay.count());
    userCopiesTwoItems();
    auto before = restores();
    auto scheduler = makeScheduler();
    inject(*scheduler, "first", delay);
    runFor(100ms);
    EXPECT_TRUE(scheduler->hasPendingRestore());
    inject(*scheduler, "second", delay);
    EXPECT_EQ(editorText(editor_).substr(editorText(editor_).size() - 11), "firstsecond");
    // The first restore was dropped: nothing comes back at its time.
    runFor(delay - 1ms);
    EXPECT_EQ(restores(), before);
    runFor(1ms);
    EXPECT_EQ(restores(), before + 1);
    EXPECT_EQ(board_->stringForType(NSPasteboardTypeString), "user's text");
    runFor(1s);
    EXPECT_EQ(restores(), before + 1);
  }
}

TEST_F(PasteboardRestoreTest, ACopyDuringTheDelayIsNeverOverwritten) {
  userCopiesTwoItems();
  auto scheduler = makeScheduler();
  inject(*scheduler, "snippet", kInstantRestore);
  runFor(30ms);
  pasteboard().copyText("copied meanwhile");
  runFor(kInstantRestore);
  EXPECT_EQ(board_->stringForType(NSPasteboardTypeString), "copied meanwhile");
  EXPECT_EQ(restores(), 0U);
  // The run is over: the next injection snapshots afresh.
  EXPECT_FALSE(scheduler->hasPendingRestore());
  EXPECT_FALSE(scheduler->restoreSnapshot());
}

TEST_F(PasteboardRestoreTest, ACopyBetweenBackToBackInjectionsIsWhatComesBack) {
  userCopiesTwoItems();
  auto scheduler = makeScheduler();
  inject(*scheduler, "first", kDefaultRestore);
  runFor(50ms);
  pasteboard().copyText("newer copy");
  inject(*scheduler, "second", kDefaultRestore);
  runFor(kDefaultRestore);
  EXPECT_EQ(restores(), 1U);
  EXPECT_EQ(board_->stringForType(NSPasteboardTypeString), "newer copy");
}

TEST_F(PasteboardRestoreTest, AZeroDelayRestoresAtOnceAndTheSchedulerIsNotKeptAlive) {
  userCopiesTwoItems();
  auto scheduler = makeScheduler();
  std::weak_ptr<PasteboardRestoreScheduler> weak = scheduler;
  auto snapshot = scheduler->prepareSnapshot(*board_);
  scheduler->noteInjectionWrite(board_->clearContents());
  auto kept = std::make_shared<int>(1);
  std::weak_ptr<int> keptWeak = kept;
  scheduler->scheduleRestore(snapshot, std::move(kept), 0ms);
  scheduler.reset();
  // The pending restore holds the scheduler weakly.
  EXPECT_TRUE(weak.expired());
  EXPECT_FALSE(keptWeak.expired());
  runUntilIdle();
  EXPECT_EQ(board_->stringForType(NSPasteboardTypeString), "user's text");
  // The kept object goes with the restore.
  EXPECT_TRUE(keptWeak.expired());
}

TEST_F(PasteboardRestoreTest, RestoringNowGivesTheClipboardBackAtOnceAndOnlyOnce) {
  struct Case {
    const char* name;
    // Whether the restore was scheduled yet: an injection may still wait
    // for the field's read when the process goes.
    bool scheduled;
  };
  for (const auto& test : {Case{"a restore waits", true}, Case{"the paste is still awaited", false}}) {
    SCOPED_TRACE(test.name);
    userCopiesTwoItems();
    auto before = restores();
    auto scheduler = makeScheduler();
    if (test.scheduled) {
      inject(*scheduler, "snippet", kDefaultRestore);
    } else {
      (void)scheduler->prepareSnapshot(*board_);
      scheduler->noteInjectionWrite(board_->clearContents());
      board_->setString("snippet", NSPasteboardTypeString);
    }
    scheduler->restoreNow();
    EXPECT_EQ(restores(), before + 1);
    EXPECT_EQ(board_->stringForType(NSPasteboardTypeString), "user's text");
    EXPECT_FALSE(scheduler->hasPendingRestore());
    EXPECT_FALSE(scheduler->restoreSnapshot());
    // The cancelled restore writes nothing at its time.
    runFor(1s);
    EXPECT_EQ(restores(), before + 1);
  }
}

TEST_F(PasteboardRestoreTest, RestoringNowKeepsACopyMadeMeanwhileAndWritesNothingWhenNothingWasBorrowed) {
  userCopiesTwoItems();
  auto scheduler = makeScheduler();
  inject(*scheduler, "snippet", kDefaultRestore);
  pasteboard().copyText("copied meanwhile");
  scheduler->restoreNow();
  EXPECT_EQ(board_->stringForType(NSPasteboardTypeString), "copied meanwhile");
  EXPECT_EQ(restores(), 0U);
  // A scheduler that kept nothing leaves the pasteboard as it is.
  auto count = board_->changeCount();
  makeScheduler()->restoreNow();
  EXPECT_EQ(board_->changeCount(), count);
}

TEST_F(PasteboardRestoreTest, TheProviderGivesEachAskedTypeAndSignalsOnce) {
  struct Case {
    const char* name;
    std::optional<std::string> html;
    NSPasteboardType asked;
    std::optional<std::string> given;
  };
  const std::vector<Case> cases{
      {"plain text", std::nullopt, NSPasteboardTypeString, "plain"},
      {"HTML only", "<b>rich</b>", NSPasteboardTypeHTML, "<b>rich</b>"},
      {"HTML without HTML text", std::nullopt, NSPasteboardTypeHTML, std::nullopt},
      {"another type", "<b>rich</b>", NSPasteboardType("public.rtf"), std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto signal = std::make_shared<Signal>();
    PasteboardItemProvider provider("plain", testCase.html, signal);
    EXPECT_EQ(provider.types().size(), testCase.html ? 2U : 1U);
    EXPECT_EQ(provider.payloadByType().at(NSPasteboardTypeString), "plain");
    EXPECT_EQ(provider.completionSignal(), signal);
    auto item = NSPasteboardItem::make();
    provider.pasteboard(*board_, *item, testCase.asked);
    EXPECT_EQ(item->stringForType(testCase.asked), testCase.given);
    // Every request signals, but only the first counts.
    EXPECT_TRUE(signal->didSignalPasteCompletion());
    auto again = NSPasteboardItem::make();
    provider.pasteboard(*board_, *again, testCase.asked);
    EXPECT_EQ(again->stringForType(testCase.asked), testCase.given);
    EXPECT_TRUE(waitOnMain(signal));
    EXPECT_TRUE(waitOnMain(signal));
  }
}

TEST_F(PasteboardRestoreTest, AWaitEndsWithTheSignalFromAnotherThreadOrWithItsCancellation) {
  auto signal = std::make_shared<Signal>();
  auto waiting =
      tolvane::MainActor::startTask([signal]() -> tolvane::Async<bool> { co_return co_await signal->wait(); });
  runUntilIdle();
  EXPECT_FALSE(waiting.isFinished());
  std::thread signaller([signal] { signal->signal(); });
  signaller.join();
  EXPECT_TRUE(runUntilDone(waiting));

  // A cancelled wait (a time-out) ends with the flag: no paste.
  auto unsignalled = std::make_shared<Signal>();
  auto cancelled = tolvane::MainActor::startTask(
      [unsignalled]() -> tolvane::Async<bool> { co_return co_await unsignalled->wait(); });
  runUntilIdle();
  cancelled.cancel();
  EXPECT_FALSE(runUntilDone(cancelled));
  // A later signal is still kept.
  unsignalled->signal();
  EXPECT_TRUE(unsignalled->didSignalPasteCompletion());
}

}  // namespace
