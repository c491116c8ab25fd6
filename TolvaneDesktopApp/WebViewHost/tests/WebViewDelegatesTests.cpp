/*
 * Checks how a web view controller answers the engine: whether a navigation may go on, what
 * becomes of a new window, whether a page may use the camera or microphone, and what follows when
 * the content process dies or hangs. The fixture puts a portal recorder and three flags behind the
 * host services. A test makes a controller, sets flags or permission state, then drives the
 * controller directly, through decide() and capture(), or through the scripted page's crash() and
 * hang(). Outcomes are read from the answers, opened addresses, prompt counts, reload counts and
 * log texts, after queued work has run where an answer may come later.
 */
#include <gtest/gtest.h>

#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "TolvaneDesktopApp/WebViewHost/PortalWindowController.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {
namespace {

using Policy = WebKit::WKNavigationActionPolicy;
using SimulatedDesktop::PermissionKind;

// The portal windows as the delegate asks for them: each request recorded,
// a web view made for every "about:blank" address.
class RecordingPortals final : public PortalWindowController {
 public:
  // Does not look at the address itself: whatever reaches it is recorded and gets a view, so a
  // wrongly routed request shows up as an extra entry in `requests`. The request must carry a URL,
  // as it is dereferenced here.
  std::shared_ptr<WebKit::WKWebView> makePortalWindow(WebKit::WKWebView& /*opener*/,
                                                      std::shared_ptr<WebKit::WKWebViewConfiguration> configuration,
                                                      const WebKit::WKNavigationAction& action) override {
    requests.push_back(action.request.url->absoluteString());
    // Kept as well as returned, so that a test can compare pointers and know that the controller
    // handed back this very view. A later request replaces it.
    made = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, std::move(configuration));
    return made;
  }
  std::vector<std::string> requests;
  std::shared_ptr<WebKit::WKWebView> made;
};

// Adds to the base desktop a registered process with permission state, and service hooks whose
// answers a test can change while a controller is alive.
class WebViewDelegatesTests : public WebViewHostFixture {
 protected:
  // The base constructor has already installed plain services; the setServices() call here
  // replaces them with a set that has the hooks. The members below are initialised before this
  // body runs, so the hooks find them ready.
  WebViewDelegatesTests() {
    query("register", [](SimulatedDesktop::World& world) {
      SimulatedDesktop::ApplicationDescription self;
      self.bundleIdentifier = ReverseDNS::current().rawValue();
      self.localizedName = "Tests";
      world.registerProcess(selfPid(), self);
    });
    // The pid is the one registered above and the one key() uses, so a grant or denial set by a
    // test concerns this process.
    SimulatedDesktop::installPrivacy(sharedLink(), selfPid());
    setServices([this](WebViewHostServices& services) {
      // The same recorder serves whichever web view asks, so the requests of several controllers
      // would end up in one list.
      services.makePortalWindowController = [this](const std::shared_ptr<WebView>&) { return portals_; };
      // The hooks capture `this` and read the flag when called, not when installed. A test may
      // therefore set a flag after makeController() and still affect the next crash or hang.
      services.isApplicationTerminating = [this] { return terminating_; };
      services.isReplacementMainWindowPending = [this] { return replacementPending_; };
      services.isReplacementMainWebView = [this](const WebViewController&) { return replacementContent_; };
    });
  }

  // Builds a navigation inside an existing frame. Tests of new windows reset `targetFrame`, and
  // the subframe test clears its `isMainFrame`. The address must parse, since the optional URL is
  // dereferenced unchecked.
  WebKit::WKNavigationAction action(std::string_view url, WebKit::WKNavigationType type) {
    WebKit::WKNavigationAction made;
    made.request = Foundation::URLRequest(*Foundation::URL::fromString(url));
    made.navigationType = type;
    made.targetFrame = WebKit::WKFrameInfo{};
    return made;
  }
  // Returns the policy the controller chose, or nothing if it gave no answer. The callback may run
  // at once or from queued work, so the count is checked only after the loop is idle; it catches a
  // missing answer (0) as well as a double one (2).
  std::optional<Policy> decide(WebViewController& controller, const WebKit::WKNavigationAction& navigation) {
    std::optional<Policy> decision;
    int calls = 0;
    controller.decidePolicyForNavigationAction(*controller.webView(), navigation, [&](Policy policy) {
      decision = policy;
      ++calls;
    });
    runUntilIdle();
    EXPECT_EQ(calls, 1);
    return decision;
  }
  // Asks for a capture device as a page would. The default origin, scheme "file" with an empty
  // host, is that of the bundled page, so a test passes another origin or `mainFrame` false only
  // when that is its subject. The origin is given both as the argument and in the frame, so the
  // two agree.
  std::optional<WebKit::WKPermissionDecision> capture(WebViewController& controller, WebKit::WKMediaCaptureType type,
                                                      WebKit::WKSecurityOrigin origin = {"file", "", 0},
                                                      bool mainFrame = true) {
    std::optional<WebKit::WKPermissionDecision> decision;
    WebKit::WKFrameInfo frame;
    frame.isMainFrame = mainFrame;
    frame.securityOrigin = origin;
    controller.requestMediaCapturePermissionForOrigin(*controller.webView(), origin, frame, type,
                                                      [&](WebKit::WKPermissionDecision answer) { decision = answer; });
    runUntilIdle();
    return decision;
  }
  // Changes the simulated permission state. Tests call it before capture(), because the state held
  // at the time of the request decides the answer.
  template <class F>
  void permissions(F change) {
    query("permissions", [change](SimulatedDesktop::World& world) {
      change(world.permissions());
      return true;
    });
  }
  // Tells a stored decision from an asked one: 0 means that the answer came without a prompt for
  // this kind.
  std::size_t prompts(PermissionKind kind) {
    return query("prompts", [kind](SimulatedDesktop::World& world) { return world.permissions().prompts(kind); });
  }
  SimulatedDesktop::PermissionKey key(PermissionKind kind) { return {selfPid(), kind}; }
  std::string page(FrontendIdentifier identifier) { return productionURL(identifier).absoluteString(); }

  std::shared_ptr<RecordingPortals> portals_ = std::make_shared<RecordingPortals>();
  bool terminating_ = false;
  bool replacementPending_ = false;
  bool replacementContent_ = false;
};

// --- Navigation ---------------------------------------------------------------------------------

TEST_F(WebViewDelegatesTests, aClickedLinkOpensInTheBrowserAndThePageStays) {
  // Two clicks, one to a foreign address and one to the controller's own page. Both are cancelled,
  // although the second address would be allowed for a navigation of type `other`.
  auto controller = makeController(FrontendIdentifier::main);
  EXPECT_EQ(decide(*controller, action("https://elsewhere.example/a", WebKit::WKNavigationType::linkActivated)),
            Policy::cancel);
  // The link rule comes before the page test.
  EXPECT_EQ(decide(*controller, action(page(FrontendIdentifier::main), WebKit::WKNavigationType::linkActivated)),
            Policy::cancel);
  // Comparing the whole list also shows that each cancelled click was passed on once and in order.
  EXPECT_EQ(openedURLs(), (std::vector<std::string>{"https://elsewhere.example/a", page(FrontendIdentifier::main)}));
}

// For a navigation that is no clicked link, the address is compared with the controller's own
// page. A query or a trailing slash makes no difference, but a fragment does, and so does being
// another page of the same bundle.
TEST_F(WebViewDelegatesTests, onlyThePageItselfMayBeLoaded) {
  auto controller = makeController(FrontendIdentifier::main);
  auto own = page(FrontendIdentifier::main);
  struct Case {
    std::string url;
    Policy policy;
  };
  const Case cases[] = {
      {own, Policy::allow},
      {own + "?route=settings", Policy::allow},
      {own + "/", Policy::allow},
      {own + "#top", Policy::cancel},
      {page(FrontendIdentifier::notes), Policy::cancel},
      {"https://tolvane.example/", Policy::cancel},
  };
  // Each address is streamed into the failure message, since the line number alone would not tell
  // which case of the loop failed.
  for (const auto& c : cases) {
    EXPECT_EQ(decide(*controller, action(c.url, WebKit::WKNavigationType::other)), c.policy) << c.url;
  }
  // Unlike a clicked link, a refused navigation of this type is dropped and not handed to the
  // browser.
  EXPECT_TRUE(openedURLs().empty());
}

// The base fixture lists "tolvane.example" in `feedbackHosts`. The same address is tried from two
// pages to show that the exemption belongs to the feedback page and not to the host alone.
TEST_F(WebViewDelegatesTests, theFeedbackPageMayGoToTheProductsWebsite) {
  auto feedback = makeController(FrontendIdentifier::feedback);
  EXPECT_EQ(decide(*feedback, action("https://tolvane.example/help", WebKit::WKNavigationType::other)), Policy::allow);
  auto main = makeController(FrontendIdentifier::main);
  EXPECT_EQ(decide(*main, action("https://tolvane.example/help", WebKit::WKNavigationType::other)), Policy::cancel);
}

TEST_F(WebViewDelegatesTests, aSubframeNavigatesFreely) {
  auto controller = makeController(FrontendIdentifier::main);
  auto navigation = action("https://elsewhere.example/frame", WebKit::WKNavigationType::other);
  // This flag makes the difference: in the main frame, a foreign address of the same navigation
  // type is cancelled.
  navigation.targetFrame->isMainFrame = false;
  EXPECT_EQ(decide(*controller, navigation), Policy::allow);
}

// The first wait shows that a ready page lets waiters through with true. The second is still
// pending when the reload is decided, and must end with false instead of hanging on.
TEST_F(WebViewDelegatesTests, reloadingThePageRestartsItsReadiness) {
  auto controller = makeController(FrontendIdentifier::main);
  auto view = controller->webView();
  view->advanceLoadState(WebView::LoadState::ready);
  auto waiting = MainActor::startTask([view]() -> Async<bool> {
    auto wait = view->waitForLoadState(WebView::LoadState::ready);
    co_return co_await std::move(wait);
  });
  EXPECT_TRUE(runUntilDone(waiting));
  // Moves the state back from ready, so that the next wait has something to wait for.
  view->setLoadState(WebView::LoadState::initialized);
  auto pending = MainActor::startTask([view]() -> Async<bool> {
    auto wait = view->waitForLoadState(WebView::LoadState::ready);
    co_return co_await std::move(wait);
  });
  // Lets the second task reach its wait before the reload is decided; otherwise it might not be
  // among the waiters that the reload has to end.
  runUntilIdle();
  EXPECT_EQ(decide(*controller, action(page(FrontendIdentifier::main), WebKit::WKNavigationType::reload)),
            Policy::allow);
  EXPECT_FALSE(runUntilDone(pending));
  // The state was initialized just before, so starting can only come from the handling of the
  // reload.
  EXPECT_EQ(view->loadState(), WebView::LoadState::starting);
  EXPECT_FALSE(controller->didPrepareInitialRevealFocus());
}

// --- New windows -------------------------------------------------------------------------------

TEST_F(WebViewDelegatesTests, anAboutBlankWindowBecomesAPortalAndAnyOtherOpensInTheBrowser) {
  auto controller = makeController(FrontendIdentifier::main);
  auto view = controller->webView();
  auto offered = std::make_shared<WebKit::WKWebViewConfiguration>();
  auto blank = action("about:blank?feature=hud&id=1", WebKit::WKNavigationType::other);
  // A missing target frame is what marks a request for a new window.
  blank.targetFrame.reset();
  auto made = controller->createWebViewWithConfiguration(*view, offered, blank, {});
  EXPECT_EQ(made, portals_->made);
  // The address arrives with its query intact; the portal side can read the feature and id from
  // it.
  EXPECT_EQ(portals_->requests, std::vector<std::string>{"about:blank?feature=hud&id=1"});
  auto other = action("https://elsewhere.example/", WebKit::WKNavigationType::other);
  other.targetFrame.reset();
  EXPECT_EQ(controller->createWebViewWithConfiguration(*view, offered, other, {}), nullptr);
  EXPECT_EQ(openedURLs(), std::vector<std::string>{"https://elsewhere.example/"});
  // A window aimed at an existing frame is no new window.
  auto targeted = action("about:blank", WebKit::WKNavigationType::other);
  EXPECT_EQ(controller->createWebViewWithConfiguration(*view, offered, targeted, {}), nullptr);
  // The count is still 1 from the first request, so the targeted navigation never reached the
  // portals.
  EXPECT_EQ(portals_->requests.size(), 1U);
}

TEST_F(WebViewDelegatesTests, aPageWithoutFileSelectionGetsNoFiles) {
  auto controller = makeController(FrontendIdentifier::main);
  // The outer optional tells whether the callback ran at all, the inner one whether it brought
  // files. The answer has to come within the call, since no queued work is run before the check.
  std::optional<std::optional<std::vector<Foundation::URL>>> answer;
  controller->runOpenPanelWithParameters(*controller->webView(), {}, {}, [&](auto files) { answer = files; });
  ASSERT_TRUE(answer.has_value());
  EXPECT_FALSE(answer->has_value());
}

// --- Camera and microphone --------------------------------------------------------------------------

TEST_F(WebViewDelegatesTests, aGrantedCameraIsGrantedWithoutARecord) {
  permissions([this](SimulatedDesktop::WorldPermissions& held) { held.grant(key(PermissionKind::camera)); });
  auto controller = makeController(FrontendIdentifier::ai);
  EXPECT_EQ(capture(*controller, WebKit::WKMediaCaptureType::camera), WebKit::WKPermissionDecision::grant);
  // "media capture" is part of both the request and the denial text, so one search rules out
  // either record.
  EXPECT_TRUE(logged("media capture").empty());
  EXPECT_EQ(prompts(PermissionKind::camera), 0U);
}

// No decision is stored and no answer scripted, so the simulated prompt grants by default. The
// single prompt and the single record show that the user was really asked.
TEST_F(WebViewDelegatesTests, anUndecidedMicrophoneIsAskedAndGranted) {
  auto controller = makeController(FrontendIdentifier::ai);
  EXPECT_EQ(capture(*controller, WebKit::WKMediaCaptureType::microphone), WebKit::WKPermissionDecision::grant);
  EXPECT_EQ(prompts(PermissionKind::microphone), 1U);
  auto asked = logged("WebView requested media capture permission");
  ASSERT_EQ(asked.size(), 1U);
  EXPECT_NE(asked[0].find("Microphone"), std::string::npos);
}

// For a combined request, the camera's refusal settles the matter. The microphone is still
// undecided here, so a prompt count of 0 shows that it was not asked for in vain.
TEST_F(WebViewDelegatesTests, aRefusedCameraDeniesBothAndTheMicrophoneIsNotAsked) {
  permissions([this](SimulatedDesktop::WorldPermissions& held) { held.deny(key(PermissionKind::camera)); });
  auto controller = makeController(FrontendIdentifier::ai);
  EXPECT_EQ(capture(*controller, WebKit::WKMediaCaptureType::cameraAndMicrophone), WebKit::WKPermissionDecision::deny);
  EXPECT_EQ(prompts(PermissionKind::microphone), 0U);
  auto denied = logged("WebView denied media capture permission");
  ASSERT_EQ(denied.size(), 1U);
  // The record names what the page requested, both devices, and not just the refused one.
  EXPECT_NE(denied[0].find("Camera & Microphone"), std::string::npos);
}

TEST_F(WebViewDelegatesTests, aRefusalAtThePromptIsADenial) {
  permissions([](SimulatedDesktop::WorldPermissions& held) {
    // Scripts the reply to a prompt and leaves the permission undecided until then, whereas deny()
    // in the test above stores a refusal beforehand.
    held.scriptAnswer(PermissionKind::camera, SimulatedDesktop::PermissionAnswer{false});
  });
  auto controller = makeController(FrontendIdentifier::ai);
  EXPECT_EQ(capture(*controller, WebKit::WKMediaCaptureType::camera), WebKit::WKPermissionDecision::deny);
  EXPECT_EQ(logged("WebView denied media capture permission").size(), 1U);
}

TEST_F(WebViewDelegatesTests, aSubframeOrAForeignOriginIsDeniedWithARecord) {
  // With the camera granted, a denial below can only come from the check of frame or origin.
  permissions([this](SimulatedDesktop::WorldPermissions& held) { held.grant(key(PermissionKind::camera)); });
  auto controller = makeController(FrontendIdentifier::ai);
  // The right origin in a subframe; the next request is the reverse, a foreign origin in the main
  // frame. Each fails on one count alone.
  EXPECT_EQ(capture(*controller, WebKit::WKMediaCaptureType::camera, {"file", "", 0}, false),
            WebKit::WKPermissionDecision::deny);
  EXPECT_EQ(capture(*controller, WebKit::WKMediaCaptureType::camera, {"https", "elsewhere.example", 0}),
            WebKit::WKPermissionDecision::deny);
  EXPECT_EQ(logged("WebView denied media capture permission").size(), 2U);
}

TEST_F(WebViewDelegatesTests, anOriginMatchingThePageInOnlyItsSchemeOrOnlyItsHostIsDenied) {
  permissions([this](SimulatedDesktop::WorldPermissions& held) { held.grant(key(PermissionKind::camera)); });
  auto controller = makeController(FrontendIdentifier::ai);
  // The bundle page is a file URL: scheme "file", no host.
  ASSERT_EQ(productionURL(FrontendIdentifier::ai).scheme(), "file");
  ASSERT_EQ(productionURL(FrontendIdentifier::ai).host(), "");
  EXPECT_EQ(capture(*controller, WebKit::WKMediaCaptureType::camera, {"file", "elsewhere.example", 0}),
            WebKit::WKPermissionDecision::deny);
  EXPECT_EQ(capture(*controller, WebKit::WKMediaCaptureType::camera, {"https", "", 0}),
            WebKit::WKPermissionDecision::deny);
  // Counted before the matching request, so the two records belong to the two denials above.
  EXPECT_EQ(logged("WebView denied media capture permission").size(), 2U);
  // Both matching: granted.
  EXPECT_EQ(capture(*controller, WebKit::WKMediaCaptureType::camera, {"file", "", 0}),
            WebKit::WKPermissionDecision::grant);
}

TEST_F(WebViewDelegatesTests, anUnknownCaptureTypeIsDenied) {
  auto controller = makeController(FrontendIdentifier::ai);
  // A value for which the controller has no name. It must lead to a denial, and to "Unknown" in
  // the record, without any permission being set up.
  EXPECT_EQ(capture(*controller, static_cast<WebKit::WKMediaCaptureType>(7)), WebKit::WKPermissionDecision::deny);
  auto denied = logged("WebView denied media capture permission");
  ASSERT_EQ(denied.size(), 1U);
  EXPECT_NE(denied[0].find("Unknown"), std::string::npos);
}

// --- The content process ---------------------------------------------------------------------------

TEST_F(WebViewDelegatesTests, aProcessThatDiesWhileQuittingIsNotReloaded) {
  auto controller = makeController(FrontendIdentifier::main);
  // Set after the controller was made; the hook is asked when the process dies.
  terminating_ = true;
  lastPage()->crash();
  runUntilIdle();
  EXPECT_EQ(lastPage()->reloads(), 0);
  EXPECT_EQ(logged("WebView content process terminated while app termination is in progress").size(), 1U);
  EXPECT_TRUE(logged("reloading...").empty());
}

// The expectation covers a single death. The first crash uses it up and leaves the reload count at
// 0; the second finds it cleared, and the count goes to 1.
TEST_F(WebViewDelegatesTests, aDeathExpectedByTheResetIsNotReloadedButASecondOneIs) {
  auto controller = makeController(FrontendIdentifier::main);
  controller->webView()->setExpectsContentProcessTermination(true);
  lastPage()->crash();
  runUntilIdle();
  EXPECT_EQ(lastPage()->reloads(), 0);
  EXPECT_EQ(logged("Process terminated by the main window reset task").size(), 1U);
  EXPECT_FALSE(controller->webView()->expectsContentProcessTermination());
  lastPage()->crash();
  runUntilIdle();
  EXPECT_EQ(lastPage()->reloads(), 1);
  EXPECT_EQ(logged("WebView content process terminated, reloading...").size(), 1U);
}

// The page is reloaded just as after an unexpected death, but the warning is left out while a
// replacement window is pending.
TEST_F(WebViewDelegatesTests, aPendingReplacementReloadsWithoutAWarning) {
  auto controller = makeController(FrontendIdentifier::notes);
  replacementPending_ = true;
  lastPage()->crash();
  runUntilIdle();
  EXPECT_EQ(lastPage()->reloads(), 1);
  EXPECT_TRUE(logged("reloading...").empty());
}

TEST_F(WebViewDelegatesTests, anUnexpectedDeathWarnsReloadsAndEndsTheWaiters) {
  auto controller = makeController(FrontendIdentifier::notes);
  auto view = controller->webView();
  auto waiting = MainActor::startTask([view]() -> Async<bool> {
    auto wait = view->waitForLoadState(WebView::LoadState::ready, std::chrono::seconds(30));
    co_return co_await std::move(wait);
  });
  // Lets the task begin to wait, so that the crash meets a real waiter.
  runUntilIdle();
  // Takes the state past starting; the later check for starting then shows that the death set it
  // back.
  view->advanceLoadState(WebView::LoadState::initialized);
  lastPage()->crash();
  runUntilIdle();
  EXPECT_FALSE(runUntilDone(waiting));
  EXPECT_EQ(view->loadState(), WebView::LoadState::starting);
  EXPECT_EQ(lastPage()->reloads(), 1);
  EXPECT_EQ(logged("WebView content process terminated, reloading...").size(), 1U);
  // Every further death reloads once more.
  lastPage()->crash();
  runUntilIdle();
  EXPECT_EQ(lastPage()->reloads(), 2);
}

// A hang leads to a log entry but no reload, whether or not the view is the replacement's content.
// The flag only selects which text is written.
TEST_F(WebViewDelegatesTests, aHangIsLoggedAndNothingElseHappens) {
  auto controller = makeController(FrontendIdentifier::notes);
  lastPage()->hang();
  runUntilIdle();
  auto warned = logged("WebView content process became unresponsive");
  ASSERT_EQ(warned.size(), 1U);
  // The text names the page, so that a log with several web views tells which one hung.
  EXPECT_NE(warned[0].find("notes"), std::string::npos);
  replacementContent_ = true;
  lastPage()->hang();
  runUntilIdle();
  EXPECT_EQ(logged("Replacement web content process unresponsive during main window reset").size(), 1U);
  EXPECT_EQ(lastPage()->reloads(), 0);
}

}  // namespace
}  // namespace tolvane::testing
