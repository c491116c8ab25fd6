// "appMenuBar.getMenuBar" as a page asks it through the registry, with no
// cache ({"useCache": false}): the handler, the application's accessibility
// client, the real helper process (`HelperProcess.hpp`) and its menu-bar
// worker reading the menu bar of the application in front from the world
// this program serves; ten menus of 20 items each. Beside it, in the same
// run: one bare accessibility read from this program's thread over a
// remote link to the same world (what each of the helper's reads costs at
// least), and that read's request and reply frames over a socket pair.
// `world requests` counts the jobs the served world is handed per
// iteration, by the application and the helper alike.

#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "HelperProcess.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldAccessibilityRequests.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/AppMenuBarHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+ServiceTransport.hpp"
#include "WorldReadPingPong.hpp"

namespace {

using namespace SimulatedDesktop;
using tolvane::Async;
using tolvane::RequestHandlerResult;
using MenuBar = tolvane::XPC::Accessibility::Response::AppMenuBar;

constexpr std::size_t kMenus = 10;
constexpr std::size_t kItemsEach = 20;
constexpr std::size_t kItems = kMenus * kItemsEach;

// The helper's one session, handed to the client whenever it asks (once:
// nothing here cancels it).
class HelperTransport final : public tolvane::XPC::ServiceTransport {
 public:
  explicit HelperTransport(::XPC::XPCSession session) : session_(std::move(session)) {}
  std::shared_ptr<tolvane::XPC::ServiceSession> makeSession(const std::string& /*serviceName*/) override {
    return tolvane::XPC::xpcServiceSession(session_);
  }

 private:
  ::XPC::XPCSession session_;
};

// A menu item with a title, enabled, every fourth one with a shortcut.
ElementDescription menuItem(std::string title, std::size_t index) {
  ElementDescription item;
  item.behaviour = ElementBehaviour::menuItem;
  item.attributes["AXTitle"] = CoreFoundation::PropertyList(std::move(title));
  item.attributes["AXEnabled"] = CoreFoundation::PropertyList(true);
  if (index % 4 == 0) {
    item.attributes["AXMenuItemCmdChar"] = CoreFoundation::PropertyList(std::string(1, static_cast<char>('A' + index)));
    item.attributes["AXMenuItemCmdModifiers"] = CoreFoundation::PropertyList(CoreFoundation::Number::int64(0));
  }
  return item;
}

// The process's desktop: this program (trusted, the helper's parent) and
// an editor in front whose menu bar has ten menus of 20 items; the
// application's side (its backends, the client, the registry) installed
// over the in-process link, the helper over a listener of its own, a remote
// link for the bare read. Made once, never destroyed (the backends it
// installs are the process's).
struct MenuBarDesktop {
  std::shared_ptr<LocalWorldLink> local;
  std::unique_ptr<WorldServer> server;
  std::shared_ptr<RemoteWorldLink> remote;
  std::unique_ptr<tolvane::bench::HelperProcess> helper;
  std::unique_ptr<tolvane::testing::TemporaryFolder> folder;
  std::unique_ptr<tolvane::testing::ScopedEnvironment> config;
  tolvane::RequestHandlerTable table;
  pid_t editor = 0;
};

MenuBarDesktop& desktop() {
  static auto* made = [] {
    auto* desktop = new MenuBarDesktop;  // NOLINT(cppcoreguidelines-owning-memory): the process's
    Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
    desktop->local = std::make_shared<LocalWorldLink>(World::make(clocks));
    desktop->local->query("layout", [desktop](World& world) {
      world.registerProcess(::getpid(), ApplicationDescription{"com.tolvane.bench", std::nullopt, "Tolvane",
                                                               ActivationPolicy::accessory});
      world.setTrusted(::getpid(), true);
      // The helper it spawns acts in its name.
      world.allowChildAgents(::getpid());
      world.addScreen(ScreenDescription{{{0, 0}, {1512, 982}}});
      ElementDescription bar;
      bar.role = "AXMenuBar";
      for (std::size_t menu = 0; menu < kMenus; ++menu) {
        ElementDescription items;
        items.role = "AXMenu";
        for (std::size_t index = 0; index < kItemsEach; ++index) {
          items.children.push_back(menuItem("Item " + std::to_string(menu) + "." + std::to_string(index), index));
        }
        auto title = menuItem("Menu " + std::to_string(menu), 1);
        title.children.push_back(std::move(items));
        bar.children.push_back(std::move(title));
      }
      ApplicationDescription editor{"com.example.Editor", "/Applications/Editor.app", "Editor"};
      ElementDescription root;
      root.children.push_back(std::move(bar));
      editor.tree = std::move(root);
      desktop->editor = world.launch(editor);
      world.activate(desktop->editor);
    });
    install(desktop->local, clocks, ::getpid());
    std::array<int, 2> ends{-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()) != 0) throw std::runtime_error("socketpair");
    desktop->server = std::make_unique<WorldServer>(desktop->local, [](const std::string&) {});
    desktop->server->serve(ends[0]);
    desktop->remote = std::make_shared<RemoteWorldLink>(ends[1]);
    desktop->helper = tolvane::bench::HelperProcess::start(desktop->local);
    if (desktop->helper) {
      auto client = tolvane::XPC::Accessibility::Client::make(
          {std::make_shared<HelperTransport>(desktop->helper->session()), nullptr, nullptr, nullptr});
      // The default the handler writes goes to a private folder.
      desktop->folder = std::make_unique<tolvane::testing::TemporaryFolder>("tolvane-menu-bar-bench");
      desktop->config =
          std::make_unique<tolvane::testing::ScopedEnvironment>("XDG_CONFIG_HOME", desktop->folder->path().c_str());
      tolvane::ApplicationHandlers::AppMenuBarServices services;
      services.menuBar = [client](bool useCache) { return client->menuBar(useCache); };
      services.defaults = tolvane::Defaults(Foundation::NSUserDefaults::suite("com.tolvane.bench", "menubar"));
      tolvane::ApplicationHandlers::setAppMenuBarServices(std::move(services));
    }
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::ApplicationHandlers::replaceAppMenuBarHandlers(slots);
    desktop->table = tolvane::makeRequestHandlerTable(slots);
    return desktop;
  }();
  return *made;
}

RequestHandlerResult getMenuBar() {
  auto entry = desktop().table.at("appMenuBar.getMenuBar");
  return tolvane::testing::runBlocking([entry]() -> Async<RequestHandlerResult> {
    co_return co_await entry(R"({"useCache":false})", tolvane::IPCComponent::backend(), tolvane::RequestOptions{});
  });
}

// The items of the page's answer, counted by their ids.
std::size_t listedItems(const RequestHandlerResult& result) {
  if (!result) return 0;
  auto json = tolvane::JSON::encoder().encodeRef(result->ref());
  std::size_t items = 0;
  for (auto at = json.find(R"("id":"Menu )"); at != std::string::npos; at = json.find(R"("id":"Menu )", at + 1)) {
    ++items;
  }
  // Each menu's own id starts so too.
  return items >= kMenus ? items - kMenus : 0;
}

void BM_GetMenuBarThroughTheHelper(benchmark::State& state) {
  auto& made = desktop();
  if (!made.helper) return state.SkipWithError("the helper did not start (it must be on the same file system)");
  try {
    auto listed = listedItems(getMenuBar());
    if (listed != kItems) return state.SkipWithError(("not every item is listed: " + std::to_string(listed)).c_str());
  } catch (const std::exception& error) {
    return state.SkipWithError(error.what());
  }
  auto before = made.local->handedJobs();
  for (auto _ : state) {
    auto menus = getMenuBar();
    benchmark::DoNotOptimize(menus);
  }
  auto asked = static_cast<double>(made.local->handedJobs() - before);
  state.counters["world requests"] = benchmark::Counter(asked, benchmark::Counter::kAvgIterations);
  state.counters["world requests per item"] =
      benchmark::Counter(asked / static_cast<double>(kItems), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GetMenuBarThroughTheHelper)->UseRealTime();

// The first item's title, the read both baselines make.
std::optional<CopyAttributeValue> firstItemTitle() {
  auto& made = desktop();
  auto item = made.local->query("item", [pid = made.editor](World& world) {
    return world.accessibility().findElement(pid, "AXMenuItem", std::string_view("Item 0.0"));
  });
  if (!item) return std::nullopt;
  return CopyAttributeValue{*item, "AXTitle"};
}

// One bare read of an item's title over the remote link, as the helper's
// reads reach the world.
void BM_CopyAttributeValue(benchmark::State& state) {
  auto read = firstItemTitle();
  if (!read) return state.SkipWithError("no menu item");
  for (auto _ : state) {
    auto value = desktop().remote->query(*read);
    benchmark::DoNotOptimize(value);
  }
}
BENCHMARK(BM_CopyAttributeValue)->UseRealTime();

// That read's request and reply frames over a socket pair.
void BM_SocketPairPingPong(benchmark::State& state) {
  auto read = firstItemTitle();
  if (!read) return state.SkipWithError("no menu item");
  tolvane::bench::worldReadPingPong(state, *desktop().local, *read);
}
BENCHMARK(BM_SocketPairPingPong)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Aims: at most 2 world requests per item, so 400 for the bar; the
  // request at most 1.25 times that many bare reads.
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"getMenuBar of 200 items / one bare read", "BM_GetMenuBarThroughTheHelper/real_time",
           "BM_CopyAttributeValue/real_time", 1.25 * 2 * kItems},
          {"getMenuBar of 200 items / ping-pong", "BM_GetMenuBarThroughTheHelper/real_time",
           "BM_SocketPairPingPong/real_time"},
      },
      {},
      // The desktop stays (its backends are the process's), but the helper
      // ends and its bundle folder goes.
      [] { desktop().helper.reset(); });
}
