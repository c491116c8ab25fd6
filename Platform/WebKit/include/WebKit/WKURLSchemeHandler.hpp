#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URLRequest.hpp"

namespace WebKit {

class PagePort;
class WKWebView;

// One load of a URL of a registered custom scheme: the request, and the
// calls with which the handler answers it: a response, then data (any
// number of times), then finish; or a failure. Any thread may answer; the
// answers reach the page in order. An answer after the engine stopped the
// task, after it finished or failed, or data before a response raises
// "NSInternalInconsistencyException", as the platform does.
class WKURLSchemeTask {
 public:
  WKURLSchemeTask(std::uint64_t identifier, Foundation::URLRequest request, std::weak_ptr<PagePort> port);
  WKURLSchemeTask(const WKURLSchemeTask&) = delete;
  WKURLSchemeTask& operator=(const WKURLSchemeTask&) = delete;

  const Foundation::URLRequest& request() const { return request_; }
  std::uint64_t identifier() const { return identifier_; }

  void didReceiveResponse(const Foundation::URLResponse& response);
  void didReceiveData(const Foundation::Data& data);
  void didFinish();
  void didFailWithError(const Foundation::Error& error);

  // The engine's side: the page no longer wants the answer.
  void markStopped();
  bool isStopped() const;

 private:
  enum class State { started, responded, ended, stopped };
  void check(State required, const char* what);

  std::uint64_t identifier_;
  Foundation::URLRequest request_;
  std::weak_ptr<PagePort> port_;
  mutable std::mutex mutex_;
  State state_ = State::started;
};

// Serves the URLs of a custom scheme that a configuration registered. The
// engine calls it on the main thread; `stop` comes when the page no longer
// wants a task's answer.
class WKURLSchemeHandler {
 public:
  virtual ~WKURLSchemeHandler();
  virtual void startURLSchemeTask(WKWebView& webView, std::shared_ptr<WKURLSchemeTask> task) = 0;
  virtual void stopURLSchemeTask(WKWebView& webView, std::shared_ptr<WKURLSchemeTask> task) = 0;
};

}  // namespace WebKit
