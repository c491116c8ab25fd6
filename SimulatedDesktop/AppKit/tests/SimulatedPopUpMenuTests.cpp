/*
 * Tests a context menu that is popped up on a simulated world and closed by scripted world steps.
 * Popping up a menu blocks the caller, so a test queues its step first and then opens the menu;
 * the step runs while the menu waits. A choice arrives through the action target, which collects
 * the titles of chosen items. Steps that are expected to fail run directly against the world
 * instead, with the error message as the result to compare.
 */
#include <gtest/gtest.h>

#include <boost/asio/post.hpp>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSMenu.hpp"
#include "SimulatedDesktop/SimulatedWindowServer.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

// One screen and the test's own process are all that these tests need.
constexpr std::string_view kPopUpSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tests", "activationPolicy": "accessory" } ]
})";

// A context menu popped up on the world and closed by the world's steps.
class SimulatedPopUpMenuTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedPopUpMenuTest() {
    seed(kPopUpSeed);
    server_ = installApplication();
    // The sender is inspected with the pointer form of any_cast, which gives null instead of
    // throwing. A sender that is no menu item is recorded as "?" and makes the comparison fail
    // visibly.
    target_->setAction("choose:", [this](const AppKit::NSActionSender& sender) {
      const auto* item = std::any_cast<std::shared_ptr<AppKit::NSMenuItem>>(&sender);
      chosen_.push_back(item && *item ? (*item)->title() : "?");
    });
    // With automatic enabling on, the menu would decide the state of its items itself and could
    // override the setEnabled(false) below.
    menu_->setAutoenablesItems(false);
    menu_->addItem(item("Open"));
    auto disabled = item("Disabled");
    disabled->setEnabled(false);
    menu_->addItem(disabled);
    auto more = std::make_shared<AppKit::NSMenuItem>("More");
    auto submenu = std::make_shared<AppKit::NSMenu>();
    submenu->setAutoenablesItems(false);
    submenu->addItem(item("Deep"));
    more->setSubmenu(submenu);
    menu_->addItem(more);
    // Lets the messages from the setup reach the world before a test starts.
    runUntilIdle();
  }

  std::shared_ptr<AppKit::NSMenuItem> item(std::string title) {
    auto made = std::make_shared<AppKit::NSMenuItem>(std::move(title), "choose:");
    made->setTarget(target_);
    return made;
  }
  // Carries out `json` on the world once the pop-up has reached it (the
  // step is queued behind the pop-up's message).
  void stepWhileShown(std::string json) {
    // Has to be called before the menu opens. The outer post waits until the menu's own loop runs
    // the main context, and the inner one then lines up on the link behind the pop-up message;
    // posted to the link right away, the step would come before the menu.
    boost::asio::post(mainLoop().context(), [this, json = std::move(json)] {
      sharedLink()->post("step", [json](SimulatedDesktop::World& world) {
        const SimulatedDesktop::SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
        auto step = SimulatedDesktop::decodeWorldStep(json, "line 1");
        SimulatedDesktop::applyWorldStep(world, step, self, "line 1");
      });
    });
  }
  // Reads the state in the world, not in the menu object; nullopt means that no menu is shown for
  // this process.
  std::optional<AppKit::PopUpMenu> shown() {
    return query("shown", [](SimulatedDesktop::World& world) { return world.applicationLayer().popUpMenu(selfPid()); });
  }
  std::string carryOutFailure(const std::string& json) {
    const SimulatedDesktop::SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
    // Decoding stays outside the try block, so a step that is malformed fails the test and is not
    // taken for a refusal.
    auto step = SimulatedDesktop::decodeWorldStep(json, "line 2");
    try {
      // A query waits for the step and brings its exception back to this thread, which a post
      // would not do.
      query("step", [&](SimulatedDesktop::World& world) { applyWorldStep(world, step, self, "line 2"); });
    } catch (const SimulatedDesktop::WorldStepError& error) {
      return error.message();
    }
    return "carried out";
  }

  std::shared_ptr<SimulatedDesktop::SimulatedWindowServer> server_;
  std::shared_ptr<AppKit::NSActionTarget> target_ = std::make_shared<AppKit::NSActionTarget>();
  std::shared_ptr<AppKit::NSMenu> menu_ = std::make_shared<AppKit::NSMenu>();
  std::vector<std::string> chosen_;
};

TEST_F(SimulatedPopUpMenuTest, AClickMenuItemStepOfTheContextMenuChoosesInItAndClosesIt) {
  struct Row {
    std::string path;
    std::vector<std::string> chosen;
  };
  // The path names the titles from the top down: the second row goes through "More" to the item in
  // its submenu, and only that last item is reported as chosen.
  for (const auto& row : {Row{R"(["Open"])", {"Open"}}, Row{R"(["More","Deep"])", {"Deep"}}}) {
    chosen_.clear();
    stepWhileShown(R"({"step":"clickMenuItem","contextMenu":true,"menu":)" + row.path + "}");
    // True means that an item was chosen, in contrast to the dismissal by Escape below.
    EXPECT_TRUE(menu_->popUpMenuPositioningItem(nullptr, {100, 500}, nullptr)) << row.path;
    EXPECT_EQ(chosen_, row.chosen) << row.path;
    EXPECT_FALSE(shown()) << row.path;
  }
  auto journal = query("journal", [](SimulatedDesktop::World& world) {
    std::vector<std::string> lines;
    for (const auto& event : world.journal()) {
      if (event.kind == "popUpMenu") lines.push_back(event.fields.at("items") + " " + event.fields.at("point"));
    }
    return lines;
  });
  // Each row left one entry: three items at the top level (Open, Disabled, More), with "Deep" in
  // the submenu not counted, shown at 100,500.
  EXPECT_EQ(journal, (std::vector<std::string>{"3 100,500", "3 100,500"}));
}

TEST_F(SimulatedPopUpMenuTest, EscapeDismissesThePoppedUpMenuWithoutAChoice) {
  // Key code 53 is Escape.
  stepWhileShown(R"({"step":"pressKeys","keyCode":53})");
  EXPECT_FALSE(menu_->popUpMenuPositioningItem(nullptr, {0, 0}, nullptr));
  EXPECT_TRUE(chosen_.empty());
  EXPECT_FALSE(shown());
}

TEST_F(SimulatedPopUpMenuTest, AChoiceTheMenuCannotTakeFailsTheStepAndTheMenuStaysOpen) {
  // A menu shown on the world without a loop waiting: the world's state
  // alone, as a step sees it.
  query("show", [menu = menu_->snapshot()](SimulatedDesktop::World& world) {
    // The message is applied straight to the world, so no call blocks here and the steps can be
    // run one after another.
    world.applicationLayer().applyWindowServerMessage(selfPid(), AppKit::PopUpMenu{menu, {1, 2}});
  });
  const std::string refusal =
      "The world step line 2 cannot be carried out: menu: the application shows no popped-up menu with such an "
      "enabled item";
  // Three reasons lead to the same refusal: the item is disabled, there is no such item, or it
  // only opens a submenu.
  for (const auto* path : {R"(["Disabled"])", R"(["Nowhere"])", R"(["More"])"}) {
    EXPECT_EQ(carryOutFailure(std::string(R"({"step":"clickMenuItem","contextMenu":true,"menu":)") + path + "}"),
              refusal)
        << path;
    // A refused step must leave the menu as it was, which is also why the valid choice after the
    // loop still works.
    EXPECT_TRUE(shown()) << path;
  }
  EXPECT_EQ(carryOutFailure(R"({"step":"clickMenuItem","contextMenu":true,"menu":["Open"]})"), "carried out");
  EXPECT_FALSE(shown());
  // With nothing shown the same choice fails.
  EXPECT_EQ(carryOutFailure(R"({"step":"clickMenuItem","contextMenu":true,"menu":["Open"]})"), refusal);
}

TEST_F(SimulatedPopUpMenuTest, AContextMenuStepTakesNoStatusItem) {
  try {
    // The combination is refused while decoding, so no world and no shown menu are involved.
    SimulatedDesktop::decodeWorldStep(R"({"step":"clickMenuItem","contextMenu":true,"statusItem":1,"menu":["A"]})",
                                      "line 3");
    ADD_FAILURE() << "decoded";
  } catch (const SimulatedDesktop::WorldStepError& error) {
    EXPECT_NE(error.message().find("contextMenu: not with a statusItem"), std::string::npos) << error.message();
  }
  auto plain = SimulatedDesktop::decodeWorldStep(
      R"({"step":"clickMenuItem","contextMenu":false,"statusItem":1,"menu":["A"]})", "line 4");
  // With contextMenu set to false, the same step with a status item is valid; the conflict depends
  // on the value, not on the key being present.
  EXPECT_FALSE(std::get<SimulatedDesktop::ClickMenuItemStep>(plain.value).contextMenu);
}

}  // namespace
