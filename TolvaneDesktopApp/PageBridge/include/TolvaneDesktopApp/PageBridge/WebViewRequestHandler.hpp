#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneHostShared/HostRecords.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "WebKit/WKFrameInfo.hpp"
#include "WebKit/WKScriptMessageHandler.hpp"

namespace tolvane {

// The page request handler ("ipcRequest"): receives each request a page
// posts, checks its envelope and its frame, and runs it in a task of its
// own named "<destination>.<method>" at high priority on the shared pool: a
// "host" request goes to the native handler table, a "backend" request
// through the backend send. The outcome is one reply text or one error text
// for the page; with performance metrics on, the reply wraps the data with
// the request's timings. Nothing fails towards the engine.
//
// One per web view, made by the web view's configuration and kept by its
// content controller. Its fields are fixed at creation, so request tasks
// read them without a lock; the message entry runs on the main actor. Made
// shared (`make`): each request task holds the handler until it ends.
class WebViewRequestHandler final : public WebKit::WKScriptMessageHandlerWithReply,
                                    public std::enable_shared_from_this<WebViewRequestHandler> {
 public:
  enum class Destination : std::uint8_t { host, backend };

  // The two values of the engine's reply handler: exactly one is set,
  // except that a request without data (metrics off) sets neither.
  struct Reply {
    std::optional<std::string> reply;
    std::optional<std::string> error;
    bool operator==(const Reply&) const = default;
  };

  // The outcome of one request.
  struct Response {
    // Durations in milliseconds, as the backend's reply reports them and as
    // the request measured them.
    struct Timings {
      std::string backendJson;
      std::string coordinatorJson;
      double queue = 0;
      double total = 0;
      double backgroundFinishedAt = 0;

      // Encodes the core library's phase durations; none (and one error
      // record "Failed to encode timings") when they do not encode.
      static std::optional<Timings> make(const CoordinatorResponseTiming& timing, double queue, double total,
                                         double backgroundFinishedAt);
      // The timings as JSON text, with "mainThreadResume" = `resume` −
      // `backgroundFinishedAt`.
      std::string json(double resume) const;
    };
    struct Success {
      std::optional<std::string> data;
      std::optional<Timings> timings;
    };
    struct Failure {
      std::string message;
    };
    std::variant<Success, Failure> outcome;

    // The page's two reply values, given the main-thread resumption reading.
    Reply replyText(double resume, bool metrics) const;
  };

  struct Configuration {
    FrontendIdentifier webViewId = FrontendIdentifier::main;
    std::shared_ptr<const RequestHandlerTable> requestHandlers;
    // The application context whose backend handle backend requests wait for.
    std::shared_ptr<ApplicationContext> context;
    // `enablePerformanceMetrics` of the launch-time developer flags.
    bool performanceMetrics = false;
    // The monotonic clock of the timings (read only with metrics on).
    std::shared_ptr<const Clock> clock;
    // The page's own origin (the bundle's file pages, and the "about:blank"
    // documents that inherit it): only its main frame may send requests.
    WebKit::WKSecurityOrigin pageOrigin{"file", "", 0};
  };

  static std::shared_ptr<WebViewRequestHandler> make(Configuration configuration);
  explicit WebViewRequestHandler(Configuration configuration);

  const Configuration& configuration() const { return configuration_; }

  // Receives one "ipcRequest" message on the main actor and returns the
  // reply values. A body that is not a non-empty dictionary with a string
  // "method" and a "destination" of exactly "host" or "backend", or a
  // message from a subframe or another origin, is one error record "Web
  // view failed to extract top level envelope" and "Failed to decode
  // request", without a task.
  Async<Reply> userContentController(WebKit::ScriptValue body, WebKit::WKFrameInfo frame) const;

  // The engine's entry (main thread): runs the message in a task on the main
  // actor and hands both values to `replyHandler` when it ends (the reply as
  // a text value). The task holds the handler until then.
  void userContentController(WebKit::WKUserContentController& controller, const WebKit::WKScriptMessage& message,
                             WebKit::WKScriptReplyHandler replyHandler) override;

  // Runs one request; never throws. Not bound to an actor.
  Async<Response> handleRequest(std::string method, Destination destination, std::optional<std::string> dataString,
                                std::optional<double> timeout, std::optional<SentryTrace> sentryTrace) const;

 private:
  double reading() const;
  Async<Response> hostRequest(std::string method, Foundation::Data data) const;
  Async<Response> backendRequest(std::string method, Foundation::Data data, std::optional<double> timeout,
                                 std::optional<SentryTrace> sentryTrace, double start) const;

  Configuration configuration_;
};

std::string_view rawValue(WebViewRequestHandler::Destination destination);

}  // namespace tolvane
