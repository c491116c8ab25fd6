#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"

#include <algorithm>
#include <any>
#include <string>
#include <utility>

#include "AppKit/NSImage.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/SymbolSource.hpp"
#include "TolvaneFoundation/NSException+Catch.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "WebKit/WKCInterface.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/_WKInspector.hpp"

namespace tolvane {

namespace {

[[noreturn]] void failWith(std::string reason) {
  throw CommonError(Log::Domains::DesktopUtils{}, Log::Message(std::move(reason)));
}

// The engine's C interface, looked up once per process (again only after
// the registry's `restoreDefaults`, which is how tests start afresh): a
// failed look-up stays failed. Plain addresses: nothing to destroy.
struct InterfaceFunctions {
  WebKit::WKPreferencesSetExperimentalFeatureForKeyFunction setFeature = nullptr;
  WebKit::WKStringCreateWithUTF8CStringFunction createString = nullptr;
  WebKit::WKReleaseFunction release = nullptr;
};

const InterfaceFunctions& interfaceFunctions() {
  static InterfaceFunctions functions;
  AppKit::PrivateApi::shared().once("WebKit C interface functions", [] {
    auto symbols = Foundation::symbolSource();
    functions = InterfaceFunctions{
        reinterpret_cast<WebKit::WKPreferencesSetExperimentalFeatureForKeyFunction>(
            symbols->function(WebKit::kWKPreferencesSetExperimentalFeatureForKey)),
        reinterpret_cast<WebKit::WKStringCreateWithUTF8CStringFunction>(
            symbols->function(WebKit::kWKStringCreateWithUTF8CString)),
        reinterpret_cast<WebKit::WKReleaseFunction>(symbols->function(WebKit::kWKRelease)),
    };
  });
  return functions;
}

}  // namespace

namespace WebKitPrivate {

std::optional<std::string_view> keyName(std::string_view extendedClass, std::string_view property) {
  const auto* found = std::find_if(kKeyNames.begin(), kKeyNames.end(), [&](const KeyName& row) {
    return row.extendedClass == extendedClass && row.property == property;
  });
  if (found == kKeyNames.end()) return std::nullopt;
  return found->key;
}

std::optional<WebKit::_WKFeatureKey> featureKey(std::string_view rawValue) {
  for (auto key : {WebKit::_WKFeatureKey::preferPagerenderingUpdatesNear60FPSEnabled,
                   WebKit::_WKFeatureKey::asyncOverflowScrollingEnabled}) {
    if (WebKitPrivate::rawValue(key) == rawValue) return key;
  }
  return std::nullopt;
}

std::string_view rawValue(WebKit::_WKFeatureKey key) {
  switch (key) {
    case WebKit::_WKFeatureKey::preferPagerenderingUpdatesNear60FPSEnabled:
      return "PreferPageRenderingUpdatesNear60FPSEnabled";
    case WebKit::_WKFeatureKey::asyncOverflowScrollingEnabled:
      return "AsyncOverflowScrollingEnabled";
  }
  return {};
}

std::shared_ptr<WebKit::WKProcessPool> makeProcessPool(bool usesSingleWebProcess) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  return catchingNSException([usesSingleWebProcess] {
    auto& api = WebKit::privateApi();
    // The configuration class is asked first, so its absence is what an
    // engine without either reports.
    if (!api.classNamed("_WKProcessPoolConfiguration")) failWith("Failed to locate _WKProcessPoolConfiguration");
    if (!api.classNamed("WKProcessPool")) failWith("Failed to locate WKProcessPool");
    WebKit::_WKProcessPoolConfiguration configuration;
    configuration.setUsesSingleWebProcess(usesSingleWebProcess);
    if (!api.isPresent("-[WKProcessPool _initWithConfiguration:]")) {
      failWith("WKProcessPool does not respond to 'initWithConfiguration:'");
    }
    auto pool = WebKit::WKProcessPool::_initWithConfiguration(configuration);
    if (!pool) failWith("Failed to initialize WKProcessPool with single-process configuration");
    return pool;
  });
}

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

std::vector<WebKit::_WKFeature> features() {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  if (!WebKit::privateApi().isPresent("+[WKPreferences _features]")) return {};
  try {
    return catchingNSException([] { return WebKit::WKPreferences::_features(); });
  } catch (const Foundation::Error&) {
    return {};
  }
}

void setEnabled(WebKit::WKPreferences& preferences, bool enabled, const WebKit::_WKFeature& feature) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  if (!WebKit::privateApi().isPresent("-[WKPreferences _setEnabled:forFeature:]")) {
    failWith("WKPreferences does not respond to '_setEnabled:forFeature:'");
  }
  catchingNSException([&] { preferences._setEnabledForFeature(enabled, feature); });
}

void setExperimentalFeatureEnabled(WebKit::WKPreferences& preferences, bool enabled, std::string_view key) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  const auto& functions = interfaceFunctions();
  if (!functions.setFeature) failWith("Failed to locate WKPreferencesSetExperimentalFeatureForKey");
  if (!functions.createString) failWith("Failed to locate WKStringCreateWithUTF8CString");
  if (!functions.release) failWith("Failed to locate WKRelease");
  // The key travels zero-terminated; a key holding a NUL would be cut short
  // there, so it is refused like a string the engine could not make.
  std::string text(key);
  auto* made = text.find('\0') == std::string::npos ? functions.createString(text.c_str()) : nullptr;
  if (!made) failWith("Failed to create WKString for feature key '" + text + "'");
  functions.setFeature(static_cast<WebKit::WKPreferencesRef>(&preferences), enabled, made);
  functions.release(made);
}

void setRequestIdleCallbackEnabled(WebKit::WKPreferences& preferences, bool enabled) {
  setExperimentalFeatureEnabled(preferences, enabled, *keyName("WKPreferences", "_requestIdleCallbackEnabled"));
}

}  // namespace WebKitPrivate

namespace WKWebView {

void killWebContentProcessAndResetState(WebKit::WKWebView& webView) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  if (!WebKit::privateApi().isPresent("-[WKWebView _killWebContentProcessAndResetState]")) {
    failWith("Unable to kill web content process");
  }
  catchingNSException([&webView] { webView._killWebContentProcessAndResetState(); });
}

std::shared_ptr<WebKit::_WKInspector> inspector(WebKit::WKWebView& webView) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  auto value = catchingNSException([&webView] { return webView.valueForKey("inspector"); });
  const auto* object = std::any_cast<std::shared_ptr<WebKit::_WKInspector>>(&value);
  // The object answers the protocol only where the engine lets it be added.
  if (object == nullptr || !*object || !WebKit::privateApi().isPresent(WebKit::kInspectorProtocol)) {
    failWith("Failed to add _WKInspector protocol to inspector instance.");
  }
  return *object;
}

std::shared_ptr<AppKit::NSImage> windowSnapshotInRect(WebKit::WKWebView& webView, Foundation::CGRect rect,
                                                      std::uint32_t options) {
  Dispatch::preconditionMainThread("The engine's private interfaces");
  if (!WebKit::privateApi().isPresent("-[WKWebView _windowSnapshotInRect:withOptions:]")) return nullptr;
  std::shared_ptr<AppKit::NSImage> taken;
  try {
    taken = catchingNSException([&] { return webView._windowSnapshotInRect(rect, options); });
  } catch (const Foundation::Error&) {
    return nullptr;
  }
  if (!taken) return nullptr;
  const auto& representations = taken->representations();
  auto bitmap = std::find_if(representations.begin(), representations.end(), [](const auto& representation) {
    return representation.kind == AppKit::NSImageRep::Kind::bitmap;
  });
  if (bitmap == representations.end()) return nullptr;
  // The bitmap of the whole picture, shown at the rectangle's size.
  auto image = std::make_shared<AppKit::NSImage>(Foundation::CGSize{rect.size.width, rect.size.height});
  image->addRepresentation(*bitmap);
  return image;
}

}  // namespace WKWebView

}  // namespace tolvane
