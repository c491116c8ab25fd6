#include "AppKit/NSMenu.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

using namespace AppKit;
using AppKit::testing::RecordingWindowServerConnection;

constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kOption = 0x80000;

class NSMenuTest : public ::testing::Test {
 protected:
  NSMenuTest() {
    NSApplication::install(connection_);
    application_ = NSApplication::shared();
    application_->setDelegate(delegate_);
  }
  ~NSMenuTest() override { NSApplication::install(std::make_shared<NullWindowServerConnection>()); }

  // A handler item that records the current event's type while it runs
  // ("none" without one).
  std::shared_ptr<NSMenuItem> recordingItem(std::string title, std::string key) {
    auto item = std::make_shared<NSMenuItem>(std::move(title), std::nullopt, std::move(key));
    item->setHandler([this](const std::shared_ptr<NSMenuItem>& chosen) {
      auto event = NSApplication::shared()->currentEvent();
      seen_.push_back(chosen->title() + " " +
                      (event ? std::to_string(static_cast<std::uint32_t>(event->type)) : std::string("none")));
    });
    return item;
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<NSApplication> application_;
  std::shared_ptr<NSApplicationDelegate> delegate_ = std::make_shared<NSApplicationDelegate>();
  std::vector<std::string> seen_;
};

TEST_F(NSMenuTest, TheMainMenuReachesTheWindowServerAsASnapshotAndAgainAfterEachChange) {
  delegate_->setAction("openSettings", [](const NSActionSender&) {});
  auto appMenu = std::make_shared<NSMenu>("Tolvane");
  auto settings = std::make_shared<NSMenuItem>("Settings…", "openSettings", ",");
  settings->setSymbolName("gear");
  appMenu->addItem(settings);
  appMenu->addItem(NSMenuItem::separator());
  auto hideOthers = std::make_shared<NSMenuItem>("Hide Others", "hideOtherApplications:", "h");
  hideOthers->setKeyEquivalentModifierMask(NSEvent::ModifierFlags::option() | NSEvent::ModifierFlags::command());
  appMenu->addItem(hideOthers);
  appMenu->addItem(std::make_shared<NSMenuItem>("Nobody answers", "nobodyAnswers:"));
  auto top = std::make_shared<NSMenuItem>("Tolvane");
  top->setSubmenu(appMenu);
  auto menu = std::make_shared<NSMenu>();
  menu->addItem(top);
  application_->setMainMenu(menu);

  auto sent = connection_->messagesOf<SetMainMenu>();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_TRUE(sent[0].menu);
  ASSERT_EQ(sent[0].menu->items.size(), 1u);
  const auto& topSnapshot = sent[0].menu->items[0];
  EXPECT_EQ(topSnapshot.title, "Tolvane");
  ASSERT_TRUE(topSnapshot.submenu);
  const auto& items = *topSnapshot.submenu;
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].title, "Settings…");
  EXPECT_EQ(items[0].keyEquivalent, ",");
  EXPECT_EQ(items[0].modifierMask, kCommand);
  EXPECT_EQ(items[0].action, "openSettings");
  EXPECT_EQ(items[0].symbolName, "gear");
  EXPECT_TRUE(items[0].enabled);
  EXPECT_TRUE(items[1].separator);
  EXPECT_FALSE(items[1].enabled);
  EXPECT_EQ(items[2].modifierMask, kCommand | kOption);
  EXPECT_TRUE(items[2].enabled);
  EXPECT_FALSE(items[3].enabled);

  // A change deep in the tree sends the whole menu again.
  settings->setKeyEquivalent("");
  sent = connection_->messagesOf<SetMainMenu>();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ((*sent[1].menu->items[0].submenu)[0].keyEquivalent, "");

  // A menu no longer installed tells nobody.
  application_->setMainMenu(nullptr);
  settings->setTitle("Other");
  sent = connection_->messagesOf<SetMainMenu>();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_FALSE(sent[2].menu);
}

TEST_F(NSMenuTest, AKeyEquivalentChoiceMakesTheKeyDownTheCurrentEventOnlyWhileItsHandlerRuns) {
  auto fileMenu = std::make_shared<NSMenu>("File");
  fileMenu->addItem(recordingItem("Close", "w"));
  auto appMenu = std::make_shared<NSMenu>("Tolvane");
  appMenu->addItem(recordingItem("Quit", "q"));
  auto menu = std::make_shared<NSMenu>();
  for (auto [title, submenu] : {std::pair{"Tolvane", appMenu}, std::pair{"File", fileMenu}}) {
    auto item = std::make_shared<NSMenuItem>(title);
    item->setSubmenu(submenu);
    menu->addItem(item);
  }
  application_->setMainMenu(menu);

  connection_->deliver(KeyEquivalentPressed{NSEvent::keyDown("q", NSEvent::ModifierFlags::command())});
  // The wrong modifiers and an unknown key choose nothing.
  connection_->deliver(KeyEquivalentPressed{NSEvent::keyDown("q", NSEvent::ModifierFlags::option())});
  connection_->deliver(KeyEquivalentPressed{NSEvent::keyDown("k", NSEvent::ModifierFlags::command())});
  connection_->deliver(KeyEquivalentPressed{NSEvent::keyDown("w", NSEvent::ModifierFlags::command())});
  // With the pointer: a mouse-down as the current event, or none.
  connection_->deliver(MenuItemChosen{std::nullopt, {"Tolvane", "Quit"}, NSEvent::mouseDown()});
  connection_->deliver(MenuItemChosen{std::nullopt, {"Tolvane", "Quit"}, std::nullopt});
  connection_->deliver(MenuItemChosen{std::nullopt, {"Tolvane", "Missing"}, std::nullopt});

  EXPECT_EQ(seen_, (std::vector<std::string>{"Quit 10", "Close 10", "Quit 1", "Quit none"}));
  EXPECT_FALSE(application_->currentEvent());
}

TEST_F(NSMenuTest, ADisabledItemIsNotChosenByItsKeyEquivalent) {
  auto menu = std::make_shared<NSMenu>();
  auto item = recordingItem("Quit", "q");
  menu->addItem(item);
  menu->setAutoenablesItems(false);
  item->setEnabled(false);
  application_->setMainMenu(menu);
  connection_->deliver(KeyEquivalentPressed{NSEvent::keyDown("q", NSEvent::ModifierFlags::command())});
  EXPECT_TRUE(seen_.empty());
  item->setEnabled(true);
  connection_->deliver(KeyEquivalentPressed{NSEvent::keyDown("q", NSEvent::ModifierFlags::command())});
  EXPECT_EQ(seen_, (std::vector<std::string>{"Quit 10"}));
}

TEST_F(NSMenuTest, AnItemBelongsToOneMenu) {
  auto item = std::make_shared<NSMenuItem>("A");
  auto first = std::make_shared<NSMenu>();
  first->addItem(item);
  auto second = std::make_shared<NSMenu>();
  EXPECT_DEATH(second->addItem(item), "already is in another menu");
  first->removeItem(item);
  second->addItem(item);
  EXPECT_EQ(item->menu(), second);
}

TEST_F(NSMenuTest, AStatusItemIsPublishedWithItsMenuAndRemovedWhenItsLastOwnerLetsGo) {
  auto item = NSStatusBar::system().statusItem(NSVariableStatusItemLength);
  item->button().setImageName("logo-small");
  EXPECT_FALSE(connection_->messagesOf<SetStatusItem>().back().imageIsTemplate);
  item->button().setImageIsTemplate(true);
  auto menu = std::make_shared<NSMenu>();
  auto quit = std::make_shared<NSMenuItem>("Quit Tolvane", "terminate:", "q");
  auto restart = recordingItem("Restart Tolvane", "q");
  restart->setAlternate(true);
  restart->setKeyEquivalentModifierMask(NSEvent::ModifierFlags::option());
  restart->setSymbolName("arrow.clockwise");
  quit->setImageName("icons/logo-16");
  quit->setImageIsTemplate(true);
  menu->setItems({quit, restart});
  item->setMenu(menu);

  auto published = connection_->messagesOf<SetStatusItem>();
  ASSERT_FALSE(published.empty());
  const auto& last = published.back();
  EXPECT_EQ(last.id, item->identifier());
  EXPECT_EQ(last.length, -1);
  EXPECT_EQ(last.imageName, "logo-small");
  EXPECT_TRUE(last.imageIsTemplate);
  ASSERT_TRUE(last.menu);
  ASSERT_EQ(last.menu->items.size(), 2u);
  EXPECT_EQ(last.menu->items[0].action, "terminate:");
  EXPECT_EQ(last.menu->items[0].imageName, "icons/logo-16");
  EXPECT_TRUE(last.menu->items[0].imageIsTemplate);
  EXPECT_FALSE(last.menu->items[1].imageIsTemplate);
  EXPECT_TRUE(last.menu->items[1].alternate);
  EXPECT_EQ(last.menu->items[1].modifierMask, kOption);
  EXPECT_TRUE(last.menu->items[1].hasHandler);

  // Choosing from the status menu by its id.
  connection_->deliver(MenuItemChosen{item->identifier(), {"Restart Tolvane"}, std::nullopt});
  EXPECT_EQ(seen_, (std::vector<std::string>{"Restart Tolvane none"}));

  auto id = item->identifier();
  auto copy = item;
  item.reset();
  EXPECT_TRUE(connection_->messagesOf<RemoveStatusItem>().empty());
  copy.reset();
  auto removed = connection_->messagesOf<RemoveStatusItem>();
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].id, id);
  // The menu outlives the item and tells nobody.
  auto before = connection_->messages().size();
  quit->setTitle("Quit");
  EXPECT_EQ(connection_->messages().size(), before);
  EXPECT_FALSE(NSStatusBar::system().item(id));
}

}  // namespace
