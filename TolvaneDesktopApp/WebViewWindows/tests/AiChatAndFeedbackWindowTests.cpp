#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSToolbar.hpp"
#include "ApplicationServices/EventService.hpp"
#include "Carbon/SecureEventInput.hpp"
#include "PageWindowTestSupport.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewWindows/AiChatWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/FeedbackWindow.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using WebViewWindows::AiChatWindow;
using WebViewWindows::FeedbackWindow;
using Behavior = WebViewWindows::WebViewWindow::ActivationBehavior;
using Foundation::CGRect;
using Foundation::CGSize;

// Secure keyboard input as the test sets it.
class SecureInputSwitch final : public Carbon::SecureEventInputService {
 public:
  bool isSecureEventInputEnabled() const override { return on; }
  bool on = false;
};

class AiChatAndFeedbackWindowTests : public PageWindowFixture {
 protected:
  AiChatAndFeedbackWindowTests() {
    Carbon::installSecureEventInputService(secureInput_);
    ApplicationServices::installEventService(
        std::make_shared<SimulatedDesktop::SimulatedEventSystem>(sharedLink(), selfPid()));
  }
  ~AiChatAndFeedbackWindowTests() override {
    ApplicationServices::installEventService(nullptr);
    Carbon::installSecureEventInputService(nullptr);
  }

  std::shared_ptr<AiChatWindow> makeChat(bool floating = false, AiChatWindow::Request request = {}, double zoom = 1,
                                         bool onScreen = true) {
    auto window = onMain([&] {
      return AiChatWindow::make(onScreen ? firstScreen() : nullptr, floating, std::move(request), zoom,
                                pageEnvironment());
    });
    runUntilIdle();
    return window;
  }
  std::shared_ptr<FeedbackWindow> makeFeedback(double zoom = 1) {
    auto window = onMain([&] { return FeedbackWindow::make(firstScreen(), zoom, pageEnvironment()); });
    runUntilIdle();
    return window;
  }
  static void makeReady(const WebViewWindows::WebViewWindow& window) {
    window.webView()->advanceLoadState(WebView::LoadState::ready);
  }
  // Sets the zoom and lets every resize run to its end.
  template <class W>
  void zoom(W& window, double value) {
    onMain([&] { window.setUiZoom(value); });
    runFor(2s);
  }
  // The windows the posted clicks reached.
  std::vector<std::string> clickedWindows() {
    return query("journal", [](SimulatedDesktop::World& world) {
      std::vector<std::string> windows;
      for (const auto& entry : world.journal()) {
        if (entry.kind == SimulatedDesktop::journal::kPostedMouseEventRouted.name)
          windows.push_back(entry.fields.at("window"));
      }
      return windows;
    });
  }

  std::shared_ptr<SecureInputSwitch> secureInput_ = std::make_shared<SecureInputSwitch>();
};

// --- The AI chat window ----------------------------------------------------------------

TEST_F(AiChatAndFeedbackWindowTests, theAiChatsQueryItemsFollowTheirOrderAndOnlyGivenValues) {
  struct Case {
    const char* name;
    AiChatWindow::Request request;
    std::vector<Foundation::URLQueryItem> items;
  };
  const Case cases[] = {
      {"all four",
       {"q", "mode", "model", "@"},
       {{"query", "q"}, {"aiModeId", "mode"}, {"modelId", "model"}, {"mentionFormat", "@"}}},
      {"a model and a format",
       {std::nullopt, std::nullopt, "model", "@"},
       {{"modelId", "model"}, {"mentionFormat", "@"}}},
      {"none", {}, {}},
  };
  for (const auto& c : cases) {
    auto window = makeChat(false, c.request);
    EXPECT_EQ(window->queryItems(), c.items) << c.name;
  }
}

TEST_F(AiChatAndFeedbackWindowTests, aNewAiChatOpensAtTheDefaultPlaceAndSizeWithItsChrome) {
  behavior_ = Behavior::switchSpace;
  auto window = makeChat();
  onMain([&] {
    EXPECT_EQ(window->frame().size, (CGSize{750, 600}));
    auto origin = MacOSUI::NSScreen::defaultWindowOrigin(*firstScreen(), 750, 600);
    EXPECT_EQ(window->frame().origin, (Foundation::CGPoint{std::round(origin.x), std::round(origin.y - 600)}));
    EXPECT_EQ(window->minSize(), (CGSize{416, 456}));
    EXPECT_EQ(window->styleMask().rawValue, 0x800FU);
    EXPECT_EQ(window->frameAutosaveName(), "ai-chat-window");
    EXPECT_EQ(window->toolbarStyle(), AppKit::NSWindowToolbarStyle::unified);
    ASSERT_NE(window->toolbar(), nullptr);
    EXPECT_FALSE(window->toolbar()->allowsUserCustomization());
    EXPECT_FALSE(window->toolbar()->allowsDisplayModeCustomization());
    EXPECT_EQ(window->level(), AppKit::NSNormalWindowLevel);
    EXPECT_EQ(window->collectionBehavior().rawValue, 0x100A4U);
    EXPECT_EQ(window->activationToken(), nullptr);
  });
  auto unplaced = makeChat(false, {}, 1, false);
  onMain([&] {
    EXPECT_EQ(unplaced->minSize(), (CGSize{416, 456}));
    EXPECT_EQ(unplaced->frameAutosaveName(), "ai-chat-window");
  });
  auto floating = makeChat(true);
  onMain([&] {
    EXPECT_EQ(floating->level(), AppKit::NSModalPanelWindowLevel);
    EXPECT_EQ(floating->collectionBehavior().rawValue, 0x10125U);
  });
}

TEST_F(AiChatAndFeedbackWindowTests, alwaysOnTopFloatsTheChatAndTellsThePageThenStops) {
  auto window = makeChat();
  onMain([&] { EXPECT_TRUE(window->performAction("toggleFloating:", {})); });
  runUntilIdle();
  onMain([&] {
    EXPECT_EQ(window->level(), AppKit::NSModalPanelWindowLevel);
    EXPECT_EQ(window->collectionBehavior().rawValue, 0x10125U);
  });
  onMain([&] { window->toggleFloating({}); });
  runUntilIdle();
  EXPECT_EQ(window->level(), AppKit::NSNormalWindowLevel);
  EXPECT_EQ(pageRequests_->lines,
            (std::vector<std::string>{"page ai updateWindowFloating true", "page ai updateWindowFloating false"}));
}

TEST_F(AiChatAndFeedbackWindowTests, theAiChatZoomKeepsTheCentreAndTheMinimumWins) {
  struct Case {
    const char* name;
    double from;
    CGSize size;
    double to;
    CGSize expected;
    CGSize minimum;
  };
  const Case cases[] = {
      {"up", 1, {750, 600}, 1.25, {938, 750}, {520, 570}},
      {"down to the minimum", 1.5, {450, 460}, 1, {416, 456}, {416, 456}},
  };
  for (const auto& c : cases) {
    auto window = makeChat(false, {}, c.from);
    makeReady(*window);
    CGRect start{{300, 200}, c.size};
    onMain([&] { window->setFrame(start, true); });
    zoom(*window, c.to);
    onMain([&] {
      auto frame = window->frame();
      EXPECT_EQ(frame.size, c.expected) << c.name;
      EXPECT_NEAR(frame.origin.x + frame.size.width / 2, 300 + c.size.width / 2, 0.5) << c.name;
      EXPECT_NEAR(frame.origin.y + frame.size.height / 2, 200 + c.size.height / 2, 0.5) << c.name;
      EXPECT_EQ(window->minSize(), c.minimum) << c.name;
      EXPECT_FALSE(window->uiZoomWindowResizeTask()) << c.name;
    });
  }
}

TEST_F(AiChatAndFeedbackWindowTests, aHiddenChatWaitsTransparentOnScreenUntilItsPageIsReady) {
  auto window = makeChat();
  onMain([&] { window->makeActive({}, false, {}); });
  runFor(1s);
  onMain([&] {
    EXPECT_TRUE(window->AppKit::NSWindow::isVisible());
    EXPECT_EQ(window->alphaValue(), 0);
    EXPECT_FALSE(window->isKeyWindow());
    EXPECT_TRUE(window->hasOpeningTrace());
    makeReady(*window);
  });
  runFor(2s);
  onMain([&] {
    EXPECT_EQ(window->alphaValue(), 1);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_FALSE(window->hasOpeningTrace());
  });
}

TEST_F(AiChatAndFeedbackWindowTests, showingImmediatelyTheChatComesFrontKeyAndOpaqueBeforeItsPageIsReady) {
  pageDefaults_.setValue(Defaults::Key<bool>("tolvane_ShowWindowsImmediately"), std::optional<bool>(true));
  auto window = makeChat();
  onMain([&] {
    window->makeActive({}, true, {});
    // In the same turn: no wait for the page, never transparent.
    EXPECT_TRUE(window->AppKit::NSWindow::isVisible());
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->alphaValue(), 1);
    EXPECT_EQ(window->level(), AppKit::NSModalPanelWindowLevel);
    EXPECT_TRUE(window->hasOpeningTrace());
  });
  runFor(2s);
  onMain([&] {
    EXPECT_NE(window->webView()->loadState(), WebView::LoadState::ready);
    EXPECT_TRUE(window->isKeyWindow());
    EXPECT_EQ(window->alphaValue(), 1);
    // Nothing waits to end the span of an opening that did not wait.
    EXPECT_TRUE(window->hasOpeningTrace());
  });
}

TEST_F(AiChatAndFeedbackWindowTests, aChatWhosePageNeverBecomesReadyGoesAgainAfterThirtySeconds) {
  auto window = makeChat();
  onMain([&] { window->makeActive({}, false, {}); });
  runFor(29s);
  EXPECT_TRUE(onMain([&] { return window->AppKit::NSWindow::isVisible(); }));
  runFor(2s);
  onMain([&] {
    EXPECT_FALSE(window->AppKit::NSWindow::isVisible());
    EXPECT_FALSE(window->isKeyWindow());
  });
}

TEST_F(AiChatAndFeedbackWindowTests, withSecureInputTheChatIsOpaqueBeforeItClicksItsOwnTitleArea) {
  secureInput_->on = true;
  auto window = makeChat();
  std::vector<double> alphaAtClicks;
  auto monitor = onMain([&] {
    return AppKit::NSApplication::shared()->addLocalMonitorForEvents(
        AppKit::NSEvent::EventTypeMask::any(), [&](const AppKit::NSEvent& event) {
          if (event.type == AppKit::NSEvent::EventType::leftMouseDown) alphaAtClicks.push_back(window->alphaValue());
          return std::optional<AppKit::NSEvent>(event);
        });
  });
  onMain([&] {
    makeReady(*window);
    window->makeActive({}, false, {});
  });
  runFor(2s);
  onMain([&] { AppKit::NSApplication::shared()->removeMonitor(monitor); });
  auto number = std::to_string(window->windowNumber());
  EXPECT_EQ(clickedWindows(), (std::vector<std::string>{number, number}));
  EXPECT_EQ(alphaAtClicks, std::vector<double>{1});
  EXPECT_TRUE(window->isKeyWindow());
  EXPECT_EQ(count("Skipped AI Chat Secure Input activation click; window not frontmost at click point"), 0U);
}

TEST_F(AiChatAndFeedbackWindowTests, withAnotherWindowOverItsTitleAreaTheChatGivesUpTheClickAfterTwentyChecks) {
  secureInput_->on = true;
  auto window = makeChat();
  auto cover = onMain([&] {
    auto frame = window->frame();
    auto over = std::make_shared<AppKit::NSWindow>(
        CGRect{{frame.origin.x, frame.origin.y + frame.size.height - 50}, {frame.size.width, 100}}, "",
        AppKit::NSStatusWindowLevel);
    over->orderFrontRegardless();
    return over;
  });
  onMain([&] {
    makeReady(*window);
    window->makeActive({}, false, {});
  });
  runFor(195ms);
  EXPECT_EQ(count("Skipped AI Chat Secure Input activation click; window not frontmost at click point"), 0U);
  runFor(2s);
  EXPECT_EQ(count("Skipped AI Chat Secure Input activation click; window not frontmost at click point"), 1U);
  EXPECT_TRUE(clickedWindows().empty());
  EXPECT_TRUE(window->isKeyWindow());
  onMain([&] { cover->close(); });
}

// --- The feedback window ---------------------------------------------------------------

TEST_F(AiChatAndFeedbackWindowTests, theFeedbackWindowIsANarrowColumnOfTheZoomAtLevelThreeUntilOpened) {
  auto window = makeFeedback(1.25);
  onMain([&] {
    EXPECT_EQ(window->frame().size, (CGSize{525, 850}));
    EXPECT_EQ(window->minSize(), (CGSize{525, 800}));
    EXPECT_EQ(window->maxSize().width, 525);
    ASSERT_NE(window->dragHandleHeightConstraint(), nullptr);
    EXPECT_EQ(window->dragHandleHeightConstraint()->constant(), 38);
    EXPECT_EQ(window->styleMask().rawValue, 0x800BU);
    EXPECT_TRUE(window->isMovableByWindowBackground());
    EXPECT_EQ(window->frameAutosaveName(), "feedback-window");
    EXPECT_EQ(window->level(), AppKit::NSFloatingWindowLevel);
    auto controller = window->webViewController();
    EXPECT_EQ(controller->allowedBrowserFileSelectionExtensions(),
              (std::vector<std::string>{"txt", "log", "pdf", "jpg", "jpeg", "png", "gif", "webp", "mp4", "webm", "ogv",
                                        "mov", "avi"}));
    makeReady(*window);
    window->makeActive({}, false, {});
  });
  runFor(2s);
  onMain([&] {
    EXPECT_EQ(window->level(), AppKit::NSNormalWindowLevel);
    EXPECT_EQ(window->collectionBehavior().rawValue, 0x10226U);
    EXPECT_NE(window->activationToken(), nullptr);
  });
}

TEST_F(AiChatAndFeedbackWindowTests, theFeedbackZoomScalesTheHeightAndFixesTheWidth) {
  auto window = makeFeedback();
  makeReady(*window);
  onMain([&] { window->setFrame(CGRect{{300, 40}, {420, 900}}, true); });
  zoom(*window, 1.25);
  EXPECT_EQ(window->frame().size, (CGSize{525, 1125}));
  EXPECT_EQ(window->minSize(), (CGSize{525, 800}));
  EXPECT_EQ(window->dragHandleHeightConstraint()->constant(), 38);
  zoom(*window, 1);
  EXPECT_EQ(window->frame().size, (CGSize{420, 900}));
  // 650 × 1.25 is 812.5, which rounds up; 600 × 1.25 falls below the
  // minimum, which wins.
  onMain([&] { window->setFrame(CGRect{{300, 40}, {420, 650}}, true); });
  zoom(*window, 1.25);
  EXPECT_EQ(window->frame().size, (CGSize{525, 813}));
  zoom(*window, 1);
  onMain([&] { window->setFrame(CGRect{{300, 40}, {420, 600}}, true); });
  zoom(*window, 1.25);
  EXPECT_EQ(window->frame().size, (CGSize{525, 800}));
}

// A window that counts its drags, to hold the strip.
class DragCountingWindow final : public AppKit::NSWindow {
 public:
  DragCountingWindow() : AppKit::NSWindow(CGRect{{0, 0}, {200, 200}}) {}
  void performWindowDrag(const AppKit::NSEvent& /*event*/) override { ++drags; }
  int drags = 0;
};

TEST_F(AiChatAndFeedbackWindowTests, aMouseDownInTheFeedbackStripDragsItsWindow) {
  auto window = makeFeedback();
  onMain([&] {
    ASSERT_NE(window->dragHandleView(), nullptr);
    EXPECT_EQ(window->dragHandleView()->superview(), window->contentView());
    auto holder = std::make_shared<DragCountingWindow>();
    auto strip = std::make_shared<FeedbackWindow::DragHandleView>();
    holder->contentView()->addSubview(strip);
    strip->mouseDown(AppKit::NSEvent::mouseDown());
    EXPECT_EQ(holder->drags, 1);
  });
}

}  // namespace
}  // namespace tolvane::testing
