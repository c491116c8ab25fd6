#pragma once

#include <memory>
#include <string_view>
#include <vector>

#include "WebKit/WKPreferences.hpp"
#include "WebKit/WKProcessPool.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"

// The engine's private interfaces as the web view host calls them: each
// turns an exception the engine raises (a private class, call or key it
// lacks) into a thrown error, so a caller logs it and goes on. Main actor
// only.
namespace tolvane::WebKitPrivate {

// `WKWebViewConfiguration._processPool(usesSingleWebProcess:)`: a private
// pool, one content process for all its web views when the flag is true.
// Throws when the platform refuses.
std::shared_ptr<WebKit::WKProcessPool> makeProcessPool(bool usesSingleWebProcess);

// `WKWebViewConfiguration._processPool`: the configuration's pool (the
// value of the key "processPool"); none when absent or unreadable.
std::shared_ptr<WebKit::WKProcessPool> processPool(const WebKit::WKWebViewConfiguration& configuration);

// `WKPreferences._features()`: the private feature list in the engine's
// order; empty when the engine does not offer it.
std::vector<WebKit::_WKFeature> features();

// `WKPreferences._setEnabled(_:for:)`: switches one feature of the list.
// Throws when the preferences lack the private setter.
void setEnabled(WebKit::WKPreferences& preferences, bool enabled, const WebKit::_WKFeature& feature);

// `WKPreferences._setExperimentalFeatureEnabled(_:forKey:)`: switches an
// experimental feature by its key text. Throws when the engine has no
// entry for it.
void setExperimentalFeatureEnabled(WebKit::WKPreferences& preferences, bool enabled, std::string_view key);

}  // namespace tolvane::WebKitPrivate
