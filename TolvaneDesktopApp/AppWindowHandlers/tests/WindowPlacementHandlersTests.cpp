// The placement requests over a window controller whose windows are the
// simulated desktop's and note what they are asked: the resize table, the
// floating rule, the appearance, the compact mode, the zoom through the
// title bar's double click or `zoom:`, the drag, and the refused inputs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/PrivateApi.hpp"
#include "InertWindowController.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowPlacementHandlers.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Activating.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Placement.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"
#include "TolvaneKit/Concurrency/Disposable.hpp"

namespace tolvane::testing {
namespace {

using Foundation::CGRect;

// One screen and our own application suffice: the placement requests work on our own windows, and
// the zoom needs a screen with a visible frame.
constexpr std::string_view kPlacementSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tests" } ]
})";

// A page window that notes what the placement requests ask of it.
class PlacementWindow final : public AppKit::NSWindow,
                              public NSWindow::Activating,
                              public NSWindow::Floating,
                              public NSWindow::PageSizedPanel,
                              public NSWindow::PositionResetting {
 public:
  // The list belongs to the fixture and is shared by all its windows, so the order of entries
  // shows the order of calls across windows. give() passes the page's raw name as the title, which
  // is why an entry reads "settings animated".
  PlacementWindow(std::vector<std::string>& calls, std::string title)
      : AppKit::NSWindow(CGRect{{100, 200}, {400, 300}}, std::move(title)), calls_(calls) {
    // The resizable style is what lets the window zoom; a test takes it away again to get a window
    // that cannot.
    setStyleMask(AppKit::NSWindowStyleMask::titled() | AppKit::NSWindowStyleMask::resizable());
  }

  // Notes the call and then really moves the window, so a test can check both how often the frame
  // was set and where it ended up.
  void setFrame(CGRect frame, bool display, bool animate) override {
    calls_.push_back(title() + (animate ? " animated" : " frame"));
    AppKit::NSWindow::setFrame(frame, display, animate);
  }
  // Keeps the event instead of starting a drag, which would follow a mouse that is not there.
  void performWindowDrag(const AppKit::NSEvent& event) override { drags.push_back(event); }

  const std::shared_ptr<CancellableReference>& activationToken() const override { return token_; }
  void setActivationToken(std::shared_ptr<CancellableReference> token) override { token_ = std::move(token); }
  void makeActive(const AppKit::NSActionSender& /*sender*/, bool /*isFloating*/,
                  std::vector<Foundation::URLQueryItem> /*queryItems*/) override {}

  // Only notes the wish; the window's level does not change. The same goes for the zoom and the
  // reset below.
  void setFloating(bool floating) override { calls_.push_back(title() + (floating ? " floats" : " stops floating")); }
  // Kept apart from the list of calls, so a recorded height has to be checked on this field and
  // does not show up when a test compares the calls.
  void setFrontendRequestedHeight(std::optional<Foundation::CGFloat> height) override { requestedHeight = height; }
  void zoomToDefaultFrame() override { calls_.push_back(title() + " zooms to its default frame"); }
  void resetPosition(bool animated) override {
    calls_.push_back(title() + (animated ? " resets animated" : " resets its position"));
  }

  // Holds an activation token, as a page window that does not float does.
  void holdToken() {
    // The token does nothing when it is disposed of. What the tests need is that there is one,
    // since a window holding a token counts as a reason for the Dock icon to stay.
    token_ = std::make_shared<Disposable>([] {});
  }

  std::optional<Foundation::CGFloat> requestedHeight;
  std::vector<AppKit::NSEvent> drags;

 private:
  // A reference to the fixture's vector, which must outlive the window. The fixture declares the
  // vector before the controller that holds the windows, so it is destroyed after them.
  std::vector<std::string>& calls_;
  std::shared_ptr<CancellableReference> token_;
};

// The launcher as the compact mode changes it; its window is the test's.
class PlacementMainWindow final : public MainWindowInterface {
 public:
  // Writes to the same list as the windows do, so the compact mode's entries and the launcher
  // window's own entries appear in one sequence. The remaining members return fixed values or do
  // nothing.
  PlacementMainWindow(std::vector<std::string>& calls, std::shared_ptr<AppKit::NSWindow> window)
      : calls_(calls), window_(std::move(window)) {}
  Async<void> primePersistentWebKitVisibility() override { co_return; }
  void orderFrontRegardless() override {}
  MacOSUI::NSWindow::PresentationMode presentationMode() const override {
    return MacOSUI::NSWindow::PresentationMode::screenContainingMouse;
  }
  void setPresentationMode(MacOSUI::NSWindow::PresentationMode /*mode*/) override {}
  void setDisplayMode(MainWindow::DisplayMode mode) override {
    calls_.push_back("displayMode " + std::string(rawValue(mode)));
  }
  bool isHotkeyPresentedView() const override { return false; }
  void setHotkeyPresentedView(bool /*presented*/) override {}
  double uiZoom() const override { return 1; }
  void setUiZoom(double /*zoom*/) override {}
  std::optional<ScreenIdentifier> screen() const override { return std::nullopt; }
  std::optional<Keyboard::Shortcut> shortcutSubscription() const override { return std::nullopt; }
  void setShortcut(std::optional<Keyboard::Shortcut> /*shortcut*/) override {}
  void autoSwitchInputSource(std::optional<std::string> /*id*/) override {}
  std::shared_ptr<AppKit::NSWindow> window() const override { return window_; }

 private:
  std::vector<std::string>& calls_;
  std::shared_ptr<AppKit::NSWindow> window_;
};

class PlacementWindowController final : public InertWindowController {
 public:
  // A page without a window gives null, which is what the handlers turn into "Failed to find
  // window for ..." or into doing nothing, depending on the request.
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) const override {
    auto found = windows.find(page);
    return found == windows.end() ? nullptr : found->second;
  }
  bool hasReplacementMain() const override { return false; }
  Async<void> open(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> toggle(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> close(FrontendIdentifier /*page*/) override { co_return; }
  // Open to the tests, which put windows in and take them out directly; open, toggle and close
  // above leave the map as it is.
  std::map<FrontendIdentifier, std::shared_ptr<AppKit::NSWindow>> windows;
};

struct PlacementHandlersProvider {
  // Begins with the provider's own slots and replaces the placement ones, so the table is complete
  // and the requests under test run the real handlers.
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlersProvider::requestHandlerSlots();
    replaceWindowPlacementHandlers(slots);
    return slots;
  }
};

class WindowPlacementHandlersTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The order matters: the seed is read by the install, and the application is needed before a
  // window is made. The application is then made active because asking to be reactivated makes
  // sense only for an active one.
  WindowPlacementHandlersTest() {
    seed(kPlacementSeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    AppWindowHandlers::Services services;
    services.windows = controller_;
    // The handler calls this when it wants the application to come back to the front. It is noted
    // in the same list as the window calls, so its place before "ai floats" can be checked.
    services.reactivateAfterResignActive = [this] { calls_.push_back("reactivate after resigning active"); };
    AppWindowHandlers::setServices(std::move(services));
    query("activate", [pid = selfPid()](SimulatedDesktop::World& world) { world.activate(pid); });
    runUntilIdle();
  }
  // Undoes what outlives a single test: the services, whose closure captures this fixture, the
  // private names switched off by the zoom test, and the appearance of the shared application.
  ~WindowPlacementHandlersTest() override {
    AppWindowHandlers::setServices({});
    AppKit::PrivateApi::shared().restoreDefaults();
    onMain([this] {
      for (const auto& [page, window] : controller_->windows) window->close();
      controller_->windows.clear();
      AppKit::NSApplication::shared()->setAppearance(std::nullopt);
    });
    runUntilIdle();
  }

  std::shared_ptr<PlacementWindow> give(FrontendIdentifier page, bool key = false) {
    auto window = onMain([&] {
      auto made = std::make_shared<PlacementWindow>(calls_, std::string(rawValue(page)));
      // A second window for the same page takes the place of the first, which is how the tables
      // below get a fresh frame in every round.
      controller_->windows[page] = made;
      if (key) made->makeKeyAndOrderFront();
      return made;
    });
    runUntilIdle();
    // Drops what making and showing the window may have noted. Since it empties the whole list,
    // windows have to be made before the request whose calls a test wants to see.
    calls_.clear();
    return window;
  }
  void giveLauncher() {
    auto launcher = give(FrontendIdentifier::main);
    // The launcher and the page window for main are one and the same window, so a request that
    // goes through either of them ends up at the object that give() made.
    onMain([&] { controller_->setMain(std::make_shared<PlacementMainWindow>(calls_, launcher)); });
  }

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  // Runs one request to its end and returns what the caller would see. The source is the backend
  // unless given, which matters for the zoom and the drag, as both look for the window of the page
  // that sent them.
  Reply call(std::string_view method, std::string data = "null", IPCComponent source = IPCComponent::backend()) {
    static const auto table = makeRequestHandlerTable<PlacementHandlersProvider>();
    auto entry = table.at(std::string(method));
    auto task = startTask([entry, data, source]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, source, RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, std::chrono::seconds(1));
      // A handler that succeeds without a value is given a text of its own, so it cannot be taken
      // for an empty or null result. Errors of another type than the one caught below are not
      // turned into a reply and fail the test.
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  CGRect frameOf(const std::shared_ptr<PlacementWindow>& window) {
    return onMain([&] { return window->frame(); });
  }

  std::vector<std::string> calls_;
  std::shared_ptr<PlacementWindowController> controller_ = std::make_shared<PlacementWindowController>();
};

// --- Resizing -------------------------------------------------------------------

TEST_F(WindowPlacementHandlersTest, TheResizeTableKeepsWhatIsNotGivenAndTheTopEdgeWithIt) {
  struct Case {
    const char* data;
    CGRect frame;
    bool animated;
  };
  // The window starts at (100, 200), 400 × 300: its top edge at 500.
  const std::vector<Case> cases{
      {R"({"webViewId": "settings", "height": 500})", {{100, 0}, {400, 500}}, false},
      {R"({"webViewId": "settings", "topLeftPointY": 800})", {{100, 500}, {400, 300}}, false},
      {R"({"webViewId": "settings", "topLeftPointX": 7, "width": 640, "animated": true})",
       {{7, 200}, {640, 300}},
       true},
      {R"({"webViewId": "settings", "animated": null})", {{100, 200}, {400, 300}}, false},
  };
  for (const auto& each : cases) {
    auto window = give(FrontendIdentifier::settings);
    EXPECT_EQ(call("tolvane.resizeWindow", each.data).json, "<none>") << each.data;
    EXPECT_EQ(frameOf(window), each.frame) << each.data;
    // The full comparison also shows that the frame is set in a single call, not once for the size
    // and again for the position.
    EXPECT_EQ(calls_, std::vector<std::string>{each.animated ? "settings animated" : "settings frame"}) << each.data;
  }
}

// Every window here can take a requested height, since they share one class, so it is the page
// that decides. A width or a new top edge leaves the recorded 240 alone; only a height given in
// the request changes it.
TEST_F(WindowPlacementHandlersTest, OnlyTheNotesWindowRecordsAGivenHeight) {
  auto notes = give(FrontendIdentifier::notes);
  auto settings = give(FrontendIdentifier::settings);
  call("tolvane.resizeWindow", R"({"webViewId": "notes", "width": 500})");
  EXPECT_EQ(notes->requestedHeight, std::nullopt);
  call("tolvane.resizeWindow", R"({"webViewId": "notes", "height": 240})");
  EXPECT_EQ(notes->requestedHeight, 240);
  call("tolvane.resizeWindow", R"({"webViewId": "notes", "topLeftPointY": 700})");
  EXPECT_EQ(notes->requestedHeight, 240);
  call("tolvane.resizeWindow", R"({"webViewId": "settings", "height": 320})");
  EXPECT_EQ(settings->requestedHeight, std::nullopt);
}

TEST_F(WindowPlacementHandlersTest, AMissingOrUnknownWindowAndBadNumbersAreRefusedWithTheFrameKept) {
  auto settings = give(FrontendIdentifier::settings);
  struct Case {
    const char* data;
    const char* error;
  };
  // An unknown name, a path-like one and a known page without a window are all answered alike,
  // with the name as it was sent. 1e400 does not fit a double and already fails in decoding. In
  // the last case each number fits, but -1.7e308 minus 1.7e308 is beyond a double's range of about
  // 1.8e308, so it is refused while the new frame is worked out.
  const std::vector<Case> cases{
      {R"({"webViewId": "hud", "height": 1})", "Failed to find window for hud"},
      {R"({"webViewId": "xyz", "height": 1})", "Failed to find window for xyz"},
      {R"({"webViewId": "", "height": 1})", "Failed to find window for "},
      {R"({"webViewId": "../main", "height": 1})", "Failed to find window for ../main"},
      {R"({"webViewId": "ai", "height": 1})", "Failed to find window for ai"},
      {R"({"webViewId": "settings", "height": 1e400})", "Failed to decode request"},
      {R"({"height": 10})", "Failed to decode request"},
      // Finite numbers whose difference is not.
      {R"({"webViewId": "settings", "topLeftPointY": -1.7e308, "height": 1.7e308})", "Failed to process request"},
  };
  for (const auto& each : cases) {
    EXPECT_EQ(call("tolvane.resizeWindow", each.data).error, each.error) << each.data;
  }
  EXPECT_EQ(frameOf(settings), (CGRect{{100, 200}, {400, 300}}));
  // An unchanged frame could also come from setting the old one again; the empty list shows that
  // the window was not touched.
  EXPECT_TRUE(calls_.empty());
}

// --- Presentation ----------------------------------------------------------------

TEST_F(WindowPlacementHandlersTest, FloatingTheKeyChatAsksToComeBackUnlessAnotherWindowKeepsTheDockIcon) {
  auto chat = give(FrontendIdentifier::ai, true);
  EXPECT_EQ(call("tolvane.setAiChatWindowFloating", R"({"floating": true})").json, "<none>");
  // The request to come back is made before the window starts to float, while the application is
  // still active.
  EXPECT_EQ(calls_, (std::vector<std::string>{"reactivate after resigning active", "ai floats"}));

  calls_.clear();
  auto settings = give(FrontendIdentifier::settings);
  onMain([&] {
    // The settings window now holds a token and so keeps the Dock icon. The chat is made key once
    // more, so the token is the one difference from the first call, and the request to come back
    // is no longer made.
    settings->holdToken();
    chat->makeKeyAndOrderFront();
  });
  call("tolvane.setAiChatWindowFloating", R"({"floating": true})");
  EXPECT_EQ(calls_, std::vector<std::string>{"ai floats"});

  calls_.clear();
  call("tolvane.setAiChatWindowFloating", R"({"floating": false})");
  EXPECT_EQ(calls_, std::vector<std::string>{"ai stops floating"});
}

// Three situations in one test: no windows at all, a chat beside another key window, and an
// inactive application. A missing chat is no error; the request succeeds and only the part that
// concerns the application is carried out.
TEST_F(WindowPlacementHandlersTest, WithoutAChatOrAKeyWindowTheFlagIsSetAndNoWindowChanges) {
  EXPECT_EQ(call("tolvane.setAiChatWindowFloating", R"({"floating": true})").json, "<none>");
  EXPECT_EQ(calls_, std::vector<std::string>{"reactivate after resigning active"});

  // A chat that is not key: only the chat changes.
  calls_.clear();
  give(FrontendIdentifier::ai);
  give(FrontendIdentifier::settings, true);
  call("tolvane.setAiChatWindowFloating", R"({"floating": true})");
  EXPECT_EQ(calls_, std::vector<std::string>{"ai floats"});

  // An inactive application: no flag.
  calls_.clear();
  controller_->windows.erase(FrontendIdentifier::ai);
  query("deactivate", [pid = selfPid()](SimulatedDesktop::World& world) { world.deactivate(pid); });
  runUntilIdle();
  // Checked first, because an empty list would mean little if the application had stayed active.
  ASSERT_FALSE(onMain([] { return AppKit::NSApplication::shared()->isActive(); }));
  call("tolvane.setAiChatWindowFloating", R"({"floating": true})");
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WindowPlacementHandlersTest, TheAppearanceTableAndAnUnknownName) {
  // The order of the rows matters: "auto" follows "light", so reading no appearance afterwards
  // shows that the earlier override was removed and not just that none was ever set.
  const std::vector<std::pair<const char*, std::optional<std::string>>> cases{
      {"dark", "NSAppearanceNameDarkAqua"}, {"light", "NSAppearanceNameAqua"}, {"auto", std::nullopt}};
  for (const auto& [name, appearance] : cases) {
    EXPECT_EQ(call("tolvane.setAppearance", std::string(R"({"appearance": ")") + name + "\"}").json, "<none>");
    EXPECT_EQ(onMain([] { return AppKit::NSApplication::shared()->appearance(); }), appearance) << name;
  }
  // A known appearance is set first, so the last check can tell that the refused requests left it
  // alone. The names are matched exactly: "Dark" with a capital is refused just like a name that
  // does not exist.
  onMain([] { AppKit::NSApplication::shared()->setAppearance("NSAppearanceNameAqua"); });
  for (const char* refused : {R"({"appearance": "Dark"})", R"({"appearance": "system"})", R"({})"}) {
    EXPECT_EQ(call("tolvane.setAppearance", refused).error, "Failed to decode request") << refused;
  }
  EXPECT_EQ(onMain([] { return AppKit::NSApplication::shared()->appearance(); }), "NSAppearanceNameAqua");
}

TEST_F(WindowPlacementHandlersTest, TheCompactModeAndTheResetReachTheLauncher) {
  giveLauncher();
  call("tolvane.setCompactMode", R"({"enabled": true})");
  call("tolvane.setCompactMode", R"({"enabled": false})");
  call("tolvane.resetPosition");
  // Two of the entries come from the launcher object and the third from its window, which also
  // shows that the reset is made without animation.
  EXPECT_EQ(calls_,
            (std::vector<std::string>{"displayMode compact", "displayMode expanded", "main resets its position"}));
  EXPECT_EQ(call("tolvane.setCompactMode", R"({"enabled": "yes"})").error, "Failed to decode request");
}

// --- Zoom and drag ------------------------------------------------------------------

TEST_F(WindowPlacementHandlersTest, ZoomGoesThroughTheTitleBarsDoubleClickOrZoomAndBack) {
  // The window's theme frame is a private name that may be absent. With it the zoom goes through
  // the title bar's double click, without it through `zoom:`, and both ways must give the same
  // frames and the same calls.
  for (bool privateNames : {true, false}) {
    AppKit::PrivateApi::shared().setPresent("NSWindow._themeFrame", privateNames);
    auto settings = give(FrontendIdentifier::settings);
    auto visible = onMain([&] { return settings->screen()->visibleFrame(); });
    EXPECT_EQ(call("tolvane.toggleZoom", "null", IPCComponent::frontend(FrontendIdentifier::settings)).json, "<none>");
    EXPECT_EQ(frameOf(settings), visible) << privateNames;
    // The second request returns to the frame from before the first, (100, 200) with 400 × 300, so
    // the zoom is a toggle and the old frame is remembered in between.
    call("tolvane.toggleZoom", "null", IPCComponent::frontend(FrontendIdentifier::settings));
    EXPECT_EQ(frameOf(settings), (CGRect{{100, 200}, {400, 300}})) << privateNames;
    EXPECT_EQ(calls_, (std::vector<std::string>{"settings animated", "settings animated"})) << privateNames;
  }
}

// A request from the backend names no page, and the chat page has no window; both succeed without
// an effect. The settings window then loses its resizable style and is left alone. The notes
// window is asked to zoom to its default frame and is not sent through the ordinary zoom.
TEST_F(WindowPlacementHandlersTest, ZoomFromTheBackendOrOnAWindowThatCannotZoomChangesNothingAndNotesZoomsItself) {
  auto settings = give(FrontendIdentifier::settings);
  auto notes = give(FrontendIdentifier::notes);
  EXPECT_EQ(call("tolvane.toggleZoom").json, "<none>");
  EXPECT_EQ(call("tolvane.toggleZoom", "null", IPCComponent::frontend(FrontendIdentifier::ai)).json, "<none>");
  onMain([&] { settings->setStyleMask(AppKit::NSWindowStyleMask::titled()); });
  call("tolvane.toggleZoom", "null", IPCComponent::frontend(FrontendIdentifier::settings));
  EXPECT_EQ(frameOf(settings), (CGRect{{100, 200}, {400, 300}}));
  EXPECT_TRUE(calls_.empty());
  call("tolvane.toggleZoom", "null", IPCComponent::frontend(FrontendIdentifier::notes));
  EXPECT_EQ(calls_, std::vector<std::string>{"notes zooms to its default frame"});
}

// The handler builds a mouse-down event of its own from the point the page sends and passes it to
// the window, so the fields that no real mouse filled in have fixed values: one click, full
// pressure and a timestamp of 0.
TEST_F(WindowPlacementHandlersTest, ADragStartsFromThePagesPointAndOnlyFromAPage) {
  auto settings = give(FrontendIdentifier::settings);
  EXPECT_EQ(
      call("tolvane.dragStart", R"({"x": 12, "y": 30})", IPCComponent::frontend(FrontendIdentifier::settings)).json,
      "<none>");
  ASSERT_EQ(settings->drags.size(), 1U);
  const auto& event = settings->drags[0];
  EXPECT_EQ(event.type, AppKit::NSEvent::EventType::leftMouseDown);
  EXPECT_EQ(event.clickCount, 1);
  EXPECT_EQ(event.pressure, 1);
  EXPECT_EQ(event.timestamp, 0);
  EXPECT_EQ(event.windowNumber, onMain([&] { return settings->windowNumber(); }));
  // No web view: the page's point is the window's.
  EXPECT_EQ(event.locationInWindow, (Foundation::CGPoint{12, 30}));

  // Unlike the zoom, a drag without a page or without a window is an error, and the message says
  // which of the two was lacking. The input without y fails before any window is asked.
  EXPECT_EQ(call("tolvane.dragStart", R"({"x": 1, "y": 2})").error, "Unexpected non webview source backend");
  EXPECT_EQ(call("tolvane.dragStart", R"({"x": 1, "y": 2})", IPCComponent::frontend(FrontendIdentifier::notes)).error,
            "Failed to find window for notes");
  EXPECT_EQ(call("tolvane.dragStart", R"({"x": 1.5})", IPCComponent::frontend(FrontendIdentifier::settings)).error,
            "Failed to decode request");
  // Still the one event from the first request, so none of the refused ones started a drag.
  EXPECT_EQ(settings->drags.size(), 1U);
}

}  // namespace
}  // namespace tolvane::testing
