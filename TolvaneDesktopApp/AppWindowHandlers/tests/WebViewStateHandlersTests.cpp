// The web view state and inspector requests over the web view host's test
// desktop (scripted pages, virtual time): what a readiness report raises
// and pushes, where the launcher's report goes while a replacement is
// built, which page the inspector opens for or closes, the toggle's answer
// and the reset request.
#include "TolvaneDesktopApp/AppWindowHandlers/WebViewStateHandlers.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "InertWindowController.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/PageBridge/WebHostPage.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"
#include "WebKit/WKPreferences.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"
#include "WebKit/_WKInspector.hpp"
#include "WebViewHostTestSupport.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// A page window of the test: a plain window hosting a controller's page.
class StatePageWindow final : public AppKit::NSWindow, public NSWindow::WebHost {
 public:
  // The raw value of the page doubles as the window's title. The window shares ownership of the
  // controller, so the page's web view stays reachable for as long as a test holds the window.
  StatePageWindow(FrontendIdentifier page, std::shared_ptr<WebViewController> controller)
      : AppKit::NSWindow(Foundation::CGRect{{100, 100}, {400, 300}}, std::string(rawValue(page))),
        page_(page),
        controller_(std::move(controller)) {}
  FrontendIdentifier id() const override { return page_; }
  std::shared_ptr<WebViewController> webViewController() const override { return controller_; }

 private:
  FrontendIdentifier page_;
  std::shared_ptr<WebViewController> controller_;
};

// The window controller: the test's windows, the replacement launcher and
// the reset requests counted.
class StateWindowController final : public InertWindowController {
 public:
  // A page without an entry gives null and the map is left alone; the refusal tests depend on
  // getting null for a page that was never given a window.
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) const override {
    auto found = windows.find(page);
    return found == windows.end() ? nullptr : found->second;
  }
  // Both answers about the replacement come from one pointer, so setting or resetting
  // `replacement` is enough to keep them in agreement.
  bool hasReplacementMain() const override { return replacement != nullptr; }
  std::shared_ptr<AppKit::NSWindow> replacementMain() const override { return replacement; }
  void scheduleWebContentProcessResetIfNeeded() override { ++resetRequests; }
  // These three finish without touching `windows`, so the set of windows changes only where a test
  // or the fixture changes it.
  Async<void> open(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> toggle(FrontendIdentifier /*page*/, WindowOpenPayload /*payload*/) override { co_return; }
  Async<void> close(FrontendIdentifier /*page*/) override { co_return; }

  // Read and written on the main thread. give() fills it, and the fixture's destructor closes what
  // is still in it, so a test that removes a window must close that window itself.
  std::map<FrontendIdentifier, std::shared_ptr<AppKit::NSWindow>> windows;
  std::shared_ptr<AppKit::NSWindow> replacement;
  int resetRequests = 0;
};

// The slots start as placeholders and only the handlers under test are put over them, so a table
// built from this type runs real code for those methods alone.
struct WebViewStateProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceWebViewStateHandlers(slots);
    return slots;
  }
};

// Builds a description only; no process is started. The name is spliced into the other fields, so
// "Editor" gives com.example.Editor and /Applications/Editor.app. The pid is free to choose, which
// lets a test describe either a foreign application or the running one.
AppKit::NSRunningApplication stateApplication(pid_t pid, std::string name) {
  AppKit::NSRunningApplication application;
  application.processIdentifier = pid;
  application.localizedName = name;
  application.bundleIdentifier = "com.example." + name;
  application.bundleURL = Foundation::URL::fileURL("/Applications/" + name + ".app", true);
  return application;
}

// Each test calls a real handler through call(), and the handler reaches the outside through the
// services set here. The page pushes go through record() into pushes_, so one list shows what was
// sent and in which order, while front_, menuBarOwner_, frontmost_ and failing_ steer what the
// services answer.
class WebViewStateHandlersTest : public WebViewHostFixture {
 protected:
  WebViewStateHandlersTest() {
    seed(SimulatedDesktop::defaultWorldSeedText());
    installApplication();
    runUntilIdle();
    // give() writes to controller_ and registry_, which their member initializers have already
    // built when the constructor body runs.
    launcher_ = give(FrontendIdentifier::main);
    AppWindowHandlers::Services services;
    services.windows = controller_;
    services.pageWindows = registry_;
    // The activation goes straight into the list, without a page in front and without passing
    // record(), so failing_ cannot make it fail.
    services.activateApplication = [this]() -> Async<void> {
      pushes_.push_back("activate");
      co_return;
    };
    // The lambdas read the members when they are called, so a test can assign frontmost_, front_
    // or menuBarOwner_ later without setting the services again.
    services.previousFrontmostEntityExcludingMainWindow = [this] { return frontmost_; };
    services.keyboardLayoutSelection = [] { return Keyboard::Layout::Selection{}; };
    services.frontmostApplication = [this] { return front_; };
    services.menuBarOwningApplication = [this] { return menuBarOwner_; };
    services.updateWindowAppearance = [this](FrontendIdentifier page,
                                             GeneralUpdateWindowAppearanceRequestInput input) -> Async<void> {
      // The whole input is kept as JSON because the tests check the appearance that was sent, as
      // in {"appearance":"light"}.
      record(page, "general.updateWindowAppearance " + JSON::encoder().encode(input));
      co_return;
    };
    // The selection is left out of the recorded line, since the service above supplies a default
    // one each time and only the push and its place in the order matter.
    services.updateKeyboardLayoutSelection = [this](FrontendIdentifier page,
                                                    Keyboard::Layout::Selection /*selection*/) -> Async<void> {
      record(page, "general.updateKeyboardLayoutSelection");
      co_return;
    };
    services.frontmostAppUpdate = [this](FrontendIdentifier page,
                                         GeneralFrontmostAppUpdateRequestInput input) -> Async<void> {
      record(page, "general.frontmostAppUpdate " + input.name);
      co_return;
    };
    services.menuBarOwningAppUpdate = [this](FrontendIdentifier page,
                                             GeneralMenuBarOwningAppUpdateRequestInput input) -> Async<void> {
      record(page, "general.menuBarOwningAppUpdate " + input.name);
      co_return;
    };
    AppWindowHandlers::setServices(std::move(services));
  }
  ~WebViewStateHandlersTest() override {
    // The callbacks capture this fixture, so they are taken out before any member is destroyed;
    // left in place they would refer to a dead object.
    AppWindowHandlers::setServices({});
    onMain([this] {
      // The private API switches are shared by the process. Without this, the test that removes
      // the inspector protocol would change the tests that run after it.
      WebKit::privateApi().restoreDefaults();
      for (auto& [page, window] : controller_->windows) {
        window->close();
        registry_->setWindow(page, nullptr);
      }
      // Cleared only after the loop, because erasing entries while iterating over the map would
      // invalidate the iterator.
      controller_->windows.clear();
      // The replacement is never in `windows`, so the loop above does not reach it.
      if (controller_->replacement) controller_->replacement->close();
      controller_->replacement.reset();
    });
    // Work queued by the closing windows runs here, while the fixture's members still exist.
    runUntilIdle();
  }

  // A window hosting `page`'s page, in the controller and the registry
  // (not for a replacement launcher, which only the controller knows).
  std::shared_ptr<StatePageWindow> give(FrontendIdentifier page, bool replacement = false) {
    auto controller = makeController(page);
    return onMain([&] {
      auto window = std::make_shared<StatePageWindow>(page, controller);
      // The replacement hosts the same page identifier as the launcher, so storing it in `windows`
      // would overwrite the launcher's entry.
      if (replacement) {
        controller_->replacement = window;
      } else {
        controller_->windows[page] = window;
        // The registry gets the window through its WebHost side, wrapped in a page object.
        // Controller and registry thus lead to the same window, and a ready report can both find
        // its target and push to it.
        registry_->setWindow(page, std::make_shared<WebHostPage>(std::shared_ptr<NSWindow::WebHost>(window)));
      }
      return window;
    });
  }
  // Load states are read on the main thread, where the tests also change them.
  WebView::LoadState state(const std::shared_ptr<StatePageWindow>& window) {
    return onMain([&window] { return window->webView()->loadState(); });
  }

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  // Calls the handler of `method` from `source`.
  Reply call(std::string_view method, std::string data, IPCComponent source) {
    // Built once and used by all tests of this fixture, so it must not keep anything that belongs
    // to one of them; what differs between tests comes through the services.
    static const auto table = makeRequestHandlerTable<WebViewStateProvider>();
    // An unknown method makes at() throw outside the try block, so a misspelled name fails the
    // test and is not mistaken for a refused request.
    auto entry = table.at(std::string(method));
    auto task = startTask([entry, data, source]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, source, RequestOptions{});
    });
    // Only a RequestHandlerError becomes a reply; another exception leaves call() and fails the
    // test. The runtime_error thrown by record() must therefore have been turned into a
    // RequestHandlerError on its way here for the failed push test to see an error.
    try {
      auto result = runUntilDone(task, 1s);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  // The state is put between the quotes without escaping, so pass plain words only. The page is
  // the source of the request, which is how the handler learns whose state changed.
  Reply report(FrontendIdentifier page, std::string_view state) {
    return call("tolvane.webViewStateChanged", R"({"state": ")" + std::string(state) + R"("})",
                IPCComponent::frontend(page));
  }
  Reply inspect() { return call("tolvane.inspectWebView", "null", IPCComponent::frontend(FrontendIdentifier::main)); }

  // The method is the text up to the first space; a line without a space is its own method,
  // because substr then takes all of it. The throw comes before the line is stored, so a failed
  // push leaves no trace in pushes_.
  void record(FrontendIdentifier page, std::string line) {
    if (failing_ == line.substr(0, line.find(' '))) throw std::runtime_error("the page is gone");
    pushes_.push_back(std::string(rawValue(page)) + " " + std::move(line));
  }

  std::shared_ptr<StateWindowController> controller_ = std::make_shared<StateWindowController>();
  std::shared_ptr<PageWindowRegistry> registry_ = std::make_shared<PageWindowRegistry>();
  std::shared_ptr<StatePageWindow> launcher_;
  Lines pushes_;
  std::string failing_;
  std::optional<NSWorkspace::Entity> frontmost_;
  // By default both services name the same foreign application, which makes a ready report send
  // all four pushes. Tests replace or reset these two to make updates drop out.
  std::optional<AppKit::NSRunningApplication> front_ = stateApplication(4242, "Editor");
  std::optional<AppKit::NSRunningApplication> menuBarOwner_ = stateApplication(4242, "Editor");
};

// The order is part of the expectation, as the lists are compared whole. The text "light" holds
// for as long as no test changes the application's appearance.
const Lines kSettingsPushes{
    "settings general.updateWindowAppearance {\"appearance\":\"light\"}",
    "settings general.updateKeyboardLayoutSelection",
    "settings general.frontmostAppUpdate Editor",
    "settings general.menuBarOwningAppUpdate Editor",
};

// Reports in order, the state they leave and the pushes they send.
struct StateReportCase {
  // Also becomes the suffix of the generated test's name, so it may hold only letters, digits and
  // underscores and must be unique in the table.
  const char* name;
  std::vector<std::string> reports;
  WebView::LoadState state;
  Lines pushes;
};

class WebViewStateReportTable : public WebViewStateHandlersTest,
                                public ::testing::WithParamInterface<StateReportCase> {};

TEST_P(WebViewStateReportTable, theStateOnlyRisesAndEachReadyReportPushesTheFourInOrder) {
  const auto& c = GetParam();
  auto settings = give(FrontendIdentifier::settings);
  // The loop variable hides the fixture's state() inside the loop; after it the name means the
  // method again.
  for (const auto& state : c.reports) {
    EXPECT_EQ(report(FrontendIdentifier::settings, state).json, "<none>") << state;
  }
  EXPECT_EQ(state(settings), c.state);
  EXPECT_EQ(pushes_, c.pushes);
}

// Appends the same lines once more, keeping their order, so the four settings pushes become eight.
Lines twice(const Lines& lines) {
  Lines both = lines;
  both.insert(both.end(), lines.begin(), lines.end());
  return both;
}

// The third case shows both halves of the rule: after "ready", a late "initialized" neither lowers
// the state nor pushes anything. The last shows that a repeated "ready" is not dropped although
// the state can rise no further, so eight lines are expected.
INSTANTIATE_TEST_SUITE_P(
    Reports, WebViewStateReportTable,
    ::testing::Values(
        StateReportCase{"initializedOnly", {"initialized"}, WebView::LoadState::initialized, {}},
        StateReportCase{"initializedThenReady", {"initialized", "ready"}, WebView::LoadState::ready, kSettingsPushes},
        StateReportCase{"readyBeforeInitialized", {"ready", "initialized"}, WebView::LoadState::ready, kSettingsPushes},
        StateReportCase{"readyTwice", {"ready", "ready"}, WebView::LoadState::ready, twice(kSettingsPushes)}),
    [](const ::testing::TestParamInfo<StateReportCase>& info) { return std::string(info.param.name); });

TEST_F(WebViewStateHandlersTest, thisApplicationFrontmostSendsNoFrontmostUpdateButStillTheMenuBarOwner) {
  auto settings = give(FrontendIdentifier::settings);
  // The pid is taken from the running process, which makes this description stand for the
  // application itself. The same description serves as menu bar owner, to show that the exclusion
  // applies to the frontmost update alone.
  front_ = onMain([] { return stateApplication(AppKit::NSRunningApplication::current().processIdentifier, "Tests"); });
  menuBarOwner_ = front_;
  EXPECT_EQ(report(FrontendIdentifier::settings, "ready").json, "<none>");
  EXPECT_EQ(pushes_,
            (Lines{"settings general.updateWindowAppearance {\"appearance\":\"light\"}",
                   "settings general.updateKeyboardLayoutSelection", "settings general.menuBarOwningAppUpdate Tests"}));
  // Without this the second count would include the three lines of the first report and come to
  // five.
  pushes_.clear();
  front_.reset();
  menuBarOwner_.reset();
  EXPECT_EQ(report(FrontendIdentifier::settings, "ready").json, "<none>");
  EXPECT_EQ(pushes_.size(), 2U);  // neither application is known
}

TEST_F(WebViewStateHandlersTest, theFirstFailedPushEndsThemAfterTheStateWasRaised) {
  auto settings = give(FrontendIdentifier::settings);
  // The second of the four pushes is chosen so that one push lies before the failure and two after
  // it; only the one before may show up in the list.
  failing_ = "general.updateKeyboardLayoutSelection";
  auto reply = report(FrontendIdentifier::settings, "ready");
  EXPECT_TRUE(reply.error.has_value());
  // The state is raised before the pushes begin, so a page that cannot be reached still counts as
  // ready.
  EXPECT_EQ(state(settings), WebView::LoadState::ready);
  EXPECT_EQ(pushes_, (Lines{"settings general.updateWindowAppearance {\"appearance\":\"light\"}"}));
  // The appearance is recorded only after the layout went out.
  onMain([&settings] { EXPECT_NE(settings->webViewController()->lastDispatchedAppearance(), std::nullopt); });
}

TEST_F(WebViewStateHandlersTest, theAppearanceIsReadAgainWhenRecordedAfterTheLayout) {
  auto settings = give(FrontendIdentifier::settings);
  // A copy of the current services with one callback exchanged; the others go on recording as the
  // constructor set them up.
  auto services = AppWindowHandlers::services();
  services.updateKeyboardLayoutSelection = [this](FrontendIdentifier page, Keyboard::Layout::Selection) -> Async<void> {
    record(page, "general.updateKeyboardLayoutSelection");
    // The system turns dark while the page answers.
    AppKit::NSApplication::shared()->setAppearance("NSAppearanceNameDarkAqua");
    co_return;
  };
  AppWindowHandlers::setServices(services);
  EXPECT_EQ(report(FrontendIdentifier::settings, "ready").json, "<none>");
  // The push left before the change and says light, while the value remembered afterwards is dark.
  // The two differ because the appearance is read a second time.
  EXPECT_EQ(pushes_.front(), "settings general.updateWindowAppearance {\"appearance\":\"light\"}");
  onMain([&settings] {
    EXPECT_EQ(settings->webViewController()->lastDispatchedAppearance(),
              GeneralUpdateWindowAppearanceRequestInput::Appearance::dark);
    // The shared application outlives this test, so the override is removed for the tests that
    // follow.
    AppKit::NSApplication::shared()->setAppearance(std::nullopt);
  });
}

TEST_F(WebViewStateHandlersTest, aBackendSourceOrAPageWithoutAWindowIsRefused) {
  EXPECT_EQ(call("tolvane.webViewStateChanged", R"({"state": "ready"})", IPCComponent::backend()).error,
            "Unexpected non webview source backend");
  // No window was given for settings in this test, so neither the controller nor the registry
  // knows the page.
  EXPECT_EQ(report(FrontendIdentifier::settings, "ready").error, "Failed to find window for settings");
  // The launcher's page does have a window, so here it is the unknown state word that is refused.
  // The checks below show that the refusal comes before any state change or push.
  EXPECT_TRUE(report(FrontendIdentifier::main, "loaded").error.has_value());
  EXPECT_EQ(state(launcher_), WebView::LoadState::starting);
  EXPECT_TRUE(pushes_.empty());
}

// While the launcher is ready and a replacement is built, the launcher
// page's reports are the replacement's; before the launcher is ready they
// are its own.
TEST_F(WebViewStateHandlersTest, theLauncherPagesReportGoesToTheReplacementOnlyOnceTheLauncherIsReady) {
  // Both windows report as the main page, so the source cannot tell them apart; the launcher's own
  // load state decides.
  auto replacement = give(FrontendIdentifier::main, true);
  EXPECT_EQ(report(FrontendIdentifier::main, "initialized").json, "<none>");
  EXPECT_EQ(state(launcher_), WebView::LoadState::initialized);
  EXPECT_EQ(state(replacement), WebView::LoadState::starting);
  // Raised directly and not by a report, so no pushes are recorded for the launcher and the four
  // counted below belong to the replacement's report alone.
  onMain([this] { launcher_->webView()->advanceLoadState(WebView::LoadState::ready); });
  EXPECT_EQ(report(FrontendIdentifier::main, "ready").json, "<none>");
  EXPECT_EQ(state(replacement), WebView::LoadState::ready);
  ASSERT_EQ(pushes_.size(), 4U);
  EXPECT_EQ(pushes_.front(), "main general.updateWindowAppearance {\"appearance\":\"light\"}");
}

// --- The inspector --------------------------------------------------------------------

TEST_F(WebViewStateHandlersTest, anotherApplicationsWindowFrontmostInspectsTheLaunchersPage) {
  // The entity has an application but no window, so it offers no page of its own and the
  // launcher's is taken.
  frontmost_ = NSWorkspace::Entity{stateApplication(4242, "Editor"), {}};
  EXPECT_EQ(inspect().json, "<none>");
  EXPECT_EQ(pushes_, (Lines{"activate"}));
  onMain([this] {
    auto view = launcher_->webView();
    // The test never makes the view inspectable, so the request itself has to turn this on before
    // it can show the inspector.
    EXPECT_TRUE(view->isInspectable());
    EXPECT_EQ(view->configuration()->preferences()->privateSetting("developerExtrasEnabled"), true);
    auto inspector = view->inspector();
    EXPECT_TRUE(inspector->isVisible());
    // A failed ASSERT leaves only this lambda, which is enough to keep the next lines from using a
    // null window.
    ASSERT_TRUE(inspector->window());
    EXPECT_EQ(inspector->window()->className(), "_WKInspectorWindow");
    EXPECT_TRUE(inspector->window()->isVisible());
  });
}

TEST_F(WebViewStateHandlersTest, aPageWindowFrontmostIsItselfInspected) {
  auto settings = give(FrontendIdentifier::settings);
  frontmost_ = NSWorkspace::Entity{stateApplication(1, "Tests"), settings};
  EXPECT_EQ(inspect().json, "<none>");
  onMain([&] {
    EXPECT_TRUE(settings->webView()->inspector()->isVisible());
    // The launcher is the choice of last resort, so it must stay untouched when the frontmost
    // window has a page.
    EXPECT_FALSE(launcher_->webView()->inspector()->isVisible());
  });
}

TEST_F(WebViewStateHandlersTest, aDetachedInspectorFrontmostClosesAndNoNewOneOpens) {
  auto settings = give(FrontendIdentifier::settings);
  frontmost_ = NSWorkspace::Entity{stateApplication(1, "Tests"), settings};
  // The first request opens the inspector that the second one is to close; if it fails, the rest
  // of the test means nothing.
  ASSERT_EQ(inspect().json, "<none>");
  // The test keeps its own reference, because the inspector gives up its window on closing and
  // visibility could not be checked afterwards.
  auto inspectorWindow =
      onMain([&] { return std::shared_ptr<AppKit::NSWindow>(settings->webView()->inspector()->window()); });
  ASSERT_TRUE(inspectorWindow);
  frontmost_ = NSWorkspace::Entity{stateApplication(1, "Tests"), inspectorWindow};
  EXPECT_EQ(inspect().json, "<none>");
  onMain([&] {
    EXPECT_FALSE(settings->webView()->inspector()->isVisible());
    EXPECT_EQ(settings->webView()->inspector()->window(), nullptr);
    EXPECT_FALSE(inspectorWindow->isVisible());
    // The second request ends with the closing and does not fall back to the launcher's page.
    EXPECT_FALSE(launcher_->webView()->inspector()->isVisible());
  });
}

TEST_F(WebViewStateHandlersTest, anInspectorThatCannotTakeTheProtocolFailsTheRequest) {
  onMain([] { WebKit::privateApi().setPresent(WebKit::kInspectorProtocol, false); });
  auto error = inspect().error;
  ASSERT_TRUE(error.has_value());
  // The utilities' error carries no submission setting, so the page gets
  // its text alone.
  EXPECT_EQ(*error, "Failed to add _WKInspector protocol to inspector instance.");
  // The request fails before anything is shown, so no half prepared inspector stays on screen.
  onMain([this] { EXPECT_FALSE(launcher_->webView()->inspector()->isVisible()); });
}

TEST_F(WebViewStateHandlersTest, withoutAnyPageToInspectTheRequestFails) {
  // frontmost_ is unset here too, so neither the frontmost window nor the launcher can supply a
  // page. The launcher is closed by hand because the destructor closes only windows still in the
  // map.
  onMain([this] {
    launcher_->close();
    controller_->windows.clear();
  });
  EXPECT_TRUE(inspect().error.has_value());
}

// --- The toggle and the reset ------------------------------------------------------------

TEST_F(WebViewStateHandlersTest, theToggleAnswersTheNegationOfTheLaunchersInspectability) {
  for (bool inspectable : {false, true}) {
    // Set afresh in each round, so the expected answer does not depend on whether the previous
    // call changed the view. With false the reply is "true", and with true it is "false".
    onMain([&] { launcher_->webView()->setInspectable(inspectable); });
    auto reply = call("tolvane.toggleInspectWebView", "null", IPCComponent::frontend(FrontendIdentifier::main));
    EXPECT_EQ(reply.json, inspectable ? "false" : "true");
  }
}

TEST_F(WebViewStateHandlersTest, theResetRequestAsksTheControllerEachTime) {
  for (int request = 1; request <= 2; ++request) {
    // The count must follow the loop, 1 and then 2: a second request is passed on and not merged
    // with the first.
    EXPECT_EQ(
        call("tolvane.scheduleWebContentProcessReset", "null", IPCComponent::frontend(FrontendIdentifier::main)).json,
        "<none>");
    EXPECT_EQ(onMain([this] { return controller_->resetRequests; }), request);
  }
}

}  // namespace
}  // namespace tolvane::testing
