// "applications.terminate", "restart", "quitAll", "hide", "reveal",
// "uninstall" and "getAllFiles" on the simulated desktop, on virtual time:
// who is asked, how long the waits last, what is launched, what is moved
// to the Trash.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "ApplicationCatalogFixture.hpp"
#include "Foundation/NSAppleEventDescriptor.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationControlHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllFilesHandler.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using SimulatedDesktop::World;

// Runs the control handlers on the simulated desktop with the test's own clocks, so waits of
// several seconds take no real time and can be measured exactly. Tests either use call(), which
// runs a request to its end, or start(), which leaves the moving of time to them.
class ApplicationControlTest : public ApplicationCatalogTest {
 protected:
  ApplicationControlTest() {
    // The tests measure terminate on the continuous clock and restart on the suspending one, in
    // the order they are passed here.
    ApplicationHandlers::setControlServices({time().continuous(), time().suspending()});
    editor_ = pidOf("Editor");
  }
  // The clocks belong to this fixture's time, so the handlers must let go of them before it is
  // destroyed.
  ~ApplicationControlTest() override { ApplicationHandlers::setControlServices({}); }

  // Gives the first running application with exactly this name, or 0 if there is none. A copy
  // named "Editor Copy" is therefore not mistaken for "Editor".
  pid_t pidOf(const std::string& name) {
    return query("pid", [name](World& world) {
      for (const auto& app : world.runningApplications()) {
        if (app.localizedName == name) return app.pid;
      }
      return pid_t{0};
    });
  }
  // Launches an instance from a bundle at its own path. Given an identifier that already runs, it
  // makes a second instance, which handlers can tell from the first only by path or pid.
  pid_t launchCopy(const std::string& bundleIdentifier, const std::string& path, const std::string& name) {
    auto contents = std::filesystem::path(path) / "Contents";
    std::filesystem::create_directories(contents);
    // The stream is a temporary that closes at the end of this statement, so the property list is
    // complete on disk before the launch.
    std::ofstream(contents / "Info.plist")
        << R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict>)"
        << "<key>CFBundleIdentifier</key><string>" << bundleIdentifier << "</string></dict></plist>";
    return launch({.bundleIdentifier = bundleIdentifier, .bundlePath = path, .localizedName = name});
  }
  // A pid the world does not know and one whose application has terminated both count as not
  // running.
  bool runs(pid_t pid) {
    return query("runs", [pid](World& world) {
      auto app = world.application(pid);
      return app && !app->terminated;
    });
  }
  // Only requests to quit are ignored; the world can still end the application directly, and so
  // can a forced termination.
  void ignoresQuit(pid_t pid) {
    query("ignores", [pid](World& world) { world.setIgnoresQuitRequests(pid, true); });
  }
  // The journal's entries of `kind`, by pid.
  std::vector<pid_t> journaled(const std::string& kind) {
    // The journal gathers over the whole test, in order, so a later check sees the entries of
    // earlier steps as well.
    return query("journal", [kind](World& world) {
      std::vector<pid_t> pids;
      for (const auto& event : world.journal()) {
        if (event.kind == kind) pids.push_back(event.pid);
      }
      return pids;
    });
  }
  // Starts a request and returns its task; the test moves time.
  Task<RequestHandlerResult> start(std::string_view method, std::string data) {
    // Built once for all tests in the process, so a handler has to look up its services at each
    // call; one that kept the clocks of the first fixture would be waiting on a clock that is
    // gone.
    static const auto table = makeRequestHandlerTable(slots());
    auto entry = table.at(std::string(method));
    return startTask([entry, data = std::move(data)]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
  }
  // The bound of 10 s is above the longest wait of terminate, 5 s, so it is the handler that ends
  // the wait. An error of the request is thrown from here, where call() would turn it into a
  // Reply.
  std::string encoded(const Task<RequestHandlerResult>& task) {
    auto result = runUntilDone(task, 10s);
    return result ? JSON::encoder().encodeRef(result->ref()) : "<none>";
  }

  pid_t editor_ = 0;
};

TEST_F(ApplicationControlTest, TerminateAnswersWithoutWaitingAndForAnApplicationNotRunning) {
  writeBundle("Applications/Idle.app", "<key>CFBundleIdentifier</key><string>com.example.Idle</string>");
  struct Case {
    std::string input;
    std::string answer;
  };
  // With waiting, the answer says whether the application is gone, so one that never ran gives
  // true. Without waiting it says whether a running one was asked, so the same application gives
  // false. A path without a bundle, or an input naming no application, gives false either way.
  const std::vector<Case> cases{
      {R"({"bundleId":"com.example.Idle","waitForTermination":true})", "true"},
      {R"({"bundleId":"com.example.Idle"})", "false"},
      {R"({"tolvaneAppId":")" + under("Applications/Idle.app") + R"(","waitForTermination":true})", "true"},
      {R"({"tolvaneAppId":")" + under("Applications/Nothing") + R"(","waitForTermination":true})", "false"},
      {R"({})", "false"},
  };
  for (const auto& [input, answer] : cases) EXPECT_EQ(call("applications.terminate", input).json, answer) << input;
  // The default bound of call() is 1 s, and this answer comes within it because nothing is waited
  // for.
  EXPECT_EQ(call("applications.terminate", R"({"bundleId":"com.example.Editor"})").json, "true");
  EXPECT_FALSE(runs(editor_));
}

// Polled every 0.1 s: an application that quits 2 s after the request is
// seen gone right then; one that never quits is given up after 5 s.
TEST_F(ApplicationControlTest, TerminateWaitsUpToFiveSeconds) {
  // Ignoring the request keeps the editor alive until the test ends it, which sets the moment of
  // quitting at exactly 2 s.
  ignoresQuit(editor_);
  const auto begin = time().continuous()->now();
  auto quitting = start("applications.terminate", R"({"bundleId":"com.example.Editor","waitForTermination":true})");
  runFor(2s);
  EXPECT_FALSE(quitting.isFinished());
  query("quit", [pid = editor_](World& world) { world.terminate(pid); });
  EXPECT_EQ(encoded(quitting), "true");
  // The end at 2 s is noticed by the next look at the latest, 0.1 s later, hence 2.1 s.
  EXPECT_LE(time().continuous()->now() - begin, 2100ms);

  // The editor is gone by now, so the case of never quitting needs an application of its own.
  auto copy = launchCopy("com.example.Stubborn", under("Applications/Stubborn.app"), "Stubborn");
  ignoresQuit(copy);
  const auto second = time().continuous()->now();
  auto never = start("applications.terminate", R"({"bundleId":"com.example.Stubborn","waitForTermination":true})");
  EXPECT_EQ(encoded(never), "false");
  // The lower limit shows that the full 5 s are waited, the upper one leaves room for a single
  // further look.
  EXPECT_GE(time().continuous()->now() - second, 5s);
  EXPECT_LE(time().continuous()->now() - second, 5100ms);
}

// A cancelled request still pauses between its looks: it ends at the
// deadline, not at once.
TEST_F(ApplicationControlTest, ACancelledTerminateDoesNotSpin) {
  ignoresQuit(editor_);
  auto waiting = start("applications.terminate", R"({"bundleId":"com.example.Editor","waitForTermination":true})");
  runFor(1s);
  waiting.cancel();
  // Lets the cancellation reach the waiting request. If cancelled pauses returned at once and the
  // loop took that as its end, the task would be finished here.
  runUntilIdle();
  EXPECT_FALSE(waiting.isFinished());
  // 1 s and 3.9 s make 4.9 s, just short of the deadline of 5 s, so the request must still be
  // waiting.
  runFor(3900ms);
  EXPECT_FALSE(waiting.isFinished());
  EXPECT_EQ(encoded(waiting), "false");
}

TEST_F(ApplicationControlTest, TwoInstancesOnlyTheFirstIsAsked) {
  auto second = launchCopy("com.example.Editor", under("Elsewhere/Editor.app"), "Editor Copy");
  // The second instance keeps the identifier running, so the wait lasts its full 5 s and answers
  // false. That is longer than the default bound of call(), so a bound of 10 s is passed.
  EXPECT_EQ(call("applications.terminate", R"({"bundleId":"com.example.Editor","waitForTermination":true})", 10s).json,
            "false");
  EXPECT_EQ(journaled("terminationRequested"), std::vector<pid_t>{editor_});
  EXPECT_TRUE(runs(second));
}

// Restart: an application that ignores the request is forced after 1 s and
// launched again from the bundle asked for.
TEST_F(ApplicationControlTest, RestartForcesAfterOneSecondAndRelaunches) {
  ignoresQuit(editor_);
  // Makes the bundle known to the world under the very path the request names, as that is what the
  // restart opens.
  query("install", [path = under("Applications/Editor.app")](World& world) {
    world.install({"com.example.Editor", path, "Editor", SimulatedDesktop::ActivationPolicy::regular});
  });
  const auto begin = time().suspending()->now();
  auto restart = start("applications.restart", R"({"tolvaneAppId":")" + under("Applications/Editor.app") + R"("})");
  EXPECT_EQ(encoded(restart), "<none>");
  // At least 1 s passes before the editor is forced; the remaining 0.4 s cover seeing it gone and
  // launching it again.
  EXPECT_GE(time().suspending()->now() - begin, 1s);
  EXPECT_LE(time().suspending()->now() - begin, 1400ms);
  EXPECT_FALSE(runs(editor_));
  // A pid that is neither 0 nor the old one proves a fresh launch, not a survivor.
  auto again = pidOf("Editor");
  EXPECT_NE(again, 0);
  EXPECT_NE(again, editor_);
}

// A second instance keeps the bundle identifier running: the forced wait
// times out after about 2 s and nothing is launched.
TEST_F(ApplicationControlTest, RestartWithAnInstanceLeftTimesOutAndLaunchesNothing) {
  auto second = launchCopy("com.example.Editor", under("Elsewhere/Editor.app"), "Editor Copy");
  // Taken after the copy is up, so that only an open made by the restart could change the count.
  const auto opensBefore = journaled("openApplication").size();
  auto restart = start("applications.restart", R"({"tolvaneAppId":")" + under("Applications/Editor.app") + R"("})");
  EXPECT_THROW(runUntilDone(restart, 10s), RequestHandlerError);
  EXPECT_FALSE(runs(editor_));
  EXPECT_TRUE(runs(second));
  EXPECT_EQ(journaled("openApplication").size(), opensBefore);
  // Mail is installed but not running, and restarting it is an error instead of a plain launch.
  EXPECT_TRUE(call("applications.restart", R"({"tolvaneAppId":")" + under("Applications/Mail.app") + R"("})").error);
}

// Quit all: regular applications are asked; Finder and the program are
// not (their windows are closed instead); "frontmost" and bundle paths
// spare theirs.
TEST_F(ApplicationControlTest, QuitAllSparesFinderOursAndTheExcluded) {
  auto finder = launchCopy("com.apple.finder", under("System/Library/CoreServices/Finder.app"), "Finder");
  auto safari = launchCopy("com.apple.Safari", under("Applications/Safari.app"), "Safari");
  // The program is seeded as an accessory, which would spare it for its policy alone. As a regular
  // application it is spared only because it is the program itself.
  query("regular",
        [](World& world) { world.setActivationPolicy(selfPid(), SimulatedDesktop::ActivationPolicy::regular); });
  // The window is made on the main thread and kept by the shared pointer, so the test can still
  // ask it whether it was closed after the request.
  auto window = onMain([] {
    auto made = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {400, 300}}, std::string("Ours"));
    made->makeKeyAndOrderFront();
    return made;
  });
  // Puts Safari in front, so Safari is the application that "frontmost" spares; the activation has
  // to settle before the request looks.
  query("front", [safari](World& world) { world.activate(safari); });
  runUntilIdle();
  auto first = call("applications.quitAll", R"({"excludedApps":[{"type":"frontmost"}]})");
  EXPECT_EQ(first.json, "<none>") << first.error.value_or("");
  runUntilIdle();
  EXPECT_FALSE(runs(editor_));
  EXPECT_TRUE(runs(safari));
  EXPECT_TRUE(runs(finder));
  // The journal holds the editor alone: Finder and the program were not even asked, which is more
  // than their still running would show.
  EXPECT_EQ(journaled("terminationRequested"), std::vector<pid_t>{editor_});
  EXPECT_TRUE(onMain([window] { return window->isClosed(); }));

  // Spares Safari by its path this time. The call after it excludes nothing, and a left-out list
  // is accepted, so Safari quits.
  auto second = call("applications.quitAll", R"({"excludedApps":[{"type":"tolvaneAppId","value":")" +
                                                 under("Applications/Safari.app") + R"("}]})");
  EXPECT_EQ(second.json, "<none>") << second.error.value_or("");
  EXPECT_TRUE(runs(safari));
  EXPECT_EQ(call("applications.quitAll", "{}").json, "<none>");
  EXPECT_FALSE(runs(safari));
}

TEST(ApplicationsQuitAllInputTest, AnUnknownTypeIsADecodingError) {
  using Input = ApplicationHandlers::ApplicationsQuitAllHandler::Input;
  using App = ApplicationHandlers::ApplicationsQuitAllHandler::App;
  auto input = JSON::decoder().decode<Input>(
      R"({"excludedApps":[{"type":"frontmost"},{"type":"tolvaneAppId","value":"/A.app"}]})");
  // The frontmost entry carries no value, while the other type keeps its path as a string.
  EXPECT_EQ(input.excludedApps, (std::vector<App>{{App::Frontmost{}}, {std::string("/A.app")}}));
  try {
    (void)JSON::decoder().decode<Input>(R"({"excludedApps":[{"type":"dock"}]})");
    // Reached only if the unknown type was decoded, which would otherwise pass unnoticed, as the
    // check on the message sits in the handler of the exception.
    ADD_FAILURE() << "decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.contextDescription(), "Unknown type: dock");
  }
}

// Open: the toggler with all windows activated for `foregroundIfRunning`,
// the visibility toggled otherwise; a bare path is a file URL; nothing at
// the path fails.
TEST_F(ApplicationControlTest, OpenTogglesTheApplication) {
  const auto path = under("Applications/Editor.app");
  // With the editor already in front, the two values of foregroundIfRunning lead to different
  // results: true opens it again without hiding, false hides it.
  query("front", [pid = editor_](World& world) { world.activate(pid); });
  runUntilIdle();
  EXPECT_EQ(call("applications.open", R"({"tolvaneAppId":")" + path + R"(","foregroundIfRunning":true})").json,
            "<none>");
  runUntilIdle();
  EXPECT_TRUE(journaled("hideApplication").empty());
  // The entry names the editor's own pid, so the running instance was activated and no second one
  // launched.
  EXPECT_EQ(journaled("openApplication"), std::vector<pid_t>{editor_});
  EXPECT_EQ(call("applications.open", R"({"tolvaneAppId":"file://)" + path + R"(","foregroundIfRunning":false})").json,
            "<none>");
  EXPECT_EQ(journaled("hideApplication"), std::vector<pid_t>{editor_});
  auto missing = call("applications.open",
                      R"({"tolvaneAppId":")" + under("Applications/Gone.app") + R"(","foregroundIfRunning":true})");
  ASSERT_TRUE(missing.error);
  EXPECT_NE(missing.error->find("ApplicationNotFoundError"), std::string::npos) << *missing.error;
  // foregroundIfRunning has no default, so leaving it out is an error.
  EXPECT_TRUE(call("applications.open", R"({"tolvaneAppId":")" + path + R"("})").error);
}

TEST_F(ApplicationControlTest, HideTouchesOnlyTheCopyAtThePath) {
  // Both instances share one bundle identifier, so only a match on the path can tell them apart.
  auto copy = launchCopy("com.example.Editor", under("Elsewhere/Editor.app"), "Editor Copy");
  // The pid must belong to an application the world knows, since the result is dereferenced
  // unchecked.
  auto hidden = [this](pid_t pid) {
    return query("hidden", [pid](World& world) { return world.application(pid)->hidden; });
  };
  EXPECT_EQ(call("applications.hide", R"({"tolvaneAppId":")" + under("Elsewhere/Editor.app") + R"("})").json, "<none>");
  EXPECT_TRUE(hidden(copy));
  EXPECT_FALSE(hidden(editor_));
  // Hiding an application that is not running, or a path with nothing at it, succeeds without
  // doing anything.
  EXPECT_EQ(call("applications.hide", R"({"tolvaneAppId":")" + under("Applications/Mail.app") + R"("})").json,
            "<none>");
  EXPECT_EQ(call("applications.hide", R"({"tolvaneAppId":"/nowhere/X.app"})").json, "<none>");
}

TEST_F(ApplicationControlTest, RevealSelectsAnExistingBundleAndRefusesAMissingOne) {
  EXPECT_EQ(call("applications.reveal", R"({"tolvaneAppId":")" + under("Applications/Editor.app") + R"("})").json,
            "<none>");
  EXPECT_EQ(journaled("revealInFileViewer").size(), 1U);
  auto missing = call("applications.reveal", R"({"tolvaneAppId":")" + under("Applications/Gone.app") + R"("})");
  ASSERT_TRUE(missing.error);
  EXPECT_NE(missing.error->find("ApplicationsRevealHandler.Error"), std::string::npos) << *missing.error;
  // The count is still 1, so the refused request revealed nothing.
  EXPECT_EQ(journaled("revealInFileViewer").size(), 1U);
}

// Related files over a temporary tree standing for the home folder and the
// user's data, cache, configuration and state folders.
class RelatedFilesTest : public ApplicationControlTest {
 protected:
  RelatedFilesTest() {
    for (const auto* folder :
         {"home/Library/Containers", "home/Library/Group Containers", "data", "cache", "config", "state/Logs"}) {
      std::filesystem::create_directories(tree_ / folder);
    }
  }
  // Creates the missing parent folders too, so a test can name a nested file directly.
  void touch(const std::string& relative) {
    std::filesystem::create_directories((tree_ / relative).parent_path());
    std::ofstream(tree_ / relative) << "x";
  }
  void folder(const std::string& relative) { std::filesystem::create_directories(tree_ / relative); }
  // Returns the related entries relative to the tree, without the bundle. The result is a set, so
  // the order of the related entries is not checked. A failed request is reported and gives an
  // empty set.
  std::set<std::string> relatedNames(const std::string& bundlePath) {
    auto reply = call("applications.getAllFiles", R"({"tolvaneAppId":")" + bundlePath + R"("})");
    EXPECT_TRUE(reply.json) << reply.error.value_or("");
    std::set<std::string> names;
    if (!reply.json) return names;
    auto output = JSON::decoder().decode<ApplicationHandlers::ApplicationsGetAllFilesHandler::Output>(*reply.json);
    EXPECT_FALSE(output.files.empty());
    if (!output.files.empty()) {
      // The bundle itself must come first, written as a folder with its trailing "/"; the loop
      // below starts at 1 to pass over it.
      EXPECT_EQ(output.files.front().path, bundlePath + "/");
    }
    for (std::size_t index = 1; index < output.files.size(); ++index) {
      names.insert(std::filesystem::path(output.files[index].path).lexically_relative(tree_).string());
    }
    return names;
  }

  // Declared ahead of the variables because each is built from it. They are restored before the
  // base fixture is torn down.
  std::filesystem::path tree_ = rootFolder() / "tree";
  ScopedEnvironment home_{"HOME", (tree_ / "home").c_str()};
  ScopedEnvironment data_{"XDG_DATA_HOME", (tree_ / "data").c_str()};
  ScopedEnvironment cache_{"XDG_CACHE_HOME", (tree_ / "cache").c_str()};
  ScopedEnvironment config_{"XDG_CONFIG_HOME", (tree_ / "config").c_str()};
  ScopedEnvironment state_{"XDG_STATE_HOME", (tree_ / "state").c_str()};
};

TEST_F(RelatedFilesTest, TheEntriesThatBelongToTheApplication) {
  auto foo = writeBundle("Applications/Foo.app",
                         "<key>CFBundleIdentifier</key><string>com.example.foo</string>"
                         "<key>CFBundleName</key><string>Foo</string>");
  folder("data/Foo");
  folder("cache/com.example.foo");
  touch("config/com.example.foo.plist");
  folder("home/Library/Containers/com.example.foo.helper");
  folder("home/Library/Group Containers/group.com.example.foo");
  // Matches by the bundle's name "Foo" although the identifier is a different one. A name has to
  // match as a whole part, so "Foobar" below is left out.
  touch("config/com.other.Foo.plist");
  touch("cache/Foobar");
  // Identifiers are matched more loosely: this one goes on without a dot and still counts, and the
  // upper-case entry in the logs folder counts too.
  touch("cache/com.example.foobar");
  touch("state/Logs/COM.EXAMPLE.FOO");
  // Lies one level below a searched folder and is not found, whereas the entry right in the home
  // Library is, since that folder is itself a root.
  folder("data/Vendor/Foo");
  touch("home/Library/Foo");
  // Folders are named with their trailing "/".
  EXPECT_EQ(relatedNames(foo),
            (std::set<std::string>{"data/Foo/", "cache/com.example.foo/", "config/com.example.foo.plist",
                                   "home/Library/Containers/com.example.foo.helper/",
                                   "home/Library/Group Containers/group.com.example.foo/", "config/com.other.Foo.plist",
                                   "cache/com.example.foobar", "state/Logs/COM.EXAMPLE.FOO", "home/Library/Foo"}));
  auto reply = call("applications.getAllFiles", R"({"tolvaneAppId":")" + under("Applications/Gone.app") + R"("})");
  EXPECT_EQ(reply.error, "Invalid application path");
}

TEST_F(RelatedFilesTest, TheEditionRules) {
  using Handler = ApplicationHandlers::ApplicationsGetAllFilesHandler;
  struct Case {
    std::string identifier;
    std::string entry;
    bool matches;
  };
  // An edition does not claim the files of its siblings: the plain identifier takes ".helper" but
  // refuses ".internal" and ".development", also behind "group.", and the internal edition refuses
  // the plain one's file. The companion also refuses "companionx", although other identifiers
  // accept such a continuation.
  const std::vector<Case> cases{
      {"com.tolvane-m.macos", "com.tolvane-m.macos.plist", true},
      {"com.tolvane-m.macos", "com.tolvane-m.macos.helper", true},
      {"com.tolvane-m.macos", "com.tolvane-m.macos.internal", false},
      {"com.tolvane-m.macos", "com.tolvane-m.macos.development.plist", false},
      {"com.tolvane-m.macos", "group.com.tolvane-m.macos.internal", false},
      {"com.tolvane-m.macos", "group.com.tolvane-m.macos", true},
      {"com.tolvane-m.companion", "com.tolvane-m.companion.plist", true},
      {"com.tolvane-m.companion", "com.tolvane-m.companionx", false},
      {"com.tolvane-m.companion", "com.tolvane-m.companion.internal.plist", false},
      {"com.tolvane-m.companion", "group.com.tolvane-m.companion.development", false},
      {"com.tolvane-m.companion.internal", "com.tolvane-m.companion.internal.plist", true},
      {"com.tolvane-m.companion.internal", "com.tolvane-m.companion.plist", false},
      {"com.tolvane-m.companion.development", "GROUP.com.tolvane-m.companion.development", true},
      {"com.example.foo", "group.com.example.foo", true},
      {"com.example.foo", "com.example.fo", false},
  };
  for (const auto& [identifier, entry, matches] : cases) {
    EXPECT_EQ(Handler::matchesBundleIdentifier(identifier, entry), matches) << identifier << " " << entry;
  }
}

TEST_F(RelatedFilesTest, TheRootsAreThirtySixInOrder) {
  auto roots = ApplicationHandlers::ApplicationsGetAllFilesHandler::relatedFileRoots();
  // Stops the test when the count is wrong, since the indexes below would otherwise read past the
  // end.
  ASSERT_EQ(roots.size(), 36U);
  EXPECT_EQ(roots[0], "/Library/");
  EXPECT_EQ(roots[15], "/Library/StartupItems");
  EXPECT_EQ(roots[16], (tree_ / "home/Library").string() + "/");
  EXPECT_EQ(roots[18], (tree_ / "data").string());
  EXPECT_EQ(roots[19], (tree_ / "cache").string());
  EXPECT_EQ(roots[25], (tree_ / "state/Logs").string());
  EXPECT_EQ(roots[27], (tree_ / "config").string());
  EXPECT_EQ(roots[28], (tree_ / "home/Library/Preferences/ByHost").string());
  EXPECT_EQ(roots[32], (tree_ / "home").string());
  EXPECT_EQ(roots[35], "/var/db/receipts");
  // A relative value is ignored: the cache root falls back to .cache in the home folder and keeps
  // its index, 19. The variable returns to its former value when the test ends.
  ScopedEnvironment relative("XDG_CACHE_HOME", "cache");
  EXPECT_EQ(ApplicationHandlers::ApplicationsGetAllFilesHandler::relatedFileRoots()[19],
            (tree_ / "home/.cache").string());
}

// Uninstall: the bundle and its related files in one Finder request, each
// path a string literal with its quote escaped.
TEST_F(RelatedFilesTest, UninstallMovesEverythingToTheTrashInOneFinderScript) {
  auto say =
      writeBundle("Applications/Say \"Hi\".app", "<key>CFBundleIdentifier</key><string>com.example.sayhi</string>");
  touch("config/com.example.sayhi.plist");
  // The answer is tied to this exact script: the bundle first with its trailing "/", then the
  // related file, with each quote in the name written as \" inside the AppleScript literal.
  scripts().answerScript("Finder",
                         "tell application \"Finder\"\n  move {POSIX file \"" +
                             under("Applications/Say \\\"Hi\\\".app") + "/\", POSIX file \"" +
                             (tree_ / "config/com.example.sayhi.plist").string() + "\"} to trash\nend tell",
                         Foundation::NSAppleEventDescriptor::nullDescriptor());
  // The same backslashes serve as JSON escapes here, so the handler receives the path with plain
  // quotes and must escape them again for the script.
  EXPECT_EQ(
      call("applications.uninstall", R"({"tolvaneAppId":")" + under("Applications/Say \\\"Hi\\\".app") + R"("})").json,
      "<none>");
  auto runs = scripts().runs();
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].target, "Finder");
  // Being answered means the script the handler sent was the one registered above.
  EXPECT_TRUE(runs[0].answered);
  EXPECT_EQ(call("applications.uninstall", R"({"tolvaneAppId":"/nowhere/X.app"})").error, "Invalid application path");
  // An invalid path fails before a script is run, so the count stays at 1.
  EXPECT_EQ(scripts().runs().size(), 1U);
}

}  // namespace
}  // namespace tolvane::testing
