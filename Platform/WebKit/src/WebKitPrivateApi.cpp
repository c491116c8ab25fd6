/*
 * Declares the engine's private classes, entries and C functions in a shared registry and checks
 * them when they are used. The first call to privateApi does all the declaring, and later calls
 * return the same registry. The two require functions ask it whether an entry is present and raise
 * if not. The visibility observer's methods are defined there too, from the same implementation
 * that the observer falls back on.
 */
#include "WebKitPrivateApi.hpp"

#include <string>
#include <string_view>
#include <vector>

#include "AppKit/PrivateApi.hpp"
#include "Foundation/SymbolSource.hpp"
#include "WebKit/WKCInterface.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWindowVisibilityObserver.hpp"
#include "WebKit/_WKInspector.hpp"

namespace WebKit {

namespace detail {
WKStringRef interfaceStringCreate(const char* text);
void interfaceRelease(WKTypeRef object);
void interfaceSetExperimentalFeature(WKPreferencesRef preferences, bool enabled, WKStringRef key);
}  // namespace detail

namespace {

// The C interface as the loader finds it: each function while its entry is
// present.
void registerInterfaceFunctions(const AppKit::PrivateApi& api) {
  // Presence is asked each time the loader looks a name up, not when it is published, so an entry
  // withdrawn later resolves to null. The block refers to the registry, which therefore has to
  // outlive it.
  auto publish = [&api](const char* name, void* address) {
    Foundation::registerLoadedImageFunction(
        name, [&api, name, address]() -> void* { return api.hasFunction(name) ? address : nullptr; });
  };
  // The static_cast makes the compiler compare the signature with the published type before
  // reinterpret_cast erases it.
  publish(kWKStringCreateWithUTF8CString,
          reinterpret_cast<void*>(static_cast<WKStringCreateWithUTF8CStringFunction>(&detail::interfaceStringCreate)));
  publish(kWKRelease, reinterpret_cast<void*>(static_cast<WKReleaseFunction>(&detail::interfaceRelease)));
  publish(kWKPreferencesSetExperimentalFeatureForKey,
          reinterpret_cast<void*>(static_cast<WKPreferencesSetExperimentalFeatureForKeyFunction>(
              &detail::interfaceSetExperimentalFeature)));
}

}  // namespace

// Picks the behaviour from the selector once, so the returned function keeps a bool and not the
// view. For example, kWindowDidMiniaturize gives hides = true and tells the page it is hidden,
// while kWindowDidChangeOcclusionState gives false and has the view report its window's
// visibility.
std::function<WindowVisibilityMethod> windowVisibilityImplementation(std::string_view selector) {
  bool hides =
      selector == kWindowDidOrderOffScreen || selector == kWindowDidMiniaturize || selector == kWindowWillClose;
  return [hides](Foundation::NSObject& receiver, const Foundation::Notification& /*notification*/) {
    // A receiver of another class gives null here, and a web view already gone gives null on the
    // next line; both end without effect.
    auto* observer = dynamic_cast<WKWindowVisibilityObserver*>(&receiver);
    auto view = observer != nullptr ? observer->webView() : nullptr;
    if (!view) return;
    if (hides) {
      view->tellPageHidden();
    } else {
      view->tellPageWindowVisibility();
    }
  };
}

// The static's initialiser runs once even if threads arrive together. Nothing inside it may call
// privateApi() again, since re-entering the initialisation is undefined; helpers get the registry
// as an argument instead.
AppKit::PrivateApi& privateApi() {
  // Declared once, before the first use of any engine class; the registry
  // itself is never destroyed.
  static AppKit::PrivateApi* registry = [] {
    auto& api = AppKit::PrivateApi::shared();
    api.declareClass("WKWebView", "NSView");
    api.declareClass("WKWebViewConfiguration", "NSObject");
    api.declareClass("WKPreferences", "NSObject");
    api.declareClass("WKProcessPool", "NSObject");
    api.declareClass("_WKProcessPoolConfiguration", "NSObject");
    api.declareClass("_WKFeature", "NSObject");
    // Keys are spelled class, dot, key, exactly as requirePrivateKey joins them; a spelling that
    // differs would make the key look absent.
    api.declareEntries({
        std::string_view(kProcessPoolConfigurationClass),
        std::string_view(kInitWithConfiguration),
        "WKWebViewConfiguration.processDisplayName",
        "WKWebViewConfiguration.processPool",
        "WKWebViewConfiguration.allowUniversalAccessFromFileURLs",
        "WKPreferences.shouldAllowUserInstalledFonts",
        "WKPreferences.appNapEnabled",
        "WKPreferences.hiddenPageDOMTimerThrottlingEnabled",
        "WKPreferences.hiddenPageDOMTimerThrottlingAutoIncreases",
        "WKPreferences.allowFileAccessFromFileURLs",
        "WKPreferences.developerExtrasEnabled",
        "WKPreferences.extensibleSSOEnabled",
        "WKPreferences.useSystemAppearance",
        "WKWebView.drawsBackground",
        "WKWebView.inspector",
        std::string_view(kInspectorProtocol),
        std::string_view(kFeatures),
        std::string_view(kSetEnabledForFeature),
        std::string_view(kExperimentalFeatures),
        std::string_view(kSetEnabledForExperimentalFeature),
        std::string_view(kKillWebContentProcess),
        std::string_view(kDoAfterNextPresentationUpdate),
        std::string_view(kWindowSnapshotInRect),
        "WKProcessPool",
        kWKStringCreateWithUTF8CString,
        kWKRelease,
        kWKPreferencesSetExperimentalFeatureForKey,
    });
    registerInterfaceFunctions(api);
    // The visibility observer's class, its five methods and their switches.
    api.declareClass(kWindowVisibilityObserverClass, "NSObject");
    api.declareEntries({kWindowVisibilityObserverClass});
    for (auto selector : kWindowVisibilitySelectors) {
      // Each method gets an entry of its own beside the class's, so it can be switched separately.
      api.declareEntries({"-[WKWindowVisibilityObserver " + std::string(selector) + "]"});
      api.defineMethod<WindowVisibilityMethod>(kWindowVisibilityObserverClass, selector,
                                               windowVisibilityImplementation(selector));
    }
    return &api;
  }();
  return *registry;
}

void raiseUnrecognizedSelector(std::string_view className, std::string_view entry) {
  Foundation::NSException::raise(
      "NSInvalidArgumentException",
      std::string(entry) + ": unrecognized selector sent to instance of " + std::string(className));
}

// Takes the entry's full name as declared, with no class prefix added; the class name serves only
// the message.
void requirePrivateEntry(std::string_view className, std::string_view entry) {
  if (!privateApi().isPresent(entry)) raiseUnrecognizedSelector(className, entry);
}

// Joins class and key before asking: "WKPreferences" and "appNapEnabled" become
// "WKPreferences.appNapEnabled". Getters call this as well as setters, so a refused read carries
// the same setValue wording.
void requirePrivateKey(std::string_view className, std::string_view key) {
  std::string entry(className);
  entry += '.';
  entry += key;
  if (privateApi().isPresent(entry)) return;
  Foundation::NSException::raise("NSUnknownKeyException",
                                 "[<" + std::string(className) +
                                     "> setValue:forUndefinedKey:]: this class is not key value coding-compliant "
                                     "for the key " +
                                     std::string(key) + ".");
}

}  // namespace WebKit
