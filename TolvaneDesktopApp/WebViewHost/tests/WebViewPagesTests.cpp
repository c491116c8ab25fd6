// The web view host with real pages: the stand-in pages run in the page
// host on the test's virtual time and report their readiness through a
// minimal "ipcRequest" handler that advances the sender's load state.

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "SimulatedDesktop/SimulatedPrivacy.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/PageControls.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPanel.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "WebKit/WKScriptMessageHandler.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;

// Answers "tolvane.webViewStateChanged" by advancing the sender's load
// state; every other request fails.
class ReadinessHandler final : public WebKit::WKScriptMessageHandlerWithReply {
 public:
  // Each path through here calls the reply handler exactly once, with either a value or an error
  // text.
  void userContentController(WebKit::WKUserContentController& /*controller*/, const WebKit::WKScriptMessage& message,
                             WebKit::WKScriptReplyHandler replyHandler) override {
    const auto* body = message.body.get<WebKit::ScriptValue::Dictionary>();
    // Gives null for a body that is not a dictionary, for a missing key and for a value that is
    // not a string, so the caller needs a single null check per field.
    auto field = [body](const char* key) -> const std::string* {
      if (!body) return nullptr;
      auto found = body->find(key);
      return found == body->end() ? nullptr : found->second.get<std::string>();
    };
    const auto* method = field("method");
    const auto* data = field("data");
    // The message refers to its view weakly. A view that is gone, or one that is not a WebView,
    // ends up null and is answered with the error below.
    auto view = std::dynamic_pointer_cast<WebView>(message.webView.lock());
    if (!method || *method != "tolvane.webViewStateChanged" || !data || !view) {
      replyHandler(std::nullopt, std::string("Handler not implemented"));
      return;
    }
    // The data is JSON text inside the message, such as {"state":"ready"}, and needs a second
    // parse. It must be an object with a string under "state".
    auto state = boost::json::parse(*data).as_object().at("state").as_string();
    // Any state text other than "ready" counts as initialized.
    view->advanceLoadState(state == "ready" ? WebView::LoadState::ready : WebView::LoadState::initialized);
    // The successful reply is the JSON text "null" as a string, with no error beside it.
    replyHandler(WebKit::ScriptValue(std::string("null")), std::nullopt);
  }
};

// Supplies the request handler and leaves out scripts, accent color and load script, so the pages
// run with nothing injected from here. The handler has no state, so a new one for each call is
// enough.
class PagesSupport final : public WebViewPageSupport {
 public:
  std::vector<std::shared_ptr<WebKit::WKUserScript>> userScripts(const WebViewController& /*controller*/) override {
    return {};
  }
  std::shared_ptr<WebKit::WKUserScript> makeSentryLoadScript(
      const std::optional<Trace::DistributedMetadata>& /*metadata*/) override {
    return nullptr;
  }
  std::optional<std::string> accentColorText() override { return std::nullopt; }
  std::shared_ptr<WebKit::WKScriptMessageHandlerWithReply> makeRequestHandler(FrontendIdentifier /*page*/) override {
    return std::make_shared<ReadinessHandler>();
  }
};

class WebViewPagesTests : public WebViewHostFixture {
 protected:
  // Runs after the fixture's own constructor and before a test body, so the page backend and the
  // services are in place when the first controller is made.
  WebViewPagesTests() {
    WebKit::WebContentBackend::install(sharedWebContent());
    setServices([](WebViewHostServices& services) {
      services.resourceBundle = TOLVANE_SOURCE_TREE;
      services.pageSupport = std::make_shared<PagesSupport>();
    });
  }
  // Runs before the fixture's own teardown, which therefore finds the shared backend installed.
  ~WebViewPagesTests() override { WebKit::WebContentBackend::install(sharedWebContent()); }

  // The view is released before the task suspends, so a pending wait does not keep it alive.
  Task<bool> wait(const std::shared_ptr<WebView>& view, WebView::LoadState minimum, Duration timeout) {
    std::weak_ptr<WebView> weak = view;
    return MainActor::startTask([weak, minimum, timeout]() -> Async<bool> {
      auto page = weak.lock();
      if (!page) co_return false;
      auto waiting = page->waitForLoadState(minimum, timeout);
      page.reset();
      co_return co_await std::move(waiting);
    });
  }
};

TEST_F(WebViewPagesTests, aRealPageLoadsAndBecomesReady) {
  auto view = makeController(FrontendIdentifier::notes)->webView();
  // Nothing in the test advances the state. The page itself has to send its report, which reaches
  // the view through ReadinessHandler.
  auto ready = wait(view, WebView::LoadState::ready, 30s);
  EXPECT_TRUE(runUntilDone(ready, 30s));
  ASSERT_TRUE(view->url());
  EXPECT_EQ(*view->url(), productionURL(FrontendIdentifier::notes));
}

TEST_F(WebViewPagesTests, aPageThatNeverBecomesReadyTimesOut) {
  // The controller is set up step by step here because makeController returns with the load
  // already requested, too late to change how the page reports.
  WebViewController::Options options;
  options.webViewId = FrontendIdentifier::settings;
  auto controller = onMain([&options] { return WebViewController::make(options); });
  // The view is built, the page told never to report, then loaded.
  auto view = onMain([&controller] {
    controller->loadView();
    return controller->webView();
  });
  page(*view).setReadiness({.never = true});
  // This call starts the load, so the readiness setting above has to be made first.
  onMain([&controller] { controller->viewDidLoad(); });
  auto ready = wait(controller->webView(), WebView::LoadState::initialized, 30s);
  // The run is allowed 31 seconds, one more than the wait's own limit, so the false is the wait's
  // time-out and not the helper giving up.
  EXPECT_FALSE(runUntilDone(ready, 31s));
}

// The reloaded page is held back from reporting, so that the reset to
// starting stays visible; the page bridge's own tests follow it to ready.
TEST_F(WebViewPagesTests, aCrashedPageIsReportedAndItsReadinessStartsAgain) {
  auto controller = makeController(FrontendIdentifier::notes);
  auto view = controller->webView();
  EXPECT_TRUE(runUntilDone(wait(view, WebView::LoadState::ready, 30s), 30s));
  // setLoadState can lower the state, which advanceLoadState does not do. Left at ready, the next
  // wait would be satisfied at once and the crash would have no waiter to end.
  view->setLoadState(WebView::LoadState::initialized);
  auto waiting = wait(view, WebView::LoadState::ready, 30s);
  runUntilIdle();
  // Has to come before the crash, since the reload follows from it and the new page would
  // otherwise report at once.
  page(*view).setReadiness({.never = true});
  page(*view).crash();
  runUntilIdle();
  // The crash ends the pending wait with false, just as an explicit reload does, well before its
  // 30 seconds are over.
  EXPECT_FALSE(runUntilDone(waiting));
  EXPECT_EQ(logged("WebView content process terminated, reloading...").size(), 1U);
  EXPECT_EQ(view->loadState(), WebView::LoadState::starting);
  // The preparation for the first reveal belongs to the old page and has to be done again for the
  // new one.
  EXPECT_FALSE(controller->didPrepareInitialRevealFocus());
  // The reload asked for the same page again.
  EXPECT_EQ(*view->url(), productionURL(FrontendIdentifier::notes));
}

TEST_F(WebViewPagesTests, aLinkThePageFollowsOpensInTheBrowser) {
  auto controller = makeController(FrontendIdentifier::main);
  auto view = controller->webView();
  // The result is not checked; the wait is there so that the page is up before the link is
  // clicked.
  runUntilDone(wait(view, WebView::LoadState::ready, 30s), 30s);
  page(*view).clickLink("https://elsewhere.example/news");
  runUntilIdle();
  EXPECT_EQ(openedURLs(), std::vector<std::string>{"https://elsewhere.example/news"});
  // The link goes to the browser and the navigation in the view is cancelled, so the view keeps
  // its own address.
  EXPECT_EQ(*view->url(), productionURL(FrontendIdentifier::main));
}

TEST_F(WebViewPagesTests, onlyThePagesMainFrameMayCapture) {
  // The test's process is registered and granted the camera first. With the system permission in
  // place, the refusals below can only come from the choice of frame and origin.
  query("register", [](SimulatedDesktop::World& world) {
    SimulatedDesktop::ApplicationDescription self;
    self.bundleIdentifier = ReverseDNS::current().rawValue();
    world.registerProcess(selfPid(), self);
    world.permissions().grant({selfPid(), SimulatedDesktop::PermissionKind::camera});
  });
  SimulatedDesktop::installPrivacy(sharedLink(), selfPid());
  auto controller = makeController(FrontendIdentifier::ai);
  auto view = controller->webView();
  runUntilDone(wait(view, WebView::LoadState::ready, 30s), 30s);
  auto controls = page(*view);
  EXPECT_EQ(controls.requestMediaCapture(WebKit::WKMediaCaptureType::camera, controls.mainFrame()), true);
  // The same request is refused from a subframe and from a foreign origin, and each refusal is
  // logged, which gives the two entries counted below.
  EXPECT_EQ(controls.requestMediaCapture(WebKit::WKMediaCaptureType::camera, controls.subframe()), false);
  EXPECT_EQ(controls.requestMediaCapture(WebKit::WKMediaCaptureType::camera,
                                         SimulatedDesktop::testing::PageControls::foreignOrigin()),
            false);
  EXPECT_EQ(logged("WebView denied media capture permission").size(), 2U);
}

TEST_F(WebViewPagesTests, filesDroppedOnTheChatPageReachItAsPlainPaths) {
  auto view = makeController(FrontendIdentifier::ai, [](WebViewController::Options& options) {
                options.enableDragAndDrop = true;
              })->webView();
  runUntilDone(wait(view, WebView::LoadState::ready, 30s), 30s);
  auto controls = page(*view);
  // The drag has to enter before the files can be dropped; each of the two steps sends the page
  // one event.
  EXPECT_EQ(controls.dragFilesIn({"/tmp/one.txt", "/tmp/two words.txt"}), AppKit::NSDragOperation::copy());
  EXPECT_TRUE(controls.dropFiles());
  runUntilIdle();
  std::vector<std::string> events;
  for (const auto& request : dispatcher_->requests()) {
    if (request.method == "general.dispatchNativeEvent") events.push_back(request.data.value_or(""));
  }
  ASSERT_EQ(events.size(), 2U);
  EXPECT_NE(events[0].find("drag-enter"), std::string::npos);
  // The data is searched as it was sent, with its slashes possibly escaped, so the text looked for
  // is a file name without a slash.
  EXPECT_NE(events[1].find("two words.txt"), std::string::npos);
}

TEST_F(WebViewPagesTests, theFeedbackPagesFileChooserOffersItsExtensions) {
  // The simulated world and the application have to exist before the page's file chooser can bring
  // up an open panel.
  seed(SimulatedDesktop::defaultWorldSeedText());
  installApplication();
  auto controller = makeController(FrontendIdentifier::feedback, [](WebViewController::Options& options) {
    options.allowBrowserFileSelection = true;
    // Of the three extensions, "png" and "log" turn into content types for the panel, while "app"
    // is dropped from the list.
    options.allowedBrowserFileSelectionExtensions = {"png", "app", "log"};
  });
  auto view = controller->webView();
  runUntilDone(wait(view, WebView::LoadState::ready, 30s), 30s);
  // The user's answer is set up in advance, because chooseFiles returns with the panel already
  // answered.
  openPanels().choose({"/tmp/shot.png"});
  auto chosen = page(*view).chooseFiles(false, false);
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(*chosen, std::vector<std::string>{"/tmp/shot.png"});
  // Exactly one panel must have been shown, and the assertion also guards the access to the first
  // entry below.
  ASSERT_EQ(openPanels().shown().size(), 1U);
  EXPECT_EQ(openPanels().shown()[0].allowedContentTypes, (std::vector<std::string>{"public.png", "com.apple.log"}));
  EXPECT_FALSE(openPanels().shown()[0].canCreateDirectories);
}

}  // namespace
}  // namespace tolvane::testing
