// One drag event of the guided window drag: the window moved (snapping
// considered) and the guides of its screen updated, with the overlay shown;
// beside the same event with the guides off (no overlay), and beside a bare
// move of the window's frame.
#include <benchmark/benchmark.h>

#include <memory>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "QuartzCoreTesting/ManualAnimationTimer.hpp"
#include "Ratios.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController+FullScreenOverlayWindow.hpp"
#include "TolvaneMacOSUI/GuidedWindowDragController.hpp"

namespace {

using Foundation::CGPoint;
using Foundation::CGRect;
using tolvane::MacOSUI::GuidedWindowDragController;

// One screen of 1440×900, an application over a recording window server
// (the mouse where the benchmark puts it), a hand-moved animation timer.
struct Desktop {
  tolvane::testing::DrivenMainLoop loop;
  std::shared_ptr<AppKit::testing::RecordingWindowServerConnection> connection =
      std::make_shared<AppKit::testing::RecordingWindowServerConnection>();
  std::shared_ptr<QuartzCore::testing::ManualAnimationTimer> timer =
      std::make_shared<QuartzCore::testing::ManualAnimationTimer>();

  Desktop() {
    CGRect frame{{0, 0}, {1440, 900}};
    connection->setScreens({AppKit::ScreenInfo{
        .displayID = 1, .frame = frame, .visibleFrame = frame, .safeAreaInsets = {}, .localizedName = {}}});
    connection->setMouseLocation({500, 500});
    AppKit::NSApplication::install(connection);
    QuartzCore::installAnimationTimer(timer);
  }
  ~Desktop() { AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>()); }
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  // Keeps the recorded messages from growing without end (outside the timing).
  void trim(benchmark::State& state, std::int64_t iteration) {
    if (iteration % 4096 != 0) return;
    state.PauseTiming();
    connection->clearMessages();
    loop.poll();
    state.ResumeTiming();
  }
};

// A steady drag 150 points left of home at 100 points per second: no snap,
// the guides at 0.75, each event a point apart (no animation).
void dragEvents(benchmark::State& state, bool showGuides) {
  Desktop desktop;
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{170, 292}, {800, 500}}, "Launcher");
  window->orderFront();
  GuidedWindowDragController controller(window, 500);
  controller.setShowGuides(showGuides);
  double timestamp = 0;
  std::int64_t iteration = 0;
  for (auto _ : state) {
    desktop.connection->setMouseLocation({500.0 + static_cast<double>(iteration % 2), 500});
    timestamp += 0.01;
    controller.handleDrag({timestamp, 1, 0});
    desktop.trim(state, ++iteration);
  }
  if (showGuides && !controller.gridWindow()) state.SkipWithError("the overlay was not shown");
  benchmark::DoNotOptimize(window->frame());
}

void BM_DragEventWithTheOverlayShown(benchmark::State& state) { dragEvents(state, true); }
BENCHMARK(BM_DragEventWithTheOverlayShown)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_DragEventWithNoGuides(benchmark::State& state) { dragEvents(state, false); }
BENCHMARK(BM_DragEventWithNoGuides)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BareWindowFrameMove(benchmark::State& state) {
  Desktop desktop;
  auto window = std::make_shared<AppKit::NSWindow>(CGRect{{170, 292}, {800, 500}}, "Launcher");
  window->orderFront();
  std::int64_t iteration = 0;
  for (auto _ : state) {
    window->setFrame({{170.0 + static_cast<double>(iteration % 2), 292}, {800, 500}});
    desktop.trim(state, ++iteration);
  }
  benchmark::DoNotOptimize(window->frame());
}
BENCHMARK(BM_BareWindowFrameMove)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"drag event with the overlay, to the same event with no guides", "BM_DragEventWithTheOverlayShown/real_time",
        "BM_DragEventWithNoGuides/real_time", 0},
       {"drag event with the overlay, to a bare frame move", "BM_DragEventWithTheOverlayShown/real_time",
        "BM_BareWindowFrameMove/real_time", 0}});
}
