// A `GetAllWindows` round trip as the application makes it on the shared
// desktop: application → the accessibility helper (a real process, spawned
// over a socket pair as the bundled service is) → the world this program
// serves, for 20 windows of four applications, each with its window
// element. Beside it, a raw ping-pong of the same request and reply frames
// over a socket pair answered by a thread that echoes them, in the same
// run. The program is the helper's application (`HelperProcess.hpp`).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "HelperProcess.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SocketPairPingPong.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCSession.hpp"

namespace {

using namespace SimulatedDesktop;
using GetAllWindows = tolvane::XPC::Accessibility::Request::GetAllWindows;
using WindowList = tolvane::XPC::Accessibility::Response::Navigation::WindowList;

constexpr std::size_t kWindows = 20;

// A world with this program as the application itself (trusted), one
// screen and 20 standard windows of four applications, each window with its
// element.
std::shared_ptr<LocalWorldLink> worldWithWindows() {
  auto world = World::make(Clocks{tolvane::continuousClock(), tolvane::suspendingClock()});
  auto link = std::make_shared<LocalWorldLink>(world);
  link->query("layout", [](World& desktop) {
    desktop.registerProcess(
        ::getpid(), ApplicationDescription{"com.tolvane.bench", std::nullopt, "Tolvane", ActivationPolicy::accessory});
    desktop.setTrusted(::getpid(), true);
    // The helper it spawns acts in its name.
    desktop.allowChildAgents(::getpid());
    desktop.addScreen(ScreenDescription{{{0, 0}, {1512, 982}}});
    for (std::size_t app = 0; app < 4; ++app) {
      ApplicationDescription description{"com.example.app" + std::to_string(app),
                                         "/Applications/App" + std::to_string(app) + ".app",
                                         "App " + std::to_string(app)};
      ElementDescription root;
      for (std::size_t index = 0; index < kWindows / 4; ++index) {
        root.children.push_back(
            {.behaviour = ElementBehaviour::window,
             .window = index,
             .attributes = {{"AXSubrole", CoreFoundation::PropertyList(std::string("AXStandardWindow"))}}});
      }
      description.tree = root;
      auto pid = desktop.launch(description);
      for (std::size_t index = 0; index < kWindows / 4; ++index) {
        WindowDescription window;
        window.owner = pid;
        window.title = "Window " + std::to_string(app) + "." + std::to_string(index);
        window.frame = {{static_cast<double>(300 * index), static_cast<double>(240 * app)}, {290, 230}};
        desktop.createWindow(window);
      }
    }
  });
  return link;
}

// The request the application's client builds from the window list.
GetAllWindows requestFor(LocalWorldLink& link) {
  std::vector<GetAllWindows::Window> windows;
  for (const auto& entry : link.query(CopyWindowInfo{false}).value_or(std::vector<WindowListEntry>{})) {
    windows.push_back({entry.number, entry.ownerPID, entry.layer, entry.name, entry.bounds});
  }
  return GetAllWindows(std::move(windows));
}

void BM_GetAllWindowsThroughTheHelper(benchmark::State& state) {
  auto link = worldWithWindows();
  auto helper = tolvane::bench::HelperProcess::start(link);
  if (!helper) return state.SkipWithError("the helper did not start (it must be on the same file system)");
  auto& session = helper->session();
  auto request = requestFor(*link);
  WindowList first;
  try {
    first = tolvane::XPCSession::sendSync<WindowList>(session, request);
  } catch (const std::exception&) {
    first.windows.clear();
  }
  if (first.failure || first.windows.size() != kWindows) {
    state.SkipWithError("the helper did not list the 20 windows");
  } else {
    // Every request the helper sends the world is one job of the served link.
    const auto handedBefore = link->handedJobs();
    for (auto _ : state) {
      auto list = tolvane::XPCSession::sendSync<WindowList>(session, request);
      benchmark::DoNotOptimize(list);
    }
    state.counters["world requests"] =
        benchmark::Counter(static_cast<double>(link->handedJobs() - handedBefore), benchmark::Counter::kAvgIterations);
  }
}
BENCHMARK(BM_GetAllWindowsThroughTheHelper)->UseRealTime();

// The same request and reply bytes as the application's round trip, with
// no helper, world or coding.
void BM_RawSocketPairPingPong(benchmark::State& state) {
  auto link = worldWithWindows();
  auto request = requestFor(*link);
  // The reply the helper gives, in the helper's coding: 20 windows.
  WindowList reply;
  for (const auto& window : request.windows) {
    tolvane::XPC::Accessibility::Response::Navigation::Window entry;
    entry.id = std::to_string(window.processIdentifier.value_or(0)) + "_" + std::to_string(window.id);
    entry.windowId = window.id;
    entry.processId = window.processIdentifier.value_or(0);
    entry.title = window.name.value_or("");
    entry.application = {"/Applications/App0.app", "App0.app", "/Applications/App0.app", "App 0", "com.example.app0"};
    reply.windows.push_back(entry);
  }
  std::string requestFrame = tolvane::bench::sessionFrameOf(tolvane::XPC::messageEncoder().encode(request));
  std::string replyFrame = tolvane::bench::sessionFrameOf(tolvane::XPC::messageEncoder().encode(reply));
  state.counters["request bytes"] = static_cast<double>(requestFrame.size());
  state.counters["reply bytes"] = static_cast<double>(replyFrame.size());
  tolvane::bench::socketPairPingPong(state, requestFrame, replyFrame);
}
BENCHMARK(BM_RawSocketPairPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"GetAllWindows, application → helper → world, 20 windows", "BM_GetAllWindowsThroughTheHelper/real_time",
           "BM_RawSocketPairPingPong/real_time"},
      });
}
