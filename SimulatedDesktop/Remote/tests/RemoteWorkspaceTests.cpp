/*
 * Checks that the workspace, the alert presenter, the private-interface journal and the sharing
 * services behave over a remote link as they do in process. Tests act through a remote object and
 * compare it with a local one on the shared link, or read the world directly with query. Questions
 * and answered requests can be checked as soon as they return. One-way messages, such as
 * registering an observation, need either a later question on the same link or a bounded wait
 * before the world is looked at.
 */
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSAlert.hpp"
#include "AppKit/NSThemeFrame.hpp"
#include "AppKit/PrivateApi.hpp"
#include "ServedWorldTest.hpp"
#include "SimulatedDesktop/SimulatedAlertPresenter.hpp"
#include "SimulatedDesktop/SimulatedPrivateApi.hpp"
#include "SimulatedDesktop/SimulatedSharingServices.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"

namespace SimulatedDesktop {
namespace {

// Mail is installed but not running, which gives the tests an application that can be found by its
// bundle identifier and launched. The order matters too: the fixture takes the editor from the
// second place among the running applications.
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

// One application as comparable text.
std::string described(const std::optional<AppKit::NSRunningApplication>& application) {
  // Only the pid, bundle identifier, name, policy and bundle path are written out, so a difference
  // in another field would not show. A missing value becomes "-", and no application at all
  // becomes "none".
  if (!application) return "none";
  return std::to_string(application->processIdentifier) + " " + application->bundleIdentifier.value_or("-") + " " +
         application->localizedName.value_or("-") + " " +
         std::to_string(static_cast<int>(application->activationPolicy)) + " " +
         (application->bundleURL ? application->bundleURL->path() : "-");
}

// The order of the list is part of the text, so two lists with the same applications in a
// different order compare unequal. An empty list gives an empty string.
std::string described(const std::vector<AppKit::NSRunningApplication>& applications) {
  std::string text;
  for (const auto& application : applications) text += described(application) + "; ";
  return text;
}

class RemoteWorkspaceTest : public testing::ServedWorldTest {
 protected:
  RemoteWorkspaceTest() {
    seed(kWorkspaceSeed);
    // The world gives out the pid when it is seeded, so it is looked up and not written down.
    // Index 1 is the editor, after the tests' own application at 0.
    editor_ = query("editor", [](World& world) { return world.runningApplications()[1].pid; });
  }
  // PrivateApi is shared by the whole process, so an observer left in it would outlive this
  // fixture and be called by a later test's exchange.
  ~RemoteWorkspaceTest() override { AppKit::PrivateApi::shared().setExchangeObserver(nullptr); }

  // Asks the world itself how many callback addresses are open, which shows whether an ended
  // observation was really let go of at the far side.
  std::size_t openAddresses() {
    return query("addresses", [](World& world) { return world.callbacks()->openAddresses(); });
  }

  pid_t editor_ = 0;
};

// The workspace's questions answer the same over a link as in process.
TEST_F(RemoteWorkspaceTest, QuestionsMatchTheInProcessLink) {
  SimulatedWorkspace local(sharedLink(), ::getpid());
  SimulatedWorkspace remote(remoteLink(), ::getpid());
  AppKit::NSRunningApplication editorApplication = *local.runningApplication(editor_);
  using Call = std::function<std::string(const SimulatedWorkspace&)>;
  // Each question turns its answer into text, so one loop can compare answers of different types
  // and name the one that differs.
  std::vector<std::pair<std::string, Call>> calls{
      {"frontmost", [](const auto& workspace) { return described(workspace.frontmostApplication()); }},
      {"menu bar owner", [](const auto& workspace) { return described(workspace.menuBarOwningApplication()); }},
      {"running", [](const auto& workspace) { return described(workspace.runningApplications()); }},
      {"by pid", [this](const auto& workspace) { return described(workspace.runningApplication(editor_)); }},
      {"unknown pid", [](const auto& workspace) { return described(workspace.runningApplication(4'999'999)); }},
      {"by bundle identifier",
       [](const auto& workspace) {
         return described(workspace.runningApplicationsWithBundleIdentifier("com.example.editor"));
       }},
      {"url", [](const auto& workspace) { return workspace.urlForApplication("com.example.mail")->path(); }},
      {"no url",
       [](const auto& workspace) {
         return std::to_string(workspace.urlForApplication("com.example.none").has_value());
       }},
      {"typing focus",
       [](const auto& workspace) { return std::to_string(workspace.typingFocusProcessIdentifier().value_or(0)); }},
      {"terminated", [&](const auto& workspace) { return std::to_string(workspace.isTerminated(editorApplication)); }},
  };
  for (const auto& [name, call] : calls) {
    // This shows only that the two links agree. The check after the loop ties one answer to a
    // known application, so that two equally empty answers would not pass for all of them.
    EXPECT_EQ(call(remote), call(local)) << name;
  }
  EXPECT_EQ(described(remote.frontmostApplication()), described(editorApplication));

  // Changes made over the link are the world's.
  EXPECT_TRUE(remote.hideApplication(editorApplication));
  EXPECT_TRUE(query("hidden", [this](World& world) { return world.application(editor_)->hidden; }));
  // The path is joined without a leading slash, because joining an absolute path would replace the
  // root folder instead of extending it.
  EXPECT_TRUE(remote.openFile(Foundation::URL::fileURL((rootFolder() / "Applications/Editor.app").string(), true)));
  EXPECT_FALSE(remote.openFile(Foundation::URL::fileURL("/Applications/Nowhere.app", true)));
  // Nothing comes back from this call. The terminate request that follows goes over the same link
  // and is answered, so the world has handled both before the revealed files are read.
  remote.activateFileViewerSelecting({Foundation::URL::fileURL("/tmp/a", false)});
  EXPECT_TRUE(remote.terminateApplication(editorApplication, true));
  // Asked of the in-process workspace, which shows that the termination took place in the world
  // and not just in the remote object.
  EXPECT_TRUE(local.isTerminated(editorApplication));
  // The outer list has one entry for each call and the inner one holds that call's files.
  EXPECT_EQ(query("revealed", [](World& world) { return world.defaultApplications().revealedFiles(); }),
            (std::vector<std::vector<std::string>>{{"/tmp/a"}}));
}

// Opening an application or a URL over the link calls the completion on
// the pool with the world's outcome, errors included.
TEST_F(RemoteWorkspaceTest, OpeningCompletesWithTheWorldsOutcome) {
  SimulatedWorkspace remote(remoteLink(), ::getpid());
  // Sets up three outcomes for later: https has a default application that is running, mailto has
  // one that will have quit by then, and ftp has none.
  query("defaults", [](World& world) {
    world.defaultApplications().setDefaultApplication("https", "com.example.editor");
    world.defaultApplications().setDefaultApplication("mailto", "com.example.mail");
  });
  auto openApplication = [&](const std::string& path) {
    // The promise is shared because std::function needs a callable that can be copied, and a
    // promise can only be moved.
    auto done = std::make_shared<std::promise<Foundation::AnyError>>();
    auto outcome = done->get_future();
    remote.openApplication(Foundation::URL::fileURL(path, true), AppKit::NSWorkspaceOpenConfiguration{true},
                           [done](Foundation::AnyError error) { done->set_value(std::move(error)); });
    // The wait blocks this thread without running its queue, so it can succeed only because the
    // completion is called on another thread.
    EXPECT_EQ(outcome.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
    return outcome.get();
  };
  // The completion has two arguments and a promise carries one value, so they are bundled.
  struct URLOutcome {
    std::optional<AppKit::NSRunningApplication> application;
    Foundation::AnyError error;
  };
  auto openURL = [&](const char* text) {
    auto done = std::make_shared<std::promise<URLOutcome>>();
    auto outcome = done->get_future();
    remote.openURL(*Foundation::URL::fromString(text), AppKit::NSWorkspaceOpenConfiguration{true},
                   [done](std::optional<AppKit::NSRunningApplication> application, Foundation::AnyError error) {
                     done->set_value(URLOutcome{std::move(application), std::move(error)});
                   });
    EXPECT_EQ(outcome.wait_for(tolvane::testing::kWaitBound), std::future_status::ready);
    return outcome.get();
  };
  EXPECT_EQ(openApplication((rootFolder() / "Applications/Mail.app").string()), nullptr);
  // Mail was not running before, so this shows that it was both launched and brought to the front.
  EXPECT_EQ(remote.frontmostApplication()->bundleIdentifier, "com.example.mail");
  auto missing = openApplication("/Applications/Nowhere.app");
  // Stops the test here if there was no error, since the next line looks inside it.
  ASSERT_NE(missing, nullptr);
  EXPECT_EQ(missing->nsError().code(), 260);

  auto taken = openURL("https://example.com/");
  EXPECT_EQ(taken.error, nullptr);
  EXPECT_EQ(described(taken.application), described(remote.runningApplication(editor_)));
  struct Case {
    const char* url;
    std::int64_t code;
  };
  // The first opening above launched Mail. It is ended again so that mailto leads to a default
  // application that is not running.
  query("quit mail", [](World& world) {
    for (const auto& application : world.runningApplications()) {
      if (application.bundleIdentifier == "com.example.mail") world.terminate(application.pid);
    }
  });
  // Two different failures: no application is set for ftp, which gives -10814, and the one set for
  // mailto is not running, which gives -600. In both cases the completion gets no application.
  for (const auto& [url, code] : {Case{"ftp://example.com/file", -10814}, Case{"mailto:ada@example.com", -600}}) {
    auto failed = openURL(url);
    EXPECT_EQ(failed.application, std::nullopt) << url;
    ASSERT_NE(failed.error, nullptr) << url;
    EXPECT_EQ(failed.error->nsError().domain(), "NSOSStatusErrorDomain") << url;
    EXPECT_EQ(failed.error->nsError().code(), code) << url;
  }
}

// The workspace's observations made over the link hear the world's changes
// through their callback addresses; their end closes the address.
TEST_F(RemoteWorkspaceTest, ObservationsHearTheWorldOverTheLink) {
  SimulatedWorkspace remote(remoteLink(), ::getpid());
  // Callbacks may come on other threads, so the lines have their own mutex. The callbacks share
  // ownership of the record, which keeps it alive for as long as one of them exists.
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  auto heard = std::make_shared<Heard>();
  auto note = [heard](std::string line) {
    std::lock_guard lock(heard->mutex);
    heard->lines.push_back(std::move(line));
  };
  // The returned handle keeps the observation going, and letting go of it ends the observation, as
  // the last lines of the test do.
  auto frontmost = remote.observeFrontmostApplication([note](const std::optional<AppKit::NSRunningApplication>& app) {
    note("front " + (app ? app->localizedName.value_or("-") : std::string("none")));
  });
  auto owner = remote.observeMenuBarOwningApplication([note](const std::optional<AppKit::NSRunningApplication>& app) {
    note("owner " + (app ? app->localizedName.value_or("-") : std::string("none")));
  });
  auto ended = remote.observeDidTerminateApplications(
      [note](const AppKit::NSRunningApplication& app) { note("ended " + app.localizedName.value_or("-")); });
  auto lines = [heard] {
    std::lock_guard lock(heard->mutex);
    return heard->lines;
  };
  // The one line is the frontmost observation reporting the present state when it starts. The
  // other two say nothing until something changes.
  ASSERT_TRUE(runUntilDelivered([&] { return lines().size() == 1; }));
  // The observations are one-way messages over the link, and the quit below
  // goes straight to the world: a question over the same link first makes
  // sure the world has them all.
  EXPECT_FALSE(remote.runningApplications().empty());
  query("quit", [this](World& world) { world.terminate(editor_); });
  // The editor was frontmost, owned the menu bar and was running, so its end adds one line from
  // each observation: 1 + 3 = 4.
  ASSERT_TRUE(runUntilDelivered([&] { return lines().size() == 4; }));
  auto told = lines();
  // The first line keeps its place because it was waited for alone. The order of the other three
  // is not fixed, so only they are sorted.
  std::sort(told.begin() + 1, told.end());
  EXPECT_EQ(told, (std::vector<std::string>{"front Editor", "ended Editor", "front none", "owner none"}));
  // One address for each observation, still open although the editor is gone.
  EXPECT_EQ(openAddresses(), 3u);
  // Covers both ways to end an observation: an explicit invalidate, and dropping the handle.
  frontmost->invalidate();
  owner.reset();
  ended.reset();
  // The end of an observation is also sent over the link, so the count falls to zero a little
  // later and has to be waited for.
  ASSERT_TRUE(runUntilDelivered([&] { return openAddresses() == 0; }));
}

// The activation notifications cross the link as well: the frontmost
// editor's end is its deactivation.
TEST_F(RemoteWorkspaceTest, ActivationNotificationsHearTheWorldOverTheLink) {
  SimulatedWorkspace remote(remoteLink(), ::getpid());
  struct Heard {
    std::mutex mutex;
    std::vector<std::string> lines;
  };
  auto heard = std::make_shared<Heard>();
  // Unlike the frontmost observation, this one does not report the present state, so the only line
  // expected is the one caused by the quit.
  auto activations = remote.observeApplicationActivations(
      [heard](AppKit::NSWorkspaceActivationChange change, const AppKit::NSRunningApplication& app) {
        std::lock_guard lock(heard->mutex);
        // Any change other than didActivate is written as "deactivated".
        heard->lines.push_back(
            (change == AppKit::NSWorkspaceActivationChange::didActivate ? "activated " : "deactivated ") +
            app.localizedName.value_or("-"));
      });
  auto lines = [heard] {
    std::lock_guard lock(heard->mutex);
    return heard->lines;
  };
  // A question over the same link first makes sure the world has the
  // one-way registration.
  EXPECT_FALSE(remote.runningApplications().empty());
  query("quit", [this](World& world) { world.terminate(editor_); });
  ASSERT_TRUE(runUntilDelivered([&] { return lines().size() == 1; }));
  EXPECT_EQ(lines(), (std::vector<std::string>{"deactivated Editor"}));
  activations.reset();
  ASSERT_TRUE(runUntilDelivered([&] { return openAddresses() == 0; }));
}

// A modal alert over the link takes the world's answer; an exchange of
// private methods is journaled through it.
TEST_F(RemoteWorkspaceTest, AlertsAndThePrivateInterfaceJournalCrossTheLink) {
  // The answer is set before the alert is shown, because runModal returns only once it has one.
  // The number comes back from it unchanged.
  query("script", [](World& world) { world.scriptAlertAnswer(1001); });
  SimulatedAlertPresenter presenter(remoteLink(), ::getpid());
  AppKit::NSAlert alert;
  alert.messageText = "Tolvane is already running";
  alert.addButton("OK");
  alert.addButton("Cancel");
  EXPECT_EQ(presenter.runModal(alert), 1001);
  auto shown = query("alerts", [](World& world) { return world.alerts(); });
  ASSERT_EQ(shown.size(), 1u);
  // The empty string is the further text that the alert was never given, and the buttons keep the
  // order in which they were added.
  EXPECT_EQ(shown[0].alert, (AlertRequest{::getpid(), "Tolvane is already running", "", {"OK", "Cancel"}}));

  auto& api = AppKit::PrivateApi::shared();
  // Adds a method with an empty body, to give the exchange below a partner with the same
  // signature.
  api.defineMethod<void(AppKit::NSThemeFrame&)>("NSView", "remote_updateButtons", [](AppKit::NSThemeFrame&) {});
  // Comes before the exchange, since an exchange made with no observer in place would leave
  // nothing in the journal.
  journalPrivateApiExchanges(remoteLink(), selfPid());
  api.exchangeImplementations(*api.instanceMethod("NSThemeFrame", "_updateButtons"),
                              *api.instanceMethod("NSView", "remote_updateButtons"));
  auto exchanges = [this] {
    return query("journal", [](World& world) {
      std::vector<std::map<std::string, std::string>> found;
      for (const auto& event : world.journal()) {
        if (event.kind == "methodsExchanged") found.push_back(event.fields);
      }
      return found;
    });
  };
  // The entry is sent without an answer to wait for, so the journal is polled until it arrives.
  ASSERT_TRUE(runUntilDelivered([&] { return exchanges().size() == 1; }));
  // The first method passed to the exchange is stored under "method" and the second under "with".
  EXPECT_EQ(exchanges()[0].at("method"), "-[NSThemeFrame _updateButtons]");
  EXPECT_EQ(exchanges()[0].at("with"), "-[NSView remote_updateButtons]");
}

TEST_F(RemoteWorkspaceTest, SharingServicesCrossTheLinkWithTheirNamesAndIcons) {
  query("sharing", [](World& world) {
    // Three different cases: a service with an identifier and no icon, one with an icon of a
    // single colour, and one with only a title. All three take text, so all are proposed for it.
    world.applicationLayer().setSharingServices(
        {{"Mail", {"url", "text"}, "com.apple.share.Mail.compose", std::nullopt},
         {"Notes", {"text"}, "com.example.share.notes", SharingServiceIcon{2, {200, 100, 50, 128}}},
         {"Nameless", {"text"}, std::nullopt, std::nullopt}});
    return 0;
  });
  SimulatedSharingServices local(sharedLink(), ::getpid());
  SimulatedSharingServices remote(remoteLink(), ::getpid());
  auto proposed = remote.proposedServices({"text"});
  EXPECT_EQ(proposed, local.proposedServices({"text"}));
  ASSERT_EQ(proposed.size(), 3U);
  EXPECT_EQ(proposed[0].name, "com.apple.share.Mail.compose");
  EXPECT_TRUE(proposed[0].iconPixels.empty());
  // The icon is 2 by 2 pixels of 4 bytes each, which makes the 16 bytes below. The fractions are
  // dropped: 200 × 128 / 255 is 100.39 and becomes 100, and the alpha of 128 stays as it is.
  EXPECT_EQ(proposed[1].iconWidth, 2);
  // Premultiplied: 200 × 128 / 255, 100 × 128 / 255, 50 × 128 / 255.
  EXPECT_EQ(proposed[1].iconPixels,
            (std::vector<std::uint8_t>{100, 50, 25, 128, 100, 50, 25, 128, 100, 50, 25, 128, 100, 50, 25, 128}));
  EXPECT_EQ(proposed[2].name, std::nullopt);
  // A service is looked up by its identifier, so its title "Notes" finds nothing in the next
  // check.
  EXPECT_EQ(remote.serviceNamed("com.example.share.notes"), proposed[1]);
  EXPECT_EQ(remote.serviceNamed("Notes"), std::nullopt);
  EXPECT_TRUE(remote.share("com.apple.share.Mail.compose", 2));
  // A service without an identifier is shared by its title. Mail has an identifier, so its title
  // is refused below.
  EXPECT_TRUE(remote.share("Nameless", 1));
  EXPECT_FALSE(remote.share("Mail", 1));
  // Has no answer, so the journal is polled further down until the picker's entry is there.
  remote.pickerShown(3, Foundation::CGRect{{1, 2}, {3, 4}}, AppKit::NSRectEdge::minX);
  auto journaled = [this] {
    return query("journal", [](World& world) {
      std::vector<std::string> found;
      for (const auto& event : world.journal()) {
        if (event.kind == "shareItems") found.push_back(event.fields.at("service") + " " + event.fields.at("count"));
        if (event.kind == "sharingPickerShown") {
          found.push_back("picker " + event.fields.at("count") + " " + event.fields.at("edge") + " " +
                          event.fields.at("rect"));
        }
      }
      return found;
    });
  };
  // Three entries: the two accepted shares and the picker. The refused share leaves none, or the
  // count would be four.
  ASSERT_TRUE(runUntilDelivered([&] { return journaled().size() == 3; }));
  EXPECT_EQ(journaled(),
            (std::vector<std::string>{"com.apple.share.Mail.compose 2", "Nameless 1", "picker 3 minX 1,2,3,4"}));
}

}  // namespace
}  // namespace SimulatedDesktop
