/*
 * Checks that a JSON world seed becomes the desktop it describes, or is refused with an error that
 * names the field and leaves the world as it was. Text passes through `decodeWorldSeed` or
 * `loadWorldSeed`, which check it and give a `WorldSeed`; `applySeed` then puts that into a
 * `World` inside a query on the world. Tests either seed the fixture's own world or make separate
 * ones, where a default or an empty state is needed for comparison. Tables of faulty seeds pin the
 * error messages, and a final run mutates whole documents with fixed random seeds to show that
 * checking and applying agree.
 */
#include "SimulatedDesktop/WorldSeed.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <boost/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/Bundle.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

using namespace SimulatedDesktop;
using ::testing::HasSubstr;

namespace {

class WorldSeedTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // What `read` finds in a fresh world made from the default world's seed.
  template <class F>
  auto ofDefaultWorld(F read) {
    // This world is separate from the fixture's, so a test can seed its own world and still
    // compare with the default one. It shares the fixture's clocks but is given no root folder, so
    // bundle paths stay as the seed writes them.
    auto fresh = World::make(time().clocks());
    LocalWorldLink link(fresh);
    SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
    // Seeding and reading happen in one query, so `read` sees the world just as the seed left it.
    // The result comes back by value, since the world is made for this call alone.
    return link.query("default world", [&self, &read](World& world) {
      applySeed(world, decodeWorldSeed(defaultWorldSeedText(), "default.json"), self, "default.json");
      return read(world);
    });
  }
};

TEST_F(WorldSeedTest, TheDefaultWorldHasTheApplicationAnEditorABrowserTheSettingsAndTwoScreens) {
  seed(defaultWorldSeedText());
  // Everything is gathered in one query, so all the checks below speak of the same moment. The
  // window list is taken before the alert is presented, so presenting it cannot affect the count
  // of windows on screen.
  auto [apps, screens, frontmost, trusted, onScreen, alertAnswer, editorRoles] =
      query("default world", [](World& world) {
        auto trusted = world.isTrusted(::getpid());
        auto onScreen = world.windowList(true);
        auto answer = world.presentAlert(AlertRequest{::getpid(), "Hello", "", {"OK"}});
        std::vector<std::string> roles;
        // Applications are listed in launch order, which is the seed's order: the application
        // itself is 0 and the editor 1. An entry put before the editor in the default seed would
        // shift this index, here and in the other tests that use it.
        auto editor = world.runningApplications().at(1).pid;
        for (const auto& element : world.accessibility().elements(editor)) {
          auto role = world.accessibility().copyAttributeValue(element, "AXRole");
          roles.push_back(*role.value->get<std::string>());
        }
        return std::tuple{
            world.runningApplications(), world.screens(), world.frontmost(), trusted, onScreen, answer, roles};
      });
  ASSERT_EQ(apps.size(), 4u);
  EXPECT_EQ(apps[0].pid, ::getpid());
  EXPECT_FALSE(apps[0].simulated);
  // The identifier is the one of the running process, handed in as its `SelfProcess`, not one read
  // from the seed.
  EXPECT_EQ(apps[0].bundleIdentifier, "com.tolvane.tests");
  EXPECT_EQ(apps[1].bundleIdentifier, "com.apple.TextEdit");
  // Simulated applications get pids from `kFirstSimulatedPid` up, while entry 0 keeps the real pid
  // of the test process.
  EXPECT_GE(apps[1].pid, kFirstSimulatedPid);
  // The editor's menu bar: the Apple menu, then File and Edit with two items each.
  EXPECT_EQ(editorRoles, (std::vector<std::string>{"AXApplication", "AXWindow", "AXTextField", "AXMenuBar",
                                                   "AXMenuItem", "AXMenuItem", "AXMenu", "AXMenuItem", "AXMenuItem",
                                                   "AXMenuItem", "AXMenu", "AXMenuItem", "AXMenuItem"}));
  EXPECT_EQ(apps[1].windows.size(), 1u);
  EXPECT_EQ(apps[2].bundleIdentifier, "com.apple.Safari");
  // The settings application runs without a window.
  EXPECT_EQ(apps[3].bundleIdentifier, "com.apple.systempreferences");
  EXPECT_TRUE(apps[3].windows.empty());
  ASSERT_EQ(screens.size(), 2u);
  EXPECT_EQ(screens[0].frame, (Foundation::CGRect{{0, 0}, {1512, 982}}));
  // The built-in screen has two spaces, the second screen to its right one.
  EXPECT_EQ(screens[0].spaces.size(), 2u);
  // The second screen begins at x 1512, which is the width of the first, so the two touch without
  // a gap or an overlap.
  EXPECT_EQ(screens[1].frame, (Foundation::CGRect{{1512, 0}, {1920, 1080}}));
  EXPECT_EQ(screens[1].spaces.size(), 1u);
  EXPECT_EQ(frontmost, ::getpid());
  EXPECT_TRUE(trusted);
  EXPECT_EQ(onScreen.size(), 2u);
  // The alert is answered within the query itself, by the seed's policy, with no step of the test
  // choosing a button; 1000 is the answer for the single "OK".
  EXPECT_EQ(alertAnswer, 1000);
}

TEST_F(WorldSeedTest, TheWindowServersPoliciesAndFactsAreSeeded) {
  seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982},"safeAreaTop":32}],
           "windowServer":{"occlusion":"delay","occlusionDelay":0.25,"platformVersion":"27.1"}})");
  auto [policy, version, safeArea] = query("window server", [](World& world) {
    return std::tuple{world.screenState().occlusionPolicy(), world.spaces().platformVersion(),
                      world.screens().front().safeAreaInsets};
  });
  // Seeds give delays in seconds and the policy holds a duration: 0.25 becomes 250 milliseconds.
  EXPECT_EQ(policy, (OcclusionPolicy{OcclusionPolicy::Kind::delay, std::chrono::milliseconds(250)}));
  // A version of two parts is complete: "27.1" reads as major 27, minor 1 and patch 0.
  EXPECT_EQ(version, (Foundation::OperatingSystemVersion{27, 1, 0}));
  // `safeAreaTop` sets the top inset alone; the other three sides stay 0.
  EXPECT_EQ(safeArea, (Foundation::NSEdgeInsets{32, 0, 0, 0}));
  // Without a seed the platform is 26.0 and occlusion is told at once.
  auto fresh = World::make(time().clocks());
  LocalWorldLink link(fresh);
  EXPECT_EQ(link.query("version", [](World& world) { return world.spaces().platformVersion(); }),
            (Foundation::OperatingSystemVersion{26, 0, 0}));
  EXPECT_EQ(link.query("policy", [](World& world) { return world.screenState().occlusionPolicy().kind; }),
            OcclusionPolicy::Kind::immediate);
}

TEST_F(WorldSeedTest, AScreenWithACameraHousingHasTheTwoAuxiliaryTopAreas) {
  seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982},"cameraHousing":true},
                      {"frame":{"x":1512,"y":0,"width":1000,"height":800}}]})");
  auto infos = query("screens", [](World& world) { return world.screenState().screenInfos(); });
  ASSERT_EQ(infos.size(), 2u);
  // The seed gives no `safeAreaTop` here; the camera housing alone brings the inset of 32.
  EXPECT_EQ(infos[0].safeAreaInsets.top, 32);
  // Screen coordinates: the strip is at the top (y from 950 to 982).
  ASSERT_TRUE(infos[0].auxiliaryTopLeftArea);
  ASSERT_TRUE(infos[0].auxiliaryTopRightArea);
  // Both areas are as tall as the inset, so they start at 982 - 32 = 950. The left one covers x 0
  // to 656 and the right one 856 to 1512, which leaves 200 points in the middle for the housing.
  // Changing the screen's width or the inset in the seed changes these numbers.
  EXPECT_EQ(*infos[0].auxiliaryTopLeftArea, (Foundation::CGRect{{0, 950}, {656, 32}}));
  EXPECT_EQ(*infos[0].auxiliaryTopRightArea, (Foundation::CGRect{{856, 950}, {656, 32}}));
  EXPECT_FALSE(infos[1].auxiliaryTopLeftArea);
  EXPECT_EQ(infos[1].safeAreaInsets.top, 0);
}

TEST_F(WorldSeedTest, TheDefaultWorldsBrowserTakesWebAddresses) {
  seed(defaultWorldSeedText());
  // Schemes are matched without regard to case, so "HTTP" finds the browser seeded for web
  // addresses. A scheme the seed says nothing about, such as "mailto", has no default application
  // rather than falling back to some other one.
  auto [https, http, mail, settings] = query("defaults", [](World& world) {
    return std::tuple{world.defaultApplications().defaultApplication("https"),
                      world.defaultApplications().defaultApplication("HTTP"),
                      world.defaultApplications().defaultApplication("mailto"),
                      world.defaultApplications().defaultApplication("x-apple.systempreferences")};
  });
  EXPECT_EQ(https, "com.apple.Safari");
  EXPECT_EQ(http, "com.apple.Safari");
  EXPECT_EQ(mail, std::nullopt);
  EXPECT_EQ(settings, "com.apple.systempreferences");
}

TEST_F(WorldSeedTest, GlobalDefaultsKeepTheirValuesAndTheDefaultWorldIsLightWithNaturalScrolling) {
  using CoreFoundation::Number;
  using CoreFoundation::PropertyList;
  auto globals = [this] { return query("globals", [](World& world) { return world.globalDefaults(); }); };
  // Plain JSON values map straight to property-list values: 2 becomes a 64-bit integer, 0.5 a
  // double, and true or false a boolean. A dictionary has to be wrapped as {"dictionary": ...},
  // because a bare object is also how other values, such as a point, are written; inside the
  // wrapper the elements of an array map by the same rules.
  seed(R"({"globalDefaults":{"AppleInterfaceStyle":"Dark","com.apple.swipescrolldirection":false,
           "AppleKeyboardUIMode":2,"Ratio":0.5,"Nested":{"dictionary":{"a":[1,"b"]}}}})");
  EXPECT_EQ(globals(), (PropertyList::Dictionary{
                           {"AppleInterfaceStyle", PropertyList("Dark")},
                           {"com.apple.swipescrolldirection", PropertyList(false)},
                           {"AppleKeyboardUIMode", PropertyList(Number::int64(2))},
                           {"Ratio", PropertyList(Number::float64(0.5))},
                           {"Nested", PropertyList(PropertyList::Dictionary{
                                          {"a", PropertyList(PropertyList::Array{Number::int64(1), "b"})}})},
                       }));
  // A Mac's own: the light style (no style key) and natural scrolling on.
  auto defaults = ofDefaultWorld([](World& world) { return world.globalDefaults(); });
  // The comparison covers the whole dictionary, so a further global default added to the default
  // seed fails here until it is listed.
  EXPECT_EQ(defaults, (PropertyList::Dictionary{{"com.apple.swipescrolldirection", PropertyList(true)}}));
}

TEST_F(WorldSeedTest, ApplicationDefaultsKeepTheirValuesAndTheDefaultWorldHasFinishedOnboarding) {
  using CoreFoundation::Number;
  using CoreFoundation::PropertyList;
  // Only `applicationDefaults` is seeded, so the check below that the global ones are empty shows
  // that nothing leaks from one store into the other.
  seed(R"({"applicationDefaults":{"tolvane_OnboardingCompleted":true,"windowCacheMode":"auto","Zoom":1.25}})");
  EXPECT_EQ(query("own", [](World& world) { return world.applicationDefaults(); }),
            (PropertyList::Dictionary{{"tolvane_OnboardingCompleted", PropertyList(true)},
                                      {"windowCacheMode", PropertyList("auto")},
                                      {"Zoom", PropertyList(Number::float64(1.25))}}));
  // The global ones are apart.
  EXPECT_TRUE(query("globals", [](World& world) { return world.globalDefaults(); }).empty());
  auto defaults = ofDefaultWorld([](World& world) { return world.applicationDefaults(); });
  EXPECT_EQ(defaults, (PropertyList::Dictionary{{"tolvane_OnboardingCompleted", PropertyList(true)}}));
}

TEST_F(WorldSeedTest, ManagedDefaultsStandApartFromTheApplicationsOwnAndTheDefaultWorldForcesNothing) {
  using CoreFoundation::PropertyList;
  seed(R"({"applicationDefaults":{"RequiredSignInDomain":"user.example"},
           "managedDefaults":{"RequiredSignInDomain":" @Example.COM ","Locked":true}})");
  // The managed value keeps its spaces, its "@" and its capitals: seeding does not normalise, so
  // whoever reads the value has to. The same key in the application's own defaults still holds
  // "user.example", so neither store overwrites the other.
  EXPECT_EQ(query("managed", [](World& world) { return world.managedDefaults(); }),
            (PropertyList::Dictionary{{"RequiredSignInDomain", PropertyList(" @Example.COM ")},
                                      {"Locked", PropertyList(true)}}));
  EXPECT_EQ(query("own", [](World& world) { return world.applicationDefaults(); }),
            (PropertyList::Dictionary{{"RequiredSignInDomain", PropertyList("user.example")}}));
  EXPECT_TRUE(ofDefaultWorld([](World& world) { return world.managedDefaults(); }).empty());
}

TEST_F(WorldSeedTest, ASeedFileIsReadWhole) {
  tolvane::testing::TemporaryFolder folder;
  auto path = folder.path() / "world.json";
  {
    // The file is written and closed in its own scope before it is loaded. `std::fputs` only fills
    // a buffer, and it is `std::fclose` that surely puts the text on disk; loading before that
    // could find an empty file.
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fputs(R"({"applications":[{"bundleIdentifier":"com.example.a","name":"A"}],"frontmost":"com.example.a"})",
               file);
    std::fclose(file);
  }
  seed(loadWorldSeed(path));
  // The optional from `frontmost` is dereferenced unchecked, which holds because the seed names a
  // running application as frontmost.
  auto frontmost = query("frontmost", [](World& world) { return world.application(*world.frontmost()); });
  ASSERT_TRUE(frontmost);
  EXPECT_EQ(frontmost->bundleIdentifier, "com.example.a");
}

// A row of the table of seeds that fail to decode. `message` is a fragment that has to occur in
// the error, often just the field's path. `name` becomes part of the test's name, so it must be
// unique in the table and hold only letters, digits and underscores.
struct BadSeedCase {
  const char* name;
  const char* json;
  const char* message;
};

// Needs no desktop fixture, since decoding works on the text alone and touches no world.
class BadSeedTest : public ::testing::TestWithParam<BadSeedCase> {};

TEST_P(BadSeedTest, FailsNamingWhereTheFaultIs) {
  try {
    // Decoding has to throw. If it returns, `FAIL` reports the row and leaves the test, and an
    // exception of another type is not caught here, so it fails the row as well.
    decodeWorldSeed(GetParam().json, "bad.json");
    FAIL() << "decoded";
  } catch (const WorldSeedError& error) {
    EXPECT_THAT(error.message(), HasSubstr("The world seed bad.json is not valid: "));
    EXPECT_THAT(error.message(), HasSubstr(GetParam().message));
  }
}

// Each seed has one fault, and the expected path leads to it by field names and zero-based
// indexes: the bad width in the first window of the second application is
// "applications[1].windows[0].frame.width". Rows near a limit lie just past it: a delay of 61
// where 60 is the most, an inset of 11 on a screen 10 high, a level of 4294967296, which no 32-bit
// integer holds. Of two active tabs the later one is named, here `tabs[2]`. The lambda at the end
// turns each row's `name` into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadSeedTest,
    ::testing::Values(
        BadSeedCase{"NotJSON", "{\"screens\": [", "(top level)"},
        BadSeedCase{"WrongTypeDeepInside",
                    R"({"applications":[{"bundleIdentifier":"a","name":"A"},)"
                    R"({"bundleIdentifier":"b","name":"B","windows":[{"title":"t","frame":{"x":0,"y":0,)"
                    R"("width":"wide","height":1}}]}]})",
                    "applications[1].windows[0].frame.width"},
        BadSeedCase{"UnknownActivationPolicy",
                    R"({"applications":[{"bundleIdentifier":"a","name":"A","activationPolicy":"sometimes"}]})",
                    "applications[0].activationPolicy"},
        BadSeedCase{"FrontmostNotRunning", R"({"frontmost":"com.example.nowhere"})",
                    "frontmost: names no running application"},
        BadSeedCase{"LastUsedNotATime",
                    R"({"applications":[{"bundleIdentifier":"a.b","bundlePath":"/A.app","name":"A",)"
                    R"("lastUsed":"yesterday"}]})",
                    "applications[0].lastUsed: not an ISO 8601 time"},
        BadSeedCase{"LastUsedWithoutABundle",
                    R"({"applications":[{"bundleIdentifier":"a.b","name":"A","lastUsed":"2024-05-01T12:00:00Z"}]})",
                    "applications[0].lastUsed: an application without a bundle path"},
        BadSeedCase{"NoSpaces", R"({"screens":[{"frame":{"x":0,"y":0,"width":10,"height":10},"spaces":0}]})",
                    "screens[0].spaces: not between 1 and 16"},
        BadSeedCase{"NegativeSize", R"({"screens":[{"frame":{"x":0,"y":0,"width":-10,"height":10}}]})",
                    "screens[0].frame: a negative size"},
        BadSeedCase{"SafeAreaTallerThanTheScreen",
                    R"({"screens":[{"frame":{"x":0,"y":0,"width":10,"height":10},"safeAreaTop":11}]})",
                    "screens[0].safeAreaTop: not between 0 and the frame's height"},
        BadSeedCase{"UnknownOcclusionPolicy", R"({"windowServer":{"occlusion":"sometimes"}})",
                    "windowServer.occlusion"},
        BadSeedCase{"OcclusionDelayTooLong", R"({"windowServer":{"occlusion":"delay","occlusionDelay":61}})",
                    "windowServer.occlusionDelay: not between 0 and 60 seconds"},
        BadSeedCase{"OcclusionDelayWithoutTheDelayPolicy", R"({"windowServer":{"occlusionDelay":1}})",
                    "windowServer.occlusionDelay: only for"},
        BadSeedCase{"PlatformVersionNotANumber", R"({"windowServer":{"platformVersion":"twenty-six"}})",
                    "windowServer.platformVersion"},
        BadSeedCase{"LevelOutOfRange",
                    R"({"applications":[{"bundleIdentifier":"a","name":"A","windows":[{"title":"t",)"
                    R"("frame":{"x":0,"y":0,"width":1,"height":1},"level":4294967296}]}]})",
                    "applications[0].windows[0].level"},
        BadSeedCase{"SimulatedWithoutIdentity", R"({"applications":[{"name":"A"}]})",
                    "applications[0].bundleIdentifier"},
        BadSeedCase{"DefaultApplicationOfNoScheme",
                    R"({"defaultApplications":[{"scheme":"https","bundleIdentifier":"a"},)"
                    R"({"scheme":"1http","bundleIdentifier":"a"}]})",
                    "defaultApplications[1].scheme: not a URL scheme"},
        BadSeedCase{"DefaultApplicationWithoutIdentifier",
                    R"({"defaultApplications":[{"scheme":"https","bundleIdentifier":""}]})",
                    "defaultApplications[0].bundleIdentifier: empty"},
        BadSeedCase{"TwoActiveTabs",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","tabs":[)"
                    R"({"url":"https://a/","title":"A","active":true},{"url":"https://b/","title":"B"},)"
                    R"({"url":"https://c/","title":"C","active":true}]}]})",
                    "applications[0].tabs[2].active: a second active tab"},
        BadSeedCase{"TabsOfTheApplicationItself",
                    R"({"applications":[{"self":true,"name":"T","tabs":[{"url":"https://a/","title":"A"}]}]})",
                    "applications[0].tabs: the application itself is no web browser"},
        BadSeedCase{"TabsOfAnApplicationNotRunning",
                    R"({"applications":[{"bundleIdentifier":"b","bundlePath":"/B.app","name":"B","running":false,)"
                    R"("tabs":[{"url":"https://a/","title":"A"}]}]})",
                    "applications[0].tabs: an application not running"},
        BadSeedCase{"ATabWithoutTitle",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","tabs":[{"url":"https://a/"}]}]})",
                    "applications[0].tabs[0]"},
        BadSeedCase{"AWindowThatIsPressed",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","windows":[)"
                    R"({"title":"w","frame":{"x":0,"y":0,"width":1,"height":1}}],)"
                    R"("tree":{"children":[{"behaviour":"window","window":0,"onPress":[]}]}}]})",
                    "applications[0].tree.children[0].onPress: only a button or a menu item is pressed"},
        BadSeedCase{"APressThatWaits",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","tree":{"children":[)"
                    R"({"behaviour":"menuItem","onPress":[{"step":"hide","application":"b"},)"
                    R"({"step":"wait","seconds":1}]}]}}]})",
                    "applications[0].tree.children[0].onPress[1]: a press does not wait"},
        BadSeedCase{
            "ABundlePathThatLeavesTheRoot",
            R"({"applications":[{"bundleIdentifier":"b","bundlePath":"/Applications/../../B.app","name":"B"}]})",
            "applications[0].bundlePath: not a path inside the world's root folder"},
        BadSeedCase{"ABundlePathWithAnEmptyComponent",
                    R"({"applications":[{"bundleIdentifier":"b","bundlePath":"Applications//B.app","name":"B"}]})",
                    "applications[0].bundlePath: not a path inside the world's root folder"},
        BadSeedCase{"AnInfoPlistKeyWithoutAFileForm",
                    R"({"applications":[{"bundleIdentifier":"b","bundlePath":"/B.app","name":"B",)"
                    R"("infoPlist":{"LSUIElement":null}}]})",
                    "applications[0].infoPlist.LSUIElement: no property-list value"},
        BadSeedCase{"ACopyDelayOfAFieldThatCopiesAtOnce",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","tree":{"children":[)"
                    R"({"behaviour":"textField","copy":"atOnce","copyDelay":1}]}}]})",
                    "applications[0].tree.children[0].copyDelay: only a field that copies late waits"},
        BadSeedCase{"ACopyTypeWithTextAndBytes",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","tree":{"children":[)"
                    R"({"behaviour":"textField","copyTypes":[{"type":"public.html","text":"x","base64":"AA=="}]}]}}]})",
                    "applications[0].tree.children[0].copyTypes[0]: exactly one of"},
        BadSeedCase{
            "ACopyTypeThatIsNoBase64",
            R"({"applications":[{"bundleIdentifier":"b","name":"B","tree":{"children":[)"
            R"({"behaviour":"textField","copyTypes":[{"type":"org.chromium.web-custom-data","base64":"*"}]}]}}]})",
            "applications[0].tree.children[0].copyTypes[0].base64: not Base64"},
        BadSeedCase{"ACopyConductOfAButton",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","tree":{"children":[)"
                    R"({"behaviour":"button","copy":"never"}]}}]})",
                    "applications[0].tree.children[0].copy: only a text field has a conduct"},
        BadSeedCase{"AFocusedApplicationElement",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","tree":{"focused":true}}]})",
                    "applications[0].tree.focused: the application element is not its own focus"},
        BadSeedCase{"TwoFocusedElements",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","tree":{"children":[)"
                    R"({"behaviour":"textField","focused":true},{"behaviour":"textField","focused":true}]}}]})",
                    "applications[0].tree.children[0].focused: more than one focused element"},
        BadSeedCase{"APressWithABadStep",
                    R"({"applications":[{"bundleIdentifier":"b","name":"B","tree":{"children":[)"
                    R"({"behaviour":"button","onPress":[{"step":"activate","pid":-1}]}]}}]})",
                    "applications[0].tree.children[0].onPress[0].pid"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorldSeedTest, SeededBundlesAreRealFoldersUnderTheWorldsRoot) {
  // One bundle path begins with a slash and the other does not; both must land under the world's
  // root folder. Mail is only installed at first ("running" is false), and it is the launch step
  // that makes it run.
  seed(R"({"applications":[
    {"bundleIdentifier":"com.example.editor","bundlePath":"/Applications/Editor.app","name":"Editor",
     "infoPlist":{"LSUIElement":true,"CFBundleShortVersionString":"2.1"}},
    {"bundleIdentifier":"com.example.mail","bundlePath":"Applications/Mail.app","name":"Mail","running":false}],
    "steps":[{"step":"launch","bundlePath":"Applications/Mail.app"}]})");
  const auto editorPath = (rootFolder() / "Applications" / "Editor.app").string();
  const auto mailPath = (rootFolder() / "Applications" / "Mail.app").string();
  auto [paths, editorByIdentifier] = query("bundles", [](World& world) {
    std::vector<std::string> found;
    for (const auto& app : world.runningApplications()) found.push_back(app.bundlePath.value_or("<none>"));
    return std::pair{found, world.pathForBundleIdentifier("com.example.editor").value_or("<none>")};
  });
  // The launch step's path is the seed's, relative to the root too.
  EXPECT_EQ(paths, (std::vector<std::string>{editorPath, mailPath}));
  EXPECT_EQ(editorByIdentifier, editorPath);
  // From here on the bundle is read back from disk, not from the world, so these checks prove that
  // the folder and its property list were written.
  auto editor = Foundation::Bundle::at(editorPath);
  ASSERT_TRUE(editor.has_value());
  EXPECT_EQ(editor->bundleIdentifier(), "com.example.editor");
  // `CFBundleName` comes from the application's `name`, and `CFBundlePackageType` is supplied
  // without the seed mentioning it. The version is taken from the seed's `infoPlist`, so the
  // seed's own keys are merged with the generated ones.
  EXPECT_EQ(editor->stringForInfoDictionaryKey("CFBundleName"), "Editor");
  EXPECT_EQ(editor->stringForInfoDictionaryKey("CFBundlePackageType"), "APPL");
  EXPECT_EQ(editor->stringForInfoDictionaryKey("CFBundleShortVersionString"), "2.1");
  // `LSUIElement` is read from the parsed property list, not as a string, because it must have
  // been kept as the boolean true.
  auto info = CoreFoundation::propertyListFromData(editor->infoPlistData());
  ASSERT_TRUE(info.has_value());
  const auto* dictionary = info->get<CoreFoundation::PropertyList::Dictionary>();
  ASSERT_NE(dictionary, nullptr);
  EXPECT_EQ(dictionary->at("LSUIElement"), CoreFoundation::PropertyList(true));
  auto mail = Foundation::Bundle::at(mailPath);
  ASSERT_TRUE(mail.has_value()) << "an installed application's bundle is there before it runs";
  EXPECT_EQ(mail->bundleIdentifier(), "com.example.mail");
}

TEST_F(WorldSeedTest, ATextFieldsCopyConductIsSeeded) {
  seed(R"({"applications":[{"bundleIdentifier":"com.example.editor","name":"Editor","tree":{"children":[
    {"behaviour":"textField","copy":"late","copyDelay":0.25,
     "copyTypes":[{"type":"public.html","text":"<i>x</i>"},{"type":"org.chromium.web-custom-data","base64":"AQAAAA=="}]}]}}]})");
  auto conduct = query("conduct", [](World& world) {
    // Element 1 is the first child of the application element, here the text field. Another child
    // put before it in the seed's tree would need another number here.
    return world.accessibility().textFieldConduct({world.runningApplications().at(0).pid, 1});
  });
  ASSERT_TRUE(conduct.has_value());
  EXPECT_EQ(conduct->copy, TextFieldConduct::Copy::late);
  // The seed's `copyDelay` is in seconds, so 0.25 is expected as 250 milliseconds.
  EXPECT_EQ(conduct->copyDelay, std::chrono::milliseconds(250));
  // Both ways of writing a copy type end as bytes: `text` gives the bytes of the string and
  // `base64` the decoded ones. The order of the seed's list is kept.
  EXPECT_EQ(conduct->copyTypes, (std::vector<TextFieldConduct::CopyType>{
                                    {"public.html", Foundation::Data::fromString("<i>x</i>")},
                                    {"org.chromium.web-custom-data", Foundation::Data({1, 0, 0, 0})}}));
}

// The focused element is the application element's "AXFocusedUIElement"
// from the start, unless the tree names one itself; the default editor's
// text field has the focus.
TEST_F(WorldSeedTest, AFocusedElementIsItsApplicationsFocusFromTheStart) {
  // The first application marks a field one level down as focused, so the search for the focus has
  // to reach below the top children. The second has a text field without the mark, to show that no
  // focus is assumed just because a field exists.
  seed(R"({"applications":[
    {"bundleIdentifier":"com.example.a","name":"A","tree":{"children":[
      {"behaviour":"button"},{"children":[{"behaviour":"textField","focused":true}]}]}},
    {"bundleIdentifier":"com.example.b","name":"B","tree":{"children":[{"behaviour":"textField"}]}}]})");
  // The pid of the first application is returned with the values, since the expected element
  // reference is made of a pid and an element number, and the pid is known only once the seed is
  // applied.
  auto focus = query("focus", [](World& world) {
    std::vector<std::optional<CoreFoundation::PropertyList>> found;
    for (const auto& app : world.runningApplications()) {
      found.push_back(world.accessibility()
                          .copyAttributeValue({app.pid, ApplicationServices::AXUIElementRef::kApplicationElement},
                                              "AXFocusedUIElement")
                          .value);
    }
    return std::pair{found, world.runningApplications().at(0).pid};
  });
  ASSERT_EQ(focus.first.size(), 2u);
  // Elements are numbered top-down, first child first: the field is 3.
  EXPECT_EQ(focus.first[0], ApplicationServices::elementObject({focus.second, 3}));
  // Without a marked element the attribute has no value at all; the application element does not
  // stand in for it.
  EXPECT_EQ(focus.first[1], std::nullopt);
  auto editorFocus = ofDefaultWorld([](World& world) {
    auto editor = world.runningApplications().at(1).pid;
    auto focused = world.accessibility()
                       .copyAttributeValue({editor, ApplicationServices::AXUIElementRef::kApplicationElement},
                                           "AXFocusedUIElement")
                       .value;
    // The comparison is made inside the query, where the editor's pid is at hand. The number 3
    // fits counting level by level: the window is 1, the menu bar 2, and the window's text field
    // comes next.
    return focused == ApplicationServices::elementObject({editor, 3});
  });
  EXPECT_TRUE(editorFocus);
}

TEST_F(WorldSeedTest, TheDefaultWorldsBundlesAreUnderTheRoot) {
  seed(defaultWorldSeedText());
  auto textEdit = query("TextEdit", [](World& world) { return world.pathForBundleIdentifier("com.apple.TextEdit"); });
  // The default seed writes the path as "/Applications/TextEdit.app"; in a world with a root that
  // path is placed below the root folder.
  EXPECT_EQ(textEdit, (rootFolder() / "Applications" / "TextEdit.app").string());
  auto bundle = Foundation::Bundle::at((rootFolder() / "Applications" / "TextEdit.app").string());
  ASSERT_TRUE(bundle.has_value());
  EXPECT_EQ(bundle->bundleIdentifier(), "com.apple.TextEdit");
}

TEST_F(WorldSeedTest, AWorldWithoutARootTakesBundlePathsAsGivenAndWritesNothing) {
  // `ofDefaultWorld` gives its world no root, so the same seed that yields a path under the root
  // folder in the fixture's world yields the bare path here.
  auto path = ofDefaultWorld([](World& world) { return world.pathForBundleIdentifier("com.apple.TextEdit"); });
  EXPECT_EQ(path, std::optional<std::string>("/Applications/TextEdit.app"));
}

TEST(WorldSeedFileTest, AMissingFileIsAClearError) {
  tolvane::testing::TemporaryFolder folder;
  try {
    // The folder is new and nothing was written to it, so the file is surely absent. The error
    // says that the file cannot be read, which sets it apart from the "is not valid" of a file
    // that was read and refused.
    loadWorldSeed(folder.path() / "absent.json");
    FAIL() << "loaded";
  } catch (const WorldSeedError& error) {
    EXPECT_THAT(error.message(), HasSubstr("absent.json cannot be read"));
  }
}

// --- Seeds are refused whole or applied whole -------------------------------

// What a world holds, to tell a world a refused seed left alone.
struct WorldState {
  // Each count starts at 0, so a default-made `WorldState{}` is the state of a world nothing was
  // seeded into; the mutation run relies on this. The struct compares sizes, not contents.
  std::size_t journal = 0;
  std::size_t applications = 0;
  std::size_t screens = 0;
  std::size_t windows = 0;
  std::size_t globalDefaults = 0;
  std::size_t applicationDefaults = 0;
  std::size_t managedDefaults = 0;
  bool operator==(const WorldState&) const = default;
};

// The values are given by position and have the same type, so they must follow the order of the
// struct's members; a swapped pair would still compile. `applications` counts the running ones
// only, so an application that is merely installed does not show in it.
WorldState stateOf(const World& world) {
  return {world.journal().size(),        world.runningApplications().size(), world.screens().size(),
          world.windows().size(),        world.globalDefaults().size(),      world.applicationDefaults().size(),
          world.managedDefaults().size()};
}

// Unlike `BadSeedCase`, `message` is the full text after the common prefix and is compared for
// equality, so a change in the wording of an error has to be made here too.
struct RefusedSeedCase {
  const char* name;
  const char* json;
  // The field and what is wrong with it.
  const char* message;
};

// The fixture already brings gtest's `Test` as a base, so the parameter comes from
// `WithParamInterface`; `TestWithParam` would bring in a second `Test` base and make its members
// ambiguous.
class RefusedSeedTest : public SimulatedDesktop::testing::DesktopFixture,
                        public ::testing::WithParamInterface<RefusedSeedCase> {
 protected:
  SelfProcess self() const { return SelfProcess{selfPid(), std::string("com.tolvane.tests"), std::nullopt}; }
};

// The checks and the application agree: a seed the checks would let through
// must apply whole, so each of these is refused when read, naming the field,
// and `applySeed` refuses the same seed built without the checks, changing
// nothing.
TEST_P(RefusedSeedTest, IsRefusedNamingTheFieldAndNothingChanges) {
  const auto& param = GetParam();
  try {
    decodeWorldSeed(param.json, "bad.json");
    // `ADD_FAILURE` reports without leaving the test, so the second half, which applies the same
    // seed, still runs.
    ADD_FAILURE() << "decoded";
  } catch (const WorldSeedError& error) {
    EXPECT_EQ(error.message(), std::string("The world seed bad.json is not valid: ") + param.message);
  }
  // The plain decoder checks only the shape and the types of the fields. Each row must therefore
  // be well typed, with its fault in the meaning of the values; a row this decoder rejects would
  // end the test with its exception.
  auto unchecked = tolvane::JSONDecoder().decode<WorldSeed>(param.json);
  auto [message, before, after] = query("apply", [&](World& world) {
    auto before = stateOf(world);
    // "applied" stays in place when `applySeed` does not throw, so a seed that is wrongly accepted
    // shows up as a plain mismatch of messages below.
    std::string message = "applied";
    try {
      applySeed(world, unchecked, self(), "bad.json");
    } catch (const WorldSeedError& error) {
      message = error.message();
    }
    return std::tuple{message, before, stateOf(world)};
  });
  // The same text is expected as from `decodeWorldSeed`, so both ways must find the same fault
  // first and word it alike.
  EXPECT_EQ(message, std::string("The world seed bad.json is not valid: ") + param.message);
  EXPECT_EQ(after, before);
}

// Rows at a limit sit one step outside it: an icon of 0 or 257 where 1 to 256 is allowed, a
// channel of 256 where 255 is the most. A list's index points at the bad entry, not the first: in
// ["self", "com.example.b"] the first is fine and the second is only installed, so the error names
// `trusted[1]`. A null deep in a dictionary is reported at the top key, as
// "globalDefaults.Nested". A row added here has to pass the plain decoder and be refused by both
// the checks and `applySeed`.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedSeedTest,
    ::testing::Values(
        // The application itself has the process's identity in the world,
        // so a seed names it "self", never by the seed's bundle identifier.
        RefusedSeedCase{"FrontmostNamesTheApplicationItselfByItsBundleIdentifier",
                        R"({"applications":[{"self":true,"bundleIdentifier":"com.example.me","name":"Me"}],)"
                        R"("frontmost":"com.example.me"})",
                        "frontmost: names the application itself by a bundle identifier; it is named \"self\""},
        RefusedSeedCase{"TrustedNamesTheApplicationItselfByItsBundleIdentifier",
                        R"({"applications":[{"self":true,"bundleIdentifier":"com.example.me","name":"Me"}],)"
                        R"("trusted":["com.example.me"]})",
                        "trusted[0]: names the application itself by a bundle identifier; it is named \"self\""},
        RefusedSeedCase{"AStepNamesTheApplicationItselfByItsBundleIdentifier",
                        R"({"applications":[{"self":true,"bundleIdentifier":"com.example.me","name":"Me"}],)"
                        R"("steps":[{"step":"activate","application":"com.example.me"}]})",
                        "steps[0].application: names no running application of the seed or of an earlier step"},
        RefusedSeedCase{"TrustedNamesNoRunningApplication",
                        R"({"applications":[{"self":true,"name":"Me"},{"bundleIdentifier":"com.example.b",)"
                        R"("bundlePath":"/Applications/B.app","name":"B","running":false}],)"
                        R"("trusted":["self","com.example.b"]})",
                        "trusted[1]: names no running application of the seed"},
        RefusedSeedCase{"TrustedSelfWithoutTheApplicationItself", R"({"trusted":["self"]})",
                        "trusted[0]: \"self\" without the application itself"},
        RefusedSeedCase{"AContactWithoutAnId", R"({"contacts":[{"id":""}]})", "contacts[0].id: empty"},
        RefusedSeedCase{"TwoContactsOfOneId", R"({"contacts":[{"id":"ada"},{"id":"ada","picture":"a.png"}]})",
                        "contacts[1].id: a second contact of this id"},
        RefusedSeedCase{"AContactWithAnEmptyPicture", R"({"contacts":[{"id":"ada","picture":""}]})",
                        "contacts[0].picture: empty"},
        RefusedSeedCase{"ASharingServiceWithoutATitle", R"({"sharingServices":[{"title":"","kinds":["url"]}]})",
                        "sharingServices[0].title: empty"},
        RefusedSeedCase{"ASharingServiceOfAnUnknownKind",
                        R"({"sharingServices":[{"title":"Mail","kinds":["url","video"]}]})",
                        R"(sharingServices[0].kinds[1]: not "url", "text" or "image")"},
        RefusedSeedCase{"ASharingServiceWithAnEmptyName",
                        R"({"sharingServices":[{"title":"Mail","kinds":["url"],"name":""}]})",
                        "sharingServices[0].name: empty"},
        RefusedSeedCase{"ASharingServiceIconOfNoPixels",
                        R"({"sharingServices":[{"title":"N","kinds":["text"],"icon":{"size":0,"color":[1,2,3,4]}}]})",
                        "sharingServices[0].icon.size: not 1 to 256"},
        RefusedSeedCase{"ASharingServiceIconPastTheLargestSide",
                        R"({"sharingServices":[{"title":"N","kinds":["text"],"icon":{"size":257,"color":[1,2,3,4]}}]})",
                        "sharingServices[0].icon.size: not 1 to 256"},
        RefusedSeedCase{"ASharingServiceIconOfThreeChannels",
                        R"({"sharingServices":[{"title":"N","kinds":["text"],"icon":{"size":4,"color":[1,2,3]}}]})",
                        "sharingServices[0].icon.color: not four channels"},
        RefusedSeedCase{"ASharingServiceIconChannelPast255",
                        R"({"sharingServices":[{"title":"N","kinds":["text"],"icon":{"size":4,"color":[1,2,3,256]}}]})",
                        "sharingServices[0].icon.color: a channel outside 0 to 255"},
        RefusedSeedCase{"FrontmostIsProhibited",
                        R"({"applications":[{"bundleIdentifier":"com.example.p","name":"P",)"
                        R"("activationPolicy":"prohibited"}],"frontmost":"com.example.p"})",
                        "frontmost: a prohibited application is never frontmost"},
        RefusedSeedCase{"TheApplicationItselfNotRunning",
                        R"({"applications":[{"self":true,"bundleIdentifier":"com.example.me",)"
                        R"("bundlePath":"/Applications/Me.app","name":"Me","running":false}]})",
                        "applications[0].running: the application itself runs"},
        RefusedSeedCase{"ASimulatedApplicationCalledSelf",
                        R"({"applications":[{"bundleIdentifier":"self","name":"S"}]})",
                        "applications[0].bundleIdentifier: \"self\" names the application itself"},
        RefusedSeedCase{"FrontmostNamesAnInstalledApplication",
                        R"({"applications":[{"bundleIdentifier":"com.example.b","bundlePath":"/Applications/B.app",)"
                        R"("name":"B","running":false}],"frontmost":"com.example.b"})",
                        "frontmost: names no running application of the seed"},
        // The program keeps its global defaults in a file: a value with no
        // file form is refused, also deep in a dictionary.
        RefusedSeedCase{"AGlobalDefaultThatIsNull",
                        R"({"globalDefaults":{"com.apple.swipescrolldirection":true,"AppleInterfaceStyle":null}})",
                        "globalDefaults.AppleInterfaceStyle: no property-list value (null or an accessibility value)"},
        RefusedSeedCase{"AGlobalDefaultThatIsAnAccessibilityValue",
                        R"({"globalDefaults":{"Origin":{"point":{"x":1,"y":2}}}})",
                        "globalDefaults.Origin: no property-list value (null or an accessibility value)"},
        RefusedSeedCase{"AGlobalDefaultHoldingANull", R"({"globalDefaults":{"Nested":{"dictionary":{"a":null}}}})",
                        "globalDefaults.Nested: no property-list value (null or an accessibility value)"},
        RefusedSeedCase{"AGlobalDefaultWithoutAKey", R"({"globalDefaults":{"":"Dark"}})",
                        "globalDefaults: an empty key"},
        // The application's own defaults, under the same rule.
        RefusedSeedCase{"AnApplicationDefaultThatIsNull",
                        R"({"applicationDefaults":{"tolvane_OnboardingCompleted":true,"Theme":null}})",
                        "applicationDefaults.Theme: no property-list value (null or an accessibility value)"},
        RefusedSeedCase{"AnApplicationDefaultWithoutAKey", R"({"applicationDefaults":{"":true}})",
                        "applicationDefaults: an empty key"},
        RefusedSeedCase{"AManagedDefaultHoldingANull", R"({"managedDefaults":{"RequiredSignInDomain":null}})",
                        "managedDefaults.RequiredSignInDomain: no property-list value (null or an accessibility "
                        "value)"},
        RefusedSeedCase{"AManagedDefaultWithoutAKey", R"({"managedDefaults":{"":"example.com"}})",
                        "managedDefaults: an empty key"}),
    [](const auto& info) { return std::string(info.param.name); });

// The seed of the issue with the application itself named "self": applied
// whole.
TEST_F(WorldSeedTest, TheApplicationItselfNamedSelfIsFrontmostAndTrusted) {
  seed(R"({"applications":[{"self":true,"bundleIdentifier":"com.example.me","name":"Me"}],)"
       R"("frontmost":"self","trusted":["self"]})");
  auto [frontmost, trusted] = query("self", [](World& world) {
    return std::pair{world.frontmost(), world.isTrusted(selfPid())};
  });
  // "self" leads to the pid of the test process, whatever bundle identifier the seed gives that
  // entry.
  EXPECT_EQ(frontmost, selfPid());
  EXPECT_TRUE(trusted);
}

// A world that has the application itself already refuses a second seed of
// it, whole: the screens and applications before it are not added either.
TEST_F(WorldSeedTest, ASeedOfTheApplicationItselfIntoAWorldThatHasItIsRefusedWhole) {
  // The entry that conflicts stands last, after a screen and another application. If seeds were
  // applied piece by piece, those two would already be in the world when the conflict is met, and
  // the counts below would differ.
  const char* json = R"({"screens":[{"frame":{"x":0,"y":0,"width":100,"height":100}}],)"
                     R"("applications":[{"bundleIdentifier":"com.example.a","name":"A"},{"self":true,"name":"Me"}]})";
  seed(json);
  // Decoding succeeds, because the document is valid by itself. The conflict exists only with what
  // the world already holds, so `applySeed` alone can find it.
  auto again = decodeWorldSeed(json, "again.json");
  auto [message, before, after] = query("again", [&](World& world) {
    auto before = stateOf(world);
    std::string message = "applied";
    try {
      // The pid is what collides here: both identity fields are left empty, and the refusal still
      // comes, naming the process by its pid.
      applySeed(world, again, SelfProcess{selfPid(), std::nullopt, std::nullopt}, "again.json");
    } catch (const WorldSeedError& error) {
      message = error.message();
    }
    return std::tuple{message, before, stateOf(world)};
  });
  // The path has index 1, the place of the "self" entry in the seed, although the first
  // application of the seed is in the world already as well; only the application itself may not
  // be there twice.
  EXPECT_EQ(message, "The world seed again.json is not valid: applications[1].self: the process " +
                         std::to_string(selfPid()) + " is in the world already");
  EXPECT_EQ(after, before);
}

// A seeded mutation run: documents made by changing the default world and
// small seeds of our own (values replaced by others of every kind, fields
// removed and added, list entries removed, repeated and moved). Each ends in
// a refusal naming the field, the world left as it was, or in a world that
// holds the whole seed; nothing else escapes.
class SeedMutator {
 public:
  // The same seed gives the same sequence of changes, so a document that fails in one run is made
  // again in the next.
  explicit SeedMutator(std::uint32_t seed) : random_(seed) {}

  void mutate(boost::json::value& document) {
    // One to three changes, each made to the result of the one before, so later changes can hit
    // values that earlier ones put in.
    auto changes = 1 + pick(3);
    for (std::uint32_t change = 0; change < changes; ++change) mutateOnce(document);
  }

 private:
  // Gives a number from 0 to `choices` - 1. `choices` must not be 0, as the remainder would then
  // be undefined, so callers check for empty containers first. Every call advances the generator,
  // so an added or removed call changes all the documents that follow.
  std::uint32_t pick(std::uint32_t choices) { return static_cast<std::uint32_t>(random_() % choices); }

  // Collects pointers to the document itself and every value below it, with a stack instead of
  // recursion. The document comes first, so the result is never empty; within a container the last
  // child is visited first: {"a":1,"b":[2]} gives the whole, [2], 2, 1. The pointers lead into the
  // document and hold only until its structure changes.
  static std::vector<boost::json::value*> values(boost::json::value& document) {
    std::vector<boost::json::value*> all;
    std::vector<boost::json::value*> stack{&document};
    while (!stack.empty()) {
      auto* value = stack.back();
      stack.pop_back();
      all.push_back(value);
      if (auto* object = value->if_object()) {
        for (auto& entry : *object) stack.push_back(&entry.value());
      } else if (auto* array = value->if_array()) {
        for (auto& element : *array) stack.push_back(&element);
      }
    }
    return all;
  }

  // Makes a replacement value of one of six kinds, returned as a copy that is independent of the
  // document.
  boost::json::value interesting(boost::json::value& document) {
    // Words that mean something in a seed: identifiers the base documents use, policies,
    // behaviours and steps. With them a changed document often gets past the type checks and
    // reaches the checks on meaning.
    static const char* const kTexts[] = {
        "",          "self",    "com.example.me", "com.example.a",      "com.apple.TextEdit", "prohibited",
        "accessory", "regular", "window",         "textField",          "firstButton",        "none",
        "activate",  "launch",  "wait",           "/Applications/B.app"};
    switch (pick(6)) {
      case 0: {
        static const boost::json::value kValues[] = {nullptr, true, false, 0,    -1,    1,     2,
                                                     16,      17,   0.5,   -0.0, 1e300, -1e300};
        return kValues[pick(std::size(kValues))];
      }
      case 1: {
        // Values at or just past the limits of integer types: 4294967296 is one more than an
        // unsigned 32-bit integer holds, -2147483649 one less than a signed one does.
        static const std::int64_t kIntegers[] = {4294967296LL, -2147483649LL, 2147483647LL,
                                                 INT64_MAX,    INT64_MIN,     5000000};
        return kIntegers[pick(std::size(kIntegers))];
      }
      case 2:
        // The largest unsigned 64-bit value, which no signed 64-bit integer holds; the explicit
        // type keeps it unsigned in the JSON value.
        return boost::json::value(std::uint64_t{18446744073709551615ULL});
      case 3:
        return boost::json::string(kTexts[pick(std::size(kTexts))]);
      case 4:
        return pick(2) == 0 ? boost::json::value(boost::json::object()) : boost::json::value(boost::json::array());
      default: {
        // A copy of any value of the document, possibly of the document as a whole, so a seed can
        // come to be nested inside itself.
        auto all = values(document);
        return *all[pick(static_cast<std::uint32_t>(all.size()))];
      }
    }
  }

  // Makes one change: replace a value, remove an entry, add an entry, or copy one value over
  // another. The document itself is never replaced, only its contents, so the top level stays an
  // object. A change that does not fit the chosen value, such as removing from a number or an
  // empty list, does nothing, so a round can leave the document as it was.
  void mutateOnce(boost::json::value& document) {
    // Real field names of seeds, added to whichever object was picked. A field thus appears where
    // it does not belong, or overwrites one that is already there.
    static const char* const kKeys[] = {"self",         "running",     "bundleIdentifier",
                                        "bundlePath",   "name",        "activationPolicy",
                                        "windows",      "tree",        "frontmost",
                                        "trusted",      "screens",     "applications",
                                        "alerts",       "steps",       "space",
                                        "spaces",       "allSpaces",   "level",
                                        "alpha",        "opaque",      "orderedIn",
                                        "frame",        "window",      "behaviour",
                                        "children",     "title",       "x",
                                        "width",        "scale",       "policy",
                                        "answers",      "step",        "application",
                                        "pid",          "description", "seconds",
                                        "windowServer", "occlusion",   "safeAreaTop"};
    // The pointers are gathered anew for each change, because the change before may have moved or
    // destroyed the values they would lead to.
    auto all = values(document);
    auto* target = all[pick(static_cast<std::uint32_t>(all.size()))];
    switch (pick(4)) {
      case 0:
        if (target != &document) *target = interesting(document);
        return;
      case 1:
        // The check for an empty container comes before the pick, which cannot choose among 0
        // entries.
        if (auto* object = target->if_object(); object && !object->empty()) {
          object->erase(std::next(object->begin(), pick(static_cast<std::uint32_t>(object->size()))));
        } else if (auto* array = target->if_array(); array && !array->empty()) {
          array->erase(std::next(array->begin(), pick(static_cast<std::uint32_t>(array->size()))));
        }
        return;
      case 2:
        if (auto* object = target->if_object()) {
          // The value is made before the key is added, so a copy taken from the document does not
          // include the new, still empty entry.
          auto value = interesting(document);
          (*object)[kKeys[pick(std::size(kKeys))]] = std::move(value);
        } else if (auto* array = target->if_array()) {
          // Either a new value or a repeat of an entry already in the list, which gives seeds with
          // duplicates, such as two equal applications. An empty list settles the condition before
          // anything is picked from it. The value is a finished copy by the time the list grows,
          // so moving the list's storage does not matter.
          auto value = array->empty() || pick(2) == 0 ? interesting(document)
                                                      : boost::json::value((*array)[pick(array->size())]);
          array->push_back(std::move(value));
        }
        return;
      // The source may lie inside the target or hold it, so a separate copy is made first and then
      // assigned; that way nothing is read from a value already being overwritten.
      default:
        // Another value of the document put in its place.
        if (target != &document) *target = boost::json::value(*all[pick(static_cast<std::uint32_t>(all.size()))]);
        return;
    }
  }

  std::mt19937 random_;
};

// The running applications a seed makes, in launch order: bundle identifier
// ("self" for the application itself) and window count.
std::vector<std::pair<std::string, std::size_t>> expectedRunning(const WorldSeed& seed) {
  std::vector<std::pair<std::string, std::size_t>> running;
  for (const auto& app : seed.applications.value_or(std::vector<SeedApplication>{})) {
    // The application itself always counts as running, and for the others a missing `running`
    // means true. Only an explicit false on another application leaves it out.
    if (!app.self.value_or(false) && !app.running.value_or(true)) continue;
    // The identifier is dereferenced without a check, so the seed must have passed
    // `decodeWorldSeed`, which refuses an application other than the application itself when it
    // has no identifier.
    running.emplace_back(app.self.value_or(false) ? "self" : *app.bundleIdentifier,
                         app.windows.value_or(std::vector<SeedWindow>{}).size());
  }
  return running;
}

TEST_F(WorldSeedTest, MutatedSeedsAreRefusedNamingTheFieldOrAppliedWhole) {
  // Four starting points: the default world, the smallest seed with the application itself, one
  // with windows, a tree, trust and alerts, and one whose steps launch, activate and hide
  // applications. Mutants of the last are checked less closely after applying, because their steps
  // change what the seed describes.
  const std::vector<std::string> bases{
      std::string(defaultWorldSeedText()),
      R"({"applications":[{"self":true,"bundleIdentifier":"com.example.me","name":"Me"}],"frontmost":"self"})",
      R"({"screens":[{"frame":{"x":0,"y":0,"width":800,"height":600},"spaces":2}],)"
      R"("applications":[{"self":true,"name":"Me","activationPolicy":"accessory"},)"
      R"({"bundleIdentifier":"com.example.a","name":"A","windows":[{"title":"w",)"
      R"("frame":{"x":10,"y":10,"width":300,"height":200},"space":2,"level":3,"alpha":1}],)"
      R"("tree":{"children":[{"behaviour":"window","window":0,"children":[{"behaviour":"textField",)"
      R"("attributes":{"AXValue":"v","AXPosition":{"point":{"x":1,"y":2}}}}]}]}},)"
      R"({"bundleIdentifier":"com.example.b","bundlePath":"/Applications/B.app","name":"B","running":false}],)"
      R"("frontmost":"com.example.a","trusted":["self","com.example.a"],)"
      R"("alerts":{"policy":"none","answers":[1000,1001]}})",
      R"({"screens":[{"frame":{"x":0,"y":0,"width":800,"height":600}}],)"
      R"("applications":[{"self":true,"name":"Me"},{"bundleIdentifier":"com.example.b",)"
      R"("bundlePath":"/Applications/B.app","name":"B","running":false}],)"
      R"("steps":[{"step":"launch","bundlePath":"/Applications/B.app"},)"
      R"({"step":"activate","application":"com.example.b"},{"step":"hide","application":"self"},)"
      R"({"step":"launch","description":{"bundleIdentifier":"com.example.c","name":"C",)"
      R"("windows":[{"title":"c","frame":{"x":0,"y":0,"width":10,"height":10}}]}},)"
      R"({"step":"orderOut","window":1},{"step":"setCurrentSpace","space":1},{"step":"wait","seconds":0}]})",
  };
  // The whole message must match, with a field path that has no space before the colon. An error
  // at the "(top level)" would not match; none is expected, because the text is always valid JSON
  // and its top level stays an object.
  const std::regex refusal(R"(The world seed fuzz\.json is not valid: [^ ]+: .+)");
  const SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
  std::size_t refused = 0;
  std::size_t applied = 0;
  for (std::size_t base = 0; base < bases.size(); ++base) {
    // Each base has its own generator, seeded 1000, 1001 and so on by its place in the list. A
    // base added at the end leaves the documents of the others as they were, while one put in the
    // middle changes those after it.
    SeedMutator mutator(static_cast<std::uint32_t>(1000 + base));
    const auto original = boost::json::parse(bases[base]);
    for (int round = 0; round < 1500; ++round) {
      // Every round starts from a copy of the untouched base, so changes do not pile up over the
      // 1500 rounds and a document stays at most three changes away from its base.
      auto document = original;
      mutator.mutate(document);
      const auto text = boost::json::serialize(document);
      // Adds the document's text to any failure in this round, which is what makes a failing
      // mutant possible to reproduce by itself.
      SCOPED_TRACE(text);
      WorldSeed seed;
      try {
        seed = decodeWorldSeed(text, "fuzz.json");
      } catch (const WorldSeedError& error) {
        EXPECT_TRUE(std::regex_match(error.message(), refusal)) << error.message();
        ++refused;
        // The same document built without the checks is refused by the
        // application, whole, when it gets that far.
        WorldSeed unchecked;
        // A document with a wrong type or a missing field does not become a `WorldSeed` even
        // without the checks, so there is nothing to apply and the round ends here, already
        // counted as refused.
        try {
          unchecked = tolvane::JSONDecoder().decode<WorldSeed>(text);
        } catch (const tolvane::DecodingError&) {
          continue;
        }
        // A new world for each document, so that one seed cannot influence the next and the state
        // after a refusal can be compared with that of an empty world.
        LocalWorldLink link(World::make(Clocks{time().continuous(), time().suspending()}));
        auto [message, after] = link.query("refused seed", [&](World& world) {
          std::string message = "applied";
          try {
            applySeed(world, unchecked, self, "fuzz.json");
          } catch (const WorldSeedError& error) {
            message = error.message();
          }
          return std::pair{message, stateOf(world)};
        });
        // Both ways must give the same message, not just both refuse; a rule held by only one of
        // them, or tested in another order, shows up here.
        EXPECT_EQ(message, error.message());
        EXPECT_EQ(after, WorldState{});
        continue;
      }
      LocalWorldLink link(World::make(Clocks{time().continuous(), time().suspending()}));
      link.query("applied seed", [&](World& world) {
        // Nothing catches an error here: a seed that passed `decodeWorldSeed` must apply to an
        // empty world, and the count goes up only once it has.
        applySeed(world, seed, self, "fuzz.json");
        ++applied;
        // Steps change the world as they run; a seed without them is
        // checked field by field.
        if (seed.steps && !seed.steps->empty()) return;
        auto running = world.runningApplications();
        auto expected = expectedRunning(seed);
        // An `ASSERT` leaves only this lambda, not the test, so the run goes on with the next
        // document. It has to stop here because the loop below uses one index for both lists.
        ASSERT_EQ(running.size(), expected.size());
        std::map<std::string, pid_t> pids;
        for (std::size_t index = 0; index < running.size(); ++index) {
          bool isSelf = expected[index].first == "self";
          // The application itself is recognised by its pid. Its identifier is not compared,
          // because the world holds the one of the process, "com.tolvane.tests", and not the one
          // in the seed.
          EXPECT_EQ(running[index].pid == selfPid(), isSelf);
          if (!isSelf) {
            EXPECT_EQ(running[index].bundleIdentifier, expected[index].first);
          }
          EXPECT_EQ(running[index].windows.size(), expected[index].second);
          // `emplace` keeps the first pid when an identifier occurs twice, which a repeated list
          // entry can cause. The checks below thus expect a name in `frontmost` or `trusted` to
          // mean the application launched first.
          pids.emplace(expected[index].first, running[index].pid);
        }
        EXPECT_EQ(world.screens().size(), seed.screens.value_or(std::vector<SeedScreen>{}).size());
        if (seed.frontmost) {
          // `at` throws for a name that is not running, but a seed that passed the checks names
          // only running applications here; the application itself is found under "self".
          EXPECT_EQ(world.frontmost(), pids.at(*seed.frontmost));
        }
        for (const auto& name : seed.trusted.value_or(std::vector<std::string>{})) {
          EXPECT_TRUE(world.isTrusted(pids.at(name))) << name;
        }
        // Into a world that has it, the same seed applies again or is
        // refused whole.
        auto before = stateOf(world);
        // Here a refusal is allowed, unlike the first time: a seed with the application itself now
        // meets a world that has it. If the seed is refused, the counts must equal those taken
        // just before; if it applies again, nothing more is checked.
        try {
          applySeed(world, seed, self, "fuzz.json");
        } catch (const WorldSeedError& error) {
          EXPECT_TRUE(std::regex_match(error.message(), refusal)) << error.message();
          EXPECT_EQ(stateOf(world), before);
        }
      });
    }
  }
  // Both ends are reached often, so the run tells something.
  EXPECT_GT(refused, 1000u);
  EXPECT_GT(applied, 1000u);
}

}  // namespace
