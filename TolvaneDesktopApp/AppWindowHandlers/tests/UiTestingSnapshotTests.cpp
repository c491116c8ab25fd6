// The UI tests' capture of a page window: its web view's snapshot is the
// window's picture (pixel for point), and a web view that cannot be
// pictured is the engine's error, over the web view host's scripted pages.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "CoreGraphics/CGImage.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/NSWindow+UiTestingCapture.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {
namespace {

// A page window of the test: a plain window hosting a controller's page.
class SnapshotPageWindow final : public AppKit::NSWindow, public NSWindow::WebHost {
 public:
  explicit SnapshotPageWindow(std::shared_ptr<WebViewController> controller)
      : AppKit::NSWindow(Foundation::CGRect{{100, 100}, {400, 300}}, "Settings"), controller_(std::move(controller)) {}
  FrontendIdentifier id() const override { return FrontendIdentifier::settings; }
  std::shared_ptr<WebViewController> webViewController() const override { return controller_; }

 private:
  std::shared_ptr<WebViewController> controller_;
};

class UiTestingSnapshotTest : public WebViewHostFixture {
 protected:
  UiTestingSnapshotTest() {
    seed(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1512, "height": 982}, "scale": 2}],
             "applications": [{"self": true, "name": "Tests"}], "frontmost": "self"})");
    installApplication();
    runUntilIdle();
    AppWindowHandlers::Services services;
    services.clock = time().continuous();
    AppWindowHandlers::setServices(std::move(services));
  }
  ~UiTestingSnapshotTest() override {
    AppWindowHandlers::setServices({});
    onMain([this] {
      if (window_) window_->close();
      return 0;
    });
    runUntilIdle();
  }

  // The settings page in a shown window; with `inWindow`, its web view is
  // the window's content.
  void show(bool inWindow) {
    auto controller = makeController(FrontendIdentifier::settings);
    onMain([this, controller, inWindow] {
      window_ = std::make_shared<SnapshotPageWindow>(controller);
      if (inWindow) window_->setContentView(window_->webView());
      window_->orderFront();
      return 0;
    });
    runUntilIdle();
  }
  Task<std::shared_ptr<const CoreGraphics::CGImage>> capture() {
    auto window = window_;
    auto task = MainActor::startTask([window]() -> Async<std::shared_ptr<const CoreGraphics::CGImage>> {
      auto capturing = AppWindowHandlers::captureWindowImage(window, {0, 0, 0, 0}, std::nullopt);
      co_return co_await std::move(capturing);
    });
    runUntilIdle();
    return task;
  }
  double scale() {
    return onMain([this] { return window_->screen()->backingScaleFactor(); });
  }

  std::shared_ptr<SnapshotPageWindow> window_;
};

// The card's slot is the window picture's pixel size, centred: the light
// tint fills it, black surrounds it on a canvas without a wallpaper.
bool isTinted(const CoreGraphics::CGImage& image, std::int64_t x, std::int64_t y) {
  auto offset = static_cast<std::size_t>((y * image.width() + x) * 4);
  return image.pixels()[offset] > 128;
}

TEST_F(UiTestingSnapshotTest, APageWindowIsPicturedByItsWebViewsSnapshotPixelForPoint) {
  show(true);
  auto task = capture();
  auto image = runUntilDone(task, std::chrono::seconds(1));
  ASSERT_NE(image, nullptr);
  auto s = scale();
  ASSERT_EQ(s, 2);
  // The canvas follows the frame at the screen's scale, the slot the
  // snapshot: 400 × 300 pixels in the middle of 400s × 300s.
  EXPECT_EQ(image->width(), static_cast<std::int64_t>(400 * s));
  auto middleY = image->height() / 2;
  auto middleX = image->width() / 2;
  EXPECT_TRUE(isTinted(*image, middleX + 190, middleY));
  EXPECT_FALSE(isTinted(*image, middleX + 210, middleY)) << "a cached display would be 400s wide";
}

TEST_F(UiTestingSnapshotTest, AWebViewOutsideItsWindowIsTheEnginesErrorUnchanged) {
  show(false);
  auto task = capture();
  try {
    runUntilDone(task, std::chrono::seconds(1));
    ADD_FAILURE() << "the capture did not fail";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "WKErrorDomain");
    EXPECT_EQ(error.code(), 1);
  }
}

}  // namespace
}  // namespace tolvane::testing
