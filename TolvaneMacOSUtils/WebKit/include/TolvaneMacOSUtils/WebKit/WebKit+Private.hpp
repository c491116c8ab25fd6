#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "WebKit/WKPreferences.hpp"
#include "WebKit/WKProcessPool.hpp"
#include "WebKit/WKWebViewConfiguration.hpp"

namespace AppKit {
class NSImage;
}

namespace WebKit {
class WKWebView;
// NOLINTNEXTLINE(readability-identifier-naming,bugprone-reserved-identifier): the engine's private name
class _WKInspector;
}  // namespace WebKit

// The engine's private settings and calls, reached only through the
// private-interface registry (classes, calls and keys looked up by name)
// or through its C interface resolved by symbol name: each checks that the
// piece exists and otherwise throws a `CommonError` of "macos-utils", logs,
// or answers nothing, so that an engine without it degrades instead of
// crashing. An exception the engine raises becomes a thrown error. Main
// actor only.
namespace tolvane::WebKitPrivate {

// The key texts of the private settings, each as the extended class's
// text property names it ("_appNapEnabled" holds "appNapEnabled"). The
// last row is an experimental-feature key, not a key-value key: its
// capital R is the engine's.
struct KeyName {
  std::string_view extendedClass;
  std::string_view property;
  std::string_view key;
};
inline constexpr std::array<KeyName, 15> kKeyNames{{
    {"WKWebView", "_drawsBackground", "drawsBackground"},
    {"WKWebView", "_windowOcclusionDetectionEnabled", "windowOcclusionDetectionEnabled"},
    {"WKWebViewConfiguration", "_processDisplayName", "processDisplayName"},
    {"WKWebViewConfiguration", "_delaysWebProcessLaunchUntilFirstLoad", "delaysWebProcessLaunchUntilFirstLoad"},
    {"WKWebViewConfiguration", "_allowUniversalAccessFromFileURLs", "allowUniversalAccessFromFileURLs"},
    {"WKPreferences", "_allowFileAccessFromFileURLs", "allowFileAccessFromFileURLs"},
    {"WKPreferences", "_useSystemAppearance", "useSystemAppearance"},
    {"WKPreferences", "_developerExtrasEnabled", "developerExtrasEnabled"},
    {"WKPreferences", "_extensibleSSOEnabled", "extensibleSSOEnabled"},
    {"WKPreferences", "_hiddenPageDOMTimerThrottlingEnabled", "hiddenPageDOMTimerThrottlingEnabled"},
    {"WKPreferences", "_hiddenPageDOMTimerThrottlingAutoIncreases", "hiddenPageDOMTimerThrottlingAutoIncreases"},
    {"WKPreferences", "_pageVisibilityBasedProcessSuppressionEnabled", "pageVisibilityBasedProcessSuppressionEnabled"},
    {"WKPreferences", "_appNapEnabled", "appNapEnabled"},
    {"WKPreferences", "_shouldAllowUserInstalledFonts", "shouldAllowUserInstalledFonts"},
    {"WKPreferences", "_requestIdleCallbackEnabled", "RequestIdleCallbackEnabled"},
}};
// The key text of `property` of `extendedClass`; nothing for a property
// the table does not have.
std::optional<std::string_view> keyName(std::string_view extendedClass, std::string_view property);

// `_WKFeatureKey`: the feature keys the system switches, by their raw
// texts; nothing for any other text.
std::optional<WebKit::_WKFeatureKey> featureKey(std::string_view rawValue);
std::string_view rawValue(WebKit::_WKFeatureKey key);

// `WKWebViewConfiguration._processPool(usesSingleWebProcess:)`: a new
// private pool, one content process for all its web views when the flag
// is true. Throws "Failed to locate _WKProcessPoolConfiguration", "Failed
// to locate WKProcessPool" (checked in that order), "WKProcessPool does not
// respond to 'initWithConfiguration:'", or the engine's raised exception.
std::shared_ptr<WebKit::WKProcessPool> makeProcessPool(bool usesSingleWebProcess);

// `WKWebViewConfiguration._processPool`: the configuration's pool (the
// value of the key "processPool"); none when absent or unreadable.
std::shared_ptr<WebKit::WKProcessPool> processPool(const WebKit::WKWebViewConfiguration& configuration);

// `WKPreferences._features()`: the private feature list in the engine's
// order; empty when the engine does not offer it.
std::vector<WebKit::_WKFeature> features();

// `WKPreferences._setEnabled(_:for:)`: switches one feature of the list.
// Throws "WKPreferences does not respond to '_setEnabled:forFeature:'".
void setEnabled(WebKit::WKPreferences& preferences, bool enabled, const WebKit::_WKFeature& feature);

// `WKPreferences._setExperimentalFeatureEnabled(_:forKey:)`: switches an
// experimental feature through the engine's C interface, whose three
// functions are looked up once per process (a failed look-up stays
// failed). Throws "Failed to locate <function>" for the first one missing,
// or "Failed to create WKString for feature key '<key>'".
void setExperimentalFeatureEnabled(WebKit::WKPreferences& preferences, bool enabled, std::string_view key);
// `WKPreferences._setRequestIdleCallbackEnabled(_:)`: the same for
// "RequestIdleCallbackEnabled".
void setRequestIdleCallbackEnabled(WebKit::WKPreferences& preferences, bool enabled);

}  // namespace tolvane::WebKitPrivate

namespace tolvane::WKWebView {

// `_killWebContentProcessAndResetState()`: ends the web view's content
// process through the private call. Throws "Unable to kill web content
// process" when the engine lacks the call; the engine's raised exception
// passes through as an error.
void killWebContentProcessAndResetState(WebKit::WKWebView& webView);

// `_inspector`: the web view's private inspector (its key "inspector"),
// taken as the private `_WKInspector` protocol. Throws "Failed to add
// _WKInspector protocol to inspector instance." when the object does not
// answer it and it cannot be added, and the engine's error when the key
// cannot be read.
std::shared_ptr<WebKit::_WKInspector> inspector(WebKit::WKWebView& webView);

// `windowSnapshotInRect(_:withOptions:)`: a picture of the web view's
// window in `rect`, sized to the rectangle; none when the engine lacks the
// private call or gives no bitmap.
std::shared_ptr<AppKit::NSImage> windowSnapshotInRect(WebKit::WKWebView& webView, Foundation::CGRect rect,
                                                      std::uint32_t options);

// `nextPresentationUpdate(count:timeout:tolerance:)`: waits until the web
// view presented `count` more updates (one "_doAfterNextPresentationUpdate:"
// after the other), at most `timeout` on `clock`. Never throws: an engine
// without the call is an error record (fingerprint "webview",
// "presentation", "sync", "unsupported") and no wait; a time-out is the
// warning "Timeout while waiting for web view presentation update"; another
// failure the warning "Failed to synchronize with web view presentation
// update"; the calling task's cancellation ends it silently. Each awaited
// update resumes its wait once, whichever comes first of the update and the
// cancellation. Holds the web view weakly (taken by value: the wait runs
// after the caller's statement); a web view that goes ends the wait. Main
// actor only.
Async<void> nextPresentationUpdate(std::weak_ptr<WebKit::WKWebView> webView, int count, Duration timeout,
                                   std::optional<Duration> tolerance,
                                   std::shared_ptr<const Clock> clock = continuousClock());

}  // namespace tolvane::WKWebView
