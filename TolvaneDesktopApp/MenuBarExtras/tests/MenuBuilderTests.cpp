// The context menus' builder on its own: the menu each entry makes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/ContextMenuOpenHandler.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"

namespace {

// Decodes entries from a JSON array and builds them with one builder per test, against an
// application whose window server connection is a recording one.
class MenuBuilderTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so connection_ already holds its object
  // although it is declared further down.
  MenuBuilderTest() { AppKit::NSApplication::install(connection_); }
  // Installs a null connection in place of the recording one, so that later tests do not inherit
  // it. The body runs before the members are destroyed, so the loop still exists during the
  // change.
  ~MenuBuilderTest() override {
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }

  // Expects an array even for a single entry. Calls within a test share builder_, and a decoding
  // error escapes to the test.
  std::shared_ptr<AppKit::NSMenu> build(const std::string& items) {
    return builder_->makeMenu(tolvane::JSON::decoder().decode<std::vector<tolvane::ContextMenuItemInput>>(items));
  }
  static std::vector<std::string> titles(const AppKit::NSMenu& menu) {
    std::vector<std::string> found;
    // A separator shows as "---" whatever label its entry had, so the expected lists fix the
    // position of separators but not their titles.
    for (const auto& item : menu.items()) found.push_back(item->isSeparatorItem() ? "---" : item->title());
    return found;
  }

  // Declared first, so it is built before the connection and the builder and destroyed after them.
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<AppKit::testing::RecordingWindowServerConnection> connection_ =
      std::make_shared<AppKit::testing::RecordingWindowServerConnection>();
  std::shared_ptr<tolvane::MenuBuilder> builder_ = tolvane::MenuBuilder::make();
};

TEST_F(MenuBuilderTest, InvisibleEntriesAreLeftOutAtEveryLevelAndTheMenusEnableNothingThemselves) {
  auto menu = build(R"([
    {"type":"normal","actionId":1,"label":"A"},
    {"type":"normal","actionId":2,"label":"Gone","visible":false},
    {"type":"separator","actionId":0,"label":"ignored"},
    {"type":"normal","actionId":3,"label":"More","submenu":[
      {"type":"normal","actionId":4,"label":"Kept","visible":true},
      {"type":"normal","actionId":5,"label":"Hidden","visible":false}]},
    {"type":"normal","actionId":6,"label":"Empty","submenu":[]},
    {"type":"normal","actionId":7}
  ])");
  // Six entries give five items because "Gone" is dropped, and the missing label of the last one
  // becomes an empty title. Later indexes count the built items: "More" is fourth in the input but
  // items()[2] here.
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"A", "---", "More", "Empty", ""}));
  // With automatic enabling on, AppKit derives an item's state from its target and action and
  // would override the entry's own enabled value. The switch belongs to one menu, so the submenu
  // is checked as well.
  EXPECT_FALSE(menu->autoenablesItems());
  auto more = menu->items()[2]->submenu();
  ASSERT_TRUE(more);
  EXPECT_EQ(titles(*more), (std::vector<std::string>{"Kept"}));
  EXPECT_FALSE(more->autoenablesItems());
  // An empty submenu list still makes a submenu, just one without items; it does not turn the
  // entry into a plain one.
  ASSERT_TRUE(menu->items()[3]->submenu());
  EXPECT_TRUE(menu->items()[3]->submenu()->items().empty());
}

TEST_F(MenuBuilderTest, PlainAndCheckboxEntriesCarryTheirIdStateAndImage) {
  auto menu = build(R"([
    {"type":"checkbox","actionId":1,"label":"Unchecked"},
    {"type":"checkbox","actionId":2,"label":"Checked","checked":true},
    {"type":"normal","actionId":3,"label":"Plain","checked":true,"enabled":false},
    {"type":"normal","actionId":4,"label":"Symbol","icon":"gear"},
    {"type":"normal","actionId":5,"label":"NoSuchSymbol","icon":"no.such.symbol"}
  ])");
  const auto& items = menu->items();
  ASSERT_EQ(items.size(), 5U);
  EXPECT_FALSE(items[0]->state());
  EXPECT_TRUE(items[1]->state());
  // Only a checkbox shows a check mark.
  EXPECT_FALSE(items[2]->state());
  EXPECT_FALSE(items[2]->isEnabled());
  EXPECT_TRUE(items[0]->isEnabled());
  // The tag holds the entry's id and the target is the builder, which together let a chosen item
  // report its id through selectedActionId.
  EXPECT_EQ(items[2]->tag(), 3);
  EXPECT_EQ(items[2]->action(), std::string(tolvane::MenuBuilder::kMenuItemClicked));
  EXPECT_EQ(items[2]->target(), builder_);
  ASSERT_TRUE(items[3]->image());
  EXPECT_EQ(items[3]->image()->symbolName(), "gear");
  // An unknown symbol name costs the entry only its image; the item itself is still built, as the
  // count of five shows.
  EXPECT_FALSE(items[4]->image());
}

TEST_F(MenuBuilderTest, ChoosingAnEntryStoresItsIdAndADisabledOneCannotBeChosen) {
  auto menu = build(R"([{"type":"normal","actionId":41,"label":"Off","enabled":false},
                        {"type":"checkbox","actionId":-9,"label":"On"}])");
  // The disabled entry is tried first, while nothing has been chosen yet, so the empty id
  // afterwards shows that the attempt stored nothing.
  EXPECT_FALSE(menu->performActionForItem(0));
  EXPECT_FALSE(builder_->selectedActionId());
  EXPECT_TRUE(menu->performActionForItem(1));
  // Ids may be negative; "nothing chosen" is told by an absent value, not by a reserved number.
  EXPECT_EQ(builder_->selectedActionId(), -9);
}

TEST_F(MenuBuilderTest, RolesTakeTheirTitleKeyAndActionAndAnUnknownRoleDoesNothing) {
  using Flags = AppKit::NSEvent::ModifierFlags;
  struct Row {
    std::string json;
    std::string title;
    // Empty for an unknown role, whose item must have no action at all.
    std::optional<std::string> action;
    std::string key;
    std::uint64_t modifiers;
  };
  const std::vector<Row> rows{
      {R"({"type":"role","role":"undo","actionId":1})", "Undo", "undo:", "z", Flags::command().rawValue},
      {R"({"type":"role","role":"redo","actionId":1})", "Redo", "redo:", "z",
       (Flags::command() | Flags::shift()).rawValue},
      {R"({"type":"role","role":"cut","actionId":1})", "Cut", "cut:", "x", Flags::command().rawValue},
      {R"({"type":"role","role":"copy","actionId":1})", "Copy", "copy:", "c", Flags::command().rawValue},
      {R"({"type":"role","role":"paste","actionId":1})", "Paste", "paste:", "v", Flags::command().rawValue},
      {R"({"type":"role","role":"pasteAndMatchStyle","label":"Paste Plain","actionId":1})", "Paste Plain",
       "pasteAsPlainText:", "v", (Flags::command() | Flags::option() | Flags::shift()).rawValue},
      {R"({"type":"role","role":"delete","actionId":1})", "Delete", "delete:", "", 0},
      {R"({"type":"role","role":"selectAll","actionId":1})", "Select All", "selectAll:", "a",
       Flags::command().rawValue},
      // Compared exactly: another case is an unknown role.
      {R"({"type":"role","role":"Paste","actionId":1})", "Paste", std::nullopt, "", Flags::command().rawValue},
  };
  for (const auto& row : rows) {
    auto menu = build("[" + row.json + "]");
    ASSERT_EQ(menu->items().size(), 1U) << row.json;
    const auto& item = *menu->items()[0];
    EXPECT_EQ(item.title(), row.title) << row.json;
    EXPECT_EQ(item.action(), row.action) << row.json;
    EXPECT_EQ(item.keyEquivalent(), row.key) << row.json;
    // The mask is compared only for items that have an action, so the row of the unknown role puts
    // no condition on it.
    if (row.action) {
      EXPECT_EQ(item.keyEquivalentModifierMask().rawValue, row.modifiers) << row.json;
    }
    // In AppKit an action without a target travels along the responder chain, so the focused view
    // carries out the undo, copy or paste. Setting the builder as target would cut that path.
    EXPECT_FALSE(item.target()) << row.json;
    EXPECT_TRUE(item.isEnabled()) << row.json;
  }
  // "role" without a role is a plain entry that reports its id.
  auto plain = build(R"([{"type":"role","actionId":8,"label":"No role"}])");
  EXPECT_EQ(plain->items()[0]->action(), std::string(tolvane::MenuBuilder::kMenuItemClicked));
  EXPECT_EQ(plain->items()[0]->tag(), 8);
  // A disabled role stays disabled.
  EXPECT_FALSE(build(R"([{"type":"role","role":"copy","enabled":false,"actionId":1}])")->items()[0]->isEnabled());
}

TEST_F(MenuBuilderTest, TheServicesEntryBecomesTheApplicationsServicesMenuAndStaysSo) {
  auto menu = build(R"([{"type":"services","actionId":1},{"type":"services","actionId":2,"label":"Tools"}])");
  EXPECT_EQ(titles(*menu), (std::vector<std::string>{"Services", "Tools"}));
  auto application = AppKit::NSApplication::shared();
  // The last one built is the application's.
  EXPECT_EQ(application->servicesMenu(), menu->items()[1]->submenu());
  EXPECT_TRUE(menu->items()[1]->submenu()->items().empty());
  // Gives up the test's hold on the context menu. The application must still have its services
  // menu, so that menu's life cannot depend on the one it was built in.
  menu.reset();
  EXPECT_TRUE(application->servicesMenu());
}

TEST_F(MenuBuilderTest, AShareEntryNeedsDataWithSomethingToShare) {
  auto menu = build(R"([
    {"type":"share","actionId":1,"label":"Send","data":{"urls":["https://example.org/a"]}},
    {"type":"share","actionId":2,"data":{"texts":["hello"]},"enabled":false},
    {"type":"share","actionId":3,"label":"Bad URLs","data":{"urls":["not a url","%zz"]}},
    {"type":"share","actionId":4,"label":"No data"}
  ])");
  const auto& items = menu->items();
  ASSERT_EQ(items.size(), 4U);
  EXPECT_EQ(items[0]->title(), "Send");
  ASSERT_TRUE(items[0]->image());
  EXPECT_EQ(items[0]->image()->symbolName(), "square.and.arrow.up");
  // A working share entry has an action of its own, so choosing it does not go the way of the
  // plain entries.
  EXPECT_NE(items[0]->action(), std::string(tolvane::MenuBuilder::kMenuItemClicked));
  // Without a label the title falls back to "Share".
  EXPECT_EQ(items[1]->title(), "Share");
  EXPECT_FALSE(items[1]->isEnabled());
  // Unusable URLs and missing data both leave a plain entry that reports its id. The ids start at
  // 1, so index 2 must carry tag 3.
  for (std::size_t index : {2U, 3U}) {
    EXPECT_EQ(items[index]->action(), std::string(tolvane::MenuBuilder::kMenuItemClicked)) << index;
    EXPECT_EQ(items[index]->tag(), static_cast<std::int64_t>(index + 1)) << index;
  }
}

TEST_F(MenuBuilderTest, ManySiblingsBuildOneItemEach) {
  std::string items = "[";
  for (int index = 0; index < 100'000; ++index) {
    if (index > 0) items += ",";
    items += R"({"type":"normal","actionId":)" + std::to_string(index) + "}";
  }
  items += "]";
  auto menu = build(items);
  ASSERT_EQ(menu->numberOfItems(), 100'000U);
  // The last id, 99'999, at the end of 100'000 items shows that none was lost and that the last
  // entry stayed last.
  EXPECT_EQ(menu->items().back()->tag(), 99'999);
}

}  // namespace
