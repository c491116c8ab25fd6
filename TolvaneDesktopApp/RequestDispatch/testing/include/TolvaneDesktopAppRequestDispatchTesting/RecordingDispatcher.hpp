#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WebViewDispatcher.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace tolvane::testing {

// The pages, for tests: records each request and notification that reaches
// them and answers requests as the test scripts. Callable from any thread.
class RecordingDispatcher final : public WebViewDispatcher {
 public:
  struct Request {
    std::string method;
    std::optional<std::string> data;
    FrontendIdentifier destination;
  };
  struct Notification {
    std::string method;
    std::string data;
    std::vector<FrontendIdentifier> destinations;
  };

  // Answers the requests that follow with `answer` (at first, nothing).
  void setAnswer(PageScriptResult answer);
  // Fails the requests that follow with `error`, after recording them.
  void fail(Foundation::AnyError error);

  std::vector<Request> requests() const;
  std::vector<Notification> notifications() const;
  // Set once a notification was recorded.
  Event& notified() { return notified_; }

  Async<PageScriptResult> forwardRequest(std::string method, std::optional<std::string> data,
                                         FrontendIdentifier destination) override;
  Async<void> forwardNotification(std::string method, Foundation::Data data,
                                  std::vector<FrontendIdentifier> destinations) override;

 private:
  mutable std::mutex mutex_;
  PageScriptResult answer_;
  Foundation::AnyError error_;
  std::vector<Request> requests_;
  std::vector<Notification> notifications_;
  Event notified_;
};

}  // namespace tolvane::testing
