// One ⌥Space press from the in-process world to the launcher front and key
// with its visibility and focus reports handed to the page side (the
// controller's requests, before the page host), beside the same press to a
// bare subscription handler that only counts it. Occlusion changes are
// immediate and every pause of the reveal is on the window's clock, so each
// press runs until the main loop is idle. The hide between presses (an
// order-out) is not timed. After the table: the median and the 99th percentile of both, their
// difference (the aim: at most 2 ms at the median, 5 ms at the 99th) and the
// ratio.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "MainWindowTestSupport.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"

namespace {

using namespace std::chrono_literals;
using tolvane::Async;
using tolvane::FrontendIdentifier;
using tolvane::WebViewWindows::ApplicationWindows;

constexpr ApplicationServices::CGKeyCode kRevealSpace = 49;
constexpr ApplicationServices::CGKeyCode kRevealOption = 58;

// The press-to-reveal durations of each benchmark, in milliseconds.
std::vector<double>& revealSamples() {
  static std::vector<double> samples;
  return samples;
}
std::vector<double>& bareSamples() {
  static std::vector<double> samples;
  return samples;
}

// Counts the two page reports of a reveal; the backend's are accepted.
class RevealRequests final : public tolvane::WebViewWindows::WindowRequests {
 public:
  int pageVisible = 0;
  int pageFocused = 0;
  Async<void> pageFocus(FrontendIdentifier, bool focused) override {
    if (focused) ++pageFocused;
    co_return;
  }
  Async<void> backendFocus(FrontendIdentifier, bool) override { co_return; }
  Async<void> pageVisibility(FrontendIdentifier, bool visible, bool) override {
    if (visible) ++pageVisible;
    co_return;
  }
  Async<void> backendVisibility(FrontendIdentifier, bool) override { co_return; }
  Async<void> backendClosed(FrontendIdentifier) override { co_return; }
  Async<void> prepareIfOpenedByHost() override { co_return; }
  Async<void> openSettings(std::string) override { co_return; }
  // The other page windows do not take part in a reveal.
  Async<tolvane::AnyCodableValue> notesWindowData(std::optional<std::string>) override {
    co_return tolvane::AnyCodableValue::null();
  }
  Async<void> navigateToNote(tolvane::NotesNavigateToNoteRequestInput) override { co_return; }
  Async<void> aiPrepareForReveal() override { co_return; }
  Async<void> aiAttachFiles(tolvane::AiAttachFilesRequestInput) override { co_return; }
  Async<void> aiAddText(tolvane::AiAddTextRequestInput) override { co_return; }
  Async<void> aiOpenChat(tolvane::AiOpenChatRequestInput) override { co_return; }
  Async<void> aiCreateNewChat(tolvane::AiCreateNewChatRequestInput) override { co_return; }
  Async<void> updateWindowFloating(FrontendIdentifier, bool) override { co_return; }
  Async<bool> shouldCloseWindow(FrontendIdentifier) override { co_return true; }
  std::shared_ptr<tolvane::PerformanceLogger> performanceLogger() const override { return nullptr; }
};

// The launcher's test desktop with the hotkey stand-in, as the benchmark's
// owner.
class RevealDesktop final : public tolvane::testing::MainWindowFixture {
 public:
  RevealDesktop() {
    SimulatedDesktop::installCarbon(sharedLink(), ::getpid());
    tolvane::Keyboard::Shortcut::Registry::resetForTesting();
    screens().setOcclusionPolicy({SimulatedDesktop::OcclusionPolicy::Kind::immediate});
    defaults_.setValue(tolvane::Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(true));
    runUntilIdle();
  }
  ~RevealDesktop() override { tolvane::Keyboard::Shortcut::Registry::resetForTesting(); }
  void TestBody() override {}
  using MainWindowFixture::onMain;

  const tolvane::Keyboard::Shortcut optionSpace =
      tolvane::Keyboard::Shortcut::keyCode(tolvane::Keyboard::Modifiers::option(), kRevealSpace);

  std::shared_ptr<ApplicationWindows> makeLauncher() {
    ApplicationWindows::Dependencies dependencies;
    dependencies.clock = time().continuous();
    dependencies.suspending = time().suspending();
    dependencies.defaults = defaults_;
    dependencies.requests = requests;
    controller_ = onMain([&dependencies] { return ApplicationWindows::make(std::move(dependencies)); });
    std::weak_ptr<ApplicationWindows> weak = controller_;
    window_ = makeWindow(true, [weak](tolvane::WebViewWindows::MainWindow::Environment& environment) {
      environment.hotkeyPressed = [weak](tolvane::WebViewWindows::MainWindow&) {
        if (auto windows = weak.lock()) windows->launcherHotkeyPressed();
      };
    });
    window_->setPresentationMode(tolvane::WebViewWindows::MainWindow::PresentationMode::primaryScreen);
    onMain([this] {
      controller_->setMain(window_);
      window_->setShortcut(optionSpace);
    });
    runUntilIdle();
    // A first press, not timed: the reveal's first run.
    press();
    if (window_->isRevealed()) hide();
    return controller_;
  }
  const std::shared_ptr<tolvane::WebViewWindows::MainWindow>& window() const { return window_; }
  const std::shared_ptr<ApplicationWindows>& controller() const { return controller_; }

  // Presses ⌥Space and runs until the main loop is idle.
  void press() {
    keyboard().press(kRevealSpace, {kRevealOption});
    runUntilIdle();
  }
  // Orders the launcher out as a hide does, without closing it (a closed
  // window's scripted page would have to report itself ready again).
  void hide() {
    onMain([this] { window_->orderOut({}); });
    runUntilIdle();
  }

  std::shared_ptr<RevealRequests> requests = std::make_shared<RevealRequests>();

 private:
  tolvane::Defaults defaults_ = *tolvane::Defaults::suite("launcher-reveal-benchmark");
  std::shared_ptr<ApplicationWindows> controller_;
  std::shared_ptr<tolvane::WebViewWindows::MainWindow> window_;
};

double revealMilliseconds(std::chrono::steady_clock::duration elapsed) {
  return std::chrono::duration<double, std::milli>(elapsed).count();
}

void BM_OptionSpaceToTheLauncherFrontAndKeyWithItsPageReports(benchmark::State& state) {
  RevealDesktop desktop;
  desktop.makeLauncher();
  auto& samples = revealSamples();
  samples.clear();
  for (auto _ : state) {
    int visible = desktop.requests->pageVisible;
    int focused = desktop.requests->pageFocused;
    auto start = std::chrono::steady_clock::now();
    desktop.press();
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (!desktop.window()->isRevealed() || !desktop.window()->isKeyWindow() ||
        desktop.requests->pageVisible != visible + 1 || desktop.requests->pageFocused != focused + 1) {
      state.SkipWithError("the press did not reveal the launcher with both page reports");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    samples.push_back(revealMilliseconds(elapsed));
    desktop.hide();
  }
}
BENCHMARK(BM_OptionSpaceToTheLauncherFrontAndKeyWithItsPageReports)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMillisecond);

void BM_OptionSpaceToABareSubscriptionHandler(benchmark::State& state) {
  RevealDesktop desktop;
  int presses = 0;
  auto subscription = desktop.onMain([&desktop, &presses] {
    return desktop.optionSpace.subscribe(tolvane::Keyboard::Scope::global,
                                         [&presses](const tolvane::Keyboard::ShortcutEvent&) {
                                           ++presses;
                                           return true;
                                         });
  });
  auto& samples = bareSamples();
  samples.clear();
  for (auto _ : state) {
    int before = presses;
    auto start = std::chrono::steady_clock::now();
    desktop.press();
    auto elapsed = std::chrono::steady_clock::now() - start;
    if (presses != before + 1) {
      state.SkipWithError("the press did not reach the handler");
      break;
    }
    state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
    samples.push_back(revealMilliseconds(elapsed));
  }
  desktop.onMain([&subscription] { subscription.reset(); });
}
BENCHMARK(BM_OptionSpaceToABareSubscriptionHandler)->UseManualTime()->Iterations(300)->Unit(benchmark::kMillisecond);

double revealPercentile(std::vector<double> samples, double fraction) {
  if (samples.empty()) return 0;
  std::sort(samples.begin(), samples.end());
  // Rounded half away from zero; a fraction outside [0, 1] or not finite
  // takes the nearest end.
  double position = std::round(fraction * static_cast<double>(samples.size() - 1));
  if (!(position > 0)) position = 0;
  auto index =
      position < static_cast<double>(samples.size() - 1) ? static_cast<std::size_t>(position) : samples.size() - 1;
  return samples[std::min(index, samples.size() - 1)];
}

}  // namespace

int main(int argc, char** argv) {
  int status = tolvane::bench::runWithRatios(
      argc, argv,
      {{"⌥Space to the launcher front and key with its page reports",
        "BM_OptionSpaceToTheLauncherFrontAndKeyWithItsPageReports/iterations:300/manual_time",
        "BM_OptionSpaceToABareSubscriptionHandler/iterations:300/manual_time", 0}});
  double revealMedian = revealPercentile(revealSamples(), 0.5);
  double revealP99 = revealPercentile(revealSamples(), 0.99);
  double bareMedian = revealPercentile(bareSamples(), 0.5);
  double bareP99 = revealPercentile(bareSamples(), 0.99);
  std::printf("reveal: median %.3f ms, p99 %.3f ms; bare handler: median %.3f ms, p99 %.3f ms\n", revealMedian,
              revealP99, bareMedian, bareP99);
  std::printf("above the bare handler: median %.3f ms (aim <= 2), p99 %.3f ms (aim <= 5); ratio of medians %.2fx\n",
              revealMedian - bareMedian, revealP99 - bareP99, bareMedian > 0 ? revealMedian / bareMedian : 0.0);
  return status;
}
