/*
 * Stands in for a web page in the scheme handler tests by storing every scheme task event in
 * arrival order. A test passes it to the tasks it makes, lets the handler answer them, then looks
 * the answers up by task identifier. The other page calls do nothing, except that a presentation
 * callback runs at once.
 */
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "WebKit/WebContentBackend.hpp"

namespace tolvane::testing {

// A page that notes the answers its scheme tasks receive.
class SchemeRecordingPage final : public WebKit::PagePort {
 public:
  // One event, not one whole answer: a task that succeeds leaves a response, data and a finish
  // here, while a failed one can leave a single failure.
  struct Answer {
    WebKit::SchemeTaskId task;
    WebKit::SchemeTaskEvent event;
  };
  std::vector<Answer> answers;

  void load(WebKit::NavigationId, Foundation::URL, std::chrono::milliseconds) override {}
  void reload(WebKit::NavigationId) override {}
  void stopLoading() override {}
  void setUserScripts(std::vector<WebKit::UserScriptSource>) override {}
  void setMessageHandlers(std::vector<WebKit::MessageHandlerName>) override {}
  void setUserAgent(std::string) override {}
  // The completion is dropped without being called, so code that waits for a script result never
  // gets one from this page.
  void evaluateJavaScript(std::string, WebKit::ContentWorldId, WebKit::ScriptCompletion) override {}
  void callAsyncJavaScript(std::string, std::vector<std::pair<std::string, WebKit::ScriptValue>>,
                           WebKit::ContentWorldId, WebKit::ScriptCompletion) override {}
  void replyToMessage(WebKit::ReplyId, std::optional<WebKit::ScriptValue>, std::optional<std::string>) override {}
  void schemeTaskEvent(WebKit::SchemeTaskId task, WebKit::SchemeTaskEvent event) override {
    answers.push_back({task, std::move(event)});
  }
  void setVisibility(WebKit::PageVisibility) override {}
  void nextPresentationUpdate(std::function<void()> callback) override { callback(); }
  void terminateContentProcess() override {}
  void close() override {}

  // The tasks that finished, in order, and the bytes each got.
  std::vector<WebKit::SchemeTaskId> finished() const {
    // A failed task is not listed, so a wait on this list does not end for it; such tests count
    // the answers instead.
    std::vector<WebKit::SchemeTaskId> ids;
    for (const auto& answer : answers) {
      if (std::holds_alternative<WebKit::SchemeTaskFinish>(answer.event)) ids.push_back(answer.task);
    }
    return ids;
  }
  // Nothing means that no failure was recorded, which holds both for a task that succeeded and for
  // one still waiting.
  std::optional<Foundation::NSError> failure(WebKit::SchemeTaskId task) const {
    for (const auto& answer : answers) {
      if (const auto* failure = std::get_if<WebKit::SchemeTaskFailure>(&answer.event); failure && answer.task == task) {
        return failure->error;
      }
    }
    return std::nullopt;
  }
  std::optional<Foundation::URLResponse> response(WebKit::SchemeTaskId task) const {
    for (const auto& answer : answers) {
      if (const auto* response = std::get_if<WebKit::SchemeTaskResponse>(&answer.event);
          response && answer.task == task) {
        return response->response;
      }
    }
    return std::nullopt;
  }
  // Gives the first piece of data only; later pieces for the same task are not joined to it.
  std::optional<Foundation::Data> data(WebKit::SchemeTaskId task) const {
    for (const auto& answer : answers) {
      if (const auto* data = std::get_if<WebKit::SchemeTaskData>(&answer.event); data && answer.task == task) {
        return data->data;
      }
    }
    return std::nullopt;
  }
};

}  // namespace tolvane::testing
