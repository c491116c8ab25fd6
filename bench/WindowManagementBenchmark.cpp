// Window management on the shared desktop, as a page asks it through the
// registry: the frontmost window moved to the left half of its screen (the
// active window, then its bounds) and the windows on the active desktop
// (20 of four applications), over a `RemoteWorldLink` to a world served in
// the same process (as `make run` reaches the desktop daemon; argument 1)
// and over the in-process link (argument 0). Beside them, in the same run:
// one bare accessibility read over the same link, and a raw ping-pong of
// that read's request and reply frames over a socket pair. Each row reports
// the world requests it made (`world requests`: the jobs the served link
// was handed per iteration, one-way messages included).

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldAccessibilityRequests.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagementQueryHandlers.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagementSetWindowBoundsHandler.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "WorldReadPingPong.hpp"

namespace {

using namespace SimulatedDesktop;
using tolvane::Async;
using tolvane::RequestHandlerResult;

constexpr std::size_t kApplications = 4;
constexpr std::size_t kWindowsEach = 5;
constexpr const char* kLeftHalf = R"({"position":{"x":0,"y":0},"size":{"width":756,"height":949}})";

// The process's desktop: a world with this program as the application
// (trusted) on one screen and 20 standard windows of four applications,
// the link to it in process, a server of it on one end of a socket pair and
// a remote link on the other; the main actor on a thread of its own. Made
// once, never destroyed (the backends it installs are the process's).
struct WindowManagementDesktop {
  std::shared_ptr<LocalWorldLink> local;
  std::unique_ptr<WorldServer> server;
  std::shared_ptr<RemoteWorldLink> remote;
  std::unique_ptr<tolvane::testing::MainActorLoop> loop;
  pid_t front = 0;
  std::uint32_t frontWindow = 0;
  tolvane::RequestHandlerTable table;
  int installed = -1;
};

WindowManagementDesktop& desktop() {
  static auto* made = [] {
    auto* desktop = new WindowManagementDesktop;  // NOLINT(cppcoreguidelines-owning-memory): the process's
    auto world = World::make(Clocks{tolvane::continuousClock(), tolvane::suspendingClock()});
    desktop->local = std::make_shared<LocalWorldLink>(world);
    desktop->local->query("layout", [desktop](World& world) {
      world.registerProcess(::getpid(), ApplicationDescription{"com.tolvane.bench", std::nullopt, "Tolvane",
                                                               ActivationPolicy::accessory});
      world.setTrusted(::getpid(), true);
      world.addScreen(ScreenDescription{{{0, 0}, {1512, 982}}});
      for (std::size_t app = 0; app < kApplications; ++app) {
        ApplicationDescription description{"com.example.app" + std::to_string(app),
                                           "/Applications/App" + std::to_string(app) + ".app",
                                           "App " + std::to_string(app)};
        ElementDescription root;
        for (std::size_t index = 0; index < kWindowsEach; ++index) {
          root.children.push_back(
              {.behaviour = ElementBehaviour::window,
               .window = index,
               .attributes = {{"AXSubrole", CoreFoundation::PropertyList(std::string("AXStandardWindow"))}}});
        }
        description.tree = root;
        auto pid = world.launch(description);
        for (std::size_t index = 0; index < kWindowsEach; ++index) {
          WindowDescription window;
          window.owner = pid;
          window.title = "Window " + std::to_string(app) + "." + std::to_string(index);
          window.frame = {{static_cast<double>(300 * index), static_cast<double>(40 + 230 * app)}, {290, 220}};
          world.createWindow(window);
        }
        if (app == 0) desktop->front = pid;
      }
      // The first application's third window in front of all.
      desktop->frontWindow = world.application(desktop->front)->windows.at(2);
      world.orderFront(desktop->frontWindow);
    });
    std::array<int, 2> ends{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) throw std::runtime_error("socketpair");
    desktop->server = std::make_unique<WorldServer>(desktop->local, [](const std::string&) {});
    desktop->server->serve(ends[0]);
    desktop->remote = std::make_shared<RemoteWorldLink>(ends[1]);
    desktop->loop = std::make_unique<tolvane::testing::MainActorLoop>();
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::replaceWindowQueryHandlers(slots);
    tolvane::replaceSetWindowBoundsHandler(slots);
    desktop->table = tolvane::makeRequestHandlerTable(slots);
    return desktop;
  }();
  return *made;
}

// The link of argument 0 (in process) or 1 (remote).
std::shared_ptr<WorldLink> linkOf(int remote) {
  auto& made = desktop();
  if (remote != 0) return made.remote;
  return made.local;
}

// Installs every backend of this process over the link of `remote`, the
// application's window server on the main actor, and the frontmost entity.
void useLink(int remote) {
  auto& made = desktop();
  if (made.installed == remote) return;
  auto link = linkOf(remote);
  Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
  install(link, clocks, ::getpid());
  tolvane::testing::runBlocking(
      [link, clocks]() -> Async<void> {
        installWindowServer(link, clocks, ::getpid());
        co_return;
      },
      tolvane::MainActor::executor());
  tolvane::WindowManagement::Services services;
  services.clock = tolvane::continuousClock();
  auto front = made.front;
  services.previousFrontmostEntityExcludingMainWindow = [front]() -> std::optional<tolvane::NSWorkspace::Entity> {
    auto running = AppKit::NSWorkspace::shared().runningApplication(front);
    if (!running) return std::nullopt;
    return tolvane::NSWorkspace::Entity{*running, {}};
  };
  services.activate = [](const AppKit::NSRunningApplication&) {};
  tolvane::WindowManagement::setServices(services);
  made.installed = remote;
}

// Calls the registry's handler of `method` with `data`, from the pool, and
// returns the reply's JSON (throws the handler's failure).
RequestHandlerResult callHandler(const std::string& method, const std::string& data) {
  auto entry = desktop().table.at(method);
  return tolvane::testing::runBlocking([entry, data]() -> Async<RequestHandlerResult> {
    co_return co_await entry(data, tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
  });
}

void countRequests(benchmark::State& state, std::uint64_t before, double perIteration = 1) {
  state.counters["world requests"] = benchmark::Counter(
      static_cast<double>(desktop().local->handedJobs() - before) / perIteration, benchmark::Counter::kAvgIterations);
}

std::string activeWindowId() {
  auto active = callHandler("windowManagement.getActiveWindow", "null");
  if (!active) throw std::runtime_error("no active window");
  auto json = tolvane::JSON::encoder().encodeRef(active->ref());
  auto start = json.find(R"("id":")");
  if (start == std::string::npos) throw std::runtime_error("no window id");
  start += 6;
  return json.substr(start, json.find('"', start) - start);
}

void BM_MoveFrontmostWindowToLeftHalf(benchmark::State& state) {
  auto remote = static_cast<int>(state.range(0));
  useLink(remote);
  try {
    activeWindowId();
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  auto before = desktop().local->handedJobs();
  for (auto _ : state) {
    auto id = activeWindowId();
    callHandler("windowManagement.setWindowBounds", R"({"id":")" + id + R"(","bounds":)" + kLeftHalf + "}");
  }
  countRequests(state, before);
  auto frame = desktop().local->query(
      "frame", [number = desktop().frontWindow](World& world) { return world.window(number)->frame; });
  if (frame != Foundation::CGRect{{0, 33}, {756, 949}}) state.SkipWithError("the window is not on the left half");
}
BENCHMARK(BM_MoveFrontmostWindowToLeftHalf)->Arg(0)->Arg(1)->UseRealTime();

void BM_WindowsOnActiveDesktop(benchmark::State& state) {
  auto remote = static_cast<int>(state.range(0));
  useLink(remote);
  std::size_t listed = 0;
  try {
    auto list = callHandler("windowManagement.getWindowsOnActiveDesktop", "null");
    auto json = list ? tolvane::JSON::encoder().encodeRef(list->ref()) : std::string();
    for (auto at = json.find(R"("desktopId")"); at != std::string::npos; at = json.find(R"("desktopId")", at + 1)) {
      ++listed;
    }
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  if (listed != kApplications * kWindowsEach) {
    return state.SkipWithError(("not every window is listed: " + std::to_string(listed)).c_str());
  }
  auto before = desktop().local->handedJobs();
  for (auto _ : state) {
    auto list = callHandler("windowManagement.getWindowsOnActiveDesktop", "null");
    benchmark::DoNotOptimize(list);
  }
  countRequests(state, before);
  state.counters["world requests per window"] =
      benchmark::Counter(static_cast<double>(desktop().local->handedJobs() - before) / static_cast<double>(listed),
                         benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_WindowsOnActiveDesktop)->Arg(0)->Arg(1)->UseRealTime();

// One accessibility read (a window's role) over the same link, from the
// benchmark's thread: the floor of every request above.
void BM_CopyAttributeValue(benchmark::State& state) {
  useLink(static_cast<int>(state.range(0)));
  ApplicationServices::AXUIElementRef window{desktop().front, 1};
  auto before = desktop().local->handedJobs();
  for (auto _ : state) {
    std::optional<CoreFoundation::PropertyList> value;
    benchmark::DoNotOptimize(ApplicationServices::AXUIElementCopyAttributeValue(window, "AXRole", value));
  }
  countRequests(state, before);
}
BENCHMARK(BM_CopyAttributeValue)->Arg(0)->Arg(1)->UseRealTime();

// The same read's request and reply frames, with no world or coding.
void BM_SocketPairPingPong(benchmark::State& state) {
  tolvane::bench::worldReadPingPong(state, *desktop().local, CopyAttributeValue{{desktop().front, 1}, "AXRole"});
}
BENCHMARK(BM_SocketPairPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          // 1.25 times the bare reads of the move's 40 world requests.
          {"move to the left half, remote / one bare read", "BM_MoveFrontmostWindowToLeftHalf/1/real_time",
           "BM_CopyAttributeValue/1/real_time", 50},
          {"move to the left half, in process / one bare read", "BM_MoveFrontmostWindowToLeftHalf/0/real_time",
           "BM_CopyAttributeValue/0/real_time", 50},
          {"move to the left half, remote", "BM_MoveFrontmostWindowToLeftHalf/1/real_time",
           "BM_SocketPairPingPong/real_time"},
          {"move to the left half, in process", "BM_MoveFrontmostWindowToLeftHalf/0/real_time",
           "BM_SocketPairPingPong/real_time"},
          {"20 windows on the active desktop, remote", "BM_WindowsOnActiveDesktop/1/real_time",
           "BM_SocketPairPingPong/real_time"},
          {"20 windows on the active desktop, in process", "BM_WindowsOnActiveDesktop/0/real_time",
           "BM_SocketPairPingPong/real_time"},
          {"one bare read, remote", "BM_CopyAttributeValue/1/real_time", "BM_SocketPairPingPong/real_time"},
          {"one bare read, in process", "BM_CopyAttributeValue/0/real_time", "BM_SocketPairPingPong/real_time"},
      });
}
