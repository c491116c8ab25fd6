// The engine's private settings and calls: what each answers when the
// engine has the piece, and the error, record or empty answer when it
// lacks it.
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSImage.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Foundation/SymbolSource.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "WebKit/WKCInterface.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/_WKInspector.hpp"
#include "WebKitTestSupport.hpp"

using namespace tolvane;

namespace {

using UtilsError = CommonError<Log::Domains::DesktopUtils>;

// Finds functions through the loader's view, leaving out some names, and
// counts every look-up by name.
class CountingSymbolSource final : public Foundation::SymbolSource {
 public:
  explicit CountingSymbolSource(std::vector<std::string> missing) : missing_(std::move(missing)) {}
  void* function(std::string_view name) const override {
    ++lookups[std::string(name)];
    for (const auto& left : missing_) {
      if (left == name) return nullptr;
    }
    return Foundation::loadedImageFunction(name);
  }
  bool hasClass(std::string_view) const override { return false; }
  void* classMethod(std::string_view, std::string_view) const override { return nullptr; }

  mutable std::map<std::string, int> lookups;

 private:
  std::vector<std::string> missing_;
};

// The failure reason of the utilities' error `operation` throws; a test
// fails when it throws none or another kind.
template <class F>
std::string utilsFailure(F operation) {
  try {
    operation();
  } catch (const UtilsError& error) {
    return error.failureReasonMessage().unredacted();
  } catch (const std::exception& other) {
    ADD_FAILURE() << "another error: " << other.what();
    return {};
  }
  ADD_FAILURE() << "nothing thrown";
  return {};
}

class WebKitPrivateTest : public ::testing::Test {
 protected:
  WebKitPrivateTest() {
    WebKit::privateApi();
    WebKit::WebContentBackend::install(backend_);
    AppKit::PrivateApi::shared().restoreDefaults();
  }
  ~WebKitPrivateTest() override {
    AppKit::PrivateApi::shared().restoreDefaults();
    Foundation::installSymbolSource(nullptr);
    WebKit::WebContentBackend::install(nullptr);
  }
  static void switchOff(std::string_view entry) { AppKit::PrivateApi::shared().setPresent(entry, false); }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<tolvane::testing::HeldPresentationBackend> backend_ =
      std::make_shared<tolvane::testing::HeldPresentationBackend>();
};

TEST_F(WebKitPrivateTest, TheKeyNamesAreTheEnginesTextsTheIdleCallbackKeyWithItsCapitalR) {
  EXPECT_EQ(WebKitPrivate::kKeyNames.size(), 15U);
  EXPECT_EQ(WebKitPrivate::keyName("WKPreferences", "_requestIdleCallbackEnabled"), "RequestIdleCallbackEnabled");
  EXPECT_EQ(WebKitPrivate::keyName("WKWebViewConfiguration", "_processDisplayName"), "processDisplayName");
  EXPECT_EQ(WebKitPrivate::keyName("WKWebView", "_processDisplayName"), std::nullopt);
  // The key-value rows the engine knows are written by their texts.
  WebKit::WKPreferences preferences;
  for (auto property : {"_allowFileAccessFromFileURLs", "_developerExtrasEnabled", "_appNapEnabled",
                        "_shouldAllowUserInstalledFonts", "_hiddenPageDOMTimerThrottlingAutoIncreases"}) {
    auto key = WebKitPrivate::keyName("WKPreferences", property);
    ASSERT_TRUE(key) << property;
    preferences.setValueForKey(std::any(true), *key);
    EXPECT_EQ(preferences.privateSetting(*key), true) << property;
  }
}

TEST_F(WebKitPrivateTest, AFeatureKeyIsOneOfTheTwoRawTextsAndNothingElse) {
  EXPECT_EQ(WebKitPrivate::featureKey("PreferPageRenderingUpdatesNear60FPSEnabled"),
            WebKit::_WKFeatureKey::preferPagerenderingUpdatesNear60FPSEnabled);
  EXPECT_EQ(WebKitPrivate::featureKey("AsyncOverflowScrollingEnabled"),
            WebKit::_WKFeatureKey::asyncOverflowScrollingEnabled);
  for (auto text : {"RequestIdleCallbackEnabled", "asyncOverflowScrollingEnabled", ""}) {
    EXPECT_EQ(WebKitPrivate::featureKey(text), std::nullopt) << text;
  }
}

TEST_F(WebKitPrivateTest, ThePoolNamesTheFirstMissingPieceInTheEnginesOrder) {
  struct Row {
    std::vector<std::string_view> missing;
    std::string reason;
  };
  const std::vector<Row> rows{
      {{"_WKProcessPoolConfiguration"}, "Failed to locate _WKProcessPoolConfiguration"},
      {{"_WKProcessPoolConfiguration", "WKProcessPool"}, "Failed to locate _WKProcessPoolConfiguration"},
      {{"WKProcessPool"}, "Failed to locate WKProcessPool"},
      {{"-[WKProcessPool _initWithConfiguration:]"}, "WKProcessPool does not respond to 'initWithConfiguration:'"},
  };
  for (const auto& row : rows) {
    AppKit::PrivateApi::shared().restoreDefaults();
    for (auto entry : row.missing) switchOff(entry);
    EXPECT_EQ(utilsFailure([] { WebKitPrivate::makeProcessPool(true); }), row.reason);
  }
  AppKit::PrivateApi::shared().restoreDefaults();
  auto single = WebKitPrivate::makeProcessPool(true);
  ASSERT_TRUE(single);
  EXPECT_TRUE(single->usesSingleWebProcess());
  EXPECT_FALSE(WebKitPrivate::makeProcessPool(false)->usesSingleWebProcess());
}

TEST_F(WebKitPrivateTest, TheFeatureListIsEmptyWithoutTheCallAndTheSwitchNamesItsSelector) {
  WebKit::WKPreferences preferences;
  auto listed = WebKitPrivate::features();
  ASSERT_FALSE(listed.empty());
  WebKitPrivate::setEnabled(preferences, false, listed.front());
  EXPECT_EQ(preferences.switchedFeatures().at(listed.front().keyText), false);

  switchOff("+[WKPreferences _features]");
  EXPECT_TRUE(WebKitPrivate::features().empty());
  switchOff("-[WKPreferences _setEnabled:forFeature:]");
  EXPECT_EQ(utilsFailure([&] { WebKitPrivate::setEnabled(preferences, true, listed.front()); }),
            "WKPreferences does not respond to '_setEnabled:forFeature:'");
}

TEST_F(WebKitPrivateTest, AnExperimentalFeatureGoesThroughTheCInterfaceAndItsStringIsReleased) {
  auto source = std::make_shared<CountingSymbolSource>(std::vector<std::string>{});
  Foundation::installSymbolSource(source);
  WebKit::WKPreferences preferences;
  WebKitPrivate::setRequestIdleCallbackEnabled(preferences, true);
  WebKitPrivate::setExperimentalFeatureEnabled(preferences, false, "SomeOtherFeature");
  EXPECT_EQ(preferences.switchedFeatures().at("RequestIdleCallbackEnabled"), true);
  EXPECT_EQ(preferences.switchedFeatures().at("SomeOtherFeature"), false);
  EXPECT_EQ(WebKit::liveInterfaceStrings(), 0);
  // Looked up once, on the first switch.
  EXPECT_EQ(source->lookups, (std::map<std::string, int>{{"WKPreferencesSetExperimentalFeatureForKey", 1},
                                                         {"WKStringCreateWithUTF8CString", 1},
                                                         {"WKRelease", 1}}));
  // A key the engine cannot make a string of changes nothing.
  EXPECT_EQ(utilsFailure([&] {
              WebKitPrivate::setExperimentalFeatureEnabled(preferences, true, std::string_view("Cut\0Short", 9));
            }),
            std::string("Failed to create WKString for feature key 'Cut\0Short'", 53));
  EXPECT_FALSE(preferences.switchedFeatures().contains("Cut"));
}

TEST_F(WebKitPrivateTest, AMissingCFunctionFailsEveryCallTheSameWithoutLookingAgain) {
  struct Row {
    std::string missing;
    std::string reason;
  };
  const std::vector<Row> rows{
      {"WKPreferencesSetExperimentalFeatureForKey", "Failed to locate WKPreferencesSetExperimentalFeatureForKey"},
      {"WKStringCreateWithUTF8CString", "Failed to locate WKStringCreateWithUTF8CString"},
      {"WKRelease", "Failed to locate WKRelease"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.missing);
    AppKit::PrivateApi::shared().restoreDefaults();
    auto source = std::make_shared<CountingSymbolSource>(std::vector<std::string>{row.missing});
    Foundation::installSymbolSource(source);
    WebKit::WKPreferences preferences;
    EXPECT_EQ(utilsFailure([&] { WebKitPrivate::setRequestIdleCallbackEnabled(preferences, true); }), row.reason);
    // Found again later (another source), the function stays missing.
    Foundation::installSymbolSource(std::make_shared<CountingSymbolSource>(std::vector<std::string>{}));
    EXPECT_EQ(utilsFailure([&] { WebKitPrivate::setRequestIdleCallbackEnabled(preferences, true); }), row.reason);
    EXPECT_EQ(source->lookups[row.missing], 1);
    EXPECT_TRUE(preferences.switchedFeatures().empty());
    EXPECT_EQ(WebKit::liveInterfaceStrings(), 0);
  }
}

TEST_F(WebKitPrivateTest, TheKillNeedsItsSelectorAndTheInspectorItsProtocol) {
  auto view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, nullptr);
  view->pagePort();
  WKWebView::killWebContentProcessAndResetState(*view);
  EXPECT_EQ(backend_->last->terminations, 1);
  EXPECT_TRUE(WKWebView::inspector(*view));

  switchOff("-[WKWebView _killWebContentProcessAndResetState]");
  EXPECT_EQ(utilsFailure([&] { WKWebView::killWebContentProcessAndResetState(*view); }),
            "Unable to kill web content process");
  EXPECT_EQ(backend_->last->terminations, 1);
  switchOff(WebKit::kInspectorProtocol);
  EXPECT_EQ(utilsFailure([&] { WKWebView::inspector(*view); }),
            "Failed to add _WKInspector protocol to inspector instance.");
}

TEST_F(WebKitPrivateTest, AWindowSnapshotIsSizedToTheRectangleAndNoneWithoutTheCall) {
  auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}});
  auto view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{{0, 0}, {400, 300}}, nullptr);
  window->setContentView(view);
  auto image = WKWebView::windowSnapshotInRect(*view, {{10, 20}, {120, 80}}, 0);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->size(), (Foundation::CGSize{120, 80}));
  ASSERT_EQ(image->representations().size(), 1U);
  EXPECT_EQ(image->representations().front().pixelsWide, 120);
  EXPECT_EQ(image->representations().front().pixelsHigh, 80);
  // Nothing to picture: an empty or unbounded rectangle.
  EXPECT_FALSE(WKWebView::windowSnapshotInRect(*view, {{0, 0}, {0, 80}}, 0));
  EXPECT_FALSE(WKWebView::windowSnapshotInRect(*view, {{0, 0}, {1e300, 80}}, 0));

  switchOff("-[WKWebView _windowSnapshotInRect:withOptions:]");
  EXPECT_FALSE(WKWebView::windowSnapshotInRect(*view, {{10, 20}, {120, 80}}, 0));
}

}  // namespace
