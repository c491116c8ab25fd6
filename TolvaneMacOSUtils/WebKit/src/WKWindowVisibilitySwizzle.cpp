#include "TolvaneMacOSUtils/WebKit/WKWindowVisibilitySwizzle.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "AppKit/PrivateApi.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "WebKit/WKWebView.hpp"
#include "WebKit/WKWindowVisibilityObserver.hpp"

namespace tolvane::NSWindow {

namespace {

using VisibilityMethod = WebKit::WindowVisibilityMethod;

// `persistentVisibilityObservers`: the engine observers seen observing a
// marked window, held weakly (an observer that goes leaves only an expired
// entry, dropped at the next addition). Touched only by the replacement
// bodies on the main thread; never destroyed.
class PersistentVisibilityObservers {
 public:
  bool contains(const Foundation::NSObject& observer) const {
    return std::any_of(observers_.begin(), observers_.end(),
                       [&observer](const auto& held) { return held.lock().get() == &observer; });
  }
  void add(const Foundation::NSObject& observer) {
    if (contains(observer)) return;
    std::erase_if(observers_, [](const auto& held) { return held.expired(); });
    observers_.push_back(observer.weak_from_this());
  }

 private:
  std::vector<std::weak_ptr<const Foundation::NSObject>> observers_;
};

PersistentVisibilityObservers& persistentVisibilityObservers() {
  static Foundation::NoDestructor<PersistentVisibilityObservers> table;
  return *table;
}

std::shared_ptr<AppKit::NSWindow> markedWindow(const Foundation::Notification& notification) {
  auto window = notification.objectAs<AppKit::NSWindow>();
  return window && hasPersistentWebKitVisibility(*window) ? window : nullptr;
}

// The first four bodies' first step: an observer of a marked window joins
// the table.
std::shared_ptr<AppKit::NSWindow> registerObserver(const Foundation::NSObject& observer,
                                                   const Foundation::Notification& notification) {
  auto window = markedWindow(notification);
  if (window) persistentVisibilityObservers().add(observer);
  return window;
}

// The engine's own implementation: after the exchange it sits under the
// replacement's selector.
void passOn(std::string_view replacement, Foundation::NSObject& observer,
            const Foundation::Notification& notification) {
  WebKit::privateApi().send<VisibilityMethod>(observer.className(), replacement, observer, notification);
}

std::function<VisibilityMethod> occlusionBody(std::string_view replacement) {
  return [replacement](Foundation::NSObject& observer, const Foundation::Notification& notification) {
    Dispatch::preconditionMainThread("The web view visibility exchange");
    if (auto window = registerObserver(observer, notification)) {
      bool showsOnActiveSpace =
          window->occlusionState().contains(AppKit::NSWindowOcclusionState::visible()) && window->isOnActiveSpace();
      if (!showsOnActiveSpace) return;
    }
    passOn(replacement, observer, notification);
  };
}

std::function<VisibilityMethod> hidingBody(std::string_view replacement) {
  return [replacement](Foundation::NSObject& observer, const Foundation::Notification& notification) {
    Dispatch::preconditionMainThread("The web view visibility exchange");
    if (registerObserver(observer, notification)) return;
    passOn(replacement, observer, notification);
  };
}

std::function<VisibilityMethod> activeSpaceBody(std::string_view replacement) {
  return [replacement](Foundation::NSObject& observer, const Foundation::Notification& notification) {
    Dispatch::preconditionMainThread("The web view visibility exchange");
    if (persistentVisibilityObservers().contains(observer)) return;
    passOn(replacement, observer, notification);
  };
}

// The category's five methods on NSObject, defined once per process.
void defineReplacementMethods(AppKit::PrivateApi& api) {
  static const bool defined = [&api] {
    api.declareClass("NSObject", std::nullopt);
    const auto& pairs = kVisibilityExchanges;
    api.defineMethod<VisibilityMethod>("NSObject", pairs[0].second, occlusionBody(pairs[0].second));
    for (std::size_t index = 1; index < 4; ++index) {
      api.defineMethod<VisibilityMethod>("NSObject", pairs[index].second, hidingBody(pairs[index].second));
    }
    api.defineMethod<VisibilityMethod>("NSObject", pairs[4].second, activeSpaceBody(pairs[4].second));
    return true;
  }();
  (void)defined;
}

void debugRecord(const char* message, Log::Submission fingerprint) {
  Log::logger::debug(Log::Domains::DesktopUtils{}, Log::Message(message), nullptr, std::move(fingerprint));
}

void swizzle(AppKit::PrivateApi& api, std::string_view selector, std::string_view replacement) {
  auto original = api.instanceMethod(WebKit::kWindowVisibilityObserverClass, selector);
  if (!original) {
    debugRecord("Cannot find selector on WKWindowVisibilityObserver",
                Log::Submission{"macos", "utils", "webkit", "swizzle", std::string(selector)});
    return;
  }
  auto substitute = api.instanceMethod("NSObject", replacement);
  if (!substitute) {
    debugRecord("Cannot find replacement swizzle method on NSObject",
                Log::Submission{"macos", "utils", "webkit", "swizzle", std::string(replacement)});
    return;
  }
  api.exchangeImplementations(*original, *substitute);
}

}  // namespace

bool hasPersistentWebKitVisibility(const AppKit::NSWindow& window) {
  return dynamic_cast<const PersistentWebKitVisibility*>(&window) != nullptr;
}

void unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility() {
  Dispatch::preconditionMainThread("The web view visibility exchange");
  auto& api = WebKit::privateApi();
  defineReplacementMethods(api);
  api.once("NSWindow.unsafeSwizzle_WKWindowVisibilityObserver_persistentVisibility", [&api] {
    if (!api.classNamed(WebKit::kWindowVisibilityObserverClass)) {
      debugRecord("Cannot find WKWindowVisibilityObserver class",
                  Log::Submission{"macos", "utils", "webkit", "swizzle", "wkwindowvisibilityobserver"});
      return;
    }
    for (const auto& [selector, replacement] : kVisibilityExchanges) swizzle(api, selector, replacement);
  });
}

}  // namespace tolvane::NSWindow
