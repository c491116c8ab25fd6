#include "TolvaneMacOSAccessibility/AppMenuBarWorker.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ApplicationServices/AXError.hpp"
#include "HelperWorldTest.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace {

using tolvane::MacOSAccessibility::AppMenuBarWorker;
using MenuBarErrorKind = AppMenuBarWorker::Error::Kind;

class AppMenuBarWorkerTest : public HelperWorldTest {
 protected:
  static Description item(std::string title, std::vector<Description> submenu = {}, bool enabled = true) {
    Description element;
    element.behaviour = Behaviour::menuItem;
    element.attributes["AXTitle"] = std::move(title);
    element.attributes["AXEnabled"] = enabled;
    if (!submenu.empty()) {
      Description menu;
      menu.role = "AXMenu";
      menu.children = std::move(submenu);
      element.children.push_back(std::move(menu));
    }
    return element;
  }
  static Description withShortcut(Description element, std::string character, std::int64_t modifiers) {
    element.attributes["AXMenuItemCmdChar"] = std::move(character);
    element.attributes["AXMenuItemCmdModifiers"] = CoreFoundation::Number::int64(modifiers);
    return element;
  }
  pid_t app(std::string name, std::vector<Description> menus) {
    Description bar;
    bar.role = "AXMenuBar";
    bar.children = std::move(menus);
    Description root;
    root.children.push_back(std::move(bar));
    return launch({.bundleIdentifier = "com.example." + name, .localizedName = name, .tree = root});
  }
  pid_t standardApp(std::string name) {
    return app(std::move(name),
               {item("Apple", {item("About")}),
                item("File", {withShortcut(item("New Window"), "N", 0), item(""),
                              item("Export", {item("PDF", {item("Deep")})}), item("Locked", {item("Inner")}, false)}),
                item("Edit", {item("Copy")})});
  }
  void activate(pid_t pid) {
    query("activate", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
  }
  std::size_t presses(pid_t pid, std::uint64_t element) {
    return query("presses", [pid, element](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      for (const auto& event : world.journal()) {
        if (event.pid == pid && event.kind == "axPerformAction" && event.fields.at("action") == "AXPress" &&
            event.fields.at("element") == std::to_string(element)) {
          ++count;
        }
      }
      return count;
    });
  }
  std::vector<std::string> debugTexts() {
    std::vector<std::string> texts;
    for (const auto& record : logging_.systemLog().records()) texts.push_back(record.text);
    return texts;
  }
  bool logged(const std::string& part) {
    for (const auto& text : debugTexts()) {
      if (text.find(part) != std::string::npos) return true;
    }
    return false;
  }
  static std::string json(const AppMenuBarWorker::MenuBar& bar) { return tolvane::XPC::messageEncoder().encode(bar); }
  int beeps_ = 0;
  AppMenuBarWorker worker_{[this] { ++beeps_; }};
};

TEST_F(AppMenuBarWorkerTest, TheSnapshotSkipsAppleSeparatorsDisabledSubtreesAndDepthThree) {
  auto pid = standardApp("Editor");
  auto bar = worker_.menuBar(pid, false);
  ASSERT_EQ(bar.menus.size(), 2u);
  EXPECT_EQ(bar.menus[0].title, "File");
  EXPECT_EQ(bar.menus[1].title, "Edit");
  const auto& items = bar.menus[0].items;
  ASSERT_EQ(items.size(), 2u);  // New Window, Export: no separator, no Locked
  EXPECT_EQ(items[0].id,
            "File\x1FNew Window\x1F"
            "c=N&m=0");
  EXPECT_EQ(items[0].character, "N");
  EXPECT_EQ(items[0].modifiersMask, 0u);
  EXPECT_EQ(items[1].path, (std::vector<std::string>{"File", "Export"}));
  ASSERT_TRUE(items[1].children);
  ASSERT_EQ(items[1].children->size(), 1u);
  EXPECT_EQ((*items[1].children)[0].title, "PDF");
  EXPECT_FALSE((*items[1].children)[0].children);  // "Deep" lies three levels down
}

// Each attribute of an item reads as its own read would: a glyph, a key
// code, a check mark and a character of the wrong kind (no character);
// a hidden item left out.
TEST_F(AppMenuBarWorkerTest, AnItemsAttributesReadAsTheirOwnReadsWould) {
  auto zoom = withShortcut(item("Zoom"), "Z", 4);
  zoom.attributes["AXMenuItemCmdGlyph"] = std::string("g");
  zoom.attributes["AXMenuItemCmdVirtualKey"] = CoreFoundation::Number::int64(7);
  zoom.attributes["AXMenuItemMarkChar"] = std::string("\u2713");
  auto odd = item("Odd");
  odd.attributes["AXMenuItemCmdChar"] = CoreFoundation::Number::int64(3);
  odd.attributes["AXMenuItemCmdModifiers"] = CoreFoundation::Number::int64(2);
  auto hidden = item("Hidden");
  hidden.attributes["AXHidden"] = true;
  auto pid = app("Viewer", {item("View", {zoom, odd, hidden})});
  auto bar = worker_.menuBar(pid, false);
  ASSERT_EQ(bar.menus.size(), 1u);
  const auto& items = bar.menus[0].items;
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].id,
            "View\x1FZoom\x1F"
            "c=Z&g=g&k=7&m=4");
  EXPECT_EQ(items[0].glyph, "g");
  EXPECT_EQ(items[0].keyCode, 7);
  EXPECT_TRUE(items[0].isChecked);
  EXPECT_EQ(items[1].id, "View\x1FOdd");
  EXPECT_FALSE(items[1].character);
  EXPECT_FALSE(items[1].modifiersMask);
  EXPECT_FALSE(items[1].isChecked);
}

// The walk asks the world once per item, once more for each submenu's
// items, and a fixed few times for the bar (trust, the running
// application, its menu bar and the bar's menus): 3 menus of 4 items, one
// with a submenu of 2, is 14 items read in 4 + 3 × 2 + 14 + 1 = 25 requests.
TEST_F(AppMenuBarWorkerTest, AMenuBarIsReadWithAFixedNumberOfWorldRequestsPerItem) {
  std::vector<Description> menus;
  for (int menu = 0; menu < 3; ++menu) {
    std::vector<Description> items;
    for (int index = 0; index < 4; ++index) {
      auto title = "Item " + std::to_string(menu) + "." + std::to_string(index);
      items.push_back(menu == 0 && index == 0 ? item(title, {item("Inner A"), item("Inner B")})
                                              : withShortcut(item(title), "K", 0));
    }
    menus.push_back(item("Menu " + std::to_string(menu), std::move(items)));
  }
  auto pid = app("Counted", std::move(menus));
  auto before = sharedLink()->handedJobs();
  auto bar = worker_.menuBar(pid, false);
  auto asked = sharedLink()->handedJobs() - before;
  ASSERT_EQ(bar.menus.size(), 3u);
  ASSERT_TRUE(bar.menus[0].items[0].children);
  EXPECT_EQ(bar.menus[0].items[0].children->size(), 2u);
  EXPECT_EQ(asked, 25u);
}

TEST_F(AppMenuBarWorkerTest, IdentifierTexts) {
  struct Case {
    AppMenuBarWorker::MenuItemIdentifier identifier;
    std::string text;
  };
  std::vector<Case> cases{
      {{{"File", "New Window"}, AppMenuBarWorker::MenuItemShortcut{"N", std::nullopt, std::nullopt, 0}},
       "File\x1FNew Window\x1F"
       "c=N&m=0"},
      {{{"File", "Open"}, std::nullopt}, "File\x1FOpen"},
      {{{"View", "Zoom"}, AppMenuBarWorker::MenuItemShortcut{"", "g", 7, 4294967295u}},
       "View\x1FZoom\x1F"
       "c=&g=g&k=7&m=4294967295"},
  };
  for (const auto& test : cases) EXPECT_EQ(test.identifier.description(), test.text);
}

TEST_F(AppMenuBarWorkerTest, WithoutAMenuBarOrTrustTheErrorsAreTheWorkers) {
  auto bare = launch({.bundleIdentifier = "com.example.Bare", .localizedName = "Bare"});
  try {
    worker_.menuBar(bare, false);
    ADD_FAILURE();
  } catch (const AppMenuBarWorker::Error& error) {
    EXPECT_EQ(error.kind(), MenuBarErrorKind::accessibilityElementNotFound);
  }
  // A pid that names no running application is not found either.
  try {
    worker_.menuBar(4'999'999, false);
    ADD_FAILURE();
  } catch (const AppMenuBarWorker::Error& error) {
    EXPECT_EQ(error.kind(), MenuBarErrorKind::accessibilityElementNotFound);
  }
  setTrusted(false);
  try {
    worker_.menuBar(bare, false);
    ADD_FAILURE();
  } catch (const AppMenuBarWorker::Error& error) {
    EXPECT_EQ(error.kind(), MenuBarErrorKind::accessibilityPermissionMissing);
  }
}

TEST_F(AppMenuBarWorkerTest, TheCacheServesUsableEntriesAndAFailedReadKeepsAnOldOne) {
  auto pid = standardApp("Editor");
  auto first = worker_.menuBar(pid, true);
  auto edit = element(pid, "AXMenuItem", std::string("Edit"));
  query("rename", [edit](SimulatedDesktop::World& world) {
    world.accessibility().setAttribute(edit, "AXTitle", std::string("Edit2"));
  });
  EXPECT_EQ(json(worker_.menuBar(pid, true)), json(first));  // usable: not read again
  query("break", [pid](SimulatedDesktop::World& world) {
    world.accessibility().injectApplicationError(pid, ApplicationServices::kAXErrorCannotComplete);
  });
  EXPECT_ANY_THROW(worker_.menuBar(pid, false));
  ASSERT_TRUE(worker_.cache().snapshotPerPid.at(pid).menuBar);
  EXPECT_EQ(json(*worker_.cache().snapshotPerPid.at(pid).menuBar), json(first));
  query("mend",
        [pid](SimulatedDesktop::World& world) { world.accessibility().injectApplicationError(pid, std::nullopt); });
  EXPECT_EQ(worker_.menuBar(pid, false).menus[1].title, "Edit2");
}

TEST_F(AppMenuBarWorkerTest, ThePressFollowsTheSiblingWhoseSubmenuHoldsTheNextTitle) {
  auto pid = app("Viewer", {item("View", {item("Show", {item("Toolbar")}), item("Show", {item("Sidebar")})})});
  activate(pid);
  auto sidebar = element(pid, "AXMenuItem", std::string("Sidebar"));
  auto toolbar = element(pid, "AXMenuItem", std::string("Toolbar"));
  worker_.pressMenuItem({"View", "Show", "Sidebar"});
  EXPECT_EQ(presses(pid, sidebar.element), 1u);
  EXPECT_EQ(presses(pid, toolbar.element), 0u);
  EXPECT_EQ(beeps_, 0);
}

TEST_F(AppMenuBarWorkerTest, AFailedPressBeepsOnceAndInvalidatesTheSnapshot) {
  auto pid = standardApp("Editor");
  activate(pid);
  worker_.menuBar(pid, false);
  auto copy = element(pid, "AXMenuItem", std::string("Copy"));
  // The item reads as usual; only its press fails.
  query("fail", [copy](SimulatedDesktop::World& world) {
    world.accessibility().setHook(copy,
                                  [](const SimulatedDesktop::ElementCall& call)
                                      -> std::optional<ApplicationServices::AXAnswer<CoreFoundation::PropertyList>> {
                                    if (call.call != "performAction") return std::nullopt;
                                    return ApplicationServices::AXAnswer<CoreFoundation::PropertyList>{
                                        ApplicationServices::kAXErrorCannotComplete, std::nullopt};
                                  });
  });
  worker_.pressMenuItem({"Edit", "Copy"});
  EXPECT_EQ(beeps_, 1);
  ASSERT_TRUE(worker_.cache().snapshotPerPid.contains(pid));
  EXPECT_FALSE(worker_.cache().snapshotPerPid.at(pid).menuBar);
  // The invalidated entry is read again even with the cache asked for.
  auto copyItem = element(pid, "AXMenuItem", std::string("Copy"));
  query("rename", [copyItem](SimulatedDesktop::World& world) {
    world.accessibility().setAttribute(copyItem, "AXTitle", std::string("Copy2"));
  });
  EXPECT_EQ(worker_.menuBar(pid, true).menus[1].items[0].title, "Copy2");
  // A path that resolves nowhere presses nothing and leaves the cache.
  EXPECT_THROW(worker_.pressMenuItem({"Edit", "Paste"}), AppMenuBarWorker::Error);
  EXPECT_EQ(beeps_, 1);
  EXPECT_TRUE(worker_.cache().snapshotPerPid.at(pid).menuBar);
}

TEST_F(AppMenuBarWorkerTest, AnOwnerChangeFetchesOnceAndAnEndPurgesEvenWhenNeverCached) {
  auto editor = standardApp("Editor");
  auto other = launch({.bundleIdentifier = "com.example.Other", .localizedName = "Other"});
  worker_.startObservingMenuBar();
  worker_.startObservingMenuBar();  // replaces: one observation, one loop
  runUntilIdle();
  activate(editor);
  runUntilIdle();
  ASSERT_TRUE(worker_.cache().snapshotPerPid.contains(editor));
  activate(other);
  runUntilIdle();
  activate(editor);
  runUntilIdle();
  std::size_t cached = 0;
  for (const auto& text : debugTexts()) cached += text.find("Menu bar snapshot cached") != std::string::npos;
  EXPECT_EQ(cached, 1u);
  query("end", [other](SimulatedDesktop::World& world) { world.terminate(other); });
  runUntilIdle();
  std::size_t purged = 0;
  for (const auto& text : debugTexts()) purged += text.find("Menu bar snapshot cache purged") != std::string::npos;
  EXPECT_EQ(purged, 1u);
  query("end", [editor](SimulatedDesktop::World& world) { world.terminate(editor); });
  runUntilIdle();
  EXPECT_FALSE(worker_.cache().snapshotPerPid.contains(editor));
}

}  // namespace
