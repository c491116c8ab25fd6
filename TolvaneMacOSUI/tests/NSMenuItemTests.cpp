// The closure menu items and the short initialisers, over the recording
// window server on a driven main loop.
#include "TolvaneMacOSUI/NSMenu+Item.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUI/NSImage+Helpers.hpp"
#include "TolvaneMacOSUI/NSStatusItem+Init.hpp"

namespace tolvane {
namespace {

using AppKit::MenuItemChosen;
using AppKit::NSEvent;
using AppKit::testing::RecordingWindowServerConnection;
using MacOSUI::NSMenu::Item;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Raw modifier bits, written out and not taken from NSEvent, so the mask checks below also pin the
// numeric values.
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kOption = 0x80000;

// Runs menu items against a recording connection and a main loop that moves only when a test polls
// it. Clicks are delivered synchronously, while closures and stream consumers run in tasks, so a
// test has to call loop_.poll() before it checks what they did.
class NSMenuItemTest : public ::testing::Test {
 protected:
  NSMenuItemTest() {
    // The install comes first, so that the delegate is set on the application that uses this
    // test's connection.
    AppKit::NSApplication::install(connection_);
    AppKit::NSApplication::shared()->setDelegate(delegate_);
  }
  // The application is shared by the whole process, so a null connection takes the place of this
  // test's one before the next test starts.
  ~NSMenuItemTest() override { AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>()); }

  // A closure that counts its runs.
  Item::Action counting(int& runs) {
    // Holds the counter by reference, so the counter must outlive every run still pending; the
    // tests poll before they return.
    return [&runs]() -> Async<void> {
      ++runs;
      co_return;
    };
  }
  // Clicks `item` the way the framework does: the menu performs its action.
  void click(const std::shared_ptr<Item>& item) {
    // An item already in a menu is clicked there. A loose item gets a menu of its own, which
    // menus_ keeps alive until the test ends, so that a later click can find it through
    // item->menu().
    auto holder = item->menu();
    if (!holder) {
      holder = MacOSUI::menu(MacOSUI::MenuItems{item});
      menus_.push_back(holder);
    }
    // A failed ASSERT_TRUE returns from this helper only; the calling test goes on.
    ASSERT_TRUE(holder->performActionForItem(*holder->indexOfItem(item)));
  }
  // Starts a consumer on the main actor that counts the clicks it reads.
  Task<void> consume(const std::shared_ptr<Item>& item, int& clicks) {
    // The iterator is made here and not inside the task, so the item counts this consumer as a
    // subscriber before the loop has run it. A click that comes before the first read is kept for
    // it.
    auto stream = item->makeAsyncIterator();
    return MainActor::startTask([stream, &clicks]() -> Async<void> {
      while (true) {
        auto next = co_await stream.next();
        // An empty element means the stream has ended, as it does when a test cancels the task;
        // without this exit the loop would not finish.
        if (!next) co_return;
        ++clicks;
      }
    });
  }

  // Declared first, so it is built before the other members and destroyed after them.
  testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<AppKit::NSApplicationDelegate> delegate_ = std::make_shared<AppKit::NSApplicationDelegate>();
  std::vector<std::shared_ptr<AppKit::NSMenu>> menus_;
};

TEST_F(NSMenuItemTest, AClickRunsTheActionInATaskOfItsOwnAfterTheClickWasHandled) {
  int runs = 0;
  auto item = Item::make("Troubleshooting", MacOSUI::symbolImage("exclamationmark.circle"), counting(runs));
  EXPECT_EQ(item->action(), "triggered:");
  EXPECT_EQ(item->target().get(), static_cast<AppKit::NSActionTarget*>(item.get()));
  EXPECT_EQ(item->keyEquivalent(), "");
  EXPECT_EQ(item->symbolName(), "exclamationmark.circle");
  // The closure given to make() is itself one subscriber, fed by the item acting as its own
  // target.
  EXPECT_EQ(item->subscriberCount(), 1U);

  // Two clicks without a poll between them still give two runs. A stream consumer that is not
  // reading would keep only one of them.
  click(item);
  click(item);
  EXPECT_EQ(runs, 0) << "nothing runs inside the click";
  loop_.poll();
  EXPECT_EQ(runs, 2);
}

TEST_F(NSMenuItemTest, AnItemWithoutAnActionHasNoSubscriberAndAClickDoesNothing) {
  // An empty Action adds no subscriber, so the click has nobody to reach but is still performed by
  // the menu.
  auto item = Item::make("Nothing", nullptr, Item::Action{});
  EXPECT_EQ(item->subscriberCount(), 0U);
  click(item);
  loop_.poll();
  EXPECT_EQ(item->subscriberCount(), 0U);
}

TEST_F(NSMenuItemTest, AKeyEquivalentsMaskAndTheClickingEventReachTheClosure) {
  std::vector<std::string> seen;
  auto item = Item::make("Quit Tolvane", nullptr, "q", NSEvent::ModifierFlags::command(),
                         Item::EventAction([&seen](std::optional<NSEvent> event) -> Async<void> {
                           // Records the raw event type, or "none" if the click carried no event,
                           // so a lost event would show in the list.
                           seen.push_back(event ? std::to_string(static_cast<std::uint32_t>(event->type)) : "none");
                           co_return;
                         }));
  auto top = MacOSUI::submenuItem("Tolvane", nullptr, MacOSUI::MenuItems{item});
  // The item must hang in the main menu, because both deliveries below look for it there: one by
  // its key and mask, the other by the titles on the path to it.
  AppKit::NSApplication::shared()->setMainMenu(MacOSUI::menu(MacOSUI::MenuItems{top}));

  connection_->deliver(AppKit::KeyEquivalentPressed{NSEvent::keyDown("q", NSEvent::ModifierFlags::command())});
  connection_->deliver(MenuItemChosen{std::nullopt, {"Tolvane", "Quit Tolvane"}, NSEvent::mouseDown()});
  loop_.poll();
  // 10 is the key-down type and 1 the left mouse-down type, in the order of the two deliveries.
  EXPECT_THAT(seen, ElementsAre("10", "1"));

  auto snapshot = AppKit::NSApplication::shared()->mainMenu()->snapshot();
  const auto& quit = snapshot.items.at(0).submenu->at(0);
  EXPECT_EQ(quit.action, "triggered:");
  EXPECT_EQ(quit.modifierMask, kCommand);
  EXPECT_TRUE(quit.enabled);
}

TEST_F(NSMenuItemTest, TwoConsumersGetOneElementEachPerClick) {
  auto item = Item::make("Open", nullptr, Item::Action{});
  int first = 0;
  int second = 0;
  auto one = consume(item, first);
  auto two = consume(item, second);
  // Lets both tasks reach their first read. The count of 2 is the consumers alone, since the item
  // has no closure.
  loop_.poll();
  EXPECT_EQ(item->subscriberCount(), 2U);

  click(item);
  // Polling after each click matters: two clicks in a row could leave a consumer one pending
  // element, and its count would fall short.
  loop_.poll();
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
  click(item);
  loop_.poll();
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 2);
  one.cancel();
  two.cancel();
  // Lets the cancelled tasks finish while the counters they refer to still exist.
  loop_.poll();
}

TEST_F(NSMenuItemTest, ThreeQuickClicksWhileTheConsumerIsBusyLeaveOnePendingElement) {
  auto item = Item::make("Open", nullptr, Item::Action{});
  // Registered, but not reading yet: the consumer is busy.
  auto stream = item->makeAsyncIterator();
  click(item);
  click(item);
  click(item);
  int read = 0;
  // The first read takes the one element left by the three clicks, making read 1; the second finds
  // nothing and suspends.
  auto reader = MainActor::startTask([stream, &read]() -> Async<void> {
    while (co_await stream.next()) ++read;
  });
  loop_.poll();
  EXPECT_EQ(read, 1);
  EXPECT_FALSE(reader.isFinished()) << "the second read waits for a new click";
  reader.cancel();
  loop_.poll();
}

TEST_F(NSMenuItemTest, ACancelledConsumerLeavesTheSubscribersAndIsNotBufferedFor) {
  int runs = 0;
  auto item = Item::make("Open", nullptr, counting(runs));
  int clicks = 0;
  auto consumer = consume(item, clicks);
  loop_.poll();
  // One subscriber is the closure and the other the consumer; after the cancellation only the
  // closure is left.
  ASSERT_EQ(item->subscriberCount(), 2U);

  consumer.cancel();
  // The cancelled task has to run once more before it can finish and give up its subscription.
  loop_.poll();
  EXPECT_TRUE(consumer.isFinished());
  EXPECT_EQ(item->subscriberCount(), 1U);
  click(item);
  loop_.poll();
  EXPECT_EQ(clicks, 0);
  EXPECT_EQ(runs, 1);
}

TEST_F(NSMenuItemTest, ACancellatorRemovesItsSubscriberOnceAndLettingItGoRemovesItToo) {
  auto item = Item::make("Open", nullptr, Item::Action{});
  int runs = 0;
  // The returned cancellator owns the subscription, so the caller must hold on to it for as long
  // as clicks should arrive.
  auto kept = item->subscribe(counting(runs));
  {
    auto dropped = item->subscribe(counting(runs));
    EXPECT_EQ(item->subscriberCount(), 2U);
  }
  EXPECT_EQ(item->subscriberCount(), 1U);
  // Only the kept subscription is left, so this click adds one run and not two.
  click(item);
  loop_.poll();
  EXPECT_EQ(runs, 1);

  kept->cancel();
  // The second cancel finds nothing to remove and leaves the count at 0.
  kept->cancel();
  EXPECT_EQ(item->subscriberCount(), 0U);
  kept.reset();
  // A cancellator that outlives its item does nothing.
  auto orphan = item->subscribe(counting(runs));
  item.reset();
  orphan->cancel();
}

TEST_F(NSMenuItemTest, TheTargetAndActionStayFixedAWarningIsLoggedAndClicksStillArrive) {
  testing::LoggingScope scope;
  Log::setBufferLogs(Log::BufferSettings{100});
  int runs = 0;
  auto item = Item::make("Open", nullptr, counting(runs));
  auto other = std::make_shared<AppKit::NSActionTarget>();
  // Both setters leave the item unchanged and log a warning. Were they obeyed, clicks would go to
  // the other target and miss the subscribers.
  item->setTarget(other);
  item->setAction("somethingElse:");
  EXPECT_EQ(item->target().get(), static_cast<AppKit::NSActionTarget*>(item.get()));
  EXPECT_EQ(item->action(), "triggered:");
  click(item);
  loop_.poll();
  EXPECT_EQ(runs, 1);

  std::vector<std::string> lines;
  for (const auto& entry : Log::gatherBufferedLogs()) {
    EXPECT_EQ(entry.level, Log::Level::warning);
    lines.push_back(entry.message);
  }
  // Buffering is a process-wide setting, so it is switched off before the test ends.
  Log::setBufferLogs(std::nullopt);
  // ElementsAre also fixes the number and order of the lines: one warning per setter, in the order
  // of the calls.
  EXPECT_THAT(lines, ElementsAre("[macos-ui] Menu item's target cannot be modified",
                                 "[macos-ui] Menu item's action cannot be modified"));
}

TEST_F(NSMenuItemTest, TheIconAndSubmenuInitialisersMakeASubmenuOnlyForSomeItems) {
  int built = 0;
  auto services = MacOSUI::submenuItem("Services", nullptr, MacOSUI::MenuItemsBuilder([&built] {
                                         ++built;
                                         return MacOSUI::MenuItems{std::make_shared<AppKit::NSMenuItem>()};
                                       }));
  // The builder has run once by the time submenuItem() returns, not when the submenu is opened, so
  // its captures are needed only during the call.
  EXPECT_EQ(built, 1);
  ASSERT_TRUE(services->submenu());
  EXPECT_EQ(services->submenu()->numberOfItems(), 1U);
  EXPECT_EQ(services->submenu()->title(), "Services");
  EXPECT_FALSE(services->action());

  auto empty = MacOSUI::submenuItem("Empty", MacOSUI::symbolImage("gear"),
                                    MacOSUI::MenuItemsBuilder([] { return MacOSUI::MenuItems{}; }));
  // A builder that returns no items leaves the item without a submenu, not with an empty one; the
  // icon is set either way.
  EXPECT_FALSE(empty->submenu());
  EXPECT_EQ(empty->symbolName(), "gear");

  auto closure = Item::make("More", nullptr, MacOSUI::MenuItemsBuilder([] {
                              return MacOSUI::MenuItems{MacOSUI::actionItem("Copy", "copy:", "c")};
                            }));
  EXPECT_EQ(closure->action(), "triggered:");
  // The builder form of make() has the item's own action but no closure, so nothing subscribes.
  EXPECT_EQ(closure->subscriberCount(), 0U);
  ASSERT_TRUE(closure->submenu());
  EXPECT_EQ(closure->submenu()->items()[0]->action(), "copy:");
}

TEST_F(NSMenuItemTest, TheClosureSubmenuItemSetsNoTargetSoAnEmptyOneShowsDisabled) {
  auto empty = Item::make("Recent", MacOSUI::symbolImage("gear"),
                          MacOSUI::MenuItemsBuilder([] { return MacOSUI::MenuItems{}; }));
  auto full = Item::make("More", nullptr, MacOSUI::MenuItemsBuilder([] {
                           return MacOSUI::MenuItems{MacOSUI::actionItem("Copy", "copy:", "c")};
                         }));
  // An item made with a closure is its own target. These have none, so whether they are enabled
  // depends on the responder chain or on a submenu.
  EXPECT_FALSE(empty->target());
  EXPECT_FALSE(full->target());
  EXPECT_EQ(empty->action(), "triggered:");
  EXPECT_EQ(empty->symbolName(), "gear");
  auto holder = MacOSUI::menu(MacOSUI::MenuItems{empty, full});
  // Nothing answers "triggered:" along the responder chain, and the empty
  // item has no submenu: it cannot be chosen; the other opens its submenu.
  EXPECT_FALSE(holder->isItemEnabled(*empty));
  EXPECT_TRUE(holder->isItemEnabled(*full));
  auto snapshot = holder->snapshot();
  EXPECT_FALSE(snapshot.items.at(0).enabled);
  EXPECT_TRUE(snapshot.items.at(1).enabled);
}

TEST_F(NSMenuItemTest, AnActionItemKeepsTheFrameworksMaskUnlessGivenOne) {
  auto plain = MacOSUI::actionItem("Copy", "copy:", "c");
  EXPECT_EQ(plain->action(), "copy:");
  EXPECT_FALSE(plain->target());
  // No mask was passed, so this is the default of the menu item itself, Command.
  EXPECT_EQ(plain->keyEquivalentModifierMask().rawValue, kCommand);
  auto masked = MacOSUI::actionItem("Hide Others", "hideOtherApplications:", "h", nullptr,
                                    NSEvent::ModifierFlags::option() | NSEvent::ModifierFlags::command());
  // A mask that is given replaces the default, so Command must be named again to stay: 0x80000 |
  // 0x100000 = 0x180000.
  EXPECT_EQ(masked->keyEquivalentModifierMask().rawValue, kOption | kCommand);
  auto built = MacOSUI::menu(MacOSUI::MenuItemsBuilder([&plain] { return MacOSUI::MenuItems{plain}; }));
  EXPECT_EQ(built->numberOfItems(), 1U);
}

TEST_F(NSMenuItemTest, TheStatusItemInitialiserPublishesTheImageAndItsMenuEvenAnEmptyOne) {
  auto image = std::make_shared<AppKit::NSImage>(Foundation::CGSize{18, 18});
  image->setName("test/status-logo");
  image->setTemplate(true);
  std::optional<std::uint64_t> builtFor;
  // The builder receives the status item itself, so a menu can be built for that very item.
  auto item = MacOSUI::statusItem(image, AppKit::NSVariableStatusItemLength, [&builtFor](AppKit::NSStatusItem& status) {
    builtFor = status.identifier();
    return MacOSUI::MenuItems{};
  });
  // This also proves that the builder ran, since builtFor would otherwise still be empty.
  EXPECT_EQ(builtFor, item->identifier());
  EXPECT_EQ(item->button().image(), image);
  auto published = connection_->messagesOf<AppKit::SetStatusItem>();
  ASSERT_FALSE(published.empty());
  // The last message holds the final state, as the item may be published more than once while it
  // is set up. The variable length travels as -1.
  EXPECT_EQ(published.back().length, -1);
  EXPECT_EQ(published.back().imageName, "test/status-logo");
  EXPECT_TRUE(published.back().imageIsTemplate);
  // Unlike submenuItem(), the status item keeps a menu that has no items.
  ASSERT_TRUE(published.back().menu);
  EXPECT_THAT(published.back().menu->items, IsEmpty());
  // Gives the name up again, so that a later lookup by name does not find this test's image.
  image->setName(std::nullopt);
}

}  // namespace
}  // namespace tolvane
