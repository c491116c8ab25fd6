/*
 * Wraps the engine's private calls for process pools, features and preferences in functions bound
 * to the main thread. The reads processPool and features turn a failure into an empty result,
 * while makeProcessPool and the two setters let the error through, so a caller that has to go on
 * must catch it there.
 */
#include "TolvaneDesktopApp/WebViewHost/WebKit+PrivateInterfaces.hpp"

#include <string>

#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::WebKitPrivate {

std::shared_ptr<WebKit::WKProcessPool> makeProcessPool(bool usesSingleWebProcess) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  return catchingNSException([usesSingleWebProcess] {
    WebKit::_WKProcessPoolConfiguration configuration;
    configuration.setUsesSingleWebProcess(usesSingleWebProcess);
    return WebKit::WKProcessPool::_initWithConfiguration(configuration);
  });
}

// Null stands for several cases alike: no pool under the key, a value of another type, and a
// failed lookup.
std::shared_ptr<WebKit::WKProcessPool> processPool(const WebKit::WKWebViewConfiguration& configuration) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  try {
    auto value = catchingNSException([&configuration] { return configuration.valueForKey("processPool"); });
    auto pool = Foundation::castValue<std::shared_ptr<WebKit::WKProcessPool>>(value);
    return pool ? *pool : nullptr;
  } catch (const Foundation::Error&) {
    return nullptr;
  }
}

// An empty list can also mean that the call failed, so a search that finds nothing does not prove
// that the engine lacks the feature.
std::vector<WebKit::_WKFeature> features() {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  try {
    return catchingNSException([] { return WebKit::WKPreferences::_features(); });
  } catch (const Foundation::Error&) {
    return {};
  }
}

void setEnabled(WebKit::WKPreferences& preferences, bool enabled, const WebKit::_WKFeature& feature) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  catchingNSException([&] { preferences._setEnabledForFeature(enabled, feature); });
}

// Reads the engine's list on each call and switches the first feature whose keyText equals the
// key. A failed read is thrown here, unlike in features(), and a key that the list lacks is an
// error too, so a misspelled key does not pass unnoticed.
void setExperimentalFeatureEnabled(WebKit::WKPreferences& preferences, bool enabled, std::string_view key) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  auto experimental = catchingNSException([] { return WebKit::WKPreferences::_experimentalFeatures(); });
  for (const auto& feature : experimental) {
    if (feature.keyText == key) {
      catchingNSException([&] { preferences._setEnabledForExperimentalFeature(enabled, feature); });
      return;
    }
  }
  throw CommonError(Log::Domains::App{}, "No experimental feature " + std::string(key));
}

}  // namespace tolvane::WebKitPrivate
