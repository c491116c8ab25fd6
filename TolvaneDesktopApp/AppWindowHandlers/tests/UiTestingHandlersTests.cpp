// The UI tests' requests about the page windows: the build flavor, the
// window list with hidden windows, the content size, and the refused
// inputs, over the page windows' registry on the simulated desktop.
#include "TolvaneDesktopApp/AppWindowHandlers/UiTestingHandlers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "AppHandlerRequests.hpp"
#include "AppKit/NSWindow.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/Windows/HostedPage.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "UiTestingDoubles.hpp"
#include "WebKit/WKError.hpp"

namespace tolvane::testing {
namespace {

// A web view whose script calls answer the next scripted result (or throw
// the engine's exception error) and record the code they ran.
class UiTestingWebView final : public HostedWebView {
 public:
  Async<bool> loadUntilInitialized(std::chrono::milliseconds /*limit*/) override { co_return true; }
  Async<std::optional<WebKit::ScriptValue>> callAsyncJavaScript(std::string body,
                                                                std::vector<ScriptArgument> arguments) override {
    // The code and the argument count are recorded before the throw, so a rejected script still
    // leaves its trace in both vectors.
    bodies.push_back(std::move(body));
    argumentCounts.push_back(arguments.size());
    if (throws) throw WebKit::makeJavaScriptExceptionError("boom");
    co_return result;
  }
  // Stays in place after a call, so the same answer repeats until a test sets another; nullopt
  // stands for a script that returns nothing.
  std::optional<WebKit::ScriptValue> result;
  bool throws = false;
  std::vector<std::string> bodies;
  std::vector<std::size_t> argumentCounts;
};

// A test puts pages in the registry with give() and then sends requests with call(); the handlers
// find the registry through the services set in the constructor.
class UiTestingHandlersTest : public AppHandlerFixture {
 protected:
  UiTestingHandlersTest() {
    seed(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1512, "height": 982}}],
             "applications": [{"self": true, "name": "Tests"}], "frontmost": "self"})");
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    // Created on the main thread, and let go there again in the destructor.
    registry_ = onMain([] { return std::make_shared<PageWindowRegistry>(); });
    AppWindowHandlers::Services services;
    services.pageWindows = registry_;
    AppWindowHandlers::setServices(std::move(services));
  }
  ~UiTestingHandlersTest() override {
    // The services hold the registry too, so they are emptied before the fixture closes its
    // windows and drops its own reference.
    AppWindowHandlers::setServices({});
    onMain([this] {
      for (const auto& window : windows_) window->close();
      registry_.reset();
    });
    runUntilIdle();
  }

  // Registers a page under the identifier and returns its window. With key false the window is
  // never ordered in, so it stays hidden until the test shows it. The lambda may capture by
  // reference because onMain hands back its result before give() goes on.
  std::shared_ptr<AppKit::NSWindow> give(FrontendIdentifier page, Foundation::CGRect frame, std::string title, bool key,
                                         std::shared_ptr<HostedWebView> webView = nullptr) {
    auto window = onMain([&] {
      auto made = std::make_shared<AppKit::NSWindow>(frame, std::move(title));
      if (key) made->makeKeyAndOrderFront();
      registry_->setWindow(page, std::make_shared<UiTestingPage>(made, webView));
      return made;
    });
    windows_.push_back(window);
    runUntilIdle();
    return window;
  }
  // The default data is the JSON null, for requests that take no input. The table is static and
  // outlives each fixture, so it must hold nothing of a single test; what differs between tests
  // comes from the services.
  AppHandlerReply call(const std::string& method, std::string data = "null") {
    static const auto table = makeRequestHandlerTable<UiTestingProvider>();
    return send(table, method, std::move(data));
  }

  std::shared_ptr<PageWindowRegistry> registry_;
  // Every window given, kept so that the destructor can close it.
  std::vector<std::shared_ptr<AppKit::NSWindow>> windows_;
};

// The output is computed from a flavor passed in, so all four can be checked here although a
// running build has only one.
TEST(UiTestingGetBuildFlavorTest, EachFlavorHasItsNameAndOnlyProductionIsProduction) {
  using Output = AppWindowHandlers::UiTestingGetBuildFlavorHandler::Output;
  EXPECT_EQ(AppWindowHandlers::UiTestingGetBuildFlavorHandler::output(BuildFlavor::production),
            (Output{"Production", true}));
  EXPECT_EQ(AppWindowHandlers::UiTestingGetBuildFlavorHandler::output(BuildFlavor::staging),
            (Output{"Staging", false}));
  EXPECT_EQ(AppWindowHandlers::UiTestingGetBuildFlavorHandler::output(BuildFlavor::internal),
            (Output{"Internal", false}));
  EXPECT_EQ(AppWindowHandlers::UiTestingGetBuildFlavorHandler::output(BuildFlavor::development),
            (Output{"Development", false}));
}

// The expected text is built from the current flavor, so the test holds in any build: a production
// one must answer {"flavor":"Production","isProduction":true}.
TEST_F(UiTestingHandlersTest, TheFlavorRequestAnswersThisBuildsFlavor) {
  auto expected = std::string(R"({"flavor":")") + std::string(rawValue(currentBuildFlavor())) + R"(","isProduction":)" +
                  (isProduction(currentBuildFlavor()) ? "true" : "false") + "}";
  EXPECT_EQ(call("uiTesting.getBuildFlavor").json, expected);
}

// The window is registered but never ordered in, and must still be listed. The whole text is
// compared, so the key order and the bounds written as whole numbers count as well.
TEST_F(UiTestingHandlersTest, OnlyTheHiddenLauncherIsOneEntryNotVisible) {
  give(FrontendIdentifier::main, {{10, 20}, {300, 200}}, "Launcher", false);
  EXPECT_EQ(call("uiTesting.listWindows").json,
            R"({"windows":[{"id":"main","title":"Launcher","focused":false,"visible":false,)"
            R"("bounds":{"x":10,"y":20,"width":300,"height":200}}]})");
}

// The pages are registered as settings, main, notes but must come back as main, settings, notes.
// That is neither the registration order nor the alphabetical one, which would put notes before
// settings.
TEST_F(UiTestingHandlersTest, TheWindowsComeInIdentifierOrderWithTheKeyOneFocusedAndAlphaZeroNotVisible) {
  auto settings = give(FrontendIdentifier::settings, {{100, 100}, {400, 300}}, "Settings", true);
  auto launcher = give(FrontendIdentifier::main, {{10, 20}, {300, 200}}, "Launcher", false);
  auto notes = give(FrontendIdentifier::notes, {{500, 100}, {200, 300}}, "Notes", false);
  onMain([&] {
    launcher->orderFront();
    // The launcher is ordered in, so only its alpha of zero can make it not visible.
    launcher->setAlphaValue(0);
    notes->orderFront();
    // Made key last, so that showing the other windows cannot leave the focus elsewhere.
    settings->makeKeyAndOrderFront();
  });
  runUntilIdle();
  auto reply = call("uiTesting.listWindows");
  ASSERT_TRUE(reply.json.has_value()) << reply.error.value_or("");
  auto main = reply.json->find(R"("id":"main")");
  auto set = reply.json->find(R"("id":"settings")");
  auto note = reply.json->find(R"("id":"notes")");
  // Checking notes alone is enough: npos is the largest value, so a missing main or settings entry
  // fails one of the two comparisons below.
  ASSERT_NE(note, std::string::npos);
  EXPECT_LT(main, set);
  EXPECT_LT(set, note);
  EXPECT_NE(reply.json->find(R"("id":"main","title":"Launcher","focused":false,"visible":false)"), std::string::npos);
  EXPECT_NE(reply.json->find(R"("id":"settings","title":"Settings","focused":true,"visible":true)"), std::string::npos);
  EXPECT_NE(reply.json->find(R"("id":"notes","title":"Notes","focused":false,"visible":true)"), std::string::npos);
}

// Window coordinates grow upwards from the bottom left. The top edge is at 100 + 300 = 400, so a
// height of 200 moves the origin to y = 400 - 200 = 200, while x stays 100.
TEST_F(UiTestingHandlersTest, ResizingSetsTheContentSizeKeepingTheTopLeftCorner) {
  auto settings = give(FrontendIdentifier::settings, {{100, 100}, {400, 300}}, "Settings", true);
  EXPECT_EQ(call("uiTesting.resizeWindow", R"({"windowId": "settings", "width": 500, "height": 200})").json, "<none>");
  EXPECT_EQ(onMain([&] { return settings->frame(); }), (Foundation::CGRect{{100, 200}, {500, 200}}));
}

TEST_F(UiTestingHandlersTest, AMissingWindowOrAnUnknownIdentifierIsRefused) {
  struct RefusedCase {
    std::string data;
    std::string error;
  };
  // No page is registered here. The first three identifiers decode and fail at the window lookup;
  // "sidebar" is no identifier and the last request lacks its height, so both fail earlier, in
  // decoding.
  for (const auto& refused : std::vector<RefusedCase>{
           {R"({"windowId": "settings", "width": 500, "height": 200})", "Failed to find window for settings"},
           {R"({"windowId": "hud", "width": 500, "height": 200})", "Failed to find window for hud"},
           {R"({"windowId": "quickLook", "width": 500, "height": 200})", "Failed to find window for quickLook"},
           {R"({"windowId": "sidebar", "width": 500, "height": 200})", "Failed to decode request"},
           {R"({"windowId": "main", "width": 500})", "Failed to decode request"},
       }) {
    EXPECT_EQ(call("uiTesting.resizeWindow", refused.data).error, refused.error) << refused.data;
  }
}

TEST_F(UiTestingHandlersTest, ScriptAnswersAreTheStringsTheyReturnElseEmpty) {
  auto webView = std::make_shared<UiTestingWebView>();
  give(FrontendIdentifier::settings, {{100, 100}, {400, 300}}, "Settings", true, webView);
  struct ScriptCase {
    std::string name;
    std::optional<WebKit::ScriptValue> result;
    std::string json;
  };
  // Only a string comes back as itself. Every other kind, and no value at all, becomes the empty
  // JSON string and not an error.
  std::vector<ScriptCase> cases{
      {"string", WebKit::ScriptValue(std::string("hello")), R"("hello")"},
      {"number", WebKit::ScriptValue(CoreFoundation::Number{}), R"("")"},
      {"object", WebKit::ScriptValue(CoreFoundation::PropertyList::Dictionary{{"a", WebKit::ScriptValue(true)}}),
       R"("")"},
      {"null", WebKit::ScriptValue(CoreFoundation::Null{}), R"("")"},
      {"noReturn", std::nullopt, R"("")"},
  };
  for (const auto& scriptCase : cases) {
    SCOPED_TRACE(scriptCase.name);
    // The double ignores the code it is given, so this value alone decides the answer of the next
    // call.
    onMain([&] { webView->result = scriptCase.result; });
    auto reply = call("uiTesting.executeInWindow", R"({"windowId": "settings", "code": "return 1"})");
    EXPECT_EQ(reply.json, scriptCase.json) << reply.error.value_or("");
  }
  auto [bodies, counts] = onMain([&] { return std::pair{webView->bodies, webView->argumentCounts}; });
  // One script run per request, five in all; this also guards the indexing below.
  ASSERT_EQ(bodies.size(), cases.size());
  EXPECT_EQ(bodies[0], "return 1");
  // The code reaches the web view unchanged and without arguments.
  EXPECT_EQ(counts[0], 0U);
}

TEST_F(UiTestingHandlersTest, AScriptRejectionIsTheRequestsErrorAndAMissingWindowIsRefused) {
  auto webView = std::make_shared<UiTestingWebView>();
  give(FrontendIdentifier::main, {{100, 100}, {400, 300}}, "Launcher", true, webView);
  onMain([&] { webView->throws = true; });
  auto rejected = call("uiTesting.executeInWindow", R"({"windowId": "main", "code": "throw 1"})");
  EXPECT_FALSE(rejected.json.has_value());
  ASSERT_TRUE(rejected.error.has_value());
  // The wording of the engine's error is left open; it only must not be mistaken for the missing
  // window's.
  EXPECT_NE(*rejected.error, "Failed to find window for main");
  EXPECT_EQ(call("uiTesting.executeInWindow", R"({"windowId": "ai", "code": "return 1"})").error,
            "Failed to find window for ai");
  // This window exists, so the refusal comes from the absent code.
  EXPECT_EQ(call("uiTesting.executeInWindow", R"({"windowId": "main"})").error, "Failed to decode request");
}

}  // namespace
}  // namespace tolvane::testing
