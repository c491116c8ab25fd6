#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "SimulatedDesktop/SimulatedAnimationTimer.hpp"
#include "SimulatedDesktop/SimulatedWebContent.hpp"
#include "SimulatedDesktop/SimulatedWindowServer.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/KeyboardControls.hpp"
#include "SimulatedDesktopTesting/OpenPanelControls.hpp"
#include "SimulatedDesktopTesting/PageControls.hpp"
#include "SimulatedDesktopTesting/PasteboardControls.hpp"
#include "SimulatedDesktopTesting/PrivateApiControls.hpp"
#include "SimulatedDesktopTesting/ScreenControls.hpp"
#include "SimulatedDesktopTesting/ScriptControls.hpp"
#include "SimulatedDesktopTesting/VirtualTime.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace SimulatedDesktop::testing {

// A test on the simulated desktop. The test thread is the main thread (a
// `DrivenMainLoop` that only the fixture's run calls drive); each test has
// its own virtual time and its own world, empty until the test seeds it.
// Time stands still unless a run call moves it.
//
// Idle means, checked in this order and twice in a row with nothing run in
// between: the main loop's poll ran nothing; the world has no queued job;
// the runtime has no posted-but-unfinished work; every quiescence source
// (`addQuiescenceSource`) reports nothing pending. A task asleep on the
// virtual clocks is not activity: it waits for time. When a run does not
// become idle within the idle bound (real time), the test fails with the
// idle report, which names every pending source.
class DesktopFixture : public ::testing::Test {
 protected:
  DesktopFixture();
  ~DesktopFixture() override;

  // Runs everything runnable; time stands still.
  void runUntilIdle();
  // Lets `duration` of virtual time pass, deadline by deadline, idle in
  // between, so a woken task's new, earlier timer runs before later ones.
  void runFor(tolvane::Duration duration);
  // Runs until `condition` holds, letting at most `limit` of virtual time
  // pass; returns whether it holds.
  bool runUntil(const std::function<bool()>& condition, tolvane::Duration limit);
  // Runs until the task ends and returns its value (or throws its error),
  // letting at most `limit` of virtual time pass. A task still pending then
  // throws `std::runtime_error` with the idle report.
  template <class T>
  T runUntilDone(const tolvane::Task<T>& task, tolvane::Duration limit = {}) {
    if (!runUntil([&task] { return task.isFinished(); }, limit)) {
      throw std::runtime_error("the task did not end; " + idleReport());
    }
    return tolvane::testing::waitForValue(task);
  }
  // Runs `body` inside the main loop as a main-actor task (for code that
  // checks the main actor, not only the main thread) until it ends, and
  // returns its value (or throws its error).
  template <class F>
  auto onMain(F body) {
    using Result = decltype(body());
    auto task = tolvane::MainActor::startTask(
        [body = std::move(body)]() mutable -> tolvane::Async<Result> { co_return body(); });
    return runUntilDone(task);
  }

  // A source of outside work the idle check must wait for: `pending` tells
  // how many of `what` are open (on the test thread).
  void addQuiescenceSource(std::string name, std::string what, std::function<std::size_t()> pending);
  // One line per source with work pending ("world: 1 unanswered query
  // (frontmostApplication)"); "idle" when there is none.
  std::string idleReport() const;
  // How long (real time) a run waits for idleness before it fails.
  void setIdleBound(std::chrono::milliseconds bound) { idleBound_ = bound; }

  // Seeds the world (on its queue); a bad seed throws `WorldSeedError`.
  void seed(const WorldSeed& worldSeed);
  void seed(std::string_view json) { seed(decodeWorldSeed(json, "(test)")); }
  // Launches a simulated application with its windows (their owner is
  // set here), in the order given; returns its pid. A bad tree throws
  // `std::invalid_argument`.
  pid_t launch(const ApplicationDescription& application, const std::vector<WindowDescription>& windows = {});
  // Launches a simulated editor whose one text field has the focus and
  // makes it frontmost; keys routed to it type into the field.
  pid_t launchFrontmostEditor(const std::string& bundleIdentifier = "com.example.Editor",
                              const std::string& localizedName = "Editor");
  // The editor's text field's value; "<none>" when it has no text.
  std::string editorText(pid_t editor);
  // Makes the shared application (`AppKit::NSApplication::shared()`) anew
  // over a simulated window server for this process (`selfPid`, which the
  // seed should hold as "self") and returns the server. Each test's
  // application is its own: the fixture detaches the shared one from the
  // world at its end.
  std::shared_ptr<SimulatedWindowServer> installApplication();
  // Asks the world from the test thread.
  template <class F>
  auto query(std::string_view name, F question) {
    return link_->query(name, std::move(question));
  }

  // The keyboard's controls: input sources and hot-key statuses.
  KeyboardControls keyboard() { return KeyboardControls(link_); }
  // The pointer, the screens (and occlusion policy, haptics) and the spaces.
  PointerControls pointer() { return PointerControls(link_); }
  ScreenControls screens() { return ScreenControls(link_); }
  SpaceControls spaces() { return SpaceControls(link_); }
  // The animation log: the test's animation timer (installed for the
  // test's length, on its suspending clock).
  SimulatedAnimationTimer& animations() { return *animations_; }
  // What scripted applications answer to AppleScript, and the runs.
  ScriptControls scripts() { return ScriptControls(link_); }
  // The web content of this test: pages run in the process's page host
  // (started at the first page, so tests without pages never start Node)
  // on this test's virtual time, from the tree's "frontend" folder. It is
  // the installed web content backend for the test's length; a script
  // error that the test did not take (`takeScriptErrors`) fails the test
  // at its end.
  SimulatedWebContent& webContent() { return *webContent_; }
  const std::shared_ptr<SimulatedWebContent>& sharedWebContent() { return webContent_; }
  // The controls of a web view's page (its page is made if it was not).
  PageControls page(WebKit::WKWebView& webView);
  // The script errors so far, which then no longer fail the test.
  std::vector<PageScriptError> takeScriptErrors() { return webContent_->takeScriptErrors(); }
  // The file panels' scripted answers and the panels shown.
  OpenPanelControls openPanels() { return OpenPanelControls(openPanels_); }
  // The world's pasteboards: copies, contents, text fields' conduct.
  PasteboardControls pasteboard() { return PasteboardControls(link_); }
  // The private-interface switches (all present at the start of a test).
  PrivateApiControls privateApi() { return {}; }

  // Serves this test's world on a socket of its own (in a private folder
  // of the test's), so that a program the test starts shares it: the test
  // hands the returned path to the program as `TOLVANE_SIMULATED_DESKTOP`.
  // Peers must run a program inside the test program's folder or one of
  // `programFolders`; a refused one is reported through the test's output
  // and journaled. Serving lasts until the test ends.
  std::string serveWorld(const std::vector<std::filesystem::path>& programFolders = {});
  // The listener `serveWorld` made, or null.
  const WorldListener* worldListener() const { return listener_.get(); }

  VirtualTime& time() { return time_; }
  // The test's own folder that stands for the disk's root: seeded bundles
  // are real folders below it ("<root>/Applications/Editor.app").
  const std::filesystem::path& rootFolder() const { return rootFolder_.path(); }
  LocalWorldLink& link() { return *link_; }
  const std::shared_ptr<LocalWorldLink>& sharedLink() { return link_; }
  tolvane::testing::DrivenMainLoop& mainLoop() { return loop_; }
  // The pid the test process has as "self" in seeds.
  static pid_t selfPid();

 private:
  struct Source {
    std::string name;
    std::string what;
    std::function<std::size_t()> pending;
  };

  // One idle check: true when nothing ran and nothing is pending.
  bool quietOnce();

  tolvane::testing::DrivenMainLoop loop_;
  VirtualTime time_;
  tolvane::testing::TemporaryFolder rootFolder_{"tolvane-world-root"};
  std::shared_ptr<World> world_;
  std::shared_ptr<LocalWorldLink> link_;
  std::shared_ptr<SimulatedAnimationTimer> animations_;
  std::shared_ptr<SimulatedWebContent> webContent_;
  std::shared_ptr<ScriptedOpenPanelPresenter> openPanels_ = std::make_shared<ScriptedOpenPanelPresenter>();
  std::vector<Source> sources_;
  std::unique_ptr<tolvane::testing::TemporaryFolder> servingFolder_;
  std::unique_ptr<WorldListener> listener_;
  std::chrono::milliseconds idleBound_ = tolvane::testing::kWaitBound;
};

}  // namespace SimulatedDesktop::testing
