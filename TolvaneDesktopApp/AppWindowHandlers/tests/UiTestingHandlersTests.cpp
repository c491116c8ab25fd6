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

namespace tolvane::testing {
namespace {

class UiTestingPage final : public HostedPage {
 public:
  explicit UiTestingPage(std::shared_ptr<AppKit::NSWindow> window) : window_(std::move(window)) {}
  std::shared_ptr<HostedWebView> webView() const override { return nullptr; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return window_; }

 private:
  std::shared_ptr<AppKit::NSWindow> window_;
};

struct UiTestingProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceUiTestingHandlers(slots);
    return slots;
  }
};

class UiTestingHandlersTest : public AppHandlerFixture {
 protected:
  UiTestingHandlersTest() {
    seed(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1512, "height": 982}}],
             "applications": [{"self": true, "name": "Tests"}], "frontmost": "self"})");
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    registry_ = onMain([] { return std::make_shared<PageWindowRegistry>(); });
    AppWindowHandlers::Services services;
    services.pageWindows = registry_;
    AppWindowHandlers::setServices(std::move(services));
  }
  ~UiTestingHandlersTest() override {
    AppWindowHandlers::setServices({});
    onMain([this] {
      for (const auto& window : windows_) window->close();
      registry_.reset();
    });
    runUntilIdle();
  }

  std::shared_ptr<AppKit::NSWindow> give(FrontendIdentifier page, Foundation::CGRect frame, std::string title,
                                         bool key) {
    auto window = onMain([&] {
      auto made = std::make_shared<AppKit::NSWindow>(frame, std::move(title));
      if (key) made->makeKeyAndOrderFront();
      registry_->setWindow(page, std::make_shared<UiTestingPage>(made));
      return made;
    });
    windows_.push_back(window);
    runUntilIdle();
    return window;
  }
  AppHandlerReply call(const std::string& method, std::string data = "null") {
    static const auto table = makeRequestHandlerTable<UiTestingProvider>();
    return send(table, method, std::move(data));
  }

  std::shared_ptr<PageWindowRegistry> registry_;
  std::vector<std::shared_ptr<AppKit::NSWindow>> windows_;
};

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

TEST_F(UiTestingHandlersTest, TheFlavorRequestAnswersThisBuildsFlavor) {
  auto expected = std::string(R"({"flavor":")") + std::string(rawValue(currentBuildFlavor())) + R"(","isProduction":)" +
                  (isProduction(currentBuildFlavor()) ? "true" : "false") + "}";
  EXPECT_EQ(call("uiTesting.getBuildFlavor").json, expected);
}

TEST_F(UiTestingHandlersTest, OnlyTheHiddenLauncherIsOneEntryNotVisible) {
  give(FrontendIdentifier::main, {{10, 20}, {300, 200}}, "Launcher", false);
  EXPECT_EQ(call("uiTesting.listWindows").json,
            R"({"windows":[{"id":"main","title":"Launcher","focused":false,"visible":false,)"
            R"("bounds":{"x":10,"y":20,"width":300,"height":200}}]})");
}

TEST_F(UiTestingHandlersTest, TheWindowsComeInIdentifierOrderWithTheKeyOneFocusedAndAlphaZeroNotVisible) {
  auto settings = give(FrontendIdentifier::settings, {{100, 100}, {400, 300}}, "Settings", true);
  auto launcher = give(FrontendIdentifier::main, {{10, 20}, {300, 200}}, "Launcher", false);
  auto notes = give(FrontendIdentifier::notes, {{500, 100}, {200, 300}}, "Notes", false);
  onMain([&] {
    launcher->orderFront();
    launcher->setAlphaValue(0);
    notes->orderFront();
    settings->makeKeyAndOrderFront();
  });
  runUntilIdle();
  auto reply = call("uiTesting.listWindows");
  ASSERT_TRUE(reply.json.has_value()) << reply.error.value_or("");
  auto main = reply.json->find(R"("id":"main")");
  auto set = reply.json->find(R"("id":"settings")");
  auto note = reply.json->find(R"("id":"notes")");
  ASSERT_NE(note, std::string::npos);
  EXPECT_LT(main, set);
  EXPECT_LT(set, note);
  EXPECT_NE(reply.json->find(R"("id":"main","title":"Launcher","focused":false,"visible":false)"), std::string::npos);
  EXPECT_NE(reply.json->find(R"("id":"settings","title":"Settings","focused":true,"visible":true)"), std::string::npos);
  EXPECT_NE(reply.json->find(R"("id":"notes","title":"Notes","focused":false,"visible":true)"), std::string::npos);
}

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

}  // namespace
}  // namespace tolvane::testing
