#pragma once

#include <functional>
#include <string_view>

#include "Foundation/NSObject.hpp"
#include "Foundation/NotificationCenter.hpp"

#include "AppKit/PrivateApi.hpp"
#include "Foundation/NSException.hpp"

namespace WebKit {

// The private-interface registry's names of the engine's private classes
// and calls.
inline constexpr std::string_view kProcessPoolConfigurationClass = "_WKProcessPoolConfiguration";
inline constexpr std::string_view kInitWithConfiguration = "-[WKProcessPool _initWithConfiguration:]";
inline constexpr std::string_view kFeatures = "+[WKPreferences _features]";
inline constexpr std::string_view kSetEnabledForFeature = "-[WKPreferences _setEnabled:forFeature:]";
inline constexpr std::string_view kExperimentalFeatures = "+[WKPreferences _experimentalFeatures]";
inline constexpr std::string_view kSetEnabledForExperimentalFeature =
    "-[WKPreferences _setEnabled:forExperimentalFeature:]";
inline constexpr std::string_view kKillWebContentProcess = "-[WKWebView _killWebContentProcessAndResetState]";
inline constexpr std::string_view kWindowSnapshotInRect = "-[WKWebView _windowSnapshotInRect:withOptions:]";
inline constexpr std::string_view kDoAfterNextPresentationUpdate = "-[WKWebView _doAfterNextPresentationUpdate:]";

// The engine's own implementation of a window-visibility observer method
// (what the registry's slot holds until it is exchanged).
std::function<void(Foundation::NSObject&, const Foundation::Notification&)> windowVisibilityImplementation(
    std::string_view selector);

// The registry with the engine's entries declared (WKWebView.hpp).
AppKit::PrivateApi& privateApi();

// Raises "NSInvalidArgumentException" ("unrecognized selector") unless the
// registry has `entry`.
void requirePrivateEntry(std::string_view className, std::string_view entry);
[[noreturn]] void raiseUnrecognizedSelector(std::string_view className, std::string_view entry);

// Raises "NSUnknownKeyException" unless the registry has the private key
// "<className>.<key>".
void requirePrivateKey(std::string_view className, std::string_view key);

}  // namespace WebKit
