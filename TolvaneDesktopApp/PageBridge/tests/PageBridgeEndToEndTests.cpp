// The page bridge end to end: real pages in the simulated desktop's page
// host, the web view host's controllers, the page dispatcher, and the
// backend stand-in (Node) behind the real core library.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <memory>
#include <string>

#include "AppKit/NSWindow.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WebViewStateHandlers.hpp"
#include "TolvaneDesktopApp/BackendHost/NodeBackend+NativeHandler.hpp"
#include "TolvaneDesktopApp/PageBridge/PageBridgeSupport.hpp"
#include "TolvaneDesktopApp/PageBridge/WebHostPage.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendHandle.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendSend.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WindowWebViewDispatcher.hpp"
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"
#include "TolvaneDesktopApp/WebViewHost/SharedWebProcessPool.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"
#include "TolvaneHostShared/Coordinator.hpp"
#include "TolvaneHostSharedTesting/SampleConfig.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "WebKit/WKContentWorld.hpp"
#include "WebKit/WKProcessPool.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"

namespace tolvane {
namespace {

using namespace std::chrono_literals;
using SimulatedDesktop::testing::PageAnswer;

// The real coordinator, counting its sends in flight so that the desktop is
// not idle while the backend works.
class CountingBackend final : public BackendHandle, public CoordinatorInterface {
 public:
  // Hands both arguments to the inner coordinator. The object is not yet usable as a backend here,
  // since self_ stays empty until setSelf has run.
  CountingBackend(const Config& config, const std::shared_ptr<EventHandler>& handler)
      : coordinator_(std::make_shared<Coordinator>(config, handler)) {}

  // Gives out this wrapper and not coordinator_, so a sender that asks for the coordinator still
  // passes through the counted send below. The result is null if setSelf was not called.
  Async<std::shared_ptr<CoordinatorInterface>> coordinator() override { co_return self_.lock(); }
  // Must be called after make_shared has returned and before the context receives the backend,
  // because the constructor has no shared pointer to itself to store.
  void setSelf(const std::shared_ptr<CountingBackend>& self) { self_ = self; }

  Async<CoordinatorState> getState() override { return coordinator_->getState(); }
  Async<CoordinatorSendResponse> send(std::optional<std::string> target, std::string method, Foundation::Data data,
                                      std::optional<double> timeout, std::optional<SentryTrace> trace) override {
    // The count is tied to the coroutine's frame: it goes up before the inner send starts and
    // comes down when the body ends, whether by a reply or by an exception. A plain decrement
    // after the await would be skipped by a throw and leave the desktop busy for good.
    struct InFlight {
      std::atomic<std::size_t>& count;
      explicit InFlight(std::atomic<std::size_t>& c) : count(c) { ++count; }
      ~InFlight() { --count; }
    } inFlight(pending_);
    auto sending = coordinator_->send(std::move(target), std::move(method), std::move(data), timeout, std::move(trace));
    co_return co_await std::move(sending);
  }
  Async<void> start() override { return coordinator_->start(); }
  Async<TerminationOutcome> stop() override { return coordinator_->stop(); }

  // Polled by the fixture's quiescence source; any value above zero means that a reply is still
  // owed.
  std::size_t pending() const { return pending_.load(); }

 private:
  std::shared_ptr<Coordinator> coordinator_;
  // Weak on purpose: a shared pointer here would make the object its own owner, and it would never
  // be destroyed.
  std::weak_ptr<CountingBackend> self_;
  std::atomic<std::size_t> pending_{0};
};

// The slots with the web view state handlers, whose readiness report is
// the only method the checks serve.
struct PageStateOnlyProvider {
  // Every slot is filled with the not-implemented handler first and the state handlers are laid
  // over that, so the order of the two steps matters.
  static RequestHandlerSlots requestHandlerSlots() {
    RequestHandlerSlots slots = RequestHandlerSlots::notImplemented();
    replaceWebViewStateHandlers(slots);
    return slots;
  }
};

// Wires one dispatcher, one window registry and one handler table into both directions of traffic:
// pages call native code through PageBridgeSupport, and the backend calls pages through
// NodeBackendNativeHandler. The services are process-wide settings, so the constructor installs
// them before a test opens a page and the destructor takes them away again.
class PageBridgeEndToEndTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  PageBridgeEndToEndTest() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    ApplicationContext::setCurrent(context_);
    // The pages' readiness reports raise their web views; the pushes to a
    // ready page are not what these checks are about.
    AppWindowHandlers::Services windowServices;
    // The same registry that open() fills and dispatcher_ reads, so a readiness report and a
    // forwarded request look at the same windows.
    windowServices.pageWindows = windows_;
    // The stubs need their co_return even though they do nothing: it makes the lambda a coroutine,
    // which is how it yields a finished Async.
    windowServices.updateWindowAppearance = [](FrontendIdentifier,
                                               GeneralUpdateWindowAppearanceRequestInput) -> Async<void> { co_return; };
    windowServices.updateKeyboardLayoutSelection = [](FrontendIdentifier, Keyboard::Layout::Selection) -> Async<void> {
      co_return;
    };
    windowServices.keyboardLayoutSelection = [] { return Keyboard::Layout::Selection{}; };
    // An empty optional stands for no application, both here and for the owner of the menu bar.
    windowServices.frontmostApplication = [] { return std::optional<AppKit::NSRunningApplication>(); };
    windowServices.menuBarOwningApplication = [] { return std::optional<AppKit::NSRunningApplication>(); };
    windowServices.frontmostAppUpdate = [](FrontendIdentifier, GeneralFrontmostAppUpdateRequestInput) -> Async<void> {
      co_return;
    };
    windowServices.menuBarOwningAppUpdate = [](FrontendIdentifier,
                                               GeneralMenuBarOwningAppUpdateRequestInput) -> Async<void> { co_return; };
    AppWindowHandlers::setServices(std::move(windowServices));
    // Builds the full table but copies a single entry out of it, the state-changed handler.
    // Lookups for other names therefore miss, which the lone surrogate test relies on for its
    // "Handler not implemented" error.
    auto served = makeRequestHandlerTable<PageStateOnlyProvider>();
    RequestHandlerTable readiness;
    readiness.insert(*served.find(AppWindowHandlers::TolvaneWebViewStateChangedHandler::method));
    // Shared as const because the page bridge and the backend's native handler both hold this
    // table.
    auto handlers = std::make_shared<const RequestHandlerTable>(std::move(readiness));

    PageBridgeSupport::Dependencies bridge;
    bridge.signatureSecret = std::string(64, 'c');
    bridge.requestHandlers = handlers;
    bridge.context = context_;
    // The bridge runs on the fixture's suspending clock, while the web view host below gets the
    // continuous one.
    bridge.clock = time().suspending();
    WebViewHostServices services;
    services.resourceBundle = TOLVANE_SOURCE_DIR;
    services.pageSupport = std::make_shared<PageBridgeSupport>(std::move(bridge));
    services.processPool =
        std::make_shared<SharedWebProcessPool>([](bool) { return std::make_shared<WebKit::WKProcessPool>(); }, true);
    services.buildFlavor = BuildFlavor::development;
    services.version = Version(1, 4, 0);
    services.operatingSystemVersion = "26.1.0";
    services.clock = time().continuous();
    services.defaults = *Defaults::suite("page-bridge-end-to-end");
    // Has to be in place before the first WebViewController is made, and is cleared only after the
    // controllers are released.
    WebViewHostServices::setCurrent(std::make_shared<const WebViewHostServices>(std::move(services)));

    NodeBackendNativeHandler::Dependencies native;
    // The backend's calls into the app take two ways: named native handlers, and pages reached
    // through dispatcher_. The second is the way a 'callHost' request with the destination
    // 'frontend' gets to a page.
    native.handlers = handlers;
    native.pages = dispatcher_;
    backend_ = std::make_shared<CountingBackend>(tolvane::testing::sampleConfig(folder_.path()),
                                                 std::make_shared<NodeBackendNativeHandler>(std::move(native)));
    backend_->setSelf(backend_);
    // Without this source the desktop could count as idle while a reply is still on its way from
    // the backend. The lambda shares ownership, so it does not depend on how long backend_ lives.
    addQuiescenceSource("backend", "send", [backend = backend_] { return backend->pending(); });
    // Blocks until the start has finished, and only then is the backend put into the context, so a
    // page's request cannot find one that is still starting.
    tolvane::testing::runBlocking([backend = backend_] { return backend->start(); });
    tolvane::testing::runBlocking([context = context_, backend = backend_] {
      return context->backend().set(std::shared_ptr<BackendHandle>(backend));
    });
  }
  // Teardown goes from the pages inwards: registered windows, then the fixture's controllers, then
  // a run until idle while the backend and the services still exist, so leftover page work can
  // finish against them. Only then does the backend stop and are the process-wide settings reset.
  ~PageBridgeEndToEndTest() override {
    onMain([this] {
      // Goes through all identifiers because tests open different pages, and one of them registers
      // its window without open().
      for (auto page : allCases<FrontendIdentifier>()) windows_->setWindow(page, nullptr);
    });
    controllers_.clear();
    runUntilIdle();
    tolvane::testing::runBlocking([backend = backend_] { return backend->stop(); });
    AppWindowHandlers::setServices({});
    WebViewHostServices::setCurrent(nullptr);
    ApplicationContext::setCurrent(nullptr);
  }

  // Opens `page` in a controller of its own, registered as that page's
  // window, and runs until the page is ready.
  std::shared_ptr<WebView> open(FrontendIdentifier page) {
    // Building, loading and registering happen in one turn on the main thread, so no other
    // main-thread work sees a loaded controller without its registered window.
    auto controller = onMain([this, page] {
      WebViewController::Options options;
      options.webViewId = page;
      auto made = WebViewController::make(std::move(options));
      made->loadViewIfNeeded();
      windows_->setWindow(page, std::make_shared<WebHostPage>(made));
      return made;
    });
    // Keeps the controller alive for the rest of the test. New ones go to the end, so
    // controllers_.back() is the page opened last.
    controllers_.push_back(controller);
    auto view = onMain([controller] { return controller->webView(); });
    // An EXPECT and not an ASSERT, since gtest's ASSERT macros return without a value and this
    // function must return the view. After a timeout the test goes on with a view that is not
    // ready, and the idle report tells what was pending.
    EXPECT_TRUE(runUntil([view] { return view->loadState() == WebView::LoadState::ready; }, 1s)) << idleReport();
    return view;
  }

  // Runs `promise` (a script expression) in the page and returns what it
  // settled with: {"value": …} or {"error": "…"}, as JSON text. The desktop
  // is idle only once the backend has answered and the page settled.
  std::string settle(WebKit::WKWebView& view, const std::string& promise) {
    // Clears the marker first, so the result of an earlier settle in the same page is not taken
    // for this one. The closing 0 makes the script return at once with a plain number, and the
    // promise reports later through window.__settled.
    auto started = page(view).evaluateForTesting("window.__settled = undefined; (" + promise +
                                                     ").then((value) => { window.__settled = {value}; }, (error) => { "
                                                     "window.__settled = {error: String(error)}; "
                                                     "}); 0",
                                                 1s);
    // Catches only an expression that fails to parse or throws straight away. A rejected promise
    // is no error here; it comes back as {"error": …}.
    EXPECT_FALSE(started.error.has_value()) << started.error.value_or("");
    EXPECT_TRUE(runUntil(
        [&] {
          // An empty string means not settled yet. A promise fulfilled with undefined still ends
          // the wait, because JSON.stringify drops the undefined member and gives "{}".
          auto read =
              page(view).evaluateForTesting("window.__settled === undefined ? '' : JSON.stringify(window.__settled)");
          const auto* text = read.value ? read.value->get<std::string>() : nullptr;
          // A failed read or a value that is not a string counts as not settled, and the next
          // round reads again.
          if (text == nullptr || text->empty()) return false;
          settled_ = *text;
          return true;
        },
        1s))
        << idleReport();
    return settled_;
  }

  // How many system-log lines hold `text`.
  std::size_t countLogged(const std::string& text) const {
    std::size_t found = 0;
    // Adds 0 or 1 for each line, so a line that holds the text twice still counts once.
    for (const auto& line : logging_.systemLog().texts()) found += line.find(text) != std::string::npos;
    return found;
  }

  // Declared first and so destroyed last among these members, which lets the log recording outlast
  // the controllers and the backend.
  tolvane::testing::LoggingScope logging_;
  std::string settled_;
  // The sample configuration points into this folder. It is declared before backend_, so the
  // fixture lets go of the backend before the folder is removed.
  tolvane::testing::TemporaryFolder folder_{"page-bridge-e2e"};
  // The order of these three declarations matters, because members are initialised from top to
  // bottom: dispatcher_ is built from windows_, and context_ from dispatcher_. Moving windows_
  // below them would hand an uninitialised pointer on.
  std::shared_ptr<PageWindowRegistry> windows_ = std::make_shared<PageWindowRegistry>();
  std::shared_ptr<WindowWebViewDispatcher> dispatcher_ = std::make_shared<WindowWebViewDispatcher>(windows_);
  std::shared_ptr<ApplicationContext> context_ = std::make_shared<ApplicationContext>(nullptr, dispatcher_);
  std::shared_ptr<CountingBackend> backend_;
  std::vector<std::shared_ptr<WebViewController>> controllers_;
};

TEST_F(PageBridgeEndToEndTest, APagesBackendRequestGetsTheBackendsReply) {
  auto view = open(FrontendIdentifier::main);
  // The value is encoded twice. The page receives the reply as JSON text, {"greeting":"it's"}, and
  // settle() then writes that string as JSON, which escapes its quotes. In the second request
  // String(error) puts the error's name in front, so 'no luck' reads "Error: no luck".
  EXPECT_EQ(settle(*view, "window.__pageKit.request('echo', {greeting: \"it's\"}, 'backend')"),
            R"({"value":"{\"greeting\":\"it's\"}"})");
  // The backend's failure is the page's rejection.
  EXPECT_EQ(settle(*view, "window.__pageKit.request('fail', {message: 'no luck'}, 'backend')"),
            R"({"error":"Error: no luck"})");
}

TEST_F(PageBridgeEndToEndTest, APageGivesTheWindowItsViewIsInAndNoneOutsideOne) {
  // The window travels back in the tuple, so it is still alive when the pointers are compared on
  // the test's thread.
  auto [alone, shown, window] = onMain([] {
    WebViewController::Options options;
    options.webViewId = FrontendIdentifier::notes;
    auto controller = WebViewController::make(std::move(options));
    controller->loadViewIfNeeded();
    WebHostPage page(controller);
    auto alone = page.window();
    auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}});
    // The page object is not told about the window. Its second answer differs from the first only
    // because the controller now belongs to one.
    window->setContentViewController(controller);
    return std::tuple{alone, page.window(), window};
  });
  EXPECT_EQ(alone, nullptr);
  EXPECT_EQ(shown, window);
}

TEST_F(PageBridgeEndToEndTest, ABackendRequestIsAnsweredByTheMainPage) {
  auto view = open(FrontendIdentifier::main);
  // Set before the request, since the backend asks the page while the page's own request is still
  // open.
  page(*view).setAnswer("general.shouldCloseWindow", PageAnswer::text("true"));
  // One request makes the whole round: page to backend, backend to native handler, dispatcher to
  // the same page, and back again. The page's answer is the JSON text true, which the backend
  // wraps as {"reply":true}.
  EXPECT_EQ(settle(*view,
                   "window.__pageKit.request('callHost', {method: 'general.shouldCloseWindow', destination: "
                   "'frontend', data: {id: 1}}, 'backend')"),
            R"({"value":"{\"reply\":true}"})");
  // The page saw the request with its data as text.
  auto seen = page(*view).evaluateForTesting(
      "JSON.stringify(window.__pageKit.requests.filter((r) => r.destination === 'page'))");
  // Stops here if the read failed, because the next line dereferences the value. Comparing the
  // entire array also shows that the page was asked exactly once.
  ASSERT_TRUE(seen.value.has_value());
  EXPECT_EQ(*seen.value, WebKit::ScriptValue(
                             R"([{"method":"general.shouldCloseWindow","destination":"page","data":"{\"id\":1}"}])"));
}

// The engine keeps a page's address when its content process ends, so the
// controller's reload brings a fresh document that reports ready again and
// answers the dispatcher.
TEST_F(PageBridgeEndToEndTest, ACrashedPageReloadsAndBecomesReadyAgain) {
  auto view = open(FrontendIdentifier::notes);
  // A property on window lives only as long as its document, so its absence later proves that a
  // new document was loaded.
  ASSERT_FALSE(page(*view).evaluateForTesting("window.__beforeCrash = 1").error.has_value());
  page(*view).crash();
  auto freshAndReady = [this, view] {
    // Both conditions are needed: the ready state alone could still be that of the crashed
    // document, and a missing marker alone could be a new document that has not reported yet.
    if (view->loadState() != WebView::LoadState::ready) return false;
    auto marker = page(*view).evaluateForTesting("typeof window.__beforeCrash");
    return marker.value == WebKit::ScriptValue(std::string("undefined"));
  };
  EXPECT_TRUE(runUntil(freshAndReady, 1s)) << idleReport();
  EXPECT_EQ(*view->url(), productionURL(FrontendIdentifier::notes));
  // Exactly one line, so the crash led to a single reload and not to a chain of them.
  EXPECT_EQ(countLogged("WebView content process terminated, reloading..."), 1U);
  // Set on the reloaded document, and "false" on purpose: the tests that set no answer get "true",
  // so this value can only come from the line here.
  page(*view).setAnswer("general.shouldCloseWindow", PageAnswer::text("false"));
  auto answer =
      runUntilDone(startTask([dispatcher = dispatcher_] {
                     return dispatcher->forwardRequest("general.shouldCloseWindow", "{}", FrontendIdentifier::notes);
                   }),
                   1s);
  EXPECT_EQ(answer, PageScriptResult(std::string("false")));
}

// A request sent in the same turn as its window opens waits for the page,
// as "ai.createNewChat" does when the AI chat window opens.
TEST_F(PageBridgeEndToEndTest, ARequestSentAsItsWindowOpensWaitsForThePage) {
  // Does by hand what open() does, because open() waits until the page is ready and the request
  // has to be sent before that. Keeping all of it in one onMain call gives the page no turn in
  // between.
  auto request = onMain([this] {
    WebViewController::Options options;
    options.webViewId = FrontendIdentifier::notes;
    auto made = WebViewController::make(std::move(options));
    made->loadViewIfNeeded();
    // Comes before the request, as the dispatcher finds the page through this registry.
    windows_->setWindow(FrontendIdentifier::notes, std::make_shared<WebHostPage>(made));
    controllers_.push_back(made);
    return startTask([dispatcher = dispatcher_] {
      return dispatcher->forwardRequest("general.shouldCloseWindow", "{}", FrontendIdentifier::notes);
    });
  });
  // No answer was set, so "true" is the page's reply when left alone. Receiving it means the
  // request was held until the page could answer and was not refused.
  EXPECT_EQ(runUntilDone(request, 1s), PageScriptResult(std::string("true")));
}

// Every page hears that the page host died and its controller reloads; the
// reload starts the host again and each page becomes ready in it.
TEST_F(PageBridgeEndToEndTest, AfterThePageHostDiedEveryPageReloadsAndBecomesReadyAgain) {
  auto main = open(FrontendIdentifier::main);
  auto notes = open(FrontendIdentifier::notes);
  for (const auto& view : {main, notes}) {
    ASSERT_FALSE(page(*view).evaluateForTesting("window.__beforeDeath = 1").error.has_value());
  }
  webContent().killPageHost();
  // The same double check as in the crash test, but for a given view, since both pages have to
  // pass it.
  auto freshAndReady = [this](const std::shared_ptr<WebView>& view) {
    if (view->loadState() != WebView::LoadState::ready) return false;
    auto marker = page(*view).evaluateForTesting("typeof window.__beforeDeath");
    return marker.value == WebKit::ScriptValue(std::string("undefined"));
  };
  EXPECT_TRUE(runUntil([&] { return freshAndReady(main) && freshAndReady(notes); }, 1s)) << idleReport();
  // One line for each of the two open pages.
  EXPECT_EQ(countLogged("WebView content process terminated, reloading..."), 2U);
  auto answer =
      runUntilDone(startTask([dispatcher = dispatcher_] {
                     return dispatcher->forwardRequest("general.shouldCloseWindow", "{}", FrontendIdentifier::notes);
                   }),
                   1s);
  EXPECT_EQ(answer, PageScriptResult(std::string("true")));
}

// V8 writes a lone surrogate as "\ud800"; it arrives as U+FFFD, and
// neither the page's request nor the page's answer is lost.
TEST_F(PageBridgeEndToEndTest, ALoneSurrogateInAPagesRequestOrAnswerArrivesAsTheReplacementCharacter) {
  auto view = open(FrontendIdentifier::main);
  // The page's request reaches the native side, which has no such method
  // ("echo" and U+FFFD), and settles.
  EXPECT_EQ(settle(*view, "window.__pageKit.request('echo' + String.fromCharCode(0xD800), {}, 'host')"),
            R"({"error":"Error: Handler not implemented"})");
  // The answer is built by a script inside the page because a lone surrogate has no valid UTF-8
  // form and could not be written into the C++ string. This one is a low surrogate, where the
  // request above used a high one.
  ASSERT_FALSE(page(*view)
                   .evaluateForTesting("window.__pageKit.setAnswer('general.shouldCloseWindow', {json: "
                                       "'\"x' + String.fromCharCode(0xDC00) + '\"'})")
                   .error.has_value());
  auto answer =
      runUntilDone(startTask([dispatcher = dispatcher_] {
                     return dispatcher->forwardRequest("general.shouldCloseWindow", "{}", FrontendIdentifier::main);
                   }),
                   1s);
  // The three bytes EF BF BD are U+FFFD in UTF-8, so the text is a quote, x, the replacement
  // character and a quote.
  EXPECT_EQ(answer, PageScriptResult(std::string("\"x\xEF\xBF\xBD\"")));
}

// The system's focus sink goes first into a fresh page's body and takes
// the focus, without the failure the controller would log.
TEST_F(PageBridgeEndToEndTest, TheInitialRevealFocusSinkTakesTheFocusOfAFreshPage) {
  auto view = open(FrontendIdentifier::main);
  // Gives the body a child of its own. Without it, the check that the sink comes first would pass
  // wherever the sink was inserted.
  page(*view).evaluateForTesting("document.body.appendChild(document.createElement('main')); 0");
  auto prepared = page(*view).evaluateForTesting("window.__tolvanePrepareInitialRevealFocus()");
  EXPECT_TRUE(prepared.value.has_value()) << prepared.error.value_or("");
  EXPECT_EQ(prepared.value && prepared.value->get<std::string>() ? *prepared.value->get<std::string>() : "",
            "sink-focused");
  // Reads as first child, focused element and number of children. The 2 is the sink plus the main
  // element added above, so nothing was replaced.
  auto placed = page(*view).evaluateForTesting(
      "[document.body.firstChild.id, document.activeElement.id, document.body.children.length].join(' ')");
  EXPECT_TRUE(placed.value.has_value()) << placed.error.value_or("");
  EXPECT_EQ(placed.value && placed.value->get<std::string>() ? *placed.value->get<std::string>() : "",
            "__tolvane-initial-reveal-focus-sink __tolvane-initial-reveal-focus-sink 2");
  auto controller = controllers_.back();
  // The first call went straight to the page's function; this one takes the controller's path,
  // whose failure would show only as a log line. Hence the count of zero below.
  runUntilDone(MainActor::startTask([controller]() -> Async<void> {
                 auto preparing = controller->prepareInitialRevealFocusIfNeeded();
                 co_await std::move(preparing);
               }),
               1s);
  EXPECT_EQ(countLogged("Initial reveal focus preparation failed"), 0U);
  EXPECT_TRUE(page(*view).scriptErrors().empty());
}

// The values hold characters that can break out of a script's string literals: quotes,
// backslashes, a newline, the line separator U+2028 and an emoji beyond the basic plane.
TEST_F(PageBridgeEndToEndTest, HostileGlobalsReadBackEqualWithoutAScriptError) {
  constexpr const char* kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
  PageGlobalsValues values{PageSignatureSecret(kSecret)};
  values.webViewId = FrontendIdentifier::notes;
  // The trailing slash is part of the case: window.homedir is expected without it.
  values.homeDirectory = "/home/o'neil\\x\nline\xE2\x80\xA8sep \xF0\x9F\x98\x80/";
  values.version = "1.4.0";
  values.osName = "macOS";
  values.osVersion = "26.1.0";
  values.systemLocale = "en-GB";
  values.activeThemesJSON = R"({"name":"it's \"dark\"","note":"a\u2028b"})";
  values.generalSettingsJSON = "{\"raw\":\"\xE2\x80\xA8 \\\\ '\"}";
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  // The globals are installed on the configuration before the view is made and loads, so they are
  // there for the document from its start.
  installPageGlobals(*configuration->userContentController(), values);
  // A bare WKWebView without a WebViewController, so the test covers installPageGlobals without
  // the rest of the host.
  auto view =
      onMain([configuration] { return std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, configuration); });
  onMain([view] { view->loadRequest(Foundation::URLRequest(productionURL(FrontendIdentifier::notes))); });
  runUntilIdle();
  auto read = page(*view).evaluateForTesting(
      "JSON.stringify([window.homedir, window.initialThemes, window.initialGeneralSettings, window.signatureSecret])");
  ASSERT_TRUE(read.value.has_value()) << read.error.value_or("");
  // The themes and settings arrive in the page as objects and not as text. Both sides are parsed
  // before the comparison, so spacing, escapes and key order make no difference.
  auto expected = boost::json::array{"/home/o'neil\\x\nline\xE2\x80\xA8sep \xF0\x9F\x98\x80",
                                     boost::json::parse(*values.activeThemesJSON),
                                     boost::json::parse(*values.generalSettingsJSON), kSecret};
  ASSERT_NE(read.value->get<std::string>(), nullptr);
  EXPECT_EQ(boost::json::parse(*read.value->get<std::string>()), boost::json::value(expected));
  EXPECT_TRUE(page(*view).scriptErrors().empty());
  // Scripts travel in full, and the journal keeps their lengths only.
  for (const auto& traffic : webContent().journal()) EXPECT_EQ(traffic.name.find(kSecret), std::string::npos);
  for (const auto& text : logging_.systemLog().texts()) EXPECT_EQ(text.find(kSecret), std::string::npos);
}

TEST_F(PageBridgeEndToEndTest, AnArgumentNameThatIsNoIdentifierIsRefusedAndNothingRuns) {
  auto view = open(FrontendIdentifier::notes);
  // Both results live in shared pointers held by the completion handler. If the ASSERT below
  // leaves the test early, a late completion still writes to valid memory.
  auto failure = std::make_shared<std::optional<Foundation::NSError>>();
  auto done = std::make_shared<bool>(false);
  onMain([view, failure, done] {
    // "a-b" is a valid dictionary key but cannot be the name of a script variable, which is what
    // each argument becomes.
    view->callAsyncJavaScript("window.__ran = true;", {{"a-b", WebKit::ScriptValue("x")}}, std::nullopt,
                              WebKit::WKContentWorld::page(), [failure, done](auto, auto error) {
                                *failure = std::move(error);
                                *done = true;
                              });
  });
  ASSERT_TRUE(runUntil([done] { return *done; }, 1s));
  EXPECT_TRUE(failure->has_value());
  // An error alone would not show that the script was held back; the missing global does.
  auto ran = page(*view).evaluateForTesting("typeof window.__ran");
  EXPECT_EQ(ran.value, WebKit::ScriptValue("undefined"));
}

TEST_F(PageBridgeEndToEndTest, OnlyThePagesOwnMainFrameReachesTheBridge) {
  auto view = open(FrontendIdentifier::notes);
  // Uses the one method that the table serves, so a refusal can only be due to the frame the
  // message came from.
  const std::string body =
      R"({"method":"tolvane.webViewStateChanged","destination":"host","data":"{\"state\":\"ready\"}"})";
  auto controls = page(*view);
  for (const auto& frame : {controls.subframe(), SimulatedDesktop::testing::PageControls::foreignOrigin()}) {
    auto outcome = controls.postMessage("ipcRequest", body, frame, 1s);
    // The refusal reads like that of a malformed request. If a frame does get through, the failure
    // message prints "answered".
    EXPECT_EQ(outcome.error, "Failed to decode request") << outcome.error.value_or("answered");
  }
  // The counterpart: the same body from the main frame is accepted, which shows that the body
  // itself was in order.
  auto outcome = controls.postMessage("ipcRequest", body, controls.mainFrame(), 1s);
  EXPECT_FALSE(outcome.error.has_value()) << *outcome.error;
}

TEST_F(PageBridgeEndToEndTest, APageWithoutItsRequestFunctionIsAServerErrorWithTheScriptsMessage) {
  auto view = open(FrontendIdentifier::notes);
  // Removes the function through which native requests enter the page, while the page still counts
  // as ready.
  page(*view).evaluateForTesting("delete window.ipcRequest; 0");
  // Turns the thrown IPCError into a returned reason, so that runUntilDone yields a value to
  // compare.
  auto request = startTask([dispatcher = dispatcher_]() -> Async<IPCErrorReason> {
    try {
      co_await dispatcher->forwardRequest("general.shouldCloseWindow", "{}", FrontendIdentifier::notes);
    } catch (const IPCError& error) {
      co_return error.reason();
    }
    // Reached only if forwardRequest did not throw. The reason differs from the expected one, so
    // an unexpected success fails the comparison.
    co_return IPCErrorReason::failedToSend();
  });
  EXPECT_EQ(runUntilDone(request, 1s), IPCErrorReason::serverError("Error: window.ipcRequest is not available", 42));
}

}  // namespace
}  // namespace tolvane
