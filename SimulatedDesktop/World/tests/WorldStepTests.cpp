/*
 * Takes world steps, small JSON commands that change the simulated desktop, through the three ways
 * they arrive: one at a time, in a seed's "steps" list and as lines from a file descriptor. A step
 * is first decoded, which checks its form without a world, and then applied, which checks it
 * against the world's applications, windows and spaces. Both stages report a WorldStepError, with
 * different wording. Steps that were applied are journaled as "worldStep" with their source, and
 * ones the world refused as "worldStepFailed". A seed's steps are also checked as the seed is
 * decoded, and its waits run on the fixture's virtual clock.
 */
#include "SimulatedDesktop/WorldStep.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

// The application itself, a text editor (pid 5,000,000, window 1) and a
// browser (pid 5,000,001, window 2) on one screen with two spaces, and an
// installed notes application.
constexpr const char* kWorld = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "spaces": 2 } ],
  "applications": [
    { "self": true, "name": "Tolvane" },
    { "bundleIdentifier": "com.apple.TextEdit", "bundlePath": "/Applications/TextEdit.app", "name": "TextEdit",
      "windows": [ { "title": "Untitled", "frame": { "x": 0, "y": 0, "width": 400, "height": 300 } } ] },
    { "bundleIdentifier": "com.apple.Safari", "bundlePath": "/Applications/Safari.app", "name": "Safari",
      "windows": [ { "title": "Start", "frame": { "x": 500, "y": 0, "width": 400, "height": 300 } } ] },
    { "bundleIdentifier": "com.apple.Notes", "bundlePath": "/Applications/Notes.app", "name": "Notes",
      "running": false }
  ],
  "frontmost": "self"
})";

// Simulated processes get their ids in the seed's order. The application itself takes none from
// this range, and Notes is not running. An application put before TextEdit in `kWorld` would shift
// both constants.
constexpr pid_t kTextEdit = 5'000'000;
constexpr pid_t kSafari = 5'000'001;

// `kWorld` with `steps` (a JSON array) added.
std::string worldWithSteps(const std::string& steps) {
  // Cuts the text at its last brace, the one that closes the whole object, and puts it back after
  // the new field. `steps` goes in unchecked, which is what lets tests hand broken lists to the
  // seed decoder.
  std::string text = kWorld;
  return text.substr(0, text.rfind('}')) + R"(, "steps": )" + steps + "}";
}

// Returns a copy of the first match, or nothing when no running application has the identifier.
// Installed applications that are not running are not found.
std::optional<RunningApplication> runningWithIdentifier(const World& world, const std::string& identifier) {
  for (const auto& app : world.runningApplications()) {
    if (app.bundleIdentifier == identifier) return app;
  }
  return std::nullopt;
}

class WorldStepTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The process that "application": "self" stands for in a step. Seeds and steps have to be given
  // the same one, or a step would name a process the world does not have.
  SelfProcess self() const { return SelfProcess{selfPid(), std::string("com.tolvane.tests"), std::nullopt}; }

  // Carries out one step's JSON; returns the error text, empty when it was
  // carried out.
  std::string apply(const std::string& json) {
    // An error raised while applying leaves the query and arrives at the same catch as a decoding
    // error. The wording tells them apart: "is not valid" for decoding, "cannot be carried out"
    // for the world's refusal.
    try {
      auto step = decodeWorldStep(json, "(t)");
      query("step", [&](World& world) { applyWorldStep(world, step, self(), "(t)"); });
    } catch (const WorldStepError& error) {
      return error.message();
    }
    return {};
  }
};

// `error` holds the part of the message after its fixed opening. It begins with the field's path,
// such as `description.windows[0].alpha`, or with "(top level)" when the fault lies in how fields
// are combined.
struct StepErrorCase {
  const char* json;
  const char* error;
};

TEST_F(WorldStepTest, AStepIsCheckedWholeAndItsErrorNamesTheField) {
  // Several rows sit directly on a limit: key code 128, 17 types or menu titles where 16 are
  // allowed, pid 2^31 and window 2^32. Others give a field that is valid in another kind of step,
  // because an unexpected field is refused and not passed over.
  const std::vector<StepErrorCase> cases{
      {R"({"step":"fly"})", R"(step: "fly" is not a kind of step)"},
      {R"({"step":"pressKeys"})", "keyCode: missing"},
      {R"({"step":"pressKeys","keyCode":128})", "keyCode: not a key code"},
      {R"({"step":"pressKeys","keyCode":40,"modifiers":[12]})", "modifiers: not a modifier key code"},
      {R"({"step":"copyText"})", "text: missing"},
      {R"({"step":"copyText","text":"a","types":[""]})", "types: an empty type"},
      {R"({"step":"copyText","text":"a","types":["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q"]})",
       "types: more than 16 types"},
      {R"({"step":"copyText","text":"a","window":1})", R"(window: not a field of "copyText" steps)"},
      {R"({"step":"setSystemAppearance"})", "appearance: missing"},
      {R"({"step":"setSystemAppearance","appearance":"Dark"})", R"(appearance: not "dark" or "light")"},
      {R"({"step":"setSystemAppearance","appearance":"dark","application":"self"})",
       R"(application: not a field of "setSystemAppearance" steps)"},
      {R"({"step":"setIconAppearance"})", "raw: missing"},
      {R"({"step":"setIconAppearance","raw":"4"})", "raw: Expected to decode Int but found a string instead."},
      {R"({"step":"setIconAppearance","raw":4,"appearance":"dark"})",
       R"(appearance: not a field of "setIconAppearance" steps)"},
      {R"({"step":"click"})", "point: missing"},
      {R"({"step":"click","point":{"x":1}})",
       R"(point: No value associated with key CodingKeys(stringValue: "y", intValue: nil) ("y").)"},
      {R"({"step":"click","point":{"x":1e999,"y":2}})", "point.x: Parsed JSON number <1e999> does not fit in Double."},
      {R"({"step":"click","point":{"x":1,"y":2},"window":1})", R"(window: not a field of "click" steps)"},
      {R"({"application":"self"})", "step: missing"},
      {R"({"step":"activate"})", R"((top level): "activate" steps take exactly one of "application" and "pid")"},
      {R"({"step":"grant","application":"self","pid":5})",
       R"((top level): "grant" steps take exactly one of "application" and "pid")"},
      {R"({"step":"activate","window":3})", R"(window: not a field of "activate" steps)"},
      {R"({"step":"activate","application":"self","permission":"camera"})",
       R"(permission: not a field of "activate" steps)"},
      {R"({"step":"grant","application":"self","permission":"teleport"})", "permission: not a permission"},
      {R"({"step":"grant","application":"self","permission":"automation"})", "target: missing for automation"},
      {R"({"step":"revoke","application":"self","permission":"camera","target":"x"})",
       "target: only automation has a target"},
      {R"({"step":"activate","application":""})", "application: empty"},
      {R"({"step":"activate","pid":0})", "pid: not a process id"},
      {R"({"step":"activate","pid":2147483648})", "pid: not a process id"},
      {R"({"step":"orderOut","window":4294967296})", "window: not a window number"},
      {R"({"step":"setCurrentSpace","space":-1})", "space: not a space id"},
      {R"({"step":"answerAlert"})", "response: missing"},
      {R"({"step":"clickMenuItem","statusItem":1})", "menu: missing"},
      {R"({"step":"clickMenuItem","menu":[]})", "menu: not a path of 1 to 16 titles"},
      {R"({"step":"clickMenuItem","menu":["a","b","c","d","e","f","g","h","i","j","k","l","m","n","o","p","q"]})",
       "menu: not a path of 1 to 16 titles"},
      {R"({"step":"clickMenuItem","menu":["Tolvane",""]})", "menu: an empty title"},
      {R"({"step":"clickMenuItem","menu":["Tolvane"],"statusItem":0})", "statusItem: not a status item id"},
      {R"({"step":"clickStatusItem"})", "statusItem: missing"},
      {R"({"step":"clickStatusItem","statusItem":1,"button":"middle"})", R"(button: not "left" or "right")"},
      {R"({"step":"clickStatusItem","statusItem":1,"modifiers":["command","hyper"]})",
       "modifiers: not a modifier key name"},
      {R"({"step":"removeStatusItem","statusItem":0})", "statusItem: not a status item id"},
      {R"({"step":"removeStatusItem","statusItem":1,"button":"left"})",
       R"(button: not a field of "removeStatusItem" steps)"},
      {R"({"step":"moveWindow","window":1})", "frame: missing"},
      {R"({"step":"moveWindow","window":1,"frame":{"x":0,"y":0,"width":-1,"height":1}})", "frame: a negative size"},
      {R"({"step":"wait","seconds":-0.5})", "seconds: not between 0 and 86400"},
      {R"({"step":"wait","seconds":1e300})", "seconds: not between 0 and 86400"},
      {R"({"step":"launch","description":{"name":"X"}})",
       "description.bundleIdentifier: missing for a simulated application"},
      {R"({"step":"launch","description":{"self":true,"name":"X"}})",
       "description.self: the application itself runs already"},
      {R"({"step":"launch","description":{"bundleIdentifier":"x","name":"X","windows":[{"title":"","frame":{"x":0,"y":0,"width":1,"height":1},"alpha":2}]}})",
       "description.windows[0].alpha: not between 0 and 1"},
      {R"({"step":"launch","description":{"bundleIdentifier":"x","name":"X","tree":{"children":[{"behaviour":"window","window":0}]}}})",
       "description.tree.children[0].window: the application has no window with that index"},
      {R"({"step":"launch","description":{"bundleIdentifier":"x","name":"X","tree":{"children":[{"behaviour":"textField","pasteRead":"soon"}]}}})",
       R"(description.tree.children[0].pasteRead: not "atOnce", "late" or "never")"},
      {R"({"step":"launch","description":{"bundleIdentifier":"x","name":"X","tree":{"children":[{"behaviour":"textField","pasteRead":"late","pasteReadDelay":61}]}}})",
       "description.tree.children[0].pasteReadDelay: not a number of seconds from 0 to 60"},
      {R"({"step":"launch","description":{"bundleIdentifier":"x","name":"X","tree":{"children":[{"behaviour":"textField","pasteReadDelay":1}]}}})",
       "description.tree.children[0].pasteReadDelay: only a field that reads late waits"},
      {R"({"step":"launch","description":{"bundleIdentifier":"x","name":"X","tree":{"children":[{"behaviour":"textField","writes":"sometimes"}]}}})",
       R"(description.tree.children[0].writes: not "accepted", "ignored" or "failed")"},
      {R"({"step":"launch","description":{"bundleIdentifier":"x","name":"X","tree":{"children":[{"behaviour":"button","writes":"ignored"}]}}})",
       "description.tree.children[0].writes: only a text field has a conduct"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.json);
    try {
      // The second argument is just a name for the step's source and is repeated in the message.
      // Nothing is applied, so this test needs no seed.
      decodeWorldStep(testCase.json, "line 7");
      ADD_FAILURE() << "decoded";
    } catch (const WorldStepError& error) {
      // The whole text is compared, so a second complaint or a changed path would show.
      EXPECT_EQ(error.message(), std::string("The world step line 7 is not valid: ") + testCase.error);
    }
  }
}

TEST_F(WorldStepTest, NumbersOfTheWrongTypeAreDecodingErrorsAtTheirField) {
  // A string, a fraction and a truth value, none of which may be converted to a whole number
  // without a complaint.
  for (const char* json : {R"({"step":"activate","pid":"12"})", R"({"step":"activate","pid":1.5})",
                           R"({"step":"orderFront","window":true})"}) {
    SCOPED_TRACE(json);
    try {
      decodeWorldStep(json, "line 1");
      ADD_FAILURE() << "decoded";
    } catch (const WorldStepError& error) {
      // The opening and the field are fixed, while the rest comes from the decoder and just has to
      // be there. MatchesRegex compares the full message and not a part of it.
      EXPECT_THAT(error.message(), ::testing::MatchesRegex("The world step line 1 is not valid: (pid|window): .+"));
    }
  }
}

// The effect gets a world it may change, because some outcomes can be seen only by acting on it,
// such as presenting an alert to receive the scripted answer.
struct StepEffectCase {
  const char* json;
  // Holds after the step.
  std::function<bool(World&)> effect;
};

TEST_F(WorldStepTest, EachKindChangesTheWorld) {
  const std::vector<StepEffectCase> cases{
      {R"({"step":"activate","application":"com.apple.TextEdit"})",
       [](World& world) { return world.frontmost() == kTextEdit; }},
      {R"({"step":"activate","pid":5000001})", [](World& world) { return world.frontmost() == kSafari; }},
      {R"({"step":"launch","description":{"bundleIdentifier":"com.example.Mail","name":"Mail","windows":[{"title":"Inbox","frame":{"x":0,"y":0,"width":10,"height":10}}]}})",
       [](World& world) {
         // The description names no process id, so the application is looked up by its identifier.
         // Its one window shows that the nested list was carried over too.
         auto app = runningWithIdentifier(world, "com.example.Mail");
         return app && app->simulated && app->windows.size() == 1;
       }},
      {R"({"step":"launch","bundlePath":"/Applications/Notes.app"})",
       [](World& world) {
         // Notes is installed but not running in the seed, so being found at all shows the launch.
         // It is also expected to come to the front.
         auto app = runningWithIdentifier(world, "com.apple.Notes");
         return app && world.frontmost() == app->pid;
       }},
      {R"({"step":"terminate","application":"com.apple.TextEdit"})",
       [](World& world) { return world.application(kTextEdit)->terminated; }},
      {R"({"step":"hide","pid":5000001})", [](World& world) { return world.application(kSafari)->hidden; }},
      {R"({"step":"answerAlert","response":1001})",
       [](World& world) {
         // The scripted answer comes before the policy's.
         return world.presentAlert(AlertRequest{kSafari, "Save?", "", {"Save", "Cancel"}}) == 1001;
       }},
      {R"({"step":"grant","application":"com.apple.Safari"})", [](World& world) { return world.isTrusted(kSafari); }},
      // A permission step changes that permission, journaled by its kind.
      {R"({"step":"grant","application":"com.apple.Safari","permission":"contacts"})",
       [](World& world) {
         // A grant with a permission must leave the general trust alone, which the grant without
         // one in the row before gives. The journal entry has "kind" as its single field, so
         // anything added to that event shows up here.
         const auto& changes = world.permissions().changes();
         return world.permissions().status({kSafari, PermissionKind::contacts}) == 3 && changes.size() == 1 &&
                !world.isTrusted(kSafari) &&
                std::any_of(world.journal().begin(), world.journal().end(), [](const WorldEvent& e) {
                  return e.kind == "permissionChanged" && e.fields.at("kind") == "contacts" && e.fields.size() == 1;
                });
       }},
      {R"({"step":"revoke","pid":5000001,"permission":"automation","target":"com.apple.TextEdit"})",
       [](World& world) {
         return world.permissions().status({kSafari, PermissionKind::automation, "com.apple.TextEdit"}) == kTCCDenied;
       }},
      {R"({"step":"setCurrentSpace","space":2})",
       [](World& world) { return world.screens()[0].currentSpace == 2 && !world.isVisible(1); }},
      {R"({"step":"orderOut","window":1})", [](World& world) { return !world.isVisible(1); }},
      {R"({"step":"setSystemAppearance","appearance":"dark"})",
       [](World& world) {
         return world.applicationLayer().systemAppearance() == "NSAppearanceNameDarkAqua" &&
                std::any_of(world.journal().begin(), world.journal().end(),
                            [](const WorldEvent& e) { return e.kind == "setSystemAppearance"; });
       }},
      {R"({"step":"setIconAppearance","raw":-3})",
       [](World& world) {
         // A negative number is kept as it was given, so the raw value is not limited to a range.
         return world.applicationLayer().iconAppearance() == std::optional<std::int64_t>(-3) &&
                std::any_of(world.journal().begin(), world.journal().end(), [](const WorldEvent& e) {
                  return e.kind == "setIconAppearance" && e.fields.at("raw") == "-3";
                });
       }},
      // The press and the release at the point, on the window shown there.
      {R"({"step":"click","point":{"x":600.5,"y":40}})",
       [](World& world) {
         // The point (600.5, 40) lies in Safari's window, which spans x 500 to 900 and y 0 to 300.
         // TextEdit's window ends at x 400, so the click has to be credited to Safari.
         return world.screenState().mouseLocation() == Foundation::CGPoint{600.5, 40} &&
                std::any_of(world.journal().begin(), world.journal().end(), [](const WorldEvent& e) {
                  return e.kind == "pointerClick" && e.pid == kSafari && e.fields.at("clickCount") == "1";
                });
       }},
      {R"({"step":"moveWindow","window":2,"frame":{"x":10,"y":20,"width":30,"height":40}})",
       [](World& world) {
         return world.window(2)->frame == (Foundation::CGRect{{10, 20}, {30, 40}});
       }},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.json);
    // Each case on a world of its own.
    auto world = World::make(time().clocks());
    // The link gives access to this local world and not to the fixture's. For that reason the seed
    // is decoded and applied by hand here, where other tests call seed().
    LocalWorldLink link(world);
    link.query("seed", [this](World& w) { applySeed(w, decodeWorldSeed(kWorld), self()); });
    auto step = decodeWorldStep(testCase.json, "(t)");
    auto [changed, last] = link.query("step", [&](World& w) {
      applyWorldStep(w, step, self(), "(t)");
      // The braces evaluate from left to right, so the effect is checked first and the journal is
      // copied after it. Both happen in the query that applied the step, before anything else can
      // change the world.
      return std::pair{testCase.effect(w), w.journal()};
    });
    EXPECT_TRUE(changed);
    auto stepEvent = std::find_if(last.begin(), last.end(), [](const WorldEvent& e) { return e.kind == "worldStep"; });
    // Ends the test when there is no such event, since the next line reads through the iterator.
    ASSERT_NE(stepEvent, last.end());
    EXPECT_EQ(stepEvent->fields.at("source"), "(t)");
  }
}

TEST_F(WorldStepTest, TheSystemAppearanceStepTurnsItDarkAndLightAgain) {
  seed(kWorld);
  // Dark comes first, so the second round has to change something back. Starting with light could
  // pass on a world that was light already.
  for (const auto& [appearance, name] :
       {std::pair{"dark", "NSAppearanceNameDarkAqua"}, std::pair{"light", "NSAppearanceNameAqua"}}) {
    EXPECT_EQ(apply(std::string(R"({"step":"setSystemAppearance","appearance":")") + appearance + "\"}"), "");
    EXPECT_EQ(query("appearance", [](World& world) { return world.applicationLayer().systemAppearance(); }), name);
  }
}

TEST_F(WorldStepTest, UnhideAndRevokeUndoHideAndGrant) {
  seed(kWorld);
  // The state read at the end equals the one a fresh seed gives, so a pair whose two steps both
  // failed would go unnoticed there. Checking that every apply() returns an empty text closes that
  // gap.
  EXPECT_EQ(apply(R"({"step":"hide","application":"com.apple.Safari"})"), "");
  EXPECT_EQ(apply(R"({"step":"unhide","application":"com.apple.Safari"})"), "");
  EXPECT_EQ(apply(R"({"step":"grant","application":"self"})"), "");
  EXPECT_EQ(apply(R"({"step":"revoke","application":"self"})"), "");
  EXPECT_EQ(apply(R"({"step":"orderOut","window":2})"), "");
  EXPECT_EQ(apply(R"({"step":"orderFront","window":2})"), "");
  auto [hidden, trusted, visible] = query("state", [](World& world) {
    return std::tuple{world.application(kSafari)->hidden, world.isTrusted(selfPid()), world.isVisible(2)};
  });
  EXPECT_FALSE(hidden);
  EXPECT_FALSE(trusted);
  EXPECT_TRUE(visible);
}

TEST_F(WorldStepTest, AStepNamingWhatTheWorldLacksChangesNothingAndIsJournaled) {
  seed(kWorld);
  // These steps are well formed and decode without error; it is the world that turns them down.
  // "wait" belongs here as well: it is a known kind, but applying one step cannot let time pass.
  const std::vector<StepErrorCase> cases{
      {R"({"step":"activate","application":"com.example.none"})",
       R"(application: no running application has the bundle identifier "com.example.none")"},
      {R"({"step":"hide","pid":5000009})", "pid: no running application has pid 5000009"},
      {R"({"step":"terminate","application":"self"})", "application: a process of the system is not ended by a step"},
      {R"({"step":"launch","bundlePath":"/Applications/Nothing.app"})",
       "bundlePath: no application is installed at that path"},
      {R"({"step":"launch","description":{"bundleIdentifier":"x","name":"X","windows":[{"title":"","frame":{"x":0,"y":0,"width":1,"height":1},"space":3}]}})",
       "description.windows[0].space: no such space"},
      {R"({"step":"setCurrentSpace","space":3})", "space: no such space"},
      {R"({"step":"orderFront","window":99})", "window: no window has number 99"},
      {R"({"step":"wait","seconds":1})", R"(step: "wait" is carried out by the runner of a seed's steps)"},
  };
  // Compared as a whole with the list after the steps. This also catches a half-finished launch:
  // the description with space 3 must be refused before its application is added, as the screen
  // has two spaces.
  auto before = query("before", [](World& world) { return world.runningApplications(); });
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.json);
    EXPECT_EQ(apply(testCase.json), std::string("The world step (t) cannot be carried out: ") + testCase.error);
  }
  auto [after, journal] = query("after", [](World& world) {
    return std::pair{world.runningApplications(), world.journal()};
  });
  EXPECT_EQ(after, before);
  // One entry is expected for each of the eight steps, in order. The field is the same path that
  // opens the error text, without the explanation after it.
  std::vector<std::string> failedFields;
  for (const auto& event : journal) {
    if (event.kind == "worldStepFailed") failedFields.push_back(event.fields.at("field"));
  }
  EXPECT_THAT(failedFields, ElementsAre("application", "pid", "application", "bundlePath",
                                        "description.windows[0].space", "space", "window", "step"));
}

// --- A seed's steps ------------------------------------------------------------------

TEST_F(WorldStepTest, SeedStepsAfterAWaitRunWhenTheVirtualClockReachesIt) {
  // A wait counts from the point the steps have reached, so the times add up: Safari is activated
  // at once, TextEdit at 2 seconds, and TextEdit is hidden at 2.5 seconds.
  seed(worldWithSteps(R"([
    {"step":"activate","application":"com.apple.Safari"},
    {"step":"wait","seconds":2},
    {"step":"activate","application":"com.apple.TextEdit"},
    {"step":"wait","seconds":0.5},
    {"step":"hide","application":"com.apple.TextEdit"}
  ])"));
  auto frontmost = [this] { return query("frontmost", [](World& world) { return world.frontmost(); }); };
  EXPECT_EQ(frontmost(), kSafari);
  // Stops 0.1 seconds before the first wait is over, to show that nothing runs early. The 100 ms
  // further down land exactly on 2 seconds.
  runFor(1900ms);
  EXPECT_EQ(frontmost(), kSafari);
  // A query may still be counted for a moment after it answered.
  runUntilIdle();
  // Three steps are left here: the activation, the second wait and the hiding, so a wait counts as
  // a step until it is reached. The report names the next step that does something.
  EXPECT_THAT(idleReport(), HasSubstr("world steps: 3 steps wait until 2.000s, the next: activate"));
  runFor(100ms);
  EXPECT_EQ(frontmost(), kTextEdit);
  runUntilIdle();
  // At 2 seconds the activation ran and the second wait was taken up with it, which leaves one
  // step due at 2 + 0.5 seconds.
  EXPECT_THAT(idleReport(), HasSubstr("world steps: 1 step waits until 2.500s, the next: hide"));
  runFor(500ms);
  EXPECT_TRUE(query("hidden", [](World& world) { return world.application(kTextEdit)->hidden; }));
  runUntilIdle();
  EXPECT_EQ(idleReport(), "idle");
}

TEST_F(WorldStepTest, ASeedStepThatFailsIsJournaledAndTheRestGoOn) {
  seed(worldWithSteps(R"([
    {"step":"terminate","application":"com.apple.TextEdit"},
    {"step":"activate","application":"com.apple.TextEdit"},
    {"step":"hide","application":"com.apple.Safari"}
  ])"));
  // The list has no wait, so its steps have run by the time seed() returns and no clock has to be
  // moved.
  auto [journal, hidden] = query("after", [](World& world) {
    return std::pair{world.journal(), world.application(kSafari)->hidden};
  });
  EXPECT_TRUE(hidden);
  auto failed =
      std::find_if(journal.begin(), journal.end(), [](const WorldEvent& e) { return e.kind == "worldStepFailed"; });
  ASSERT_NE(failed, journal.end());
  // The comparison covers the whole map, so the event may have these three fields and no others.
  // The index in "steps[1]" counts from 0: the activation is the second step and fails because the
  // first ended its application.
  EXPECT_EQ(failed->fields, (std::map<std::string, std::string>{
                                {"source", "steps[1]"}, {"step", "activate"}, {"field", "application"}}));
}

// `steps` is the JSON list given to worldWithSteps(). `error` is matched as a part of the message,
// so a row may stop after the field and leave the decoder's own words open, as the one for "soon"
// does.
struct SeedStepCase {
  const char* steps;
  const char* error;
};

TEST_F(WorldStepTest, ASeedsStepsAreCheckedWithTheSeed) {
  // The check follows the list from the start and keeps track of which applications would be
  // running by then. Waits count in the index, so the bad space after a wait is reported at
  // steps[1].
  const std::vector<SeedStepCase> cases{
      {R"([{"step":"activate","application":"com.example.none"}])",
       "steps[0].application: names no running application of the seed or of an earlier step"},
      // Installed, not running: only a launch by its path makes it known.
      {R"([{"step":"activate","application":"com.apple.Notes"}])",
       "steps[0].application: names no running application of the seed or of an earlier step"},
      {R"([{"step":"launch","bundlePath":"/Applications/None.app"}])",
       "steps[0].bundlePath: names no application of the seed"},
      {R"([{"step":"wait","seconds":1},{"step":"setCurrentSpace","space":3}])", "steps[1].space: no such space"},
      {R"([{"step":"wait","seconds":"soon"}])", "steps[0].seconds: "},
      {R"([{"step":"launch","description":{"bundleIdentifier":"x","name":"X","windows":[{"title":"","frame":{"x":0,"y":0,"width":1,"height":1},"space":3}]}}])",
       "steps[0].description.windows[0].space: no such space"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.steps);
    try {
      // Decoding alone has to refuse the list. No world is built, so none of the steps before the
      // bad one has been carried out.
      decodeWorldSeed(worldWithSteps(testCase.steps), "world.json");
      ADD_FAILURE() << "accepted";
    } catch (const WorldSeedError& error) {
      EXPECT_THAT(error.message(), HasSubstr(std::string("The world seed world.json is not valid: ") + testCase.error));
    }
  }
  // What earlier steps launch may be named by later ones.
  EXPECT_NO_THROW(decodeWorldSeed(worldWithSteps(R"([
    {"step":"launch","bundlePath":"/Applications/Notes.app"},
    {"step":"hide","application":"com.apple.Notes"},
    {"step":"launch","description":{"bundleIdentifier":"com.example.Mail","name":"Mail"}},
    {"step":"activate","application":"com.example.Mail"}
  ])")));
}

// --- Steps read from a file descriptor ------------------------------------------------

TEST_F(WorldStepTest, TheLineReaderCarriesOutGoodLinesAndReportsBadOnes) {
  seed(kWorld);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  // A valid step padded to exactly the longest line, and one character more.
  std::string step = R"({"step":"grant","application":"com.apple.Safari"})";
  // Spaces after the closing brace do not disturb the decoder, so the line can be filled up to the
  // limit and still be a valid step. With one more space it has to be refused for its length
  // alone.
  std::string longest = step + std::string(kMaximumStepLineLength - step.size(), ' ');
  std::string input = std::string(R"({"step":"activate","application":"com.apple.Safari"})") + "\n" +  //
                      R"({"step":"fly"})" + "\n" +                                                     //
                      "\n" +                                                                           //
                      longest + " \n" +                                                                //
                      longest + "\n" +                                                                 //
                      R"({"step":"wait","seconds":1})" + "\r\n" +                                      //
                      R"({"step":"activate","application":"com.example.none"})" + "\n" +               //
                      R"({"step":"hide","application":"com.apple.Safari"})";  // the end, without a newline
  // The input is larger than a pipe holds: a writer of its own feeds it.
  std::thread writer([fd = fds[1], &input] {
    // A write to a pipe may take just a part of the data, so the loop goes on from what was
    // accepted and gives up on an error. Closing the descriptor afterwards is what gives the
    // reader its end of input; without it the read below would not return.
    std::size_t written = 0;
    while (written < input.size()) {
      auto got = ::write(fd, input.data() + written, input.size() - written);
      if (got <= 0) break;
      written += static_cast<std::size_t>(got);
    }
    ::close(fd);
  });
  std::vector<std::string> reports;
  // Runs on this thread until the input ends. The writer must have been started before, or both
  // sides would wait: the pipe fills up and nobody empties it.
  readWorldStepLines(fds[0], link(), self(), [&](const std::string& line) { reports.push_back(line); });
  // `input` is captured by reference, so the thread has to be finished before this function
  // returns.
  writer.join();
  ::close(fds[0]);
  EXPECT_THAT(
      reports,
      ElementsAre(
          R"(The world step line 2 is not valid: step: "fly" is not a kind of step)",
          "The world step line 4 is longer than 64 KiB; it is ignored",
          R"(The world step line 6 is not valid: step: "wait" belongs in a seed; a running program's time passes by itself)",
          R"(The world step line 7 cannot be carried out: application: no running application has the bundle identifier "com.example.none")"));
  auto [journal, hidden, trusted] = query("after", [](World& world) {
    return std::tuple{world.journal(), world.application(kSafari)->hidden, world.isTrusted(kSafari)};
  });
  EXPECT_TRUE(hidden);
  EXPECT_TRUE(trusted);
  std::vector<std::string> stepSources;
  for (const auto& event : journal) {
    if (event.kind == "worldStep") stepSources.push_back(event.fields.at("source"));
  }
  EXPECT_THAT(stepSources, ElementsAre("line 1", "line 5", "line 8"));
}

// A diverted line is not a world step: the hook gets it with its source, in
// order between the steps around it, which run as before; a line it leaves
// is still a step (or reported), and blank lines never reach it.
TEST_F(WorldStepTest, TheLineReaderLeavesTheLinesItsHookTakes) {
  seed(kWorld);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::string input = R"({"step":"hide","application":"com.apple.Safari"})"
                      "\n"
                      R"({"step":"elsewhere","n":1})"
                      "\r\n"
                      "\n"
                      R"({"step":"unhide","application":"com.apple.Safari"})"
                      "\n"
                      R"({"step":"fly"})"
                      "\n";
  // This input is small enough for the pipe to hold, so one write without a second thread will do.
  // The write end is closed before reading starts, so that the reader comes to an end.
  ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  ::close(fds[1]);
  std::vector<std::string> seen;
  std::vector<std::string> reports;
  readWorldStepLines(
      fds[0], link(), self(), [&](const std::string& line) { reports.push_back(line); },
      [&](const std::string& line, const std::string& source) {
        // Safari is hidden by the step before, and not yet shown again.
        bool hidden = query("hidden", [](World& world) { return world.application(kSafari)->hidden; });
        seen.push_back(source + ": " + line + (hidden ? " (hidden)" : ""));
        return line.find("elsewhere") != std::string::npos;
      });
  ::close(fds[0]);
  EXPECT_THAT(seen, ElementsAre(R"(line 1: {"step":"hide","application":"com.apple.Safari"})",
                                R"(line 2: {"step":"elsewhere","n":1} (hidden))",
                                R"(line 4: {"step":"unhide","application":"com.apple.Safari"} (hidden))",
                                R"(line 5: {"step":"fly"})"));
  EXPECT_THAT(reports, ElementsAre(R"(The world step line 5 is not valid: step: "fly" is not a kind of step)"));
  auto steps = query("journal", [](World& world) {
    std::vector<std::string> sources;
    for (const auto& event : world.journal()) {
      if (event.kind == "worldStep" || event.kind == "worldStepFailed") sources.push_back(event.fields.at("source"));
    }
    return sources;
  });
  EXPECT_THAT(steps, ElementsAre("line 1", "line 4"));
}

}  // namespace
