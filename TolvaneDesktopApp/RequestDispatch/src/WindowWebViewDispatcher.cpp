/*
 * Delivers IPC requests and notifications to pages by running small scripts in their windows' web
 * views. Each public call packs its arguments into a closure and hops to the main actor, where the
 * window is looked up, the page is awaited and the script runs. Requests report each failure as an
 * error and convert the script's value into a `PageScriptResult`; notifications are best effort,
 * and a missing window or a failing script does not reach the sender. A notification for several
 * pages starts one child task per page and finishes after them.
 */
#include "TolvaneDesktopApp/RequestDispatch/WindowWebViewDispatcher.hpp"

#include <cmath>
#include <utility>

#include "Foundation/UTF8.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendSend.hpp"
#include "TolvaneDesktopApp/RequestDispatch/CallerIsolation.hpp"
#include "TolvaneDesktopApp/Windows/FrontendIdentifier+Window.hpp"
#include "TolvaneIPC/Log+IPC.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "WebKit/WKError.hpp"

namespace tolvane {

// Body of an async function whose parameters are `method` and `data`. It awaits the page's
// promise, so the request ends with the page's answer. The explicit check turns a missing handler
// into an exception with a readable message, which `mapPageScriptFailure` can pass on.
const std::string_view WindowWebViewDispatcher::kRequestScript =
    "const ipcRequest = window.ipcRequest;\n"
    "if (typeof ipcRequest !== \"function\") {\n"
    "  throw new Error(\"window.ipcRequest is not available\");\n"
    "}\n"
    "return await ipcRequest(method, data);";

// Neither awaits nor returns the handler's result: the script ends once the handler has been
// called, and a promise that rejects later goes unnoticed. A handler that throws directly still
// fails the script.
const std::string_view WindowWebViewDispatcher::kNotificationScript =
    "const ipcNotification = window.ipcNotification;\n"
    "if (typeof ipcNotification !== \"function\") {\n"
    "  throw new Error(\"window.ipcNotification is not available\");\n"
    "}\n"
    "ipcNotification(method, data);";

namespace {

// Bounds the recursion in `jsonValue`. The outermost value has depth 1, so 256 nested levels pass
// and the 257th throws.
constexpr int kMaximumDepth = 256;
// Code given to the server error that carries a page's own exception message.
constexpr std::int64_t kPageExceptionCode = 42;

// Converts a script value to JSON by testing its kinds in turn; arrays and dictionaries recurse
// one level deeper. Too deep a value fails the whole conversion instead of being cut short.
boost::json::value jsonValue(const WebKit::ScriptValue& value, int depth) {
  if (depth > kMaximumDepth) throw IPCError(IPCErrorReason::failedToDecodeOutput());
  const auto& storage = value.storage;
  if (const auto* text = std::get_if<std::string>(&storage)) return boost::json::string(*text);
  if (const auto* flag = std::get_if<bool>(&storage)) return *flag;
  if (const auto* number = std::get_if<CoreFoundation::Number>(&storage)) {
    // Builds the JSON number from whichever numeric type is held, without forcing it through one
    // common type.
    return std::visit([](auto n) { return boost::json::value(n); }, number->value);
  }
  if (const auto* date = std::get_if<Foundation::Date>(&storage)) {
    // A script date bridges as its time since 1970, in milliseconds.
    return date->timeIntervalSince1970() * 1000.0;
  }
  if (const auto* array = std::get_if<CoreFoundation::PropertyList::Array>(&storage)) {
    boost::json::array items;
    items.reserve(array->size());
    for (const auto& item : *array) items.push_back(jsonValue(item, depth + 1));
    return items;
  }
  if (const auto* dictionary = std::get_if<CoreFoundation::PropertyList::Dictionary>(&storage)) {
    boost::json::object members;
    for (const auto& [key, item] : *dictionary) members[key] = jsonValue(item, depth + 1);
    return members;
  }
  // Null, and kinds a script never produces.
  return nullptr;
}

// The keys are the variable names the two scripts read, so renaming one here means renaming it
// there as well.
std::vector<HostedWebView::ScriptArgument> scriptArguments(std::string method, std::optional<std::string> data) {
  return {{"method", std::move(method)}, {"data", std::move(data)}};
}

// The web view of `destination`'s window, or none when the window does not
// exist (the lookup's own error is dropped).
std::shared_ptr<HostedWebView> webViewOf(const PageWindowRegistry& windows, FrontendIdentifier destination) {
  try {
    // Only `RequestHandlerError` counts as "no window"; other exceptions pass through to the
    // caller.
    return frontend_identifier::window(destination, windows)->webView();
  } catch (const RequestHandlerError&) {
    return nullptr;
  }
}

// Must run on the main actor. No window and a page that isn't usable within `kPageWaitLimit` both
// fail as destination unavailable, before any script runs. Arguments are taken by value so that
// they live in the coroutine's own frame across its suspensions.
Async<PageScriptResult> requestOnMain(std::shared_ptr<PageWindowRegistry> windows, std::string method,
                                      std::optional<std::string> data, FrontendIdentifier destination) {
  MainActor::preconditionIsolated();
  auto webView = webViewOf(*windows, destination);
  if (!webView) throw IPCError(IPCErrorReason::destinationUnavailable());
  auto usable = co_await webView->loadUntilInitialized(WindowWebViewDispatcher::kPageWaitLimit);
  if (!usable) throw IPCError(IPCErrorReason::destinationUnavailable());
  std::optional<WebKit::ScriptValue> result;
  Foundation::AnyError failure;
  try {
    result = co_await webView->callAsyncJavaScript(std::string(WindowWebViewDispatcher::kRequestScript),
                                                   scriptArguments(std::move(method), std::move(data)));
  } catch (...) {
    failure = Foundation::currentError();
  }
  // Only errors from the script call are mapped here. `raise` throws, so the result below is read
  // only after a successful call.
  if (failure) mapPageScriptFailure(failure)->raise();
  co_return pageScriptResult(result);
}

// Follows the same steps as `requestOnMain`, but a missing window or unusable page ends it
// silently, and a script error is logged instead of thrown.
Async<void> notifyOnMain(std::shared_ptr<PageWindowRegistry> windows, std::string method,
                         std::optional<std::string> data, FrontendIdentifier destination) {
  MainActor::preconditionIsolated();
  auto webView = webViewOf(*windows, destination);
  if (!webView) co_return;
  auto usable = co_await webView->loadUntilInitialized(WindowWebViewDispatcher::kPageWaitLimit);
  if (!usable) co_return;
  Foundation::AnyError failure;
  try {
    // `method` is copied, not moved, because the log entry below still needs it; `data` is not
    // used again.
    co_await webView->callAsyncJavaScript(std::string(WindowWebViewDispatcher::kNotificationScript),
                                          scriptArguments(method, std::move(data)));
  } catch (...) {
    failure = Foundation::currentError();
  }
  if (!failure) co_return;
  std::string identifier(rawValue(destination));
  Log::logger::error(Log::Domains::IPC{}, "Failed to forward ipc notification", failure, std::nullopt,
                     [&](Log::MessageEvent& event) {
                       event.metadata().set("Method", Log::MetadataValue(method));
                       event.metadata().set("Id", Log::MetadataValue(identifier));
                       event.tags().set("method", method);
                       event.tags().set("destination", identifier);
                     });
}

}  // namespace

WindowWebViewDispatcher::WindowWebViewDispatcher(std::shared_ptr<PageWindowRegistry> windows)
    : windows_(std::move(windows)) {}

Async<PageScriptResult> WindowWebViewDispatcher::forwardRequest(std::string method, std::optional<std::string> data,
                                                                FrontendIdentifier destination) {
  // The closure owns copies of everything, including the registry pointer, so it doesn't depend on
  // this dispatcher while it waits for the main actor.
  auto onMain = [windows = windows_, method = std::move(method), data = std::move(data), destination]() {
    return requestOnMain(windows, method, data, destination);
  };
  co_return co_await onIsolation(MainActor::executor(), std::move(onMain));
}

Async<void> WindowWebViewDispatcher::forwardNotification(std::string method, std::optional<std::string> data,
                                                         FrontendIdentifier destination) {
  auto onMain = [windows = windows_, method = std::move(method), data = std::move(data), destination]() {
    return notifyOnMain(windows, method, data, destination);
  };
  co_await onIsolation(MainActor::executor(), std::move(onMain));
}

Async<void> WindowWebViewDispatcher::forwardNotification(std::string method, Foundation::Data data,
                                                         std::vector<FrontendIdentifier> destinations) {
  auto fanOut = [windows = windows_, method = std::move(method), data = std::move(data),
                 destinations = std::move(destinations)]() -> Async<void> {
    MainActor::preconditionIsolated();
    std::optional<std::string> text;
    auto bytes = data.toString();
    // Empty data, or bytes that the code point walk rejects, leave `text` unset. The pages are
    // then still notified, but without data.
    if (!bytes.empty() && Foundation::forEachCodePoint(bytes, [](char32_t) {})) text = std::move(bytes);
    // One child per destination, on no actor: each hops to the main actor
    // itself, so a slow page does not hold back the others.
    std::vector<Task<void>> children;
    children.reserve(destinations.size());
    for (auto destination : destinations) {
      children.push_back(startChildTask(
          [windows, method, text, destination]() -> Async<void> {
            // Each child holds its own copies, since the children run independently of one another
            // and of this loop.
            auto onMain = [windows, method, text, destination]() {
              return notifyOnMain(windows, method, text, destination);
            };
            co_await onIsolation(MainActor::executor(), std::move(onMain));
          },
          globalExecutor()));
    }
    // The children have all been started by now, so awaiting them in order doesn't run them one by
    // one. Awaiting suspends instead of blocking, which leaves the main actor free for the work
    // they send to it.
    for (const auto& child : children) co_await child.value();
  };
  co_await onIsolation(MainActor::executor(), std::move(fanOut));
}

// Keeps three outcomes apart: no value gives `monostate`, a string is passed on verbatim without
// parsing, and anything else becomes JSON.
PageScriptResult pageScriptResult(const std::optional<WebKit::ScriptValue>& value) {
  if (!value) return std::monostate{};
  if (const auto* text = value->get<std::string>()) return *text;
  return jsonValue(*value, 1);
}

// Only non-empty text yields data. The text {"a":1} gives its 7 bytes, while a page that answers
// with the object itself gives none, as does an empty string.
std::optional<Foundation::Data> dataFromScriptResult(const PageScriptResult& result) {
  const auto* text = std::get_if<std::string>(&result);
  if (text == nullptr || text->empty()) return std::nullopt;
  return Foundation::Data::fromString(*text);
}

// `failure` must not be null. A page exception becomes a server error with the page's message, an
// existing `IPCError` is returned unchanged, and the rest become failed-to-send errors. The two
// new errors keep the original as their cause.
Foundation::AnyError mapPageScriptFailure(const Foundation::AnyError& failure) {
  auto platform = failure->nsError();
  // Error codes are unique only within a domain, so both are compared. An exception whose message
  // is absent or not a string falls through to the general cases below.
  if (platform.domain() == WebKit::WKErrorDomain &&
      platform.code() == static_cast<std::int64_t>(WebKit::WKErrorCode::javaScriptExceptionOccurred)) {
    auto found = platform.userInfo().find(std::string(WebKit::WKJavaScriptExceptionMessage));
    if (found != platform.userInfo().end()) {
      if (const auto* message = std::get_if<std::string>(&found->second.value)) {
        return IPCError(IPCErrorReason::serverError(*message, kPageExceptionCode), failure).clone();
      }
    }
  }
  if (dynamic_cast<const IPCError*>(failure.get()) != nullptr) return failure;
  return IPCError(IPCErrorReason::failedToSend(), failure).clone();
}

}  // namespace tolvane
