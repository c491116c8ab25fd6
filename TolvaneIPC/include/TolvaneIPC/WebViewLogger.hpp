#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneLog/Level.hpp"
#include "WebKit/WKScriptMessageHandler.hpp"

namespace tolvane {

// Receives the log entries that one page posts through its "logger" script
// message and turns each into a native record, or into a performance-log
// entry. A page entry is a dictionary: "message" (text), "level" ("debug",
// "info", "warning", "error", "fatal", or "performance" for a timing entry;
// any other text reads as error) and, for timing entries only, "timestamp"
// (text, passed on unchanged). Malformed entries are never dropped in
// silence: each becomes the error record "Failed to parse log from <page>".
//
// Main thread only: made there, called there by the engine, and it calls
// both functions there, synchronously. The web view's user content
// controller owns it (shared), so it lives as long as its web view.
class WebViewLogger final : public WebKit::WKScriptMessageHandler {
 public:
  // Writes one native record: the page, its level and the message text.
  using Logger = std::function<void(FrontendIdentifier, Log::Level, const std::string&)>;
  // Writes one performance entry: the page's raw value, the message and the
  // timestamp text, if any.
  using PerformanceLogger =
      std::function<void(std::string_view, const std::string&, const std::optional<std::string>&)>;

  // `performanceLogger` is present only while performance metrics are on;
  // then it receives "--- Initialization" (no timestamp) for the page before
  // the constructor returns.
  WebViewLogger(FrontendIdentifier webViewId, Logger logger, std::optional<PerformanceLogger> performanceLogger);

  FrontendIdentifier webViewId() const { return webViewId_; }

  void userContentController(WebKit::WKUserContentController& controller,
                             const WebKit::WKScriptMessage& message) override;

 private:
  const FrontendIdentifier webViewId_;
  const Logger logger_;
  const std::optional<PerformanceLogger> performanceLogger_;
};

}  // namespace tolvane
