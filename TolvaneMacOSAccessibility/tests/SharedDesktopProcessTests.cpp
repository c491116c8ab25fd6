// The helper program on a shared desktop: the test serves its own world,
// spawns the helper with `TOLVANE_SIMULATED_DESKTOP` naming that world, and
// the helper's answers come from the windows and applications the test
// made. These run on real time; waits are bounded only so that a broken test
// fails instead of hanging.

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "HelperProcess.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace {

using namespace tolvane::MacOSAccessibility::testing;
using GetAllWindows = tolvane::XPC::Accessibility::Request::GetAllWindows;
using SwitchToWindow = tolvane::XPC::Accessibility::Request::SwitchToWindow;
using ActionResult = tolvane::XPC::Accessibility::Response::Navigation::ActionResult;
using WindowList = tolvane::XPC::Accessibility::Response::Navigation::WindowList;

// The application itself (this test) is trusted, so the helper, which acts
// for the application that spawned it, is too.
constexpr std::string_view kSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tolvane", "activationPolicy": "accessory" },
    { "bundleIdentifier": "com.example.editor", "bundlePath": "/Applications/Editor.app", "name": "Editor",
      "windows": [ { "title": "Draft", "frame": { "x": 10, "y": 20, "width": 400, "height": 300 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0, "attributes": { "AXSubrole": "AXStandardWindow" } } ] } }
  ],
  "frontmost": "self",
  "trusted": [ "self" ]
})";

class SharedDesktopProcessTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SharedDesktopProcessTest() { seed(kSeed); }

  // The request the application's client makes: the system window list,
  // read from the world now.
  GetAllWindows allWindows() {
    std::vector<GetAllWindows::Window> windows;
    for (const auto& entry : link()
                                 .query(SimulatedDesktop::CopyWindowInfo{false})
                                 .value_or(std::vector<SimulatedDesktop::WindowListEntry>{})) {
      windows.push_back({entry.number, entry.ownerPID, entry.layer, entry.name, entry.bounds});
    }
    return GetAllWindows(std::move(windows));
  }

  static std::vector<std::string> titles(const WindowList& list) {
    std::vector<std::string> titles;
    for (const auto& window : list.windows) titles.push_back(window.title);
    return titles;
  }

  TestBundle bundle_;
};

// The helper lists the test's windows; a window the test adds is in the
// next listing; switching to one raises it in the test's world.
TEST_F(SharedDesktopProcessTest, TheHelperAnswersFromTheTestsWorldAndSeesItsChanges) {
  auto socket = serveWorld({bundle_.helper().parent_path()});
  Helper helper(bundle_.helper(), {std::string(SimulatedDesktop::kSimulatedDesktopVariable) + "=" + socket});
  ASSERT_TRUE(helper.waitForLine("XPC Service received a session request"));
  auto session = helper.session();

  // A helper that stops names why on its standard error.
  auto ask = [&]<class Reply>(const auto& request, std::type_identity<Reply>) {
    try {
      return tolvane::XPCSession::sendSync<Reply>(session, request);
    } catch (...) {
      helper.waitForLine("(to the end)");
      std::string lines;
      for (const auto& line : helper.lines()) lines += line + "\n";
      ADD_FAILURE() << "no reply; the helper said:\n" << lines;
      throw;
    }
  };
  auto first = ask(allWindows(), std::type_identity<WindowList>{});
  ASSERT_FALSE(first.failure) << first.failure->debugDescription();
  EXPECT_EQ(titles(first), std::vector<std::string>{"Draft"});

  SimulatedDesktop::ElementDescription tree;
  tree.children.push_back({.behaviour = SimulatedDesktop::ElementBehaviour::window,
                           .window = 0,
                           .attributes = {{"AXSubrole", std::string("AXStandardWindow")}}});
  auto viewer = launch({.bundleIdentifier = "com.example.viewer",
                        .bundlePath = "/Applications/Viewer.app",
                        .localizedName = "Viewer",
                        .tree = tree},
                       {{.frame = {{500, 20}, {300, 200}}, .title = "Photo", .orderedIn = true}});
  auto second = ask(allWindows(), std::type_identity<WindowList>{});
  ASSERT_FALSE(second.failure) << second.failure->debugDescription();
  EXPECT_EQ(titles(second), (std::vector<std::string>{"Photo", "Draft"}));

  const auto& draft = second.windows.at(1);
  auto switched = ask(SwitchToWindow(draft.id, std::nullopt), std::type_identity<ActionResult>{});
  EXPECT_FALSE(switched.failure) << switched.failure->debugDescription();
  // Raised through accessibility: in front of the viewer's window now.
  auto list = link().query(SimulatedDesktop::CopyWindowInfo{true});
  ASSERT_TRUE(list && !list->empty());
  EXPECT_EQ(list->front().name, "Draft");
  EXPECT_EQ(list->front().ownerPID, static_cast<pid_t>(draft.processId));
  EXPECT_NE(list->front().ownerPID, viewer);

  session.cancel("done");
  EXPECT_EQ(helper.exitStatus(), 0);
}

// A world that goes away while the helper waits for its answer ends that
// wait with an error at once: the request is answered with the failure, and
// the helper still ends cleanly with its session.
TEST_F(SharedDesktopProcessTest, ALostWorldEndsTheHelpersWaitingQueryWithAnError) {
  tolvane::testing::TemporaryFolder serving("tolvane-world");
  auto listener = std::make_unique<SimulatedDesktop::WorldListener>(
      (serving / "world.sock").string(), std::vector<std::filesystem::path>{bundle_.helper().parent_path()},
      sharedLink(), [](const std::string&) {});
  Helper helper(bundle_.helper(),
                {std::string(SimulatedDesktop::kSimulatedDesktopVariable) + "=" + listener->socketPath()});
  ASSERT_TRUE(helper.waitForLine("XPC Service received a session request")) << ::testing::PrintToString(helper.lines());
  auto session = helper.session();
  auto request = allWindows();

  // Held, the world keeps the helper's question unanswered.
  link().holdForTesting();
  std::mutex mutex;
  std::optional<tolvane::Result<WindowList>> reply;
  tolvane::testing::Event answered;
  tolvane::XPCSession::send<WindowList>(session, request, [&](tolvane::Result<WindowList> result) {
    std::lock_guard lock(mutex);
    reply = std::move(result);
    answered.notify();
  });
  ASSERT_TRUE(tolvane::testing::waitUntil([this] { return link().queuedJobs() > 0; }));
  // The world goes: its server closes every peer's connection.
  listener.reset();
  ASSERT_TRUE(answered.wait());
  {
    std::lock_guard lock(mutex);
    ASSERT_TRUE(reply->isSuccess());
    auto list = reply->get();
    ASSERT_TRUE(list.failure);
    EXPECT_NE(list.failure->description().find("The world went away before answering"), std::string::npos)
        << list.failure->debugDescription();
  }
  EXPECT_TRUE(helper.waitForLine("Failed to get navigation windows"));
  link().releaseForTesting();
  session.cancel("done");
  EXPECT_EQ(helper.exitStatus(), 0);
}

}  // namespace
