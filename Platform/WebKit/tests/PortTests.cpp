/*
 * Checks the web view layer with no page engine behind it. Each fixture test starts from the
 * default private-interface registry, and several then switch single entries off to see the
 * matching call or key raise an NSException. The others cover configuration copies, registration
 * of schemes and message handlers, the failures a web view reports when no backend is installed,
 * and the contents of script errors. Work that a web view defers runs when the test polls the
 * driven main loop.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NSException.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "WebKit/WKError.hpp"
#include "WebKit/WKWebView.hpp"

namespace WebKit {
namespace {

// The port without a web content backend: settings, private keys and
// calls, the user content controller, and what a page-less web view does.
class PortTest : public ::testing::Test {
 protected:
  // The registry is reached through one shared accessor, so an entry switched off in one test
  // would stay off for the next. Restoring on both sides also covers changes made before this
  // fixture first ran.
  PortTest() { privateApi().restoreDefaults(); }
  ~PortTest() override { privateApi().restoreDefaults(); }
  tolvane::testing::DrivenMainLoop loop_;
};

TEST_F(PortTest, PrivatePreferenceKeysAreWrittenByKeyUnlessTheRegistryLacksThem) {
  WKPreferences preferences;
  preferences.setValueForKey(std::any(false), "appNapEnabled");
  EXPECT_EQ(preferences.privateSetting("appNapEnabled"), false);
  // The text property that names a key, for the key-path form of the setter.
  auto key = Foundation::castValue<std::string>(preferences.valueForKey(WKPreferences::_developerExtrasEnabled.name));
  // The key is dereferenced in the next step, so a missing value has to end the test here.
  ASSERT_EQ(key, "developerExtrasEnabled");
  preferences.setValueForKey(std::any(true), *key);
  EXPECT_EQ(preferences.privateSetting("developerExtrasEnabled"), true);

  // A key leaves the registry under its class name, a dot and the key. The write below must then
  // throw, and the setting must still test false afterwards.
  privateApi().setPresent("WKPreferences.hiddenPageDOMTimerThrottlingEnabled", false);
  EXPECT_THROW(preferences.setValueForKey(std::any(false), "hiddenPageDOMTimerThrottlingEnabled"),
               Foundation::NSException);
  EXPECT_FALSE(preferences.privateSetting("hiddenPageDOMTimerThrottlingEnabled"));
  EXPECT_THROW(preferences.setValueForKey(std::any(false), "noSuchKey"), Foundation::NSException);
  // The key itself is accepted, as the first write of this test shows; here it is the string in
  // place of a bool that raises.
  EXPECT_THROW(preferences.setValueForKey(std::any(std::string("yes")), "appNapEnabled"), Foundation::NSException);
}

TEST_F(PortTest, ConfigurationKeysAndTheProcessPool) {
  WKWebViewConfiguration configuration;
  configuration.setValueForKey(std::any(std::string("Tolvane Main")), "processDisplayName");
  EXPECT_EQ(configuration.processDisplayName(), "Tolvane Main");
  _WKProcessPoolConfiguration poolConfiguration;
  poolConfiguration.setUsesSingleWebProcess(true);
  auto pool = WKProcessPool::_initWithConfiguration(poolConfiguration);
  ASSERT_TRUE(pool);
  EXPECT_TRUE(pool->usesSingleWebProcess());
  // The any holds a shared pointer to the pool, and the value read back is cast to that same type.
  // The comparison is by identity, so the configuration must keep this very pool and not an equal
  // one.
  configuration.setValueForKey(std::any(pool), "processPool");
  EXPECT_EQ(configuration.processPool(), pool);
  EXPECT_EQ(Foundation::castValue<std::shared_ptr<WKProcessPool>>(configuration.valueForKey("processPool")), pool);
  // Two pools are two pools.
  EXPECT_NE(WKProcessPool::_initWithConfiguration(poolConfiguration)->identifier(), pool->identifier());

  // Calls are listed by their full method name, keys as class name, dot, key. The two entries are
  // independent, so the pool made earlier still serves as the value when the key is refused below.
  privateApi().setPresent("-[WKProcessPool _initWithConfiguration:]", false);
  EXPECT_THROW(WKProcessPool::_initWithConfiguration(poolConfiguration), Foundation::NSException);
  privateApi().setPresent("WKWebViewConfiguration.processPool", false);
  EXPECT_THROW(configuration.setValueForKey(std::any(pool), "processPool"), Foundation::NSException);
}

TEST_F(PortTest, FeaturesAndExperimentalFeatures) {
  auto features = WKPreferences::_features();
  std::vector<std::optional<_WKFeatureKey>> keys;
  for (const auto& feature : features) keys.push_back(feature.key());
  // The list is searched by key because its order is not part of what is tested. Keys are
  // optional, so a feature without one simply does not match.
  EXPECT_NE(std::find(keys.begin(), keys.end(), _WKFeatureKey::preferPagerenderingUpdatesNear60FPSEnabled), keys.end());
  WKPreferences preferences;
  preferences._setEnabledForFeature(false, features.front());
  // A switched feature is recorded under its key text, which also works for a feature that has no
  // enumerated key.
  EXPECT_EQ(preferences.switchedFeatures().at(features.front().keyText), false);
  privateApi().setPresent("+[WKPreferences _features]", false);
  EXPECT_THROW(WKPreferences::_features(), Foundation::NSException);
  privateApi().setPresent("-[WKPreferences _setEnabled:forExperimentalFeature:]", false);
  // The list of experimental features has a registry entry of its own, which stays present here
  // while the setter's is off.
  EXPECT_THROW(preferences._setEnabledForExperimentalFeature(true, WKPreferences::_experimentalFeatures().front()),
               Foundation::NSException);
}

TEST_F(PortTest, ACopySharesTheControllerPreferencesAndPoolAndKeepsItsKind) {
  // A subclass with a field of its own shows how copying keeps the kind: makeEmpty supplies the
  // object that the base copy fills, and the override then adds its own field.
  struct OwnConfiguration : WKWebViewConfiguration {
    bool extra = false;
    std::shared_ptr<WKWebViewConfiguration> makeEmpty() const override { return std::make_shared<OwnConfiguration>(); }
    std::shared_ptr<WKWebViewConfiguration> copyWithZone() const override {
      auto made = WKWebViewConfiguration::copyWithZone();
      // This static cast relies on the base copy having obtained its object from makeEmpty.
      // Without that override the object would be a plain configuration and the cast would be
      // invalid.
      std::static_pointer_cast<OwnConfiguration>(made)->extra = extra;
      return made;
    }
  };
  auto original = std::make_shared<OwnConfiguration>();
  original->extra = true;
  auto copy = original->copy();
  auto own = std::dynamic_pointer_cast<OwnConfiguration>(copy);
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->extra);
  EXPECT_EQ(copy->userContentController(), original->userContentController());
  EXPECT_EQ(copy->preferences(), original->preferences());
  auto view = std::make_shared<WKWebView>(Foundation::CGRect{}, original);
  // The web view works on a copy, so the pointers differ, yet the copy is still an
  // OwnConfiguration.
  EXPECT_NE(view->configuration(), original);
  EXPECT_TRUE(std::dynamic_pointer_cast<OwnConfiguration>(view->configuration()));
}

TEST_F(PortTest, SchemeAndHandlerRegistrationRules) {
  WKWebViewConfiguration configuration;
  struct NoScheme : WKURLSchemeHandler {
    void startURLSchemeTask(WKWebView&, std::shared_ptr<WKURLSchemeTask>) override {}
    void stopURLSchemeTask(WKWebView&, std::shared_ptr<WKURLSchemeTask>) override {}
  };
  configuration.setURLSchemeHandler(std::make_shared<NoScheme>(), "ipc");
  // A second handler for a scheme is refused even though it is a different object, while "https"
  // is refused with no earlier registration.
  EXPECT_THROW(configuration.setURLSchemeHandler(std::make_shared<NoScheme>(), "ipc"), Foundation::NSException);
  EXPECT_THROW(configuration.setURLSchemeHandler(std::make_shared<NoScheme>(), "https"), Foundation::NSException);
  struct Silent : WKScriptMessageHandler {
    void userContentController(WKUserContentController&, const WKScriptMessage&) override {}
  };
  WKUserContentController controller;
  controller.addScriptMessageHandler(std::make_shared<Silent>(), "logger");
  EXPECT_THROW(controller.addScriptMessageHandler(std::make_shared<Silent>(), "logger"), Foundation::NSException);
  // Handler names are unique within a content world, not across worlds, so "logger" can be
  // registered again in "other" and the count becomes two.
  controller.addScriptMessageHandler(std::make_shared<Silent>(), WKContentWorld::world("other"), "logger");
  EXPECT_EQ(controller.registrations().size(), 2U);
  // Removal without a world leaves the registration in "other" alone, so exactly one remains.
  controller.removeScriptMessageHandler("logger");
  ASSERT_EQ(controller.registrations().size(), 1U);
  EXPECT_EQ(controller.registrations()[0].world, WKContentWorld::world("other"));
}

TEST_F(PortTest, AWebViewWithoutABackendLoadsNothingAndRefusesScripts) {
  // Removes any backend that an earlier test in the same process may have left installed.
  WebContentBackend::install(nullptr);
  auto view = std::make_shared<WKWebView>(Foundation::CGRect{}, nullptr);
  struct Failures : WKNavigationDelegate {
    std::vector<std::int64_t> codes;
    void didFailProvisionalNavigation(WKWebView&, const WKNavigation*, const Foundation::NSError& error) override {
      codes.push_back(error.code());
    }
  };
  auto delegate = std::make_shared<Failures>();
  view->setNavigationDelegate(delegate);
  view->loadRequest(Foundation::URLRequest(Foundation::URL::fileURL("/tmp/x.html")));
  std::optional<Foundation::NSError> error;
  view->evaluateJavaScript("1", [&error](auto, std::optional<Foundation::NSError> failure) { error = failure; });
  // Both failures are awaited by draining the loop. The completion writes to a local by reference,
  // so it has to run before the test returns.
  while (loop_.poll() > 0) {
  }
  EXPECT_EQ(delegate->codes, (std::vector<std::int64_t>{-1009}));
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), "WKErrorDomain");
  EXPECT_EQ(error->code(), 1);
  EXPECT_EQ(engineVersion(), std::nullopt);
}

TEST_F(PortTest, ScriptErrorsOfTheEngine) {
  auto exception = makeJavaScriptExceptionError("TypeError: x", 3);
  EXPECT_EQ(exception.domain(), "WKErrorDomain");
  EXPECT_EQ(exception.code(), 4);
  // The get throws if the message is not held as a string, so the type is checked along with the
  // text.
  EXPECT_EQ(std::get<std::string>(exception.userInfo().at("WKJavaScriptExceptionMessage").value), "TypeError: x");
  EXPECT_EQ(makeUnsupportedResultError().code(), 5);
}

}  // namespace
}  // namespace WebKit
