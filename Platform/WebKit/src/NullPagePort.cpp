/*
 * Answers a page's requests when there is no backend: loads and reloads fail with an offline
 * error, scripts are refused with an error, and the remaining calls do nothing or just run their
 * callback. Answers go through the main dispatch queue, so a caller gets control back before its
 * answer arrives. The client is held weakly, so a failure for a view that is gone is dropped.
 */
#include "NullPagePort.hpp"

#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "WebKit/WKError.hpp"

namespace WebKit {

namespace {

class NullPagePort final : public PagePort {
 public:
  explicit NullPagePort(std::weak_ptr<PageClient> client) : client_(std::move(client)) {}

  void load(NavigationId navigation, Foundation::URL /*url*/, std::chrono::milliseconds /*timeout*/) override {
    fail(navigation);
  }
  void reload(NavigationId navigation) override { fail(navigation); }
  void stopLoading() override {}
  void setUserScripts(std::vector<UserScriptSource> /*scripts*/) override {}
  void setMessageHandlers(std::vector<MessageHandlerName> /*handlers*/) override {}
  void setUserAgent(std::string /*userAgent*/) override {}
  void evaluateJavaScript(std::string /*source*/, ContentWorldId /*world*/, ScriptCompletion completion) override {
    refuse(std::move(completion));
  }
  void callAsyncJavaScript(std::string /*body*/, std::vector<std::pair<std::string, ScriptValue>> /*arguments*/,
                           ContentWorldId /*world*/, ScriptCompletion completion) override {
    refuse(std::move(completion));
  }
  void replyToMessage(ReplyId /*reply*/, std::optional<ScriptValue> /*value*/,
                      std::optional<std::string> /*error*/) override {}
  void schemeTaskEvent(SchemeTaskId /*task*/, SchemeTaskEvent /*event*/) override {}
  void setVisibility(PageVisibility /*visibility*/) override {}
  // There is no frame to wait for, so the callback simply runs on a later main-queue turn.
  void nextPresentationUpdate(std::function<void()> callback) override {
    Dispatch::DispatchQueue::main().async(std::move(callback));
  }
  void terminateContentProcess() override {}
  void close() override {}

 private:
  void fail(NavigationId navigation) {
    // Captures the weak client and not `this`, so the port may be destroyed before the block runs.
    Dispatch::DispatchQueue::main().async([client = client_, navigation] {
      Foundation::UserInfo info;
      info.emplace(Foundation::NSLocalizedDescriptionKey, "The Internet connection appears to be offline.");
      if (auto page = client.lock()) {
        // The final `true` marks the failure as provisional, which makes WKWebView::pageNavigation
        // put the last committed address back for the pending load.
        page->pageNavigation(NavigationFailed{navigation, Foundation::NSError("NSURLErrorDomain", -1009, info), true});
      }
    });
  }
  static void refuse(ScriptCompletion completion) {
    Dispatch::DispatchQueue::main().async([completion = std::move(completion)] {
      completion(std::nullopt, makeWebKitError(WKErrorCode::unknown, "No web content backend is installed"));
    });
  }

  std::weak_ptr<PageClient> client_;
};

}  // namespace

std::shared_ptr<PagePort> makeNullPagePort(std::weak_ptr<PageClient> client) {
  return std::make_shared<NullPagePort>(std::move(client));
}

}  // namespace WebKit
