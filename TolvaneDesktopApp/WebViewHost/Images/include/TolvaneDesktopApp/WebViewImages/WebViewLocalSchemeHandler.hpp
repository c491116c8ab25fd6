#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/URLRequest.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "WebKit/WKURLSchemeHandler.hpp"

namespace tolvane {

// Why a local-file request cannot be served; cases in order.
class WebViewLocalSchemeError : public Foundation::ErrorBase<WebViewLocalSchemeError> {
 public:
  enum class Kind : std::uint8_t { invalidRange, invalidPath, missingRequestURL, unableToFetchData, sessionWasStopped };
  explicit WebViewLocalSchemeError(Kind kind, std::string value = {}) : kind_(kind), value_(std::move(value)) {}
  Kind kind() const { return kind_; }
  // The header value of `invalidRange`.
  const std::string& value() const { return value_; }
  std::string typeName() const override { return "TolvaneDesktopApp.WebViewLocalSchemeHandler.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }

 private:
  Kind kind_;
  std::string value_;
};

// A scheme task's request as the handler reads it.
struct WebViewLocalRequest {
  Foundation::URL url;
  std::string path;
  std::optional<std::pair<std::int64_t, std::int64_t>> range;
  std::optional<std::string> sessionId;

  // The path, the range's first and last byte and the session id, joined
  // by "-" (for example "/tmp/a.mov-0-1-S1").
  std::string sessionKey() const;
};

// Serves a local file named by the query item "path" as an HTTP/1.1
// answer, with byte ranges ("bytes=<first>-<last>") as partial content, and
// echoes the playback session header. Bound to no scheme by default; when
// a configuration binds it, it serves only files inside its allowed roots
// (any other path is answered 404). Main actor only: `state_` and every
// call on a task; the file is read in a low-priority job on the pool that
// holds the handler weakly (stopped by the task's stop, otherwise it ends
// after answering). Made shared.
class WebViewLocalSchemeHandler final : public WebKit::WKURLSchemeHandler,
                                        public std::enable_shared_from_this<WebViewLocalSchemeHandler> {
 public:
  explicit WebViewLocalSchemeHandler(std::vector<std::filesystem::path> allowedRoots);

  void startURLSchemeTask(WebKit::WKWebView& webView, std::shared_ptr<WebKit::WKURLSchemeTask> task) override;
  void stopURLSchemeTask(WebKit::WKWebView& webView, std::shared_ptr<WebKit::WKURLSchemeTask> task) override;
  void start(const std::shared_ptr<WebKit::WKURLSchemeTask>& task);
  void stop(const std::shared_ptr<WebKit::WKURLSchemeTask>& task);

  // Throws `missingRequestURL`, `invalidPath` or `invalidRange`.
  static WebViewLocalRequest parseRequest(const Foundation::URLRequest& request);
  static std::pair<std::int64_t, std::int64_t> parseRange(const std::string& value);

  std::size_t runningForTesting() const { return state_.size(); }

 private:
  struct Entry {
    std::shared_ptr<WebKit::WKURLSchemeTask> task;
    std::optional<Task<void>> serving;
  };
  // What a serving job ends with: a response and bytes, or a status
  // without a body.
  struct Outcome {
    Foundation::URLResponse response;
    std::optional<std::vector<std::uint8_t>> bytes;
  };

  static Async<void> serve(std::weak_ptr<WebViewLocalSchemeHandler> handler,
                           std::shared_ptr<WebKit::WKURLSchemeTask> task, WebViewLocalRequest request, bool allowed);
  static Outcome serveFile(const WebViewLocalRequest& request, bool allowed);
  void answer(const std::shared_ptr<WebKit::WKURLSchemeTask>& task, const std::string& key, const Outcome& outcome);
  bool isAllowed(const std::string& path) const;

  std::vector<std::filesystem::path> allowedRoots_;
  // One entry per live task, keyed by session key; tasks of one key are
  // told apart by identity, so each is answered or ended.
  std::multimap<std::string, Entry> state_;
};

}  // namespace tolvane
