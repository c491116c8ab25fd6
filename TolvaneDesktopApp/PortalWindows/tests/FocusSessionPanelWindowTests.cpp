/*
 * Drives the focus session panel on a simulated screen and checks where it goes, what it remembers
 * and what it tells its page. The fixture puts the opener page in a visible host window and points
 * AppKit's frame autosaving at a suite of its own, so makePanel can build panels whose saved
 * frames savedFrame reads back. Panel and defaults are touched inside onMain, and runUntilIdle
 * lets queued work such as script calls finish before results are counted. A panel has an empty
 * frame until its first resize, which is what gives it a place.
 */
#include "TolvaneDesktopApp/PortalWindows/FocusSessionPanelWindow.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSVisualEffectView.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "PortalWindowsTestSupport.hpp"
#include "TolvaneMacOSUI/BlurView.hpp"

namespace tolvane::testing {
namespace {

using Foundation::CGRect;
using PortalWindows::FocusSessionPanelWindow;
using PortalWindows::PortalWindow;

// AppKit files an autosaved frame under "NSWindow Frame " followed by the autosave name, so the
// tail of this key has to agree with FocusSessionPanelWindow::kFrameAutosaveName.
constexpr const char* kSavedFrameKey = "NSWindow Frame focus-session-panel-window";

// The panel on a 1440 × 900 first screen, opened from a page in a window
// on it, its frames remembered in a suite of the test's own.
class FocusSessionPanelWindowTests : public PortalWindowsFixture {
 protected:
  FocusSessionPanelWindowTests() {
    auto first = screens().all().front().display;
    screens().setFrame(first, {{0, 0}, {1440, 900}});
    runUntilIdle();
    pointer().move({700, 450});
    opener_ = makeWebView();
    onMain([this] {
      defaults_ = Foundation::NSUserDefaults::suite("org.tolvane.portal-tests", "frames");
      AppKit::NSWindow::setFrameAutosaveDefaults(defaults_);
      host_ = std::make_shared<AppKit::NSWindow>(CGRect{{100, 100}, {800, 600}});
      host_->setContentView(opener_);
      host_->orderFront();
    });
    runUntilIdle();
  }
  ~FocusSessionPanelWindowTests() override {
    // The autosave defaults are a static setting of NSWindow and would outlive the fixture,
    // leaving later windows to save into this test's suite.
    onMain([] { AppKit::NSWindow::setFrameAutosaveDefaults(nullptr); });
  }

  // The autosave name is set here, after construction, so a test that wants a remembered frame has
  // to store it before calling this.
  std::shared_ptr<FocusSessionPanelWindow> makePanel() {
    auto view = makeWebView();
    return onMain([&] {
      auto panel = PortalWindow::make<FocusSessionPanelWindow>(view, "focus", opener_);
      panel->setFrameAutosaveName(FocusSessionPanelWindow::kFrameAutosaveName);
      return panel;
    });
  }
  std::optional<std::string> savedFrame() {
    return onMain([this]() -> std::optional<std::string> {
      // A missing value and one that is not a string both come back as nullopt, so a comparison
      // fails cleanly instead of dereferencing null.
      auto value = defaults_->objectForKey(kSavedFrameKey);
      const auto* text = value ? value->get<std::string>() : nullptr;
      return text ? std::optional<std::string>(*text) : std::nullopt;
    });
  }

  std::shared_ptr<WebKit::WKWebView> opener_;
  std::shared_ptr<AppKit::NSWindow> host_;
  std::shared_ptr<Foundation::NSUserDefaults> defaults_;
};

TEST_F(FocusSessionPanelWindowTests, theContentIsAnActiveToolTipBlurBehindTheWindow) {
  auto panel = makePanel();
  onMain([&] {
    auto blur = panel->containerViewController()->blurView();
    // ASSERT_NE returns from this lambda alone, which is enough to keep the lines below from using
    // a null blur view.
    ASSERT_NE(blur, nullptr);
    EXPECT_EQ(blur->material(), AppKit::NSVisualEffectView::Material::toolTip);
    EXPECT_EQ(blur->blendingMode(), AppKit::NSVisualEffectView::BlendingMode::behindWindow);
    EXPECT_EQ(blur->state(), AppKit::NSVisualEffectView::State::active);
    EXPECT_TRUE(panel->containerViewController()->containerViewIsFlipped());
    EXPECT_NE(panel->webView(), nullptr);
    EXPECT_EQ(panel->frame(), CGRect{});
    EXPECT_EQ(panel->cornerRadius(), std::nullopt);
  });
}

TEST_F(FocusSessionPanelWindowTests, theFirstSizeCentresItTwentyPointsUpAndLaterSizesKeepTheOriginTheUserGaveIt) {
  auto panel = makePanel();
  onMain([&] {
    // Centred across the 1440 point screen: (1440 - 360) / 2 = 540, with the bottom edge at 20.
    panel->resize({360, 64}, opener_);
    EXPECT_EQ(panel->frame(), (CGRect{{540, 20}, {360, 64}}));
    EXPECT_TRUE(panel->didInitializeFrame());
    // The user moves it; a new size keeps that origin, rounded.
    panel->setFrame({{700.4, 300.5}, {360, 64}});
    // Origin and size are rounded to whole points: 700.4 gives 700, 400.5 gives 401 and 70.2 gives
    // 70. The half in 300.5 goes up to 301, so rounding halves to even would fail here.
    panel->resize({400.5, 70.2}, opener_);
    EXPECT_EQ(panel->frame(), (CGRect{{700, 301}, {401, 70}}));
  });
  // Every frame it took is remembered under its name.
  EXPECT_EQ(savedFrame(), "700 301 401 70 0 0 1440 900 ");
}

TEST_F(FocusSessionPanelWindowTests, theResetBringsItBackAnimatedAndRemembersThatFrame) {
  auto panel = makePanel();
  onMain([&] {
    panel->resize({360, 64}, opener_);
    panel->setFrame({{900, 600}, {360, 64}});
  });
  // The count is taken after the set-up moves, so the one extra animation found below belongs to
  // resetPosition.
  auto before = animations().animations().size();
  onMain([&] { panel->resetPosition(true); });
  EXPECT_EQ(onMain([&] { return panel->frame(); }), (CGRect{{540, 20}, {360, 64}}));
  auto timed = animations().animations();
  ASSERT_EQ(timed.size(), before + 1);
  EXPECT_EQ(timed.back().record.keyPath, "frame");
  EXPECT_EQ(savedFrame(), "540 20 360 64 0 0 1440 900 ");
  runUntilIdle();
  // Without a size there is nothing to place.
  auto unsized = makePanel();
  onMain([&] {
    unsized->resetPosition(true);
    EXPECT_EQ(unsized->frame(), CGRect{});
  });
}

TEST_F(FocusSessionPanelWindowTests, aRememberedFrameGivesTheFirstSizeItsOrigin) {
  // The stored origin wins over the centred one and is rounded, 200.4 to 200, while the stored 50
  // by 50 size gives way to the requested 360 by 64.
  onMain([&] { defaults_->setObject(CoreFoundation::PropertyList("100 200.4 50 50 0 0 1440 900 "), kSavedFrameKey); });
  auto panel = makePanel();
  onMain([&] {
    panel->resize({360, 64}, opener_);
    EXPECT_EQ(panel->frame(), (CGRect{{100, 200}, {360, 64}}));
  });
}

TEST_F(FocusSessionPanelWindowTests, thePointerNewsReachThePageAndAFailureIsLogged) {
  auto panel = makePanel();
  auto view = onMain([&] { return panel->webView(); });
  onMain([&] {
    panel->mouseEntered(AppKit::NSEvent{});
    panel->mouseExited(AppKit::NSEvent{});
  });
  runUntilIdle();
  EXPECT_EQ(evaluations(*view, FocusSessionPanelWindow::kMouseEnteredScript), 1U);
  EXPECT_EQ(evaluations(*view, FocusSessionPanelWindow::kMouseExitedScript), 1U);
  EXPECT_TRUE(logged("Failed to notify focus panel").empty());
  // From here on the page's scripts fail. The same two events now leave one record each, with
  // different endings for enter and exit, where the successful round left none.
  failScripts(*view);
  onMain([&] {
    panel->mouseEntered(AppKit::NSEvent{});
    panel->mouseExited(AppKit::NSEvent{});
  });
  runUntilIdle();
  EXPECT_EQ(logged("Failed to notify focus panel of mouse enter").size(), 1U);
  EXPECT_EQ(logged("Failed to notify focus panel of mouse exit").size(), 1U);
}

}  // namespace
}  // namespace tolvane::testing
