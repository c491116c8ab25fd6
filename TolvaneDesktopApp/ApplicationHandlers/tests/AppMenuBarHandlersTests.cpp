// The menu-bar requests through the registry over a recording helper: the
// default written first, useCache, the conversion kept whole, and the
// shortcut table of modifier masks, glyphs, key codes and characters.
#include "TolvaneDesktopApp/ApplicationHandlers/AppMenuBarHandlers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSUserDefaults.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::ApplicationHandlers {
namespace {

using HelperItem = XPC::Accessibility::Response::AppMenuBar::Item;
using HelperMenu = XPC::Accessibility::Response::AppMenuBar::Menu;

// The id and the path copy the title before it is moved into the item, so the move has to stay
// below them. Children left out stay nullopt and leave no key in the reply, while an empty vector
// comes back as an empty list.
HelperItem helperItem(std::string title, std::optional<std::vector<HelperItem>> children = std::nullopt) {
  HelperItem item;
  item.id = "id-" + title;
  item.path = {"File", title};
  item.title = std::move(title);
  item.children = std::move(children);
  return item;
}

// The shortcut's text form, or "none".
std::string shortcutText(const std::optional<Keyboard::Shortcut>& shortcut) {
  return shortcut ? shortcut->description() : "none";
}

// The bit of value 8 takes the command key away: mask 0 gives ⌘, mask 8 leaves no modifier and so
// no shortcut, and mask 9, which is 8 + 1, leaves ⇧ alone. 0x17 has that bit clear, so ⌘ stays
// among its five modifiers.
TEST(MenuItemShortcutTest, TheMaskThenTheGlyphTheKeyCodeAndTheCharacterInThatOrder) {
  // Both sides of the comparison go through description(), so the cases pin which modifiers and
  // key are chosen, not how a shortcut is spelled.
  auto expected = [](const char* modifiers, const char* equivalent) {
    return Keyboard::Shortcut::keyEquivalent(Keyboard::Modifiers(modifiers), equivalent).description();
  };
  struct Case {
    const char* name;
    std::optional<std::string> glyph;
    std::optional<std::string> character;
    std::optional<std::int64_t> keyCode;
    std::optional<std::uint32_t> mask;
    std::string shortcut;
  };
  // A source that gives no key hands over to the next one: codes 300 and 255 both end at the
  // character "q", whereas code 1 wins over it. With no usable source, or with no mask at all,
  // there is no shortcut.
  for (const auto& [name, glyph, character, keyCode, mask, shortcut] : {
           Case{"mask 0, c", std::nullopt, "c", std::nullopt, 0U, expected("⌘", "c")},
           Case{"mask 8, no command, nothing else", std::nullopt, "c", std::nullopt, 8U, "none"},
           Case{"mask 9, shift without command", std::nullopt, "x", std::nullopt, 9U, expected("⇧", "x")},
           Case{"no mask", std::nullopt, "c", std::nullopt, std::nullopt, "none"},
           Case{"every modifier", std::nullopt, "k", std::nullopt, 0x17U, expected("⌃⌥⇧⌘fn", "k")},
           Case{"the glyph before the character", "⌫", "d", std::nullopt, 0U, expected("⌘", "⌫")},
           // The key's first representation, as the key family writes it.
           Case{"the key code (ANSI S) before the character", std::nullopt, "q", 1, 0U, expected("⌘", "S")},
           Case{"key code 300 skipped", std::nullopt, "q", 300, 0U, expected("⌘", "q")},
           Case{"a code no family has", std::nullopt, "q", 255, 0U, expected("⌘", "q")},
           Case{"an empty glyph and character", "", "", std::nullopt, 0U, "none"},
       }) {
    EXPECT_EQ(shortcutText(menuItemShortcut(glyph, character, keyCode, mask)), shortcut) << name;
  }
}

class AppMenuBarHandlersTest : public ::testing::Test {
 protected:
  // The handlers reach the helper through services set for the whole process, so these are set
  // before a test makes its first call. The handlers must replace their slots before the table is
  // built from them.
  AppMenuBarHandlersTest() {
    AppMenuBarServices services;
    services.menuBar = [this](bool useCache) -> Async<XPC::Accessibility::Response::AppMenuBar> {
      // The flag is recorded before the failure is thrown, so a failing request still counts as
      // asked.
      asked_.push_back(useCache);
      if (fails_) throw CommonError(Log::Domains::App{}, "Unknown menu bar owning application PID");
      co_return XPC::Accessibility::Response::AppMenuBar(menus_, std::nullopt);
    };
    services.pressMenuItem = [this](std::vector<std::string> path) -> Async<void> {
      pressed_.push_back(std::move(path));
      co_return;
    };
    services.defaults = defaults_;
    setAppMenuBarServices(services);
    auto slots = RequestHandlerSlots::notImplemented();
    replaceAppMenuBarHandlers(slots);
    table_ = makeRequestHandlerTable(slots);
  }
  // The services hold lambdas that captured this fixture; clearing them keeps a later call from
  // reaching a destroyed object.
  ~AppMenuBarHandlersTest() override { setAppMenuBarServices({}); }

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  Reply call(std::string_view method, std::string data) {
    auto entry = table_.at(std::string(method));
    try {
      // Captures belong to the closure, not to the coroutine's frame. The closure lasts long
      // enough here because the wait for the task is part of the same full expression.
      auto result = tolvane::testing::waitForValue(startTask([entry, data]() -> Async<RequestHandlerResult> {
        co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
      }));
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  // A key that was never written and one holding false both count as not written.
  bool defaultWritten() const { return defaults_.value(kHasUsedSearchMenuBarItemsKey) == std::optional<bool>(true); }

  // Members are built in this order and destroyed in reverse: the folder exists before the
  // variable names it, and the variable is set before the defaults suite is opened. Moving
  // defaults_ up would open the suite under the surrounding environment.
  tolvane::testing::TemporaryFolder folder_{"menu-bar-defaults"};
  tolvane::testing::ScopedEnvironment config_{"XDG_CONFIG_HOME", folder_.path().c_str()};
  Defaults defaults_{Foundation::NSUserDefaults::suite("com.tolvane.tests", "menubar")};
  RequestHandlerTable table_;
  std::vector<bool> asked_;
  std::vector<std::vector<std::string>> pressed_;
  // The menus and the failure flag are read when a request runs, so a test may set them after the
  // fixture is built.
  std::vector<HelperMenu> menus_;
  bool fails_ = false;
};

// The recorded flags follow the order of the calls; the false in the middle shows that an explicit
// value is not overridden by the default.
TEST_F(AppMenuBarHandlersTest, UseCacheIsTrueWhenAbsent) {
  EXPECT_TRUE(call("appMenuBar.getMenuBar", "{}").json);
  EXPECT_TRUE(call("appMenuBar.getMenuBar", R"({"useCache":false})").json);
  EXPECT_TRUE(call("appMenuBar.getMenuBar", R"({"useCache":true})").json);
  EXPECT_EQ(asked_, (std::vector<bool>{true, false, true}));
}

TEST_F(AppMenuBarHandlersTest, EveryItemIsKeptInOrderWithChildrenAsTheyCame) {
  // A hidden item stays in the list, and the reply carries no key for its being hidden.
  auto hidden = helperItem("Hidden");
  hidden.isHidden = true;
  // Mask 0 with the character "d" becomes ⌘d, the one shortcut in the expected reply.
  auto disabled = helperItem("Disabled");
  disabled.isChecked = true;
  disabled.character = "d";
  disabled.modifiersMask = 0;
  menus_ = {HelperMenu{"m1",
                       "File",
                       {hidden, disabled, helperItem("Open Recent", std::vector<HelperItem>{}),
                        helperItem("Export", std::vector<HelperItem>{helperItem("PDF")})}},
            HelperMenu{"m2", "Edit", {}}};
  auto reply = call("appMenuBar.getMenuBar", "{}");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  // Writes an item up to its isChecked key; rest starts with that key's value and may add the
  // shortcut or the children behind it. The comparison is on the whole text, so the order of keys
  // counts too.
  auto item = [](const char* title, const std::string& rest) {
    return std::string(R"({"title":")") + title + R"(","id":"id-)" + title + R"(","path":["File",")" + title +
           R"("],"isChecked":)" + rest + "}";
  };
  auto shortcut = JSON::encoder().encode(AppMenuBarGetMenuBarRequestOutput::EncodedShortcut(
      Keyboard::Shortcut::keyEquivalent(Keyboard::Modifiers("⌘"), "d")));
  EXPECT_EQ(*reply.json, R"({"menus":[{"id":"m1","title":"File","items":[)" + item("Hidden", "false") + "," +
                             item("Disabled", "true,\"shortcut\":" + shortcut) + "," +
                             item("Open Recent", "false,\"children\":[]") + "," +
                             item("Export", "false,\"children\":[" + item("PDF", "false") + "]") +
                             R"(]},{"id":"m2","title":"Edit","items":[]}]})");
}

TEST_F(AppMenuBarHandlersTest, TheDefaultIsWrittenEvenWhenTheHelperFails) {
  fails_ = true;
  // Shows that the key starts out unwritten, so the check after the failing call can only be met
  // by that call.
  EXPECT_FALSE(defaultWritten());
  EXPECT_EQ(call("appMenuBar.getMenuBar", "{}").error, "Unknown menu bar owning application PID");
  EXPECT_TRUE(defaultWritten());
}

TEST_F(AppMenuBarHandlersTest, PressingSendsThePathAndSucceeds) {
  // No menu holds this path, yet the press succeeds: the handler passes the path on without
  // looking it up. A request without a path is an error.
  EXPECT_EQ(call("appMenuBar.pressMenuItem", R"({"path":["File","Nothing"]})").json, "<none>");
  EXPECT_EQ(pressed_, (std::vector<std::vector<std::string>>{{"File", "Nothing"}}));
  EXPECT_TRUE(call("appMenuBar.pressMenuItem", "{}").error);
}

}  // namespace
}  // namespace tolvane::ApplicationHandlers
