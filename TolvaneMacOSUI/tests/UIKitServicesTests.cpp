// The UI kit's services as the application calls them, over the recording
// window server: handler items, submenu and action items, the status item
// initialiser and the placeholder method exchanges.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUI/Image.hpp"
#include "TolvaneMacOSUI/NSMenu+Item.hpp"
#include "TolvaneMacOSUI/NSStatusItem+Init.hpp"
#include "TolvaneMacOSUI/Swizzles.hpp"

namespace tolvane {
namespace {

using AppKit::MenuItemChosen;
using AppKit::NSEvent;
using AppKit::testing::RecordingWindowServerConnection;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Builds menu items, submenus and a status item with the kit's helpers, then checks them from both
// ends. Choices go in through the recording connection as window server messages, and handlers run
// when the driven main loop is polled. What the application publishes comes back as recorded
// messages or menu snapshots. The fixture installs the connection in the shared application before
// a test body runs and replaces it afterwards. The last two tests need no application: they check
// image descriptions and the log lines of the placeholder exchanges.
constexpr std::uint64_t kCommand = 0x100000;
constexpr std::uint64_t kOption = 0x80000;

// Gives the placeholder exchanges a log domain of their own; its kId is what appears in brackets
// as "[macos-app]" in the lines expected below.
struct TestDomain final : Log::NormalDomain<TestDomain> {
  static constexpr std::string_view kId = "macos-app";
  static constexpr std::int64_t kBaseCode = 150000;
  static constexpr std::string_view kEmoji = "\U0001F4BB";
};

class UIKitServicesTest : public ::testing::Test {
 protected:
  // The members are built before this body runs, so the loop and the connection exist when the
  // application is installed. The delegate is set after install because it goes to the application
  // that install leaves as the shared one.
  UIKitServicesTest() {
    AppKit::NSApplication::install(connection_);
    AppKit::NSApplication::shared()->setDelegate(delegate_);
  }
  ~UIKitServicesTest() override {
    // The shared application outlives a single test, so the recording connection is swapped for a
    // null one before the fixture's members are destroyed; otherwise the next user of the
    // application could still send to this test's recorder.
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }

  // Declared first, so it is built before the connection and the delegate and destroyed after
  // them.
  testing::DrivenMainLoop loop_;
  std::shared_ptr<RecordingWindowServerConnection> connection_ = std::make_shared<RecordingWindowServerConnection>();
  std::shared_ptr<AppKit::NSApplicationDelegate> delegate_ = std::make_shared<AppKit::NSApplicationDelegate>();
};

TEST_F(UIKitServicesTest, AHandlerItemStartsItsHandlerInANewTaskAtEachChoiceWithTheChoosingEvent) {
  std::vector<std::string> runs;
  auto item = MacOSUI::handlerItem(
      "Quit Tolvane", "q", MacOSUI::MenuItemEventHandler([&runs](std::optional<NSEvent> event) -> Async<void> {
        // Records the raw event type, or "none" for a choice without an event, so that the order
        // of the runs and the event passed to each can be checked together.
        runs.push_back(event ? std::to_string(static_cast<std::uint32_t>(event->type)) : std::string("none"));
        co_return;
      }));
  auto top = MacOSUI::submenuItem("Tolvane", std::nullopt, {item});
  AppKit::NSApplication::shared()->setMainMenu(MacOSUI::menu({top}));

  // The same item is chosen in two ways: by its key equivalent, then by its path of titles from
  // the top of the main menu. The key press arrives as "10" and the mouse press as "1", in order
  // of delivery.
  connection_->deliver(AppKit::KeyEquivalentPressed{NSEvent::keyDown("q", NSEvent::ModifierFlags::command())});
  connection_->deliver(MenuItemChosen{std::nullopt, {"Tolvane", "Quit Tolvane"}, NSEvent::mouseDown()});
  // Nothing of a handler runs inside the choice.
  EXPECT_THAT(runs, IsEmpty());
  // One poll runs both tasks, since each choice has queued its own.
  loop_.poll();
  EXPECT_THAT(runs, ElementsAre("10", "1"));

  auto snapshot = AppKit::NSApplication::shared()->mainMenu()->snapshot();
  const auto& quit = snapshot.items.at(0).submenu->at(0);
  // A handler item carries a handler in place of an action selector. Its mask is the command key
  // although none was passed, which is why the plain "q" with command chose it above.
  EXPECT_TRUE(quit.hasHandler);
  EXPECT_FALSE(quit.action);
  EXPECT_EQ(quit.keyEquivalent, "q");
  EXPECT_EQ(quit.modifierMask, kCommand);
  EXPECT_TRUE(quit.enabled);
}

TEST_F(UIKitServicesTest, AHandlerItemKeepsItsImageAndMask) {
  int runs = 0;
  // This handler form takes no event, so it also serves choices that come without one, as both
  // deliveries below do.
  auto item = MacOSUI::handlerItem("Restart Tolvane", "", MacOSUI::MenuItemHandler([&runs]() -> Async<void> {
                                     ++runs;
                                     co_return;
                                   }),
                                   MacOSUI::Image::symbol("arrow.clockwise"), NSEvent::ModifierFlags::option());
  EXPECT_EQ(item->symbolName(), "arrow.clockwise");
  EXPECT_FALSE(item->imageName());
  EXPECT_EQ(item->keyEquivalentModifierMask().rawValue, kOption);
  auto status = MacOSUI::statusItem(std::nullopt, AppKit::NSVariableStatusItemLength,
                                    [&item](AppKit::NSStatusItem&) { return MacOSUI::MenuItems{item}; });
  // A choice in a status item's menu is addressed by that item's identifier; the main menu's
  // choices carry no identifier. Two deliveries before a single poll must still give two runs, so
  // pending choices are not merged.
  connection_->deliver(MenuItemChosen{status->identifier(), {"Restart Tolvane"}, std::nullopt});
  connection_->deliver(MenuItemChosen{status->identifier(), {"Restart Tolvane"}, std::nullopt});
  loop_.poll();
  EXPECT_EQ(runs, 2);
}

TEST_F(UIKitServicesTest, ASubmenuItemHasASubmenuOnlyWhenItHasSubitems) {
  // A default-made item with an empty title is enough to get a submenu: what counts is that the
  // list has an entry, not what the entry shows.
  auto services = MacOSUI::submenuItem("Services", std::nullopt, {std::make_shared<AppKit::NSMenuItem>()});
  ASSERT_TRUE(services->submenu());
  ASSERT_EQ(services->submenu()->numberOfItems(), 1u);
  EXPECT_EQ(services->submenu()->items()[0]->title(), "");
  EXPECT_FALSE(services->action());
  EXPECT_EQ(services->keyEquivalent(), "");

  // An empty list gives no submenu at all rather than an empty one, and the image is still set.
  auto empty = MacOSUI::submenuItem("Empty", MacOSUI::Asset::image("icons/x-16"), {});
  EXPECT_FALSE(empty->submenu());
  EXPECT_EQ(empty->imageName(), "icons/x-16");
}

TEST_F(UIKitServicesTest, AnActionItemKeepsTheFrameworksMaskUnlessGivenOne) {
  // With no mask given the item keeps the command key; a given mask replaces that default instead
  // of adding to it, so the second item has to name command again beside option.
  auto plain = MacOSUI::actionItem("Copy", "copy:", "c");
  EXPECT_EQ(plain->action(), "copy:");
  EXPECT_FALSE(plain->target());
  EXPECT_EQ(plain->keyEquivalentModifierMask().rawValue, kCommand);
  auto masked = MacOSUI::actionItem("Hide Others", "hideOtherApplications:", "h", std::nullopt,
                                    NSEvent::ModifierFlags::option() | NSEvent::ModifierFlags::command());
  EXPECT_EQ(masked->keyEquivalentModifierMask().rawValue, kOption | kCommand);
  auto withAsset = MacOSUI::actionItem("Open", "toggleMain:", "", MacOSUI::Asset::image("icons/app-window-list-16"));
  EXPECT_EQ(withAsset->imageName(), "icons/app-window-list-16");
  EXPECT_FALSE(withAsset->imageIsTemplate());
  // Template rendering has to be asked for in the asset: the same kind of asset without the flag
  // gave an item whose image is not a template.
  auto tinted =
      MacOSUI::actionItem("Slack", std::nullopt, "", MacOSUI::Asset::image("icons/slack-logo-16", std::nullopt, true));
  EXPECT_TRUE(tinted->imageIsTemplate());
  EXPECT_FALSE(withAsset->symbolName());
}

TEST_F(UIKitServicesTest, TheStatusItemInitialiserPublishesTheImageAndTheBuiltMenu) {
  std::optional<std::uint64_t> builtFor;
  // The builder receives the status item itself, so the item already has its identifier while the
  // menu is being built. Comparing the optional with the identifier also fails if the builder
  // never ran.
  auto item = MacOSUI::statusItem(MacOSUI::Asset::image("icons/logo-small"), AppKit::NSVariableStatusItemLength,
                                  [&builtFor](AppKit::NSStatusItem& status) {
                                    builtFor = status.identifier();
                                    return MacOSUI::MenuItems{MacOSUI::actionItem("Quit Tolvane", "terminate:")};
                                  });
  EXPECT_EQ(builtFor, item->identifier());
  auto published = connection_->messagesOf<AppKit::SetStatusItem>();
  ASSERT_FALSE(published.empty());
  // The last message is the one examined, because setting the length, image and menu may publish
  // more than once and the latest state is what the window server keeps showing.
  EXPECT_EQ(published.back().id, item->identifier());
  EXPECT_EQ(published.back().length, -1);
  EXPECT_EQ(published.back().imageName, "icons/logo-small");
  ASSERT_TRUE(published.back().menu);
  ASSERT_EQ(published.back().menu->items.size(), 1u);
  EXPECT_EQ(published.back().menu->items[0].action, "terminate:");
}

TEST(AssetTest, AnAssetKeepsItsOwnTemplateSettingUnlessOneIsGiven) {
  EXPECT_FALSE(MacOSUI::Asset::image("icons/x-16").isTemplate);
  EXPECT_EQ(MacOSUI::Asset::image("icons/slack-logo-16", std::nullopt, true).isTemplate, true);
  EXPECT_EQ(MacOSUI::Asset::image("icons/x-16").source, MacOSUI::Image::Source::asset);
  EXPECT_EQ(MacOSUI::Image::symbol("gear").source, MacOSUI::Image::Source::symbol);
}

TEST(PlaceholderSwizzlesTest, EachExchangeNoticesOnceThatItIsNotAvailableYet) {
  testing::LoggingScope scope;
  Log::setBufferLogs(Log::BufferSettings{100});
  MacOSUI::PlaceholderSwizzles<TestDomain> swizzles;
  // The second round must add nothing: eight calls leave four lines, in the order of the first
  // round.
  for (int round = 0; round < 2; ++round) {
    swizzles.installWindowCornerRadiusSwizzle();
    swizzles.installTrafficLightButtonsHidingSwizzle();
    swizzles.installRTLFlippingSwizzle();
    swizzles.installPopoverCornerRadiusSwizzle();
  }
  std::vector<std::string> lines;
  for (const auto& entry : Log::gatherBufferedLogs()) {
    EXPECT_EQ(entry.level, Log::Level::info);
    lines.push_back(entry.message);
  }
  // Buffering is switched off after the entries are copied and before the final check, so a failed
  // expectation does not leave it on.
  Log::setBufferLogs(std::nullopt);
  EXPECT_THAT(lines, ElementsAre("[macos-app] NSWindow.installCornerRadiusSwizzle not available yet",
                                 "[macos-app] NSWindow.installTrafficLightButtonsHidingSwizzle not available yet",
                                 "[macos-app] NSWindow.installRTLFlippingSwizzle not available yet",
                                 "[macos-app] NSPopover.installCornerRadiusSwizzle not available yet"));
}

}  // namespace
}  // namespace tolvane
