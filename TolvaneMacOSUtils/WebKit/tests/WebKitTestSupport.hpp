#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "WebKit/WebContentBackend.hpp"

namespace tolvane::testing {

// A page that runs nothing: it holds the presentation callbacks it is asked
// for until the test delivers them, and notes what it was told of its
// window's visibility.
class HeldPresentationPort final : public WebKit::PagePort {
 public:
  int presentationRequests = 0;
  std::vector<std::function<void()>> heldUpdates;
  std::vector<WebKit::PageVisibility> visibility;

  // Delivers the oldest held update; false when none is held.
  bool presentOne() {
    if (heldUpdates.empty()) return false;
    auto callback = std::move(heldUpdates.front());
    heldUpdates.erase(heldUpdates.begin());
    callback();
    return true;
  }

  void load(WebKit::NavigationId, Foundation::URL, std::chrono::milliseconds) override {}
  void reload(WebKit::NavigationId) override {}
  void stopLoading() override {}
  void setUserScripts(std::vector<WebKit::UserScriptSource>) override {}
  void setMessageHandlers(std::vector<WebKit::MessageHandlerName>) override {}
  void setUserAgent(std::string) override {}
  void evaluateJavaScript(std::string, WebKit::ContentWorldId, WebKit::ScriptCompletion completion) override {
    completion(std::nullopt, std::nullopt);
  }
  void callAsyncJavaScript(std::string, std::vector<std::pair<std::string, WebKit::ScriptValue>>,
                           WebKit::ContentWorldId, WebKit::ScriptCompletion completion) override {
    completion(std::nullopt, std::nullopt);
  }
  void replyToMessage(WebKit::ReplyId, std::optional<WebKit::ScriptValue>, std::optional<std::string>) override {}
  void schemeTaskEvent(WebKit::SchemeTaskId, WebKit::SchemeTaskEvent) override {}
  void setVisibility(WebKit::PageVisibility shown) override { visibility.push_back(shown); }
  void keyDown(WebKit::PageKeyEvent) override {}
  void nextPresentationUpdate(std::function<void()> callback) override {
    ++presentationRequests;
    heldUpdates.push_back(std::move(callback));
  }
  void terminateContentProcess() override { ++terminations; }
  void close() override {}

  int terminations = 0;
};

// Makes held-presentation pages and keeps the last one.
class HeldPresentationBackend final : public WebKit::WebContentBackend {
 public:
  std::shared_ptr<WebKit::PagePort> createPage(WebKit::PageConfiguration, std::weak_ptr<WebKit::PageClient>) override {
    last = std::make_shared<HeldPresentationPort>();
    return last;
  }
  std::optional<std::string> engineVersion() const override { return std::nullopt; }

  std::shared_ptr<HeldPresentationPort> last;
};

}  // namespace tolvane::testing
