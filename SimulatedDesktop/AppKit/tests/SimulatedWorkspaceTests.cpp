/*
 * Exercises the simulated workspace as a whole: lookups of applications, opening bundles and URLs,
 * services, revealing files, alerts and the observation of an end. Requests go in through an
 * AppKit workspace built over the shared link, and results are checked against its answers and
 * against the world's records and journal. Opening is asynchronous, so helpers turn the completion
 * into a future and wait for it within a bound. The journal is expected to hold counts, lengths
 * and schemes, while the full URLs and texts are kept in separate records.
 */
#include "SimulatedDesktop/SimulatedWorkspace.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <any>
#include <future>
#include <map>

#include "AppKit/NSAlert.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/SimulatedAlertPresenter.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

// Self comes first and Editor second, an order that editor() relies on. Mail is installed but not
// running, which lets the tests tell a launch from the use of a running process. Self is an
// accessory and does not move to the front by itself when Editor ends.
constexpr std::string_view kWorkspaceSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests", "activationPolicy": "accessory" },
    { "bundleIdentifier": "com.example.editor", "bundlePath": "/Applications/Editor.app", "name": "Editor" },
    { "bundleIdentifier": "com.example.mail", "bundlePath": "/Applications/Mail.app", "name": "Mail",
      "running": false }
  ],
  "frontmost": "com.example.editor"
})";

class SimulatedWorkspaceTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SimulatedWorkspaceTest() { seed(kWorkspaceSeed); }

  // Each call makes a new workspace over the same link. What the tests look at lives in the world,
  // so one instance can open an application and the next can already report it.
  AppKit::NSWorkspace workspace() { return AppKit::NSWorkspace(std::make_shared<SimulatedWorkspace>(sharedLink())); }
  pid_t editor() {
    // Takes the pid by its position in the seed, after self. Tests that end the editor ask for the
    // pid beforehand, as the position no longer leads to it afterwards.
    return query("editor", [](World& world) { return world.runningApplications()[1].pid; });
  }

  // Opens and waits (for real, bounded) for the completion on the pool.
  // A seeded bundle's path: below the test's root folder.
  std::string bundle(const char* path) { return (rootFolder() / path).string(); }
  // Returns the error passed to the completion, where null means that the application was opened.
  // The URL is built as a directory, which is what a bundle is.
  Foundation::AnyError open(const std::string& path, bool activates) {
    // A promise can be moved but not copied, so it is held through a shared pointer. The
    // completion owns a share and can set the value from its own thread.
    auto done = std::make_shared<std::promise<Foundation::AnyError>>();
    auto outcome = done->get_future();
    workspace().openApplication(Foundation::URL::fileURL(path, true), AppKit::NSWorkspaceOpenConfiguration{activates},
                                [done](Foundation::AnyError error) { done->set_value(std::move(error)); });
    EXPECT_EQ(outcome.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
    return outcome.get();
  }
};

TEST_F(SimulatedWorkspaceTest, AnswersFromTheWorld) {
  auto editorPid = editor();
  auto front = workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->processIdentifier, editorPid);
  EXPECT_EQ(front->bundleIdentifier, "com.example.editor");
  EXPECT_EQ(front->localizedName, "Editor");
  ASSERT_TRUE(front->bundleURL);
  // Bundle URLs are directory URLs, so the path ends in a slash that the helper's path does not
  // have.
  EXPECT_EQ(front->bundleURL->path(), bundle("Applications/Editor.app") + "/");
  EXPECT_EQ(workspace().menuBarOwningApplication()->processIdentifier, editorPid);
  EXPECT_EQ(workspace().typingFocusProcessIdentifier(), editorPid);
  auto running = workspace().runningApplications();
  // Self and Editor are running. Mail is in the seed as well but must not be counted, although its
  // bundle can be found by identifier below.
  ASSERT_EQ(running.size(), 2u);
  EXPECT_EQ(running[0].processIdentifier, ::getpid());
  EXPECT_EQ(workspace().runningApplication(::getpid())->bundleIdentifier, "com.tolvane.tests");
  EXPECT_EQ(workspace().runningApplication(4'999'999), std::nullopt);
  EXPECT_EQ(workspace().urlForApplication("com.example.mail")->path(), bundle("Applications/Mail.app") + "/");
  EXPECT_EQ(workspace().urlForApplication("com.example.none"), std::nullopt);
}

TEST_F(SimulatedWorkspaceTest, AnEndedApplicationIsNoLongerRunning) {
  auto editorPid = editor();
  query("terminate", [editorPid](World& world) { world.terminate(editorPid); });
  EXPECT_EQ(workspace().runningApplication(editorPid), std::nullopt);
  // Self still runs, but as an accessory it does not inherit the front, so there is no frontmost
  // application at all.
  EXPECT_EQ(workspace().frontmostApplication(), std::nullopt);
}

TEST_F(SimulatedWorkspaceTest, OpeningAnInstalledApplicationLaunchesAndActivatesIt) {
  EXPECT_EQ(open(bundle("Applications/Mail.app"), true), nullptr);
  auto front = workspace().frontmostApplication();
  ASSERT_TRUE(front);
  EXPECT_EQ(front->bundleIdentifier, "com.example.mail");
  // A launched application gets a pid from the simulated range, unlike self, which is listed under
  // its real pid.
  EXPECT_GE(front->processIdentifier, kFirstSimulatedPid);
}

TEST_F(SimulatedWorkspaceTest, OpeningARunningApplicationWithoutActivatingLeavesTheFront) {
  auto editorPid = editor();
  // The front is moved away from the editor first. Otherwise it would be in front before the
  // opening, and leaving the front alone could not be told from activating.
  query("activate self", [](World& world) { world.activate(::getpid()); });
  EXPECT_EQ(open(bundle("Applications/Editor.app"), false), nullptr);
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, ::getpid());
  EXPECT_EQ(open(bundle("Applications/Editor.app"), true), nullptr);
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, editorPid);
}

// A quit application's bundle stays where it was: opening it again
// launches a new process of it, in the background when asked.
TEST_F(SimulatedWorkspaceTest, OpeningTheBundleOfAQuitApplicationLaunchesItAgain) {
  auto editorPid = editor();
  // Self is activated in the same job that ends the editor, which leaves a known application in
  // front. The background launch below must not displace it.
  query("terminate", [editorPid](World& world) {
    world.terminate(editorPid);
    world.activate(::getpid());
  });
  EXPECT_EQ(open(bundle("Applications/Editor.app"), false), nullptr);
  auto running = workspace().runningApplications();
  auto again = std::find_if(running.begin(), running.end(), [](const AppKit::NSRunningApplication& app) {
    return app.bundleIdentifier == "com.example.editor";
  });
  ASSERT_NE(again, running.end());
  // A new pid shows that this is a new process and not the old one revived, while its name and
  // bundle path are those the seed gave.
  EXPECT_NE(again->processIdentifier, editorPid);
  EXPECT_EQ(again->localizedName, "Editor");
  EXPECT_EQ(again->bundleURL->path(), bundle("Applications/Editor.app") + "/");
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, ::getpid());
  // Once more while it runs: the same process, brought forward.
  EXPECT_EQ(open(bundle("Applications/Editor.app"), true), nullptr);
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, again->processIdentifier);
}

TEST_F(SimulatedWorkspaceTest, OpeningAnUnknownPathFails) {
  // No bundle is seeded at this path, so the completion must arrive with an error instead of never
  // being called. The test of openURLs with an unknown application expects the same domain and
  // code.
  auto error = open("/Applications/Nowhere.app", true);
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(error->nsError().domain(), "NSCocoaErrorDomain");
  EXPECT_EQ(error->nsError().code(), 260);
}

TEST_F(SimulatedWorkspaceTest, AnAlertBringsItsApplicationForwardAndTakesTheWorldsAnswer) {
  // The answer has to be in the world before runModal() is called, which takes it and returns it
  // unchanged. With neither an answer nor a policy the process stops, as the death test shows.
  query("script", [](World& world) { world.scriptAlertAnswer(1001); });
  SimulatedAlertPresenter presenter(sharedLink(), ::getpid());
  AppKit::NSAlert alert;
  alert.messageText = "Tolvane is already running";
  alert.addButton("OK");
  alert.addButton("Cancel");
  EXPECT_EQ(presenter.runModal(alert), 1001);
  // The seed put the editor in front, so finding self there is the effect of showing the alert.
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, ::getpid());
  auto shown = query("alerts", [](World& world) { return world.alerts(); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].alert.buttons, (std::vector<std::string>{"OK", "Cancel"}));
}

// Opens a URL and waits (for real, bounded) for the completion on the pool.
struct URLOutcome {
  // On success this holds the application that took the URL and error is null. On failure it is
  // nullopt and error is set.
  std::optional<AppKit::NSRunningApplication> application;
  Foundation::AnyError error;
};
// The text must parse as a URL, because the result of fromString is dereferenced unchecked. The
// completion may come once only, as setting a promise a second time throws.
URLOutcome openURL(const AppKit::NSWorkspace& workspace, const char* text, bool activates = true) {
  auto done = std::make_shared<std::promise<URLOutcome>>();
  auto outcome = done->get_future();
  AppKit::NSWorkspaceOpenConfiguration configuration;
  configuration.activates = activates;
  workspace.open(*Foundation::URL::fromString(text), configuration,
                 [done](std::optional<AppKit::NSRunningApplication> application, Foundation::AnyError error) {
                   done->set_value(URLOutcome{std::move(application), std::move(error)});
                 });
  EXPECT_EQ(outcome.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
  return outcome.get();
}

TEST_F(SimulatedWorkspaceTest, AURLGoesToTheRunningDefaultApplicationOfItsSchemeAndNothingIsLaunched) {
  auto editorPid = editor();
  // The scheme is registered in capitals and asked for below as "https" and "hTTps", so matching
  // must ignore case. Self is put in front so that the move to the editor can be seen.
  query("defaults", [](World& world) {
    world.defaultApplications().setDefaultApplication("HTTPS", "com.example.editor");
    world.activate(::getpid());
  });
  auto before = workspace().runningApplications().size();

  auto taken = openURL(workspace(), "https://example.com/manual?code=secret");
  EXPECT_EQ(taken.error, nullptr);
  ASSERT_TRUE(taken.application);
  EXPECT_EQ(taken.application->processIdentifier, editorPid);
  EXPECT_EQ(taken.application->bundleIdentifier, "com.example.editor");
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, editorPid);

  // Puts self back in front, so the second URL, opened without activating, can be seen to reach
  // the editor and leave the front as it was.
  query("front", [](World& world) { world.activate(::getpid()); });
  EXPECT_EQ(openURL(workspace(), "hTTps://example.com/", false).application->processIdentifier, editorPid);
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, ::getpid());

  EXPECT_EQ(workspace().runningApplications().size(), before);
  auto opened = query("opened", [](World& world) { return world.defaultApplications().openedURLs(); });
  ASSERT_EQ(opened.size(), 2u);
  // The world's own record keeps the whole URL with its query, together with the pid that took it.
  // The journal below must not contain even the host.
  EXPECT_EQ(opened[0], (OpenedURL{"https://example.com/manual?code=secret", editorPid}));
  auto journal = query("journal", [](World& world) { return world.journal(); });
  std::size_t launches = 0;
  for (const auto& event : journal) {
    if (event.kind == "launchApplication" || event.kind == "openApplication") ++launches;
    // The journal keeps the scheme and the length, never the URL.
    for (const auto& [key, value] : event.fields) EXPECT_EQ(value.find("example.com"), std::string::npos) << key;
  }
  EXPECT_EQ(launches, 1u);  // the editor, by the seed
  // Searches from the back to get the event of the second opening.
  auto last =
      std::find_if(journal.rbegin(), journal.rend(), [](const WorldEvent& event) { return event.kind == "openURL"; });
  ASSERT_NE(last, journal.rend());
  EXPECT_EQ(last->pid, editorPid);
  EXPECT_EQ(last->fields,
            (std::map<std::string, std::string>{{"activates", "false"}, {"scheme", "https"}, {"urlLength", "20"}}));
}

// Callers of the platform look for Launch Services' "application not
// found" as the underlying error of an open nobody takes.
TEST_F(SimulatedWorkspaceTest, AURLWithoutAnyApplicationCarriesLaunchServicesNotFoundUnderneath) {
  auto failed = openURL(workspace(), "ftp://example.com/file");
  ASSERT_NE(failed.error, nullptr);
  auto info = failed.error->nsError().userInfo();
  auto found = info.find(Foundation::NSUnderlyingErrorKey);
  ASSERT_NE(found, info.end());
  // The user info entry gives a pointer to the wrapped error. The first star below reaches the
  // wrapper and the second the error in it, so both are checked or expected to be non-null along
  // the way.
  ASSERT_NE(found->second.error(), nullptr);
  const auto& underlying = **found->second.error();
  EXPECT_EQ(underlying.nsError().domain(), "NSOSStatusErrorDomain");
  // The outer error of such a failure has the same domain and code, as the test of URLs nobody
  // takes checks. Callers can therefore find it at either level.
  EXPECT_EQ(underlying.nsError().code(), -10814);
}

TEST_F(SimulatedWorkspaceTest, ANamedServiceIsPerformedWithItsTextAndAnUnknownOneFails) {
  struct Case {
    std::string name;
    bool performed;
  };
  // The unknown service is asked second. It returns false but is journaled in the same way, with
  // performed set to "false".
  for (const auto& [name, performed] : {Case{"Finder/Show Info", true}, Case{"Finder/Unknown", false}}) {
    EXPECT_EQ(workspace().performService(name, std::string("/Users/ada/a.txt")), performed) << name;
    auto last = query("journal", [](World& world) { return world.journal().back(); });
    EXPECT_EQ(last.kind, "performService") << name;
    EXPECT_EQ(last.fields.at("name"), name);
    // The text is told by its length only.
    EXPECT_EQ(last.fields.at("textLength"), "16");
    EXPECT_EQ(last.fields.at("performed"), performed ? "true" : "false");
  }
  auto services = query("services", [](World& world) { return world.defaultApplications().performedServices(); });
  // Both requests are recorded, the failed one included, and here the text is kept in full.
  ASSERT_EQ(services.size(), 2U);
  EXPECT_EQ(services.front().text, "/Users/ada/a.txt");
}

TEST_F(SimulatedWorkspaceTest, AURLNobodyTakesFailsAndLaunchesNothing) {
  // "mailto" is Mail's, which is installed but does not run; "ftp" is nobody's.
  query("defaults",
        [](World& world) { world.defaultApplications().setDefaultApplication("mailto", "com.example.mail"); });
  auto before = workspace().runningApplications().size();
  struct Case {
    const char* url;
    std::int64_t code;
    const char* reason;
  };
  // Two different failures: ftp has no default application at all, while mailto has one that is
  // not running. The second must not launch Mail, so it fails with its own code and reason.
  for (const auto& [url, code, reason] : {Case{"ftp://example.com/file", -10814, "noDefaultApplication"},
                                          Case{"mailto:ada@example.com", -600, "notRunning"}}) {
    auto failed = openURL(workspace(), url);
    EXPECT_EQ(failed.application, std::nullopt) << url;
    ASSERT_NE(failed.error, nullptr) << url;
    EXPECT_EQ(failed.error->nsError().domain(), "NSOSStatusErrorDomain") << url;
    EXPECT_EQ(failed.error->nsError().code(), code) << url;
    // The failure must be the newest event, so nothing else may be journaled after it.
    auto last = query("journal", [](World& world) { return world.journal().back(); });
    EXPECT_EQ(last.kind, "openURLFailed") << url;
    EXPECT_EQ(last.fields.at("reason"), reason) << url;
  }
  EXPECT_EQ(workspace().runningApplications().size(), before);
  // A URL that was not taken leaves no trace in the record of opened ones.
  EXPECT_TRUE(query("opened", [](World& world) { return world.defaultApplications().openedURLs(); }).empty());
}

TEST_F(SimulatedWorkspaceTest, RevealingRecordsThePathsAndJournalsOnlyTheirCount) {
  // The true marks the path as a directory, which is why the recorded path below ends in a slash
  // that was not passed in.
  workspace().activateFileViewerSelecting({Foundation::URL::fileURL("/home/ada/Library/Logs/com.tolvane", true)});
  auto revealed = query("revealed", [](World& world) { return world.defaultApplications().revealedFiles(); });
  ASSERT_EQ(revealed.size(), 1u);
  EXPECT_EQ(revealed[0], (std::vector<std::string>{"/home/ada/Library/Logs/com.tolvane/"}));
  auto last = query("journal", [](World& world) { return world.journal().back(); });
  EXPECT_EQ(last.kind, "revealInFileViewer");
  // Comparing the whole map shows that the count is the one field journaled, so the path cannot
  // appear under another key.
  EXPECT_EQ(last.fields, (std::map<std::string, std::string>{{"count", "1"}}));
}

TEST_F(SimulatedWorkspaceTest, TheWorldsEndOfAnApplicationIsReportedToItsObservers) {
  auto editorPid = editor();
  // The snapshot is taken while the editor runs and used again after its end. isTerminated() must
  // change from false to true for the same value, so it has to ask the world and not the snapshot.
  auto editorApplication = *workspace().runningApplication(editorPid);
  EXPECT_EQ(workspace().runningApplicationsWithBundleIdentifier("com.example.editor"),
            (std::vector<AppKit::NSRunningApplication>{editorApplication}));
  EXPECT_TRUE(workspace().runningApplicationsWithBundleIdentifier("com.example.mail").empty());
  EXPECT_FALSE(workspace().isTerminated(editorApplication));

  auto changes = std::make_shared<std::promise<Foundation::NSKeyValueChangeDictionary>>();
  auto change = changes->get_future();
  auto observation =
      workspace().observeTerminated(editorApplication, Foundation::NSKeyValueObservingOptionNew,
                                    [changes, editorPid](const std::optional<AppKit::NSRunningApplication>& object,
                                                         const Foundation::NSKeyValueChangeDictionary& dictionary) {
                                      EXPECT_EQ(object->processIdentifier, editorPid);
                                      changes->set_value(dictionary);
                                    });
  query("terminate", [editorPid](World& world) { world.terminate(editorPid); });
  ASSERT_EQ(change.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
  auto told = change.get();
  ASSERT_TRUE(told.contains(Foundation::NSKeyValueChangeNewKey));
  // The new value travels as std::any and has to hold exactly a bool, since any_cast throws for
  // another type.
  EXPECT_TRUE(std::any_cast<bool>(told.at(std::string(Foundation::NSKeyValueChangeNewKey))));
  EXPECT_TRUE(workspace().isTerminated(editorApplication));
  // The observation is ended by hand and the remaining work run out before the test leaves its
  // scope.
  observation->invalidate();
  runUntilIdle();
}

using SimulatedWorkspaceDeathTest = SimulatedWorkspaceTest;

TEST_F(SimulatedWorkspaceDeathTest, AnAlertWithNeitherAnswerNorPolicyStopsTheProcess) {
  // In this style the child process runs the test binary again from the start instead of going on
  // from a plain fork. That matters because a fork copies the calling thread alone, and the
  // fixture works with a pool of threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  SimulatedAlertPresenter presenter(sharedLink(), ::getpid());
  AppKit::NSAlert alert;
  alert.messageText = "Unanswerable";
  // No answer was scripted for this alert, so runModal() must end the process. The text is matched
  // against what the child writes to its standard error.
  EXPECT_DEATH(presenter.runModal(alert), "modal alert shown without an answer");
}

}  // namespace

// Opens URLs with an application and waits (for real, bounded) for the completion on the pool.
URLOutcome openURLsWith(const AppKit::NSWorkspace& workspace, const std::vector<const char*>& texts,
                        const std::string& applicationPath) {
  auto done = std::make_shared<std::promise<URLOutcome>>();
  auto outcome = done->get_future();
  std::vector<Foundation::URL> urls;
  // Each text must be a valid URL, because the parse result is dereferenced unchecked. The order
  // of the texts is kept.
  for (const auto* text : texts) urls.push_back(*Foundation::URL::fromString(text));
  // Passes a default configuration. The test below expects the application in front afterwards, so
  // activating is part of the defaults.
  workspace.openURLs(urls, Foundation::URL::fileURL(applicationPath, true), AppKit::NSWorkspaceOpenConfiguration{},
                     [done](std::optional<AppKit::NSRunningApplication> application, Foundation::AnyError error) {
                       done->set_value(URLOutcome{std::move(application), std::move(error)});
                     });
  EXPECT_EQ(outcome.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
  return outcome.get();
}

TEST_F(SimulatedWorkspaceTest, URLsOpenedWithAnApplicationLaunchItWhenItDoesNotRunAndAreJournaledByCount) {
  auto before = workspace().runningApplications().size();
  // Mail is not running here. Naming the application launches it, whereas a URL sent by its scheme
  // to a default application that does not run fails.
  auto taken = openURLsWith(workspace(), {"https://example.com/a?token=secret", "file:///tmp/notes.txt"},
                            bundle("Applications/Mail.app"));
  EXPECT_EQ(taken.error, nullptr);
  ASSERT_TRUE(taken.application);
  EXPECT_EQ(taken.application->bundleIdentifier, "com.example.mail");
  auto mail = taken.application->processIdentifier;
  EXPECT_EQ(workspace().runningApplications().size(), before + 1);
  EXPECT_EQ(workspace().frontmostApplication()->processIdentifier, mail);
  auto opened = query("opened", [](World& world) { return world.defaultApplications().openedURLs(); });
  // One call with two URLs gives two records, in the order passed and with the same pid.
  EXPECT_EQ(opened,
            (std::vector<OpenedURL>{{"https://example.com/a?token=secret", mail}, {"file:///tmp/notes.txt", mail}}));

  // A running application takes them as it is: nothing more is launched.
  auto editorPid = editor();
  auto again = openURLsWith(workspace(), {"https://example.com/b"}, bundle("Applications/Editor.app"));
  ASSERT_TRUE(again.application);
  EXPECT_EQ(again.application->processIdentifier, editorPid);
  // The total is still one above the start: Mail was launched by the first call, and the second
  // reused the running editor.
  EXPECT_EQ(workspace().runningApplications().size(), before + 1);

  auto journal = query("journal", [](World& world) { return world.journal(); });
  std::vector<std::pair<pid_t, std::string>> counts;
  for (const auto& event : journal) {
    // There is one event per call and not per URL, so the expected pairs are 2 for Mail and 1 for
    // the editor. The loop also checks that no field of any event contains the host.
    if (event.kind == "openURLsWithApplication") counts.emplace_back(event.pid, event.fields.at("count"));
    for (const auto& [key, value] : event.fields) EXPECT_EQ(value.find("example.com"), std::string::npos) << key;
  }
  EXPECT_EQ(counts, (std::vector<std::pair<pid_t, std::string>>{{mail, "2"}, {editorPid, "1"}}));
}

TEST_F(SimulatedWorkspaceTest, URLsOpenedWithAnUnknownApplicationFailAndGoNowhere) {
  // No bundle is seeded at this path, so the request fails as a whole: no application, an error,
  // and not even the valid URL recorded as opened.
  auto failed = openURLsWith(workspace(), {"https://example.com/"}, "/Applications/Nowhere.app");
  EXPECT_EQ(failed.application, std::nullopt);
  ASSERT_NE(failed.error, nullptr);
  EXPECT_EQ(failed.error->nsError().domain(), "NSCocoaErrorDomain");
  EXPECT_EQ(failed.error->nsError().code(), 260);
  EXPECT_TRUE(query("opened", [](World& world) { return world.defaultApplications().openedURLs(); }).empty());
}
