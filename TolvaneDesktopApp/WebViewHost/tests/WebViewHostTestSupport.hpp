/*
 * Stands in for the web engine and the host around it, so that a real WebViewController can run in
 * a test. The fixture installs a ScriptedWebContent, which makes a ScriptedPage for each web view.
 * Loads and reloads on that page ask the client for a policy and then report the navigation's
 * stages, while scripts are recorded and answered from the test's values. The installed backend,
 * context and services are shared global state, so they must be in place before makeController()
 * and are taken down by the destructor.
 */
#pragma once

// A desktop for the web view host's tests: virtual time, a resource bundle
// with the page files, the host's services over it, pages run by a
// scripted web content backend (loads commit at once; scripts answer as
// the test says), the pages' requests recorded, the workspace recording
// opened URLs, and the log kept.
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/WebViewHost/FrontendIdentifier+Page.hpp"
#include "TolvaneDesktopApp/WebViewHost/SharedWebProcessPool.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewHostServices.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewPageSupport.hpp"
#include "TolvaneDesktopAppRequestDispatchTesting/RecordingDispatcher.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "WebKit/WKError.hpp"
#include "WebKit/WKProcessPool.hpp"
#include "WebKit/WKUserScript.hpp"
#include "WebKit/WebContentBackend.hpp"

namespace tolvane::testing {

// One page of the scripted backend: what the web view asked of it.
class ScriptedPage final : public WebKit::PagePort {
 public:
  // The client is held weakly: the page reports to it but does not keep it alive, so each use has
  // to lock it first.
  explicit ScriptedPage(WebKit::PageConfiguration configuration, std::weak_ptr<WebKit::PageClient> client)
      : configuration_(std::move(configuration)), client_(std::move(client)) {}

  // The answer of the scripts that follow: a value, or an error.
  std::optional<WebKit::ScriptValue> result;
  // Handed to the completion together with `result`. With neither set, a script ends with no value
  // and no error.
  std::optional<Foundation::NSError> error;
  // Holds script completions instead of answering them (`answerHeld`).
  bool holdScripts = false;

  const WebKit::PageConfiguration& configuration() const { return configuration_; }
  const std::vector<Foundation::URL>& loads() const { return loads_; }
  int reloads() const { return reloads_; }
  const std::vector<std::string>& evaluated() const { return evaluated_; }
  const std::vector<std::string>& calledAsync() const { return calledAsync_; }
  const std::vector<WebKit::UserScriptSource>& userScripts() const { return userScripts_; }
  std::size_t heldScripts() const { return held_.size(); }
  // Answers with the `result` and `error` set now, not those set when the script was called. The
  // list is emptied before the loop, so a completion that starts another script while
  // `holdScripts` is on adds to a fresh list and not to the one being walked.
  void answerHeld() {
    auto held = std::exchange(held_, {});
    for (auto& completion : held) completion(result, error);
  }
  // The page's content process dies.
  void crash() {
    // If the client is gone, the death goes unreported. The page object itself lives on and can
    // crash again.
    if (auto client = client_.lock()) client->pageContentProcessDidTerminate();
  }
  void hang() {
    if (auto client = client_.lock()) client->pageBecameUnresponsive();
  }

  // The address is recorded before the policy is asked, so loads() also contains loads that the
  // client then refuses.
  void load(WebKit::NavigationId navigation, Foundation::URL url, std::chrono::milliseconds /*timeout*/) override {
    loads_.push_back(url);
    navigate(navigation, std::move(url), WebKit::WKNavigationType::other);
  }
  // Counted even when nothing was loaded, in which case no navigation follows. The address is not
  // added to loads(): after one load and one reload, loads() has one entry and reloads() is 1.
  void reload(WebKit::NavigationId navigation) override {
    ++reloads_;
    if (!loads_.empty()) navigate(navigation, loads_.back(), WebKit::WKNavigationType::reload);
  }
  void stopLoading() override {}
  void setUserScripts(std::vector<WebKit::UserScriptSource> scripts) override { userScripts_ = std::move(scripts); }
  void setMessageHandlers(std::vector<WebKit::MessageHandlerName> /*handlers*/) override {}
  void setUserAgent(std::string /*userAgent*/) override {}
  void evaluateJavaScript(std::string source, WebKit::ContentWorldId /*world*/,
                          WebKit::ScriptCompletion completion) override {
    // Recorded before the answer, because a completion may itself run a script; the list then
    // keeps the order of the calls. A held script is recorded too.
    evaluated_.push_back(std::move(source));
    answer(std::move(completion));
  }
  // Only the body is recorded, so a test can't see the arguments or the world here.
  void callAsyncJavaScript(std::string body, std::vector<std::pair<std::string, WebKit::ScriptValue>> /*arguments*/,
                           WebKit::ContentWorldId /*world*/, WebKit::ScriptCompletion completion) override {
    calledAsync_.push_back(std::move(body));
    answer(std::move(completion));
  }
  void replyToMessage(WebKit::ReplyId /*reply*/, std::optional<WebKit::ScriptValue> /*value*/,
                      std::optional<std::string> /*error*/) override {}
  void schemeTaskEvent(WebKit::SchemeTaskId /*task*/, WebKit::SchemeTaskEvent /*event*/) override {}
  // What the engine told the page of its window, in order.
  std::vector<WebKit::PageVisibility> visibility;
  void setVisibility(WebKit::PageVisibility shown) override { visibility.push_back(shown); }
  // Answered at once unless `holdPresentationUpdates`; counted either way.
  void nextPresentationUpdate(std::function<void()> callback) override {
    // Counted before the hold is looked at, so the number covers held and answered requests alike.
    ++presentationUpdateRequests;
    if (holdPresentationUpdates) {
      heldPresentationUpdates.push_back(std::move(callback));
      return;
    }
    callback();
  }
  int presentationUpdateRequests = 0;
  bool holdPresentationUpdates = false;
  // Nothing in this class runs the held callbacks; a test that sets the hold calls them itself.
  std::vector<std::function<void()>> heldPresentationUpdates;
  // The client hears of the death before this call returns, by the same path as a crash from the
  // test.
  void terminateContentProcess() override { crash(); }
  void close() override {}

 private:
  // The navigation asks its policy first; an allowed one commits and
  // finishes at once.
  void navigate(WebKit::NavigationId navigation, Foundation::URL url, WebKit::WKNavigationType type) {
    auto client = client_.lock();
    if (!client) return;
    WebKit::WKNavigationAction action;
    action.request = Foundation::URLRequest(url);
    action.navigationType = type;
    // Marks the navigation as aimed at an existing frame, not at a new window.
    action.targetFrame = WebKit::WKFrameInfo{};
    // The callback may be stored by the client it reports to; a strong reference here would then
    // keep that client alive through its own callback.
    std::weak_ptr<WebKit::PageClient> weak = client_;
    client->pageDecidePolicy(action, [weak, navigation, url](WebKit::WKNavigationActionPolicy policy) {
      auto client = weak.lock();
      // The decision may come later, so the client is locked anew. On a refusal nothing is
      // reported, neither a start nor a failure.
      if (!client || policy != WebKit::WKNavigationActionPolicy::allow) return;
      // The three events carry the same navigation id and come in the order an engine reports
      // them, with no work in between.
      client->pageNavigation(WebKit::NavigationStarted{navigation, url});
      client->pageNavigation(WebKit::NavigationCommitted{navigation, url});
      client->pageNavigation(WebKit::NavigationFinished{navigation});
    });
  }
  void answer(WebKit::ScriptCompletion completion) {
    if (holdScripts) {
      held_.push_back(std::move(completion));
      return;
    }
    completion(result, error);
  }

  WebKit::PageConfiguration configuration_;
  std::weak_ptr<WebKit::PageClient> client_;
  std::vector<Foundation::URL> loads_;
  int reloads_ = 0;
  std::vector<std::string> evaluated_;
  std::vector<std::string> calledAsync_;
  std::vector<WebKit::UserScriptSource> userScripts_;
  std::vector<WebKit::ScriptCompletion> held_;
};

// Makes scripted pages and keeps them.
class ScriptedWebContent final : public WebKit::WebContentBackend {
 public:
  // The page is kept here as well as returned, so a test can still read its records after the web
  // view has let go of it. New pages go to the end, which is where lastPage() looks.
  std::shared_ptr<WebKit::PagePort> createPage(WebKit::PageConfiguration configuration,
                                               std::weak_ptr<WebKit::PageClient> client) override {
    pages.push_back(std::make_shared<ScriptedPage>(std::move(configuration), std::move(client)));
    return pages.back();
  }
  std::optional<std::string> engineVersion() const override { return std::nullopt; }

  std::vector<std::shared_ptr<ScriptedPage>> pages;
};

// The page bridge as a test sees it: fixed scripts, an accent colour the
// test sets, a load-tracing script per trace context.
class ScriptedPageSupport final : public WebViewPageSupport {
 public:
  std::optional<std::string> accentColor;
  std::vector<std::string> scripts;

  // The test's own scripts come first, in their order, and the controller's tracing script last,
  // if it has one.
  std::vector<std::shared_ptr<WebKit::WKUserScript>> userScripts(const WebViewController& controller) override {
    std::vector<std::shared_ptr<WebKit::WKUserScript>> made;
    for (const auto& source : scripts) {
      made.push_back(
          std::make_shared<WebKit::WKUserScript>(source, WebKit::WKUserScriptInjectionTime::atDocumentStart, false));
    }
    if (controller.sentryLoadTracingScript()) made.push_back(controller.sentryLoadTracingScript());
    return made;
  }
  std::shared_ptr<WebKit::WKUserScript> makeSentryLoadScript(
      const std::optional<Trace::DistributedMetadata>& metadata) override {
    // Without a trace context there is no script. With the trace id abc, the source reads
    // window.sentry.load = { traceId: 'abc' };
    if (!metadata) return nullptr;
    return std::make_shared<WebKit::WKUserScript>("window.sentry.load = { traceId: '" + metadata->traceId + "' };",
                                                  WebKit::WKUserScriptInjectionTime::atDocumentStart, false);
  }
  std::optional<std::string> accentColorText() override { return accentColor; }
  std::shared_ptr<WebKit::WKScriptMessageHandlerWithReply> makeRequestHandler(FrontendIdentifier /*page*/) override {
    return nullptr;
  }
};

class WebViewHostFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // Puts the page files on disk and installs the fakes, then the services. The members are
  // initialised before this body, so everything installed here exists already.
  WebViewHostFixture() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    std::filesystem::create_directories(bundle_ / "frontend");
    for (auto page : allCases<FrontendIdentifier>()) {
      // A page without a file name gets no file.
      if (auto file = pageFileName(page)) {
        // The stream is a temporary and closes at the end of the statement, so the file is
        // complete before a controller looks for it.
        std::ofstream(bundle_.path() / "frontend" / (std::string(*file) + ".html")) << "<script></script>";
      }
    }
    AppKit::NSWorkspace::install(workspace_);
    WebKit::WebContentBackend::install(content_);
    ApplicationContext::setCurrent(context_);
    // Installs the defaults, so a derived fixture needs its own call only if it wants to change
    // them.
    setServices([](WebViewHostServices&) {});
  }
  // The body runs before the members are destroyed, so the services, the context and the backend
  // are withdrawn first.
  ~WebViewHostFixture() override {
    WebViewHostServices::setCurrent(nullptr);
    ApplicationContext::setCurrent(nullptr);
    WebKit::WebContentBackend::install(nullptr);
  }

  // Installs services for the test's bundle and clock, changed by `change`.
  void setServices(const std::function<void(WebViewHostServices&)>& change) {
    // Starts from the defaults on each call. Changes made by an earlier call are not carried over,
    // so a second call has to repeat the hooks it still needs.
    WebViewHostServices services;
    services.resourceBundle = bundle_.path();
    services.pageSupport = support_;
    services.processPool = pool_;
    services.buildFlavor = BuildFlavor::development;
    services.version = Version(1, 4, 0);
    services.operatingSystemVersion = "26.1.0";
    services.clock = time().continuous();
    services.feedbackHosts = {"tolvane.example"};
    services.defaults = *Defaults::suite("webview-host");
    // Runs after the defaults are filled in and can override each of them. The result is then
    // published as const; a later change takes another call.
    change(services);
    WebViewHostServices::setCurrent(std::make_shared<const WebViewHostServices>(std::move(services)));
  }

  // A controller for `page` with its view loaded (its page loaded once).
  std::shared_ptr<WebViewController> makeController(FrontendIdentifier page,
                                                    std::function<void(WebViewController::Options&)> change = {}) {
    WebViewController::Options options;
    // Set before `change` runs, which may therefore replace it.
    options.webViewId = page;
    if (change) change(options);
    // The controller is made and its view loaded inside onMain(). Capturing `options` by reference
    // works because the call hands back the finished controller, so the local outlives its use.
    auto controller = onMain([&options] {
      auto made = WebViewController::make(std::move(options));
      made->loadViewIfNeeded();
      return made;
    });
    // Lets the work queued by the load finish, so the test starts from a settled page.
    runUntilIdle();
    return controller;
  }
  // The page created last, so with two controllers it belongs to the second. At least one page
  // must exist, since back() on an empty vector is undefined.
  std::shared_ptr<ScriptedPage> lastPage() const { return content_->pages.back(); }

  // The system-log texts that contain `text`.
  std::vector<std::string> logged(const std::string& text) const {
    // Matches any part of a text, with case respected, and keeps the order of the log. A short
    // search such as "reloading..." therefore finds each longer text that contains it.
    std::vector<std::string> found;
    for (const auto& line : logging_.systemLog().texts()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }
  std::vector<std::string> openedURLs() const {
    std::vector<std::string> urls;
    for (const auto& request : workspace_->openURLRequests()) urls.push_back(request.url.absoluteString());
    return urls;
  }

  // The order of the members matters: they are built from here down and destroyed in reverse, so
  // the log scope outlasts the others.
  LoggingScope logging_;
  TemporaryFolder bundle_{"webview-bundle"};
  TemporaryFolder config_{"webview-config"};
  // Built after `config_`, whose path it reads, and destroyed before it, so the variable is
  // restored while the folder still exists.
  ScopedEnvironment configHome_{"XDG_CONFIG_HOME", config_.path().c_str()};
  std::shared_ptr<AppKit::testing::FakeWorkspaceService> workspace_ =
      std::make_shared<AppKit::testing::FakeWorkspaceService>();
  std::shared_ptr<ScriptedWebContent> content_ = std::make_shared<ScriptedWebContent>();
  std::shared_ptr<ScriptedPageSupport> support_ = std::make_shared<ScriptedPageSupport>();
  // The factory ignores its flag and makes a new process pool whenever it is called.
  std::shared_ptr<SharedWebProcessPool> pool_ =
      std::make_shared<SharedWebProcessPool>([](bool) { return std::make_shared<WebKit::WKProcessPool>(); }, true);
  std::shared_ptr<RecordingDispatcher> dispatcher_ = std::make_shared<RecordingDispatcher>();
  // Takes the dispatcher in its constructor, so `dispatcher_` has to be declared above it.
  std::shared_ptr<ApplicationContext> context_ = std::make_shared<ApplicationContext>(nullptr, dispatcher_);
};

}  // namespace tolvane::testing
