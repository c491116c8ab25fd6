#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "WebKit/WKError.hpp"
#include "WebKit/WKWebView.hpp"

namespace SimulatedDesktop {
namespace {

using WebKit::ScriptValue;

// The page requests the native side gets: method and data text; replies
// "null" (no data).
struct RecordingRequestHandler : WebKit::WKScriptMessageHandlerWithReply {
  std::vector<std::pair<std::string, std::string>> requests;
  void userContentController(WebKit::WKUserContentController&, const WebKit::WKScriptMessage& message,
                             WebKit::WKScriptReplyHandler reply) override {
    const auto* body = message.body.get<ScriptValue::Dictionary>();
    std::string method;
    std::string data;
    if (body != nullptr) {
      if (auto found = body->find("method"); found != body->end() && found->second.get<std::string>()) {
        method = *found->second.get<std::string>();
      }
      if (auto found = body->find("data"); found != body->end() && found->second.get<std::string>()) {
        data = *found->second.get<std::string>();
      }
    }
    requests.emplace_back(method, data);
    reply(std::nullopt, std::nullopt);
  }
};

struct RecordingLogger : WebKit::WKScriptMessageHandler {
  std::vector<ScriptValue> lines;
  void userContentController(WebKit::WKUserContentController&, const WebKit::WKScriptMessage& message) override {
    lines.push_back(message.body);
  }
};

class StandInPagesTest : public testing::DesktopFixture {
 protected:
  std::shared_ptr<WebKit::WKWebView> makeWebView() {
    auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    configuration->userContentController()->addScriptMessageHandlerWithReply(requests_, WebKit::WKContentWorld::page(),
                                                                             "ipcRequest");
    configuration->userContentController()->addScriptMessageHandler(logger_, "logger");
    return std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, configuration);
  }

  static Foundation::URL pageURL(const std::string& name) {
    return Foundation::URL::fileURL((std::filesystem::path(TOLVANE_FRONTEND) / (name + ".html")).string());
  }

  void load(WebKit::WKWebView& view, const std::string& name) {
    view.loadRequest(Foundation::URLRequest(pageURL(name)));
    runUntilIdle();
  }

  // The page dispatch's way into a page: the method and data as named
  // arguments of an async function.
  std::pair<std::optional<ScriptValue>, std::optional<Foundation::NSError>> dispatch(WebKit::WKWebView& view,
                                                                                     const std::string& method) {
    auto result = std::make_shared<std::pair<std::optional<ScriptValue>, std::optional<Foundation::NSError>>>();
    auto done = std::make_shared<bool>(false);
    view.callAsyncJavaScript("return await window.ipcRequest(method, data);",
                             {{"method", ScriptValue(method)}, {"data", ScriptValue("null")}}, std::nullopt,
                             WebKit::WKContentWorld::page(), [result, done](auto value, auto error) {
                               *result = {std::move(value), std::move(error)};
                               *done = true;
                             });
    runUntil([done] { return *done; }, std::chrono::seconds(1));
    return *result;
  }

  std::vector<std::string> methods() const {
    std::vector<std::string> list;
    for (const auto& [method, data] : requests_->requests) list.push_back(method + " " + data);
    return list;
  }

  std::shared_ptr<RecordingRequestHandler> requests_ = std::make_shared<RecordingRequestHandler>();
  std::shared_ptr<RecordingLogger> logger_ = std::make_shared<RecordingLogger>();
};

TEST_F(StandInPagesTest, EveryPageReportsInitializedThenReadyAfterItsDelay) {
  for (const auto* name : {"main-window", "ai-chat-window", "settings-window", "theme-studio-window",
                           "playground-window", "welcome-window", "notes-window", "feedback-window"}) {
    requests_->requests.clear();
    auto view = makeWebView();
    load(*view, name);
    EXPECT_EQ(methods(), (std::vector<std::string>{R"(tolvane.webViewStateChanged {"state":"initialized"})"})) << name;
    runFor(std::chrono::milliseconds(99));
    EXPECT_EQ(methods().size(), 1U) << name;
    runFor(std::chrono::milliseconds(1));
    EXPECT_EQ(methods(), (std::vector<std::string>{R"(tolvane.webViewStateChanged {"state":"initialized"})",
                                                   R"(tolvane.webViewStateChanged {"state":"ready"})"}))
        << name;
  }
}

TEST_F(StandInPagesTest, ReadinessSetBeforeTheLoadHolds) {
  auto view = makeWebView();
  page(*view).setReadiness({std::chrono::milliseconds(30), std::chrono::milliseconds(10), false});
  load(*view, "notes-window");
  EXPECT_TRUE(methods().empty());
  runFor(std::chrono::milliseconds(30));
  EXPECT_EQ(methods().size(), 1U);
  runFor(std::chrono::milliseconds(10));
  EXPECT_EQ(methods().size(), 2U);

  requests_->requests.clear();
  auto silent = makeWebView();
  page(*silent).setReadiness({{}, {}, true});
  load(*silent, "notes-window");
  runFor(std::chrono::seconds(5));
  EXPECT_TRUE(methods().empty());
}

TEST_F(StandInPagesTest, IpcRequestAnswersFromTheAnswerTable) {
  auto view = makeWebView();
  load(*view, "main-window");
  EXPECT_EQ(dispatch(*view, "general.shouldCloseWindow").first, ScriptValue("true"));
  EXPECT_EQ(dispatch(*view, "windowManagement.resolveLayoutBounds").first, ScriptValue(R"({"bounds":"fullscreen"})"));
  EXPECT_EQ(dispatch(*view, "unknown.method").first, ScriptValue("null"));

  auto controls = page(*view);
  controls.setAnswer("ai.prepareForReveal", testing::PageAnswer::thrown("no reveal"));
  auto thrown = dispatch(*view, "ai.prepareForReveal");
  ASSERT_TRUE(thrown.second);
  EXPECT_EQ(thrown.second->code(), 4);
  const auto& info = thrown.second->userInfo();
  auto message = info.find(std::string(WebKit::WKJavaScriptExceptionMessage));
  ASSERT_NE(message, info.end());
  EXPECT_EQ(std::get<std::string>(message->second.value), "Error: no reveal");

  controls.setAnswer("general.shouldCloseWindow", testing::PageAnswer::text("false", std::chrono::seconds(2)));
  auto done = std::make_shared<bool>(false);
  view->callAsyncJavaScript("return await window.ipcRequest(method, data);",
                            {{"method", ScriptValue("general.shouldCloseWindow")}, {"data", ScriptValue("null")}},
                            std::nullopt, WebKit::WKContentWorld::page(), [done](auto, auto) { *done = true; });
  runFor(std::chrono::milliseconds(1999));
  EXPECT_FALSE(*done);
  runFor(std::chrono::milliseconds(1));
  EXPECT_TRUE(*done);
}

TEST_F(StandInPagesTest, NotificationsAreRecordedAndLoggingGoesToTheLogger) {
  auto view = makeWebView();
  load(*view, "ai-chat-window");
  auto controls = page(*view);
  controls.evaluateForTesting(R"(window.ipcNotification('ai.focus', '{"x":1}'); window.__pageKit.log('info', 'hi'))");
  auto notifications = controls.receivedNotifications();
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0], ScriptValue(ScriptValue::Dictionary{{"method", "ai.focus"}, {"data", R"({"x":1})"}}));
  ASSERT_EQ(logger_->lines.size(), 1U);
  EXPECT_EQ(logger_->lines[0], ScriptValue(ScriptValue::Dictionary{{"level", "info"}, {"message", "hi"}}));
}

}  // namespace
}  // namespace SimulatedDesktop
