#include "TolvaneDesktopApp/PortalWindows/PortalWindow.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "AppKit/NSAppearance.hpp"
#include "AppKit/NSGlassEffectView.hpp"
#include "PortalWindowsTestSupport.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using PortalWindows::PortalWindow;

constexpr const char* kCallback = "window.onAnimateOutComplete();";
constexpr const char* kCallbackFailure = "Error executing window.onAnimateOutComplete()";

// A kind with its own durations and radius.
class TimedPortal final : public PortalWindow {
 public:
  TimedPortal(std::string id, const std::shared_ptr<WebKit::WKWebView>& parent, double in, double out,
              std::optional<Foundation::CGFloat> radius)
      : PortalWindow(std::move(id), parent), in_(in), out_(out), radius_(radius) {}
  double animateInDuration() const override { return in_; }
  double animateOutDuration() const override { return out_; }
  std::optional<Foundation::CGFloat> cornerRadius() const override { return radius_; }

 private:
  double in_;
  double out_;
  std::optional<Foundation::CGFloat> radius_;
};

class PortalWindowTests : public PortalWindowsFixture {
 protected:
  std::shared_ptr<PortalWindow> basePortal(const std::shared_ptr<WebKit::WKWebView>& parent = {}) {
    auto view = makeWebView();
    return onMain([&] { return PortalWindow::make<PortalWindow>(view, "menu", parent); });
  }
  std::shared_ptr<TimedPortal> timedPortal(double in, double out, std::optional<Foundation::CGFloat> radius = {}) {
    auto view = makeWebView();
    return onMain([&] {
      return PortalWindow::make<TimedPortal>(view, "menu", std::shared_ptr<WebKit::WKWebView>(), in, out, radius);
    });
  }
  // Shows `window` the way its first resize does.
  void show(PortalWindow& window) {
    onMain([&] {
      window.resize({200, 100}, nullptr);
      window.orderFrontRegardless();
      window.animateIn();
    });
    runFor(2s);
  }
  double alpha(PortalWindow& window) {
    return onMain([&] { return window.alphaValue(); });
  }
  bool visible(PortalWindow& window) {
    return onMain([&] { return window.isVisible(); });
  }
};

TEST_F(PortalWindowTests, aNewPortalIsATransparentNonActivatingFloatingPanelWithThePagesWebView) {
  auto window = basePortal();
  onMain([&] {
    EXPECT_EQ(window->styleMask().rawValue, 32897U);
    EXPECT_EQ(window->alphaValue(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->isFloatingPanel());
    EXPECT_TRUE(window->isNonactivating());
    EXPECT_FALSE(window->isMovable());
    EXPECT_FALSE(window->isOpaque());
    EXPECT_TRUE(window->hasShadow());
    EXPECT_EQ(window->animationBehavior(), AppKit::NSWindowAnimationBehavior::none);
    EXPECT_EQ(window->tabbingMode(), AppKit::NSWindowTabbingMode::disallowed);
    EXPECT_FALSE(window->canBecomeKeyWindow());
    EXPECT_EQ(window->frame(), Foundation::CGRect{});
    EXPECT_EQ(window->contentViewController(), window->containerViewController());
    EXPECT_EQ(window->contentView(), window->containerViewController()->view());
    ASSERT_NE(window->webView(), nullptr);
    EXPECT_EQ(window->webView()->window(), window);
  });
}

TEST_F(PortalWindowTests, thePortalTakesTheAppearanceOfItsParentsWindowOnlyWhenThatWindowHasOne) {
  auto parent = makeWebView();
  auto dark = AppKit::NSAppearance::named("NSAppearanceNameDarkAqua");
  auto host = onMain([&] {
    auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}});
    window->setContentView(parent);
    return window;
  });
  auto plain = basePortal(parent);
  onMain([&] { host->setAppearance(dark); });
  auto darkened = basePortal(parent);
  onMain([&] {
    EXPECT_EQ(plain->appearance(), nullptr);
    EXPECT_EQ(darkened->appearance(), dark);
  });
}

TEST_F(PortalWindowTests, theKindsRadiusGoesToTheGlassContainerAndTheFrameNoneGivesZeroAndTheSystemsFrame) {
  struct Row {
    std::optional<Foundation::CGFloat> radius;
    Foundation::CGFloat container;
  };
  const Row rows[] = {{std::nullopt, 0}, {26, 26}, {8, 8}};
  for (const auto& row : rows) {
    auto window = timedPortal(0, 0, row.radius);
    onMain([&] {
      auto glass = window->containerViewController()->glassEffectView();
      ASSERT_NE(glass, nullptr);
      EXPECT_EQ(glass->cornerRadius(), row.container);
      EXPECT_EQ(window->cornerRadius(), row.radius);
    });
  }
}

TEST_F(PortalWindowTests, withNoDurationsAnimateInShowsAtOnceAndAnimateOutOrdersOutAndCallsThePageAtOnce) {
  auto window = basePortal();
  onMain([&] {
    window->orderFrontRegardless();
    window->animateIn();
    EXPECT_EQ(window->alphaValue(), 1);
    window->animateOut();
    EXPECT_EQ(window->alphaValue(), 0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->didOrderOutAfterAnimateOut());
  });
  EXPECT_EQ(evaluations(*onMain([&] { return window->webView(); }), kCallback), 1U);
  // The next animate-in orders it front again.
  onMain([&] {
    window->animateIn();
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(window->alphaValue(), 1);
    EXPECT_FALSE(window->didOrderOutAfterAnimateOut());
  });
}

TEST_F(PortalWindowTests, aTimedAnimateOutFadesThenOrdersOutAndCallsThePage) {
  auto window = timedPortal(0.2, 1.0);
  show(*window);
  auto view = onMain([&] { return window->webView(); });
  onMain([&] { window->animateOut(); });
  runFor(500ms);
  EXPECT_TRUE(visible(*window));
  EXPECT_EQ(evaluations(*view, kCallback), 0U);
  runFor(1s);
  EXPECT_FALSE(visible(*window));
  EXPECT_EQ(alpha(*window), 0);
  EXPECT_EQ(evaluations(*view, kCallback), 1U);
  EXPECT_FALSE(onMain([&] { return window->isClosed(); }));
}

TEST_F(PortalWindowTests, cancellingAFadeOutRestoresAlphaOneWithNoOrderOutAndNoCallback) {
  auto window = timedPortal(0, 1.0);
  show(*window);
  auto view = onMain([&] { return window->webView(); });
  onMain([&] { window->animateOut(); });
  runFor(400ms);
  onMain([&] { window->cancelAnimateOut(); });
  runUntilIdle();
  EXPECT_EQ(alpha(*window), 1);
  runFor(2s);
  EXPECT_EQ(alpha(*window), 1);
  EXPECT_TRUE(visible(*window));
  EXPECT_FALSE(onMain([&] { return window->didOrderOutAfterAnimateOut(); }));
  EXPECT_EQ(evaluations(*view, kCallback), 0U);
}

TEST_F(PortalWindowTests, cancelAnimateOutWithoutOneOrAfterItEndedChangesNothing) {
  auto window = timedPortal(0, 0.5);
  show(*window);
  onMain([&] { window->cancelAnimateOut(); });
  runFor(1s);
  EXPECT_EQ(alpha(*window), 1);
  EXPECT_TRUE(visible(*window));
  onMain([&] { window->animateOut(); });
  runFor(1s);
  onMain([&] { window->cancelAnimateOut(); });
  runFor(1s);
  EXPECT_EQ(alpha(*window), 0);
  EXPECT_FALSE(visible(*window));
}

TEST_F(PortalWindowTests, closingWhileFadingInEndsAtAlphaZero) {
  auto window = timedPortal(1.0, 0);
  onMain([&] {
    window->orderFrontRegardless();
    window->animateIn();
  });
  runFor(300ms);
  onMain([&] { window->close(); });
  runFor(2s);
  EXPECT_EQ(alpha(*window), 0);
  EXPECT_TRUE(onMain([&] { return window->isClosed(); }));
}

TEST_F(PortalWindowTests, aPageWithoutTheCallbackClosesATimedPortalAndLogsButLeavesAnImmediateOneOrderedOut) {
  auto timed = timedPortal(0, 0.5);
  show(*timed);
  failScripts(*onMain([&] { return timed->webView(); }));
  onMain([&] { timed->animateOut(); });
  runFor(1s);
  EXPECT_TRUE(onMain([&] { return timed->isClosed(); }));
  EXPECT_EQ(logged(kCallbackFailure).size(), 1U);

  auto immediate = basePortal();
  show(*immediate);
  failScripts(*onMain([&] { return immediate->webView(); }));
  onMain([&] { immediate->animateOut(); });
  runFor(1s);
  EXPECT_FALSE(onMain([&] { return immediate->isClosed(); }));
  EXPECT_FALSE(visible(*immediate));
  EXPECT_EQ(logged(kCallbackFailure).size(), 1U);
}

}  // namespace
}  // namespace tolvane::testing
