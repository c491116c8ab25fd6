// "uiTesting.screenshot" of the launcher through the handler table on the
// simulated desktop (the capture's composition with its blur, the stretch
// to 2000 × 1250, the PNG and the base64), beside the PNG encoding alone of
// a 2000 × 1250 image of the same kind, same run.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <utility>

#include "AppHandlerRequests.hpp"
#include "AppKit/NSWindow.hpp"
#include "CoreGraphics/CGImageCoding.hpp"
#include "Ratios.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/NSWindow+UiTestingCapture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/UiTestingHandlers.hpp"
#include "TolvaneDesktopApp/Windows/HostedPage.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"

namespace {

using tolvane::FrontendIdentifier;

class ScreenshotPage final : public tolvane::HostedPage {
 public:
  explicit ScreenshotPage(std::shared_ptr<AppKit::NSWindow> window) : window_(std::move(window)) {}
  std::shared_ptr<tolvane::HostedWebView> webView() const override { return nullptr; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return window_; }

 private:
  std::shared_ptr<AppKit::NSWindow> window_;
};

struct ScreenshotProvider {
  static tolvane::RequestHandlerSlots requestHandlerSlots() {
    auto slots = tolvane::RequestHandlerSlots::notImplemented();
    tolvane::replaceUiTestingHandlers(slots);
    return slots;
  }
};

// The launcher, centred, on a 2× screen: its canvas is 2000 × 1250 already.
class ScreenshotDesktop final : public tolvane::testing::AppHandlerFixture {
 public:
  ScreenshotDesktop() {
    seed(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1512, "height": 982}, "scale": 2}],
             "applications": [{"self": true, "name": "Bench"}], "frontmost": "self"})");
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    registry_ = onMain([] { return std::make_shared<tolvane::PageWindowRegistry>(); });
    tolvane::AppWindowHandlers::Services services;
    services.pageWindows = registry_;
    services.clock = time().continuous();
    tolvane::AppWindowHandlers::setServices(std::move(services));
    launcher_ = onMain([this] {
      auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{381, 300}, {750, 475}}, "Launcher");
      window->orderFront();
      registry_->setWindow(FrontendIdentifier::main, std::make_shared<ScreenshotPage>(window));
      return window;
    });
    runUntilIdle();
  }
  ~ScreenshotDesktop() override {
    tolvane::AppWindowHandlers::setServices({});
    onMain([this] {
      launcher_->close();
      registry_.reset();
    });
    runUntilIdle();
  }
  void TestBody() override {}

  tolvane::testing::AppHandlerReply screenshot() {
    static const auto table = tolvane::makeRequestHandlerTable<ScreenshotProvider>();
    return send(table, "uiTesting.screenshot", R"({"windowId": "main"})");
  }
  std::shared_ptr<const CoreGraphics::CGImage> capture() {
    return onMain([this] {
      return tolvane::AppWindowHandlers::captureProcessWindow(*launcher_, *launcher_->screen(), std::nullopt,
                                                              {75, 125, 75, 125}, std::nullopt);
    });
  }

 private:
  std::shared_ptr<tolvane::PageWindowRegistry> registry_;
  std::shared_ptr<AppKit::NSWindow> launcher_;
};

void BM_ScreenshotRequest(benchmark::State& state) {
  ScreenshotDesktop desktop;
  for (auto _ : state) {
    auto reply = desktop.screenshot();
    if (!reply.json) {
      state.SkipWithError("the screenshot failed");
      break;
    }
    benchmark::DoNotOptimize(reply);
  }
}

void BM_PngRepresentationAlone(benchmark::State& state) {
  ScreenshotDesktop desktop;
  // The same picture the request encodes: the launcher's capture.
  auto image = desktop.capture();
  for (auto _ : state) {
    auto png = CoreGraphics::pngRepresentation(*image);
    benchmark::DoNotOptimize(png);
  }
}

}  // namespace

BENCHMARK(BM_ScreenshotRequest)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PngRepresentationAlone)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(argc, argv,
                                       {
                                           {"uiTesting.screenshot beside the PNG encoding alone",
                                            "BM_ScreenshotRequest/real_time", "BM_PngRepresentationAlone/real_time", 3},
                                       });
}
