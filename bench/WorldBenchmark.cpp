// The simulated desktop's window list: the on-screen list of a world with N
// windows, asked over the in-process link as the window-list backend asks
// it. Occlusion compares each window with the opaque windows in front of it
// only, so the cost grows with N² (and a log factor), not faster. The rows
// for 1,000 windows stand beside those for 100 and 250 windows of the same
// kind of layout, measured in the same run.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Ratios.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace {

using namespace SimulatedDesktop;

// A world with one 1512×982 screen and `count` opaque windows of four
// applications, placed by a seeded generator on a 50-point grid (the same
// layout every run): most windows lie partly or wholly under others.
std::shared_ptr<LocalWorldLink> worldWithWindows(std::size_t count) {
  auto world = World::make(Clocks{tolvane::continuousClock(), tolvane::suspendingClock()});
  auto link = std::make_shared<LocalWorldLink>(world);
  link->query("layout", [count](World& desktop) {
    desktop.addScreen(ScreenDescription{{{0, 0}, {1512, 982}}});
    std::vector<pid_t> owners;
    for (int index = 0; index < 4; ++index) {
      owners.push_back(desktop.launch(ApplicationDescription{"com.example.app" + std::to_string(index), std::nullopt,
                                                             "App " + std::to_string(index)}));
    }
    std::mt19937 random(7);
    auto pick = [&random](std::uint32_t choices) { return static_cast<double>(random() % choices); };
    for (std::size_t index = 0; index < count; ++index) {
      WindowDescription window;
      window.owner = owners[index % owners.size()];
      window.frame = {{50 * pick(32) - 100, 50 * pick(22) - 100}, {50 * (1 + pick(14)), 50 * (1 + pick(10))}};
      desktop.createWindow(window);
    }
  });
  return link;
}

void BM_OnScreenWindowList(benchmark::State& state) {
  auto link = worldWithWindows(static_cast<std::size_t>(state.range(0)));
  std::size_t shown = 0;
  for (auto _ : state) {
    auto list = link->query("window list", [](World& desktop) { return desktop.windowList(true); });
    shown = list.size();
    benchmark::DoNotOptimize(list);
  }
  state.counters["shown"] = static_cast<double>(shown);
}
BENCHMARK(BM_OnScreenWindowList)->Arg(100)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          // N² growth: 100x from 100 to 1,000 windows, 16x from 250.
          {"1,000 windows beside 100", "BM_OnScreenWindowList/1000/real_time", "BM_OnScreenWindowList/100/real_time"},
          {"1,000 windows beside 250", "BM_OnScreenWindowList/1000/real_time", "BM_OnScreenWindowList/250/real_time"},
      });
}
