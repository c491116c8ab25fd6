/*
 * Routes a posted page entry to one of two functions. The handler looks up the message, then the
 * level, and a failure at either step falls through to a single error record. After that the level
 * text alone decides between the performance function and the native logger.
 */
#include "TolvaneIPC/WebViewLogger.hpp"

#include <utility>

#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {

namespace {

using CoreFoundation::PropertyList;

Log::Level levelOf(std::string_view text) {
  if (text == "debug") return Log::Level::debug;
  if (text == "info") return Log::Level::info;
  if (text == "warning") return Log::Level::warning;
  if (text == "error") return Log::Level::error;
  if (text == "fatal") return Log::Level::fault;
  return Log::Level::error;
}

// The result points into `entry` and is null when the key is absent or its value is not text.
const std::string* textMember(const PropertyList::Dictionary& entry, const std::string& key) {
  auto it = entry.find(key);
  return it == entry.end() ? nullptr : it->second.get<std::string>();
}

}  // namespace

WebViewLogger::WebViewLogger(FrontendIdentifier webViewId, Logger logger,
                             std::optional<PerformanceLogger> performanceLogger)
    : webViewId_(webViewId), logger_(std::move(logger)), performanceLogger_(std::move(performanceLogger)) {
  MainActor::preconditionIsolated();
  // Calls the member, because the parameter has already been moved from.
  if (performanceLogger_) (*performanceLogger_)(rawValue(webViewId_), "--- Initialization", std::nullopt);
}

void WebViewLogger::userContentController(WebKit::WKUserContentController&, const WebKit::WKScriptMessage& message) {
  MainActor::preconditionIsolated();
  const auto* entry = message.body.get<PropertyList::Dictionary>();
  const std::string* text = entry != nullptr && !entry->empty() ? textMember(*entry, "message") : nullptr;
  const std::string* level = text != nullptr ? textMember(*entry, "level") : nullptr;
  // Each lookup above yields null once an earlier one failed, so this one test covers a wrong
  // body, an empty dictionary and a missing message or level.
  if (level == nullptr) {
    logger_(webViewId_, Log::Level::error, "Failed to parse log from " + std::string(rawValue(webViewId_)));
    return;
  }
  if (*level == "performance") {
    if (!performanceLogger_) return;
    std::optional<std::string> timestamp;
    // A timestamp that is not text counts as absent; the entry is still passed on.
    if (const std::string* stamp = textMember(*entry, "timestamp")) timestamp = *stamp;
    (*performanceLogger_)(rawValue(webViewId_), *text, timestamp);
    return;
  }
  logger_(webViewId_, levelOf(*level), *text);
}

}  // namespace tolvane
