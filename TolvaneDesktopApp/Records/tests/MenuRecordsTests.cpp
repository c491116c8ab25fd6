#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/AppMenuBarGetMenuBarRequestOutput.hpp"
#include "TolvaneDesktopApp/Records/MenuBarRequests.hpp"

using namespace tolvane;
using MenuBar = AppMenuBarGetMenuBarRequestOutput;
using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;

namespace {

MenuBar::Item item(std::string title) {
  MenuBar::Item item;
  item.id = "id-" + title;
  item.path = {"Edit", title};
  item.title = std::move(title);
  return item;
}

TEST(AppMenuBarTest, AnItemWithoutShortcutOrChildrenHasFourKeys) {
  EXPECT_EQ(JSON::encoder().encode(item("Copy")),
            R"({"title":"Copy","id":"id-Copy","path":["Edit","Copy"],"isChecked":false})");
}

TEST(AppMenuBarTest, AnEmptyChildrenListIsWritten) {
  auto parent = item("Find");
  parent.isChecked = true;
  parent.children = std::vector<MenuBar::Item>{};
  EXPECT_EQ(JSON::encoder().encode(parent),
            R"({"title":"Find","id":"id-Find","path":["Edit","Find"],"isChecked":true,"children":[]})");
}

TEST(AppMenuBarTest, AShortcutIsALocalHotkeyObject) {
  auto send = item("Send");
  send.shortcut = Shortcut::keyEquivalent(Modifiers::command(), "\r");
  EXPECT_EQ(JSON::encoder().encode(send),
            R"({"title":"Send","id":"id-Send","path":["Edit","Send"],"isChecked":false,"shortcut":{"locality":"Local",)"
            R"("kind":{"type":"SingleStep","shortcut":{"modifiers":[{"modifier":"Meta"}],)"
            R"("key":{"type":"LayoutDependent","keyType":{"type":"Control","key":"Enter"}}}}}})");
}

TEST(AppMenuBarTest, WritesMenusAndNestedItemsInOrder) {
  auto copy = item("Copy");
  copy.shortcut = Shortcut::keyEquivalent(Modifiers({Modifiers::command(), Modifiers::shift()}), "c");
  auto find = item("Find");
  find.children = std::vector<MenuBar::Item>{copy};
  MenuBar reply{{MenuBar::Menu{"menu-1", "Edit", {find}}}};
  EXPECT_EQ(JSON::encoder().encode(reply),
            R"({"menus":[{"id":"menu-1","title":"Edit","items":[{"title":"Find","id":"id-Find",)"
            R"("path":["Edit","Find"],"isChecked":false,"children":[{"title":"Copy","id":"id-Copy",)"
            R"("path":["Edit","Copy"],"isChecked":false,"shortcut":{"locality":"Local","kind":{"type":"SingleStep",)"
            R"("shortcut":{"modifiers":[{"modifier":"Meta"},{"modifier":"Shift"}],"key":{"type":"LayoutDependent",)"
            R"("keyType":{"type":"Character","equivalent":"c"}}}}}}]}]}]})");
}

TEST(AppMenuBarTest, AShortcutTheKindEncoderRefusesFailsTheReply) {
  auto lock = item("Lock");
  lock.shortcut = Shortcut::singleTap(Modifiers::capslock());
  MenuBar reply{{MenuBar::Menu{"menu-1", "Edit", {lock}}}};
  auto failure = tolvane::testing::encodeFailure(reply);
  EXPECT_EQ(failure.text, "Single tap shortcut must have at least one modifier");
  EXPECT_EQ(failure.path,
            (std::vector<std::string>{"menus", "Index 0", "items", "Index 0", "shortcut", "kind", "shortcut"}));
}

TEST(MenuBarRequestsTest, InputsWriteTheirKeys) {
  EXPECT_EQ(JSON::encoder().encode(MenuBarMenuWillOpenRequestInput{"extra"}), R"({"itemId":"extra"})");
  EXPECT_EQ(JSON::encoder().encode(MenuBarMenuDidCloseRequestInput{"extra"}), R"({"itemId":"extra"})");
  EXPECT_EQ(JSON::encoder().encode(MenuBarItemRemovedRequestInput{"extra"}), R"({"itemId":"extra"})");
  EXPECT_EQ(JSON::encoder().encode(MenuBarShowExceptionInMainWindowRequestInput{"extra"}), R"({"itemId":"extra"})");
  EXPECT_EQ(JSON::encoder().encode(MenuBarActionCallbackRequestInput{"extra", "callback-1", "right"}),
            R"({"itemId":"extra","callbackId":"callback-1","clickType":"right"})");
}

TEST(MenuBarRequestsTest, TheCallbackReplysDataIsOptional) {
  EXPECT_EQ(JSON::decoder().decode<MenuBarActionCallbackRequestOutput>("{}").data, std::nullopt);
  EXPECT_EQ(JSON::decoder().decode<MenuBarActionCallbackRequestOutput>(R"({"data":null})").data, std::nullopt);
  EXPECT_EQ(JSON::decoder().decode<MenuBarActionCallbackRequestOutput>(R"({"data":"done"})").data, "done");
}

}  // namespace
