#include "AppKit/NSStatusItem.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using AppKit::NSStatusBar;
using AppKit::NSStatusItem;
using AppKit::testing::RecordingWindowServerConnection;

// Records what a menu tells its delegate.
class RecordingMenuDelegate final : public AppKit::NSMenuDelegate {
 public:
  std::vector<std::string> events;
  void menuWillOpen(AppKit::NSMenu& /*menu*/) override { events.emplace_back("willOpen"); }
  void menuDidClose(AppKit::NSMenu& /*menu*/) override { events.emplace_back("didClose"); }
};

class NSStatusItemTest : public ::testing::Test {
 protected:
  NSStatusItemTest() {
    AppKit::NSApplication::install(connection_);
    defaults_ = Foundation::NSUserDefaults::suite("com.example.status", "standard");
    NSStatusBar::system().setUserDefaults(defaults_);
  }
  ~NSStatusItemTest() override {
    NSStatusBar::system().setUserDefaults(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }

  static std::shared_ptr<AppKit::NSApplication> application() { return AppKit::NSApplication::shared(); }

  tolvane::testing::DrivenMainLoop loop_;
  tolvane::testing::TemporaryFolder folder_;
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
};

TEST_F(NSStatusItemTest, TheAutosaveNameReadsTheSavedPositionAndRemovalDeletesIt) {
  const std::string key = "NSStatusItem Preferred Position demoItem";
  EXPECT_EQ(NSStatusItem::preferredPositionKey("demoItem"), key);
  defaults_->setObject(CoreFoundation::Number::float64(412.5), key);
  auto item = NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  item->setAutosaveName("demoItem");
  EXPECT_EQ(item->preferredPosition(), 412.5);
  EXPECT_EQ(connection_->messagesOf<AppKit::SetStatusItem>().back().preferredPosition, 412.5);
  EXPECT_EQ(connection_->messagesOf<AppKit::SetStatusItem>().back().autosaveName, "demoItem");
  NSStatusBar::system().removeStatusItem(item);
  EXPECT_TRUE(item->isRemoved());
  EXPECT_EQ(defaults_->objectForKey(key), std::nullopt);
  EXPECT_EQ(connection_->messagesOf<AppKit::RemoveStatusItem>().size(), 1u);
  // Removed once: neither a second removal nor the item's end tells the
  // window server again, and a change publishes nothing.
  NSStatusBar::system().removeStatusItem(item);
  item->button().setTitle("late");
  auto id = item->identifier();
  item.reset();
  EXPECT_EQ(connection_->messagesOf<AppKit::RemoveStatusItem>().size(), 1u);
  EXPECT_FALSE(NSStatusBar::system().item(id));
  // A default that is no finite number is no position.
  defaults_->setObject("left", key);
  auto other = NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  other->setAutosaveName("demoItem");
  EXPECT_EQ(other->preferredPosition(), std::nullopt);
}

TEST_F(NSStatusItemTest, TheButtonsTitleToolTipBehaviourAndThicknessArePublished) {
  EXPECT_EQ(NSStatusBar::system().thickness(), 22);
  auto item = NSStatusBar::system().statusItem(3 * NSStatusBar::system().thickness());
  item->button().setTitle("12:00");
  item->button().setToolTip("Deep work");
  item->setBehavior(NSStatusItem::Behavior::removalAllowed());
  auto last = connection_->messagesOf<AppKit::SetStatusItem>().back();
  EXPECT_EQ(last.length, 66);
  EXPECT_EQ(last.title, "12:00");
  EXPECT_EQ(last.toolTip, "Deep work");
  EXPECT_EQ(last.behavior, 2u);
  EXPECT_TRUE(last.visible);
}

TEST_F(NSStatusItemTest, VisibilityIsObservableAndTheUsersRemovalNeedsTheBehaviour) {
  auto item = NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  std::vector<bool> told;
  auto observation = Foundation::NSKeyValueObservation::start(
      item, std::string(NSStatusItem::kVisibleKeyPath.name),
      Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld,
      [&told](const std::shared_ptr<Foundation::NSObject>&, const Foundation::NSKeyValueChangeDictionary& change) {
        told.push_back(std::any_cast<bool>(change.at(std::string(Foundation::NSKeyValueChangeNewKey))));
      });
  // Without the removal-allowed behaviour the user cannot drag it out.
  application()->handle(AppKit::StatusItemRemovedByUser{item->identifier()});
  EXPECT_TRUE(item->isVisible());
  item->setBehavior(NSStatusItem::Behavior::removalAllowed());
  application()->handle(AppKit::StatusItemRemovedByUser{item->identifier()});
  EXPECT_FALSE(item->isVisible());
  EXPECT_FALSE(connection_->messagesOf<AppKit::SetStatusItem>().back().visible);
  item->setVisible(true);
  EXPECT_EQ(told, (std::vector<bool>{false, true}));
  observation->invalidate();
}

TEST_F(NSStatusItemTest, AClickOpensTheMenuOrSendsTheButtonsAction) {
  auto item = NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  auto target = std::make_shared<AppKit::NSActionTarget>();
  int sent = 0;
  target->setAction("toggle:", [&sent, &item](const AppKit::NSActionSender& sender) {
    auto from = std::any_cast<std::shared_ptr<NSStatusItem>>(sender);
    if (from == item) ++sent;
  });
  item->button().setAction("toggle:");
  item->button().setTarget(target);
  EXPECT_TRUE(connection_->messagesOf<AppKit::SetStatusItem>().back().hasAction);
  application()->handle(AppKit::StatusItemClicked{item->identifier(), 0, 0});
  EXPECT_EQ(sent, 1);
  // With a menu, a click opens it, the next closes it; the action is not sent.
  auto menu = std::make_shared<AppKit::NSMenu>();
  auto delegate = std::make_shared<RecordingMenuDelegate>();
  menu->setDelegate(delegate);
  int chosen = 0;
  auto entry = std::make_shared<AppKit::NSMenuItem>("Pause");
  entry->setHandler([&chosen](const std::shared_ptr<AppKit::NSMenuItem>&) { ++chosen; });
  menu->addItem(entry);
  item->setMenu(menu);
  EXPECT_FALSE(connection_->messagesOf<AppKit::SetStatusItem>().back().hasAction);
  application()->handle(AppKit::StatusItemClicked{item->identifier(), 0, 0});
  EXPECT_TRUE(menu->isOpen());
  application()->handle(AppKit::StatusItemClicked{item->identifier(), 0, 0});
  EXPECT_FALSE(menu->isOpen());
  EXPECT_EQ(sent, 1);
  // Choosing an item closes the open menu before the item acts.
  application()->handle(AppKit::StatusItemClicked{item->identifier(), 0, 0});
  application()->handle(AppKit::MenuItemChosen{item->identifier(), {"Pause"}, std::nullopt});
  EXPECT_EQ(chosen, 1);
  EXPECT_EQ(delegate->events, (std::vector<std::string>{"willOpen", "didClose", "willOpen", "didClose"}));
  // A hidden item cannot be chosen; an invisible item takes no clicks.
  entry->setHidden(true);
  EXPECT_TRUE(connection_->messagesOf<AppKit::SetStatusItem>().back().menu->items[0].hidden);
  application()->handle(AppKit::MenuItemChosen{item->identifier(), {"Pause"}, std::nullopt});
  EXPECT_EQ(chosen, 1);
  item->setVisible(false);
  application()->handle(AppKit::StatusItemClicked{item->identifier(), 0, 0});
  EXPECT_FALSE(menu->isOpen());
}

}  // namespace

namespace {

TEST_F(NSStatusItemTest, TheButtonActsOnTheMouseUpsItSendsOnAndTheClickIsTheCurrentEvent) {
  auto item = NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  auto target = std::make_shared<AppKit::NSActionTarget>();
  std::vector<AppKit::NSEvent::EventType> sent;
  target->setAction("act:",
                    [&sent](const AppKit::NSActionSender&) { sent.push_back(application()->currentEvent()->type); });
  item->button().setAction("act:");
  item->button().setTarget(target);
  EXPECT_EQ(item->button().sendActionOnMask(), AppKit::NSStatusBarButton::kLeftMouseUpMask);
  // Left-mouse-up only, the default: the right button does nothing.
  application()->handle(AppKit::StatusItemClicked{item->identifier(), 1, 0});
  EXPECT_TRUE(sent.empty());
  application()->handle(
      AppKit::StatusItemClicked{item->identifier(), 0, AppKit::NSEvent::ModifierFlags::control().rawValue});
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], AppKit::NSEvent::EventType::leftMouseUp);
  EXPECT_TRUE(application()->currentEvent()->modifierFlags.contains(AppKit::NSEvent::ModifierFlags::control()));
  item->button().sendActionOn(AppKit::NSStatusBarButton::kLeftMouseUpMask |
                              AppKit::NSStatusBarButton::kRightMouseUpMask);
  application()->handle(AppKit::StatusItemClicked{item->identifier(), 1, 0});
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1], AppKit::NSEvent::EventType::rightMouseUp);
  // Right-mouse-up alone: the left button does nothing.
  item->button().sendActionOn(AppKit::NSStatusBarButton::kRightMouseUpMask);
  application()->handle(AppKit::StatusItemClicked{item->identifier(), 0, 0});
  EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
