// The exchange in the engine's window-visibility observer: what of a
// window's hides reaches its web view's page, marked or not, and what the
// installation records when the engine lacks a piece.
#include "TolvaneMacOSUtils/WebKit/WKWindowVisibilitySwizzle.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "AppKit/PrivateApi.hpp"
#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWindowVisibilityObserver.hpp"
#include "WebKitTestSupport.hpp"

using namespace tolvane;
using WebKit::PageVisibility;

namespace {

// A window class that adopts the marker, as the launcher's main window does.
class MarkedTestWindow final : public AppKit::NSWindow, public NSWindow::PersistentWebKitVisibility {
 public:
  using AppKit::NSWindow::NSWindow;
};

// Where the window is when the notification comes.
enum class Placement { visibleOnActiveSpace, occluded, onAnotherSpace };
// What happens to it.
enum class Happening { occlusion, orderOff, miniaturise, close, spaceChange };

class WKWindowVisibilitySwizzleTest : public ::testing::Test {
 protected:
  WKWindowVisibilitySwizzleTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    Log::setSentryLogs(Log::SentrySettings("https://key@reports.example/1", "user-1", "1.2.3", "production",
                                           std::nullopt, std::nullopt, false, 1, 1, true, true, {}, false, false));
    AppKit::NSApplication::install(connection_);
    AppKit::NSWorkspace::install(workspace_);
    WebKit::privateApi();
    AppKit::PrivateApi::shared().restoreDefaults();
    WebKit::WebContentBackend::install(backend_);
  }
  ~WKWindowVisibilitySwizzleTest() override {
    AppKit::PrivateApi::shared().restoreDefaults();
    WebKit::WebContentBackend::install(nullptr);
    AppKit::NSWorkspace::install(nullptr);
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
    Log::setSentryLogs(std::nullopt);
  }

  struct Shown {
    std::shared_ptr<AppKit::NSWindow> window;
    std::shared_ptr<WebKit::WKWebView> view;
    std::shared_ptr<tolvane::testing::HeldPresentationPort> page;
  };
  // A window with a web view whose page is made, shown on the active space.
  Shown show(bool marked) {
    Shown shown;
    Foundation::CGRect frame{{0, 0}, {400, 300}};
    shown.window = marked ? std::make_shared<MarkedTestWindow>(frame) : std::make_shared<AppKit::NSWindow>(frame);
    shown.view = std::make_shared<WebKit::WKWebView>(frame, nullptr);
    shown.view->pagePort();
    shown.page = backend_->last;
    shown.window->setContentView(shown.view);
    shown.window->orderFront();
    setOcclusion(shown, true);
    shown.page->visibility.clear();
    return shown;
  }
  void setOcclusion(const Shown& shown, bool visible) {
    connection_->deliver(AppKit::WindowOcclusionChanged{shown.window->windowNumber(), visible});
    while (loop_.poll() > 0) {
    }
  }
  void place(const Shown& shown, Placement placement) {
    shown.window->setOnActiveSpace(placement != Placement::onAnotherSpace);
    if (placement == Placement::occluded) setOcclusion(shown, false);
    shown.page->visibility.clear();
  }
  void happen(const Shown& shown, Happening happening) {
    auto center = Foundation::NotificationCenter::defaultCenter();
    switch (happening) {
      case Happening::occlusion:
        center->post(std::string(AppKit::NSWindowDidChangeOcclusionStateNotification), shown.window);
        break;
      case Happening::orderOff:
        shown.window->orderOut();
        break;
      case Happening::miniaturise:
        shown.window->miniaturize();
        break;
      case Happening::close:
        shown.window->close();
        break;
      case Happening::spaceChange:
        AppKit::NSWorkspace::shared().notificationCenter()->post(
            std::string(AppKit::NSWorkspaceActiveSpaceDidChangeNotification));
        break;
    }
  }
  std::vector<std::string> debugTexts() const {
    std::vector<std::string> texts;
    for (const auto& record : logging_.systemLog().records()) {
      if (record.type == Log::SystemLogType::debug) texts.push_back(record.text);
    }
    return texts;
  }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<AppKit::testing::RecordingWindowServerConnection> connection_ =
      std::make_shared<AppKit::testing::RecordingWindowServerConnection>();
  std::shared_ptr<AppKit::testing::FakeWorkspaceService> workspace_ =
      std::make_shared<AppKit::testing::FakeWorkspaceService>();
  std::shared_ptr<tolvane::testing::HeldPresentationBackend> backend_ =
      std::make_shared<tolvane::testing::HeldPresentationBackend>();
};

TEST_F(WKWindowVisibilitySwizzleTest, WhatReachesThePageByMarkPlacementAndHappening) {
  struct Row {
    bool marked;
    Placement placement;
    Happening happening;
    // What the page hears of it; nothing when the engine is not told.
    std::optional<PageVisibility> heard;
  };
  constexpr auto kVisible = PageVisibility::visible;
  constexpr auto kHidden = PageVisibility::hidden;
  using enum Placement;
  using enum Happening;
  const std::vector<Row> rows{
      // Unmarked: the engine hears everything.
      {false, visibleOnActiveSpace, occlusion, kVisible},
      {false, occluded, occlusion, kHidden},
      {false, onAnotherSpace, occlusion, kHidden},
      {false, visibleOnActiveSpace, orderOff, kHidden},
      {false, visibleOnActiveSpace, miniaturise, kHidden},
      {false, visibleOnActiveSpace, close, kHidden},
      {false, onAnotherSpace, spaceChange, kHidden},
      {false, visibleOnActiveSpace, spaceChange, kVisible},
      // Marked: only an occlusion change while it shows on the active space.
      {true, visibleOnActiveSpace, occlusion, kVisible},
      {true, occluded, occlusion, std::nullopt},
      {true, onAnotherSpace, occlusion, std::nullopt},
      {true, visibleOnActiveSpace, orderOff, std::nullopt},
      {true, occluded, miniaturise, std::nullopt},
      {true, onAnotherSpace, close, std::nullopt},
      {true, visibleOnActiveSpace, miniaturise, std::nullopt},
      {true, visibleOnActiveSpace, close, std::nullopt},
  };
  NSWindow::unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility();
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << "marked " << row.marked << ", placement " << static_cast<int>(row.placement)
                                      << ", happening " << static_cast<int>(row.happening));
    auto shown = show(row.marked);
    place(shown, row.placement);
    happen(shown, row.happening);
    std::vector<PageVisibility> expected;
    if (row.heard) expected.push_back(*row.heard);
    // An order-off also changes nothing else the page hears; a close may
    // be told once more by the window leaving (hidden again).
    auto heard = shown.page->visibility;
    if (!heard.empty() && expected.size() == 1) heard.resize(1);
    EXPECT_EQ(heard, expected);
  }
}

TEST_F(WKWindowVisibilitySwizzleTest, OnlyAnObserverThatHeardOfAMarkedWindowIgnoresSpaceChanges) {
  NSWindow::unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility();
  // A marked window's web view that has heard nothing of its window yet:
  // its observer is not in the table, so the space change reaches it.
  auto quiet = std::make_shared<MarkedTestWindow>(Foundation::CGRect{{0, 0}, {400, 300}});
  auto quietView = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{{0, 0}, {400, 300}}, nullptr);
  quietView->pagePort();
  auto quietPage = backend_->last;
  quiet->setContentView(quietView);
  quietPage->visibility.clear();
  // Shown windows have heard an occlusion change: the marked one's
  // observer joined the table by it, the unmarked one's did not.
  auto marked = show(true);
  auto unmarked = show(false);
  marked.window->setOnActiveSpace(false);
  unmarked.window->setOnActiveSpace(false);
  quiet->setOnActiveSpace(false);
  happen(marked, Happening::spaceChange);
  EXPECT_TRUE(marked.page->visibility.empty());
  EXPECT_EQ(unmarked.page->visibility, std::vector<PageVisibility>{PageVisibility::hidden});
  EXPECT_EQ(quietPage->visibility, std::vector<PageVisibility>{PageVisibility::hidden});
  // Once it hears of its window, the quiet one ignores them too.
  quietPage->visibility.clear();
  quiet->miniaturize();
  happen(marked, Happening::spaceChange);
  EXPECT_TRUE(quietPage->visibility.empty());
}

TEST_F(WKWindowVisibilitySwizzleTest, WithoutTheExchangeAMarkedWindowsHidesReachThePage) {
  auto marked = show(true);
  happen(marked, Happening::miniaturise);
  EXPECT_EQ(marked.page->visibility, std::vector<PageVisibility>{PageVisibility::hidden});
  EXPECT_TRUE(AppKit::PrivateApi::shared().exchanges().empty());
}

TEST_F(WKWindowVisibilitySwizzleTest, TheFivePairsAreExchangedOnceInTableOrder) {
  NSWindow::unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility();
  NSWindow::unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility();
  auto exchanges = AppKit::PrivateApi::shared().exchanges();
  ASSERT_EQ(exchanges.size(), 5U);
  for (std::size_t index = 0; index < exchanges.size(); ++index) {
    EXPECT_EQ(exchanges[index].first,
              (AppKit::PrivateApiMethod{"WKWindowVisibilityObserver",
                                        std::string(NSWindow::kVisibilityExchanges[index].first)}));
    EXPECT_EQ(exchanges[index].second,
              (AppKit::PrivateApiMethod{"NSObject", std::string(NSWindow::kVisibilityExchanges[index].second)}));
  }
  EXPECT_TRUE(debugTexts().empty());
}

TEST_F(WKWindowVisibilitySwizzleTest, WithoutTheObserverClassOneDebugRecordAndASecondInstallNone) {
  AppKit::PrivateApi::shared().setPresent("WKWindowVisibilityObserver", false);
  NSWindow::unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility();
  NSWindow::unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility();
  EXPECT_TRUE(AppKit::PrivateApi::shared().exchanges().empty());
  auto texts = debugTexts();
  ASSERT_EQ(texts.size(), 1U);
  EXPECT_NE(texts.front().find("Cannot find WKWindowVisibilityObserver class"), std::string::npos);
  auto captures = logging_.crashReporter().captures();
  ASSERT_EQ(captures.size(), 1U);
  EXPECT_EQ(captures.front().event.fingerprint,
            (std::vector<std::string>{"macos", "utils", "webkit", "swizzle", "wkwindowvisibilityobserver"}));
  // The engine still follows the window without its observer class.
  auto marked = show(true);
  happen(marked, Happening::miniaturise);
  EXPECT_EQ(marked.page->visibility, std::vector<PageVisibility>{PageVisibility::hidden});
}

TEST_F(WKWindowVisibilitySwizzleTest, OneSelectorMissingLeavesTheOtherFourExchanged) {
  AppKit::PrivateApi::shared().setPresent("-[WKWindowVisibilityObserver _windowDidMiniaturize:]", false);
  NSWindow::unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility();
  auto exchanges = AppKit::PrivateApi::shared().exchanges();
  ASSERT_EQ(exchanges.size(), 4U);
  for (const auto& exchange : exchanges) EXPECT_NE(exchange.first.selector, "_windowDidMiniaturize:");
  auto texts = debugTexts();
  ASSERT_EQ(texts.size(), 1U);
  EXPECT_NE(texts.front().find("Cannot find selector on WKWindowVisibilityObserver"), std::string::npos);
  auto captures = logging_.crashReporter().captures();
  ASSERT_EQ(captures.size(), 1U);
  EXPECT_EQ(captures.front().event.fingerprint,
            (std::vector<std::string>{"macos", "utils", "webkit", "swizzle", "_windowDidMiniaturize:"}));
  // The four exchanged still swallow a marked window's close.
  auto marked = show(true);
  happen(marked, Happening::close);
  EXPECT_TRUE(marked.page->visibility.empty());
}

}  // namespace
