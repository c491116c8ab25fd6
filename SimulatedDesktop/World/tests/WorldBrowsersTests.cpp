// The world's browsers: tabs, the two tab scripts the script host answers
// for them, the address bar in their tree; distributed notifications.
#include "SimulatedDesktop/WorldBrowsers.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldDistributedNotifications.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using ApplicationServices::AXUIElementRef;
using CoreFoundation::PropertyList;

namespace {

// Adjacent literals join into one script. The read sits in a branch that first asks whether the
// browser is running, so the script can be sent without starting it.
constexpr const char* kRead =
    "if application \"Browser\" is running then\n  tell application \"Browser\"\n set currentURL to URL of active "
    "tab of front window\n return currentURL\nend tell\nelse\n  return \"\"\nend if";

std::string replaceScript(const std::string& literal) {
  return "tell application \"Browser\"\n  set URL of active tab of front window to " + literal + "\nend tell";
}

// Launches one browser with two tabs and a small tree: a text field that can be written and a
// button that can be pressed. The address bar is not connected here; the test that needs it does
// so itself.
class WorldBrowsersTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorldBrowsersTest() {
    ElementDescription field;
    field.role = "AXTextField";
    field.settable = {"AXValue"};
    ElementDescription go;
    go.behaviour = ElementBehaviour::button;
    go.actions = {{"AXPress", std::nullopt}};
    ElementDescription root;
    // The order fixes the element numbers: the field becomes 1 and the button 2, which the address
    // bar test writes out literally.
    root.children = {field, go};
    browser_ = launch({.bundleIdentifier = "com.example.Browser", .localizedName = "Browser", .tree = root});
    query("tabs", [this](World& world) {
      // Neither tab is marked active. The world picks the first one, and the first test checks
      // that.
      world.browsers().setTabs(browser_, {{"https://a.org/", "A", false}, {"https://b.org/", "B", false}});
    });
  }

  // Runs a script addressed to the browser; its outcome.
  ScriptOutcome run(const std::string& source) {
    // The callback stores into a local of the query, so this relies on the host delivering the
    // outcome before its run call returns. A later answer would be lost.
    return query("run", [&source](World& world) {
      ScriptOutcome outcome;
      world.scriptHost().run(selfPid(), source, std::nullopt, [&outcome](ScriptOutcome done) { outcome = done; });
      return outcome;
    });
  }
  std::vector<BrowserTab> tabs() {
    return query("tabs", [this](World& world) { return world.browsers().tabs(browser_); });
  }

  pid_t browser_ = 0;
};

}  // namespace

TEST_F(WorldBrowsersTest, OneTabIsActiveAndTheScriptsReadAndLoadIt) {
  auto before = tabs();
  // Asserted, not just expected, because the next lines index both tabs.
  ASSERT_EQ(before.size(), 2u);
  EXPECT_TRUE(before[0].active);
  EXPECT_FALSE(before[1].active);

  auto read = run(kRead);
  ASSERT_TRUE(read.result);
  EXPECT_EQ(read.result->stringValue(), "https://a.org/");

  // A literal's escapes are read as AppleScript reads them.
  auto replaced = run(replaceScript(R"("https://c.org/?q=\"x\\")"));
  EXPECT_FALSE(replaced.error);
  // The script's literal holds \" and \\, which are read as one quote and one backslash. The
  // stored address therefore ends in three characters: a quote, an x and a backslash.
  EXPECT_EQ(tabs()[0].url, "https://c.org/?q=\"x\\");
  // The script addresses the active tab, so the other one keeps its address.
  EXPECT_EQ(tabs()[1].url, "https://b.org/");

  auto journal = query("journal", [](World& world) { return world.journal(); });
  std::size_t loads = 0;
  for (const auto& event : journal) {
    // Reading the address is not a load and neither is setting up the tabs, so one entry is
    // expected for the single replacement.
    if (event.kind != "browserTabLoaded") continue;
    ++loads;
    EXPECT_EQ(event.fields.at("tab"), "0");
    // The journal gives the address's length after unescaping, here 20: 17 characters up to and
    // including "q=" and the three unescaped ones.
    EXPECT_EQ(event.fields.at("length"), std::to_string(std::string("https://c.org/?q=\"x\\").size()));
  }
  EXPECT_EQ(loads, 1u);
}

TEST_F(WorldBrowsersTest, AScriptedAnswerWinsAndOtherScriptsAreNotTheBrowsers) {
  // Registered for the same target and source text as the built-in read, the scripted answer
  // replaces the tab's address.
  scripts().answerScript("Browser", kRead, Foundation::NSAppleEventDescriptor::descriptorWithString("scripted"));
  EXPECT_EQ(run(kRead).result->stringValue(), "scripted");
  // A script that neither reads nor replaces the tab's address is left alone by the browser, and
  // the host gives the null descriptor as its result.
  auto other = run("tell application \"Browser\"\n  return name of front window\nend tell");
  EXPECT_EQ(other.result, Foundation::NSAppleEventDescriptor::nullDescriptor());
  // An application that is no browser has no tabs to answer with.
  auto editor = launch({.bundleIdentifier = "com.example.Editor", .localizedName = "Editor"});
  // Asks the browsers directly, without the script host, and gets no answer even though the script
  // text is one a browser would recognise.
  query("browser", [editor](World& world) { EXPECT_FALSE(world.browsers().answerScript(editor, kRead)); });
}

TEST_F(WorldBrowsersTest, TheAddressBarFollowsTheTabAndItsGoButtonLoads) {
  AXUIElementRef field{browser_, 1};
  AXUIElementRef go{browser_, 2};
  auto value = [&] {
    return query("value",
                 [&](World& world) { return world.accessibility().copyAttributeValue(field, "AXValue").value; });
  };
  // Connects the field and the button to the active tab. The field shows the tab's address at
  // once, without waiting for the next load.
  query("bar", [&](World& world) { world.browsers().setAddressBar(browser_, {field, go}); });
  EXPECT_EQ(value(), PropertyList("https://a.org/"));
  run(replaceScript("\"https://d.org/\""));
  EXPECT_EQ(value(), PropertyList("https://d.org/"));

  // Typing changes the field alone; the tab keeps its address until the button is pressed. Between
  // the two steps field and tab differ on purpose.
  query("type", [&](World& world) {
    EXPECT_EQ(world.accessibility().setAttributeValue(field, "AXValue", PropertyList("https://typed.org/")),
              ApplicationServices::kAXErrorSuccess);
  });
  EXPECT_EQ(tabs()[0].url, "https://d.org/");
  // The press loads what the field holds at that moment, which closes the loop from field to tab.
  query("press", [&](World& world) {
    EXPECT_EQ(world.accessibility().performAction(go, "AXPress"), ApplicationServices::kAXErrorSuccess);
  });
  EXPECT_EQ(tabs()[0].url, "https://typed.org/");
}

TEST_F(WorldBrowsersTest, DistributedNotificationsKeepTheirOrderAndJournalOnlyKeys) {
  query("post", [](World& world) {
    // The two posts differ in name, object and user info, so a swapped order or a mixed-up field
    // would show in the checks below.
    world.distributedNotifications().post({7, "first", std::nullopt, {{"sessionId", "s"}, {"website", "a.org"}}});
    world.distributedNotifications().post({8, "second", "object", {}});
  });
  auto posted = query("posted", [](World& world) { return world.distributedNotifications().posted(); });
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].name, "first");
  EXPECT_EQ(posted[0].userInfo.at("website"), "a.org");
  EXPECT_EQ(posted[1].object, "object");
  auto journal = query("journal", [](World& world) { return world.journal(); });
  std::vector<std::string> keys;
  for (const auto& event : journal) {
    if (event.kind != "distributedNotificationPosted") continue;
    keys.push_back(event.fields.at("keys"));
    // Looks through all fields of the entry, not just "keys", so that a user info value cannot
    // slip into the journal under another name.
    for (const auto& [name, field] : event.fields) EXPECT_EQ(field.find("a.org"), std::string::npos) << name;
  }
  // Key names are joined with a comma, and the entries appear in the order of posting.
  EXPECT_EQ(keys, (std::vector<std::string>{"sessionId,website", ""}));
}

// A seed's tabs make its application a browser: the marked tab is active,
// else the first.
class WorldBrowsersSeedTest : public SimulatedDesktop::testing::DesktopFixture {};

// The first application marks its second tab, the other marks none. That covers both ways of
// choosing the active tab, and the two do not affect each other.
TEST_F(WorldBrowsersSeedTest, ASeedsTabsMakeABrowser) {
  seed(R"({"applications":[
    {"bundleIdentifier":"com.example.Browser","name":"Browser","tabs":[
      {"url":"https://a.org/","title":"A"},{"url":"https://b.org/","title":"B","active":true}]},
    {"bundleIdentifier":"com.example.Other","name":"Other","tabs":[
      {"url":"https://c.org/","title":"C"},{"url":"https://d.org/","title":"D"}]}]})");
  auto tabs = query("tabs", [](World& world) {
    std::vector<std::vector<BrowserTab>> all;
    for (const auto& app : world.runningApplications()) all.push_back(world.browsers().tabs(app.pid));
    return all;
  });
  // The seed has no "self" entry, so the list consists of the two browsers, in seed order.
  ASSERT_EQ(tabs.size(), 2u);
  EXPECT_EQ(tabs[0], (std::vector<BrowserTab>{{"https://a.org/", "A", false}, {"https://b.org/", "B", true}}));
  EXPECT_EQ(tabs[1], (std::vector<BrowserTab>{{"https://c.org/", "C", true}, {"https://d.org/", "D", false}}));
}
