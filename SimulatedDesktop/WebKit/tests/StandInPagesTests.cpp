/*
 * Loads the application's web pages into web views and checks their traffic with the native side:
 * readiness reports, request answers, notifications, log lines and image fetches. A page's
 * requests and log lines land in two recorders owned by the fixture, and calls the other way go
 * through the page's `window.ipcRequest`. The recorders are shared by the views of one test, so a
 * test that makes several views clears them or remembers where it began. The timing checks step
 * the clock with `runFor`, while `runUntilIdle` after a load leaves later timers pending. The demo
 * tests add a panel and a handler for the "ipc" scheme.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSWindow.hpp"
#include "Foundation/Error.hpp"
#include "SimulatedDesktop/SimulatedWindowServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "WebKit/WKError.hpp"
#include "WebKit/WKURLSchemeHandler.hpp"
#include "WebKit/WKUserScript.hpp"
#include "WebKit/WKWebView.hpp"

namespace SimulatedDesktop {
namespace {

using WebKit::ScriptValue;

// The page requests the native side gets: method and data text; replies
// "null" (no data).
struct RecordingRequestHandler : WebKit::WKScriptMessageHandlerWithReply {
  // One entry per message in order of arrival, so the size doubles as a count of the reports a
  // page has sent.
  std::vector<std::pair<std::string, std::string>> requests;
  void userContentController(WebKit::WKUserContentController&, const WebKit::WKScriptMessage& message,
                             WebKit::WKScriptReplyHandler reply) override {
    // A body that is no dictionary, or a key that is missing or holds no text, leaves an empty
    // string. The request is still recorded, so a malformed one shows up in a comparison instead
    // of vanishing.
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
    // Neither a value nor an error: the page's promise has to be settled, or a page awaiting its
    // request would hang.
    reply(std::nullopt, std::nullopt);
  }
};

struct RecordingLogger : WebKit::WKScriptMessageHandler {
  // Bodies are kept whole and unparsed; the tests pick out "level" and "message" themselves.
  std::vector<ScriptValue> lines;
  void userContentController(WebKit::WKUserContentController&, const WebKit::WKScriptMessage& message) override {
    lines.push_back(message.body);
  }
};

class StandInPagesTest : public testing::DesktopFixture {
 protected:
  // Gives a view its own configuration but the fixture's shared recorders, so messages from two
  // views of one test mix in the same lists. The request handler is registered in the page's
  // world, the one `dispatch` also runs its script in.
  std::shared_ptr<WebKit::WKWebView> makeWebView() {
    auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    configuration->userContentController()->addScriptMessageHandlerWithReply(requests_, WebKit::WKContentWorld::page(),
                                                                             "ipcRequest");
    configuration->userContentController()->addScriptMessageHandler(logger_, "logger");
    return std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, configuration);
  }

  // Maps a bare page name to its file: "notes-window" becomes "notes-window.html" under the folder
  // `TOLVANE_FRONTEND` names.
  static Foundation::URL pageURL(const std::string& name) {
    return Foundation::URL::fileURL((std::filesystem::path(TOLVANE_FRONTEND) / (name + ".html")).string());
  }

  // Returns once the loop is idle, which does not wait for a page's delayed reports: after a load
  // with a 100 ms ready delay, just the first report is there.
  void load(WebKit::WKWebView& view, const std::string& name) {
    view.loadRequest(Foundation::URLRequest(pageURL(name)));
    runUntilIdle();
  }

  // The page dispatch's way into a page: the method and data as named
  // arguments of an async function.
  std::pair<std::optional<ScriptValue>, std::optional<Foundation::NSError>> dispatch(WebKit::WKWebView& view,
                                                                                     const std::string& method) {
    // Result and flag live on the heap and are captured by value, so a completion that comes after
    // the wait below has given up still writes to live memory.
    auto result = std::make_shared<std::pair<std::optional<ScriptValue>, std::optional<Foundation::NSError>>>();
    auto done = std::make_shared<bool>(false);
    // The data argument is the text "null", not a null value, because the page's entry point takes
    // JSON as text.
    view.callAsyncJavaScript("return await window.ipcRequest(method, data);",
                             {{"method", ScriptValue(method)}, {"data", ScriptValue("null")}}, std::nullopt,
                             WebKit::WKContentWorld::page(), [result, done](auto value, auto error) {
                               *result = {std::move(value), std::move(error)};
                               *done = true;
                             });
    // Waits for one second at most. Without an answer by then both halves of the pair are empty,
    // so a caller that expects a slow answer has to make the call itself.
    runUntil([done] { return *done; }, std::chrono::seconds(1));
    return *result;
  }

  // Flattens a request to "method data" with one space between, so a whole exchange compares as a
  // list of strings. A request without data text ends in that space.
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
    // Drops the previous page's two reports; otherwise the second round would start with three
    // entries instead of one.
    requests_->requests.clear();
    auto view = makeWebView();
    load(*view, name);
    EXPECT_EQ(methods(), (std::vector<std::string>{R"(tolvane.webViewStateChanged {"state":"initialized"})"})) << name;
    // Probes both sides of the delay: at 99 ms there is still one report, and the next
    // millisecond, 100 in total, brings the second.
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
  // Must come before the load, as the reports are timed from there. The second delay counts from
  // the first report: with 30 and 10, one report is in at 30 ms and the second at 40. Were both
  // counted from the load, two would be in at 30.
  page(*view).setReadiness({std::chrono::milliseconds(30), std::chrono::milliseconds(10), false});
  load(*view, "notes-window");
  EXPECT_TRUE(methods().empty());
  runFor(std::chrono::milliseconds(30));
  EXPECT_EQ(methods().size(), 1U);
  runFor(std::chrono::milliseconds(10));
  EXPECT_EQ(methods().size(), 2U);

  // The recorder still holds the first view's two reports, which would hide whether the silent
  // page sent any.
  requests_->requests.clear();
  auto silent = makeWebView();
  // The third field silences the page: even five seconds bring no report.
  page(*silent).setReadiness({{}, {}, true});
  load(*silent, "notes-window");
  runFor(std::chrono::seconds(5));
  EXPECT_TRUE(methods().empty());
}

TEST_F(StandInPagesTest, IpcRequestAnswersFromTheAnswerTable) {
  auto view = makeWebView();
  load(*view, "main-window");
  // Answers come back as JSON text, so the expected value is the string "true", not a boolean. A
  // method the table does not know answers "null" without an error.
  EXPECT_EQ(dispatch(*view, "general.shouldCloseWindow").first, ScriptValue("true"));
  EXPECT_EQ(dispatch(*view, "windowManagement.resolveLayoutBounds").first, ScriptValue(R"({"bounds":"fullscreen"})"));
  EXPECT_EQ(dispatch(*view, "unknown.method").first, ScriptValue("null"));

  auto controls = page(*view);
  // Changing the table after the load affects the next request, so the page need not be loaded
  // again.
  controls.setAnswer("ai.prepareForReveal", testing::PageAnswer::thrown("no reveal"));
  auto thrown = dispatch(*view, "ai.prepareForReveal");
  // The throw arrives as the completion's error. This stops the test before the empty optional
  // would be read.
  ASSERT_TRUE(thrown.second);
  EXPECT_EQ(thrown.second->code(), 4);
  const auto& info = thrown.second->userInfo();
  auto message = info.find(std::string(WebKit::WKJavaScriptExceptionMessage));
  ASSERT_NE(message, info.end());
  // The "Error: " prefix is JavaScript's own text form of an Error object whose message is "no
  // reveal".
  EXPECT_EQ(std::get<std::string>(message->second.value), "Error: no reveal");

  // A two-second answer outlasts the one second `dispatch` waits, so the call is made directly and
  // the clock stepped by hand: not done at 1999 ms, done at 2000.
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
  // The two calls take different ways out: the notification is read back from the page's controls,
  // the log line from the "logger" message handler. The notification's data stays the JSON text it
  // was sent as.
  controls.evaluateForTesting(R"(window.ipcNotification('ai.focus', '{"x":1}'); window.__pageKit.log('info', 'hi'))");
  auto notifications = controls.receivedNotifications();
  ASSERT_EQ(notifications.size(), 1U);
  EXPECT_EQ(notifications[0], ScriptValue(ScriptValue::Dictionary{{"method", "ai.focus"}, {"data", R"({"x":1})"}}));
  ASSERT_EQ(logger_->lines.size(), 1U);
  EXPECT_EQ(logger_->lines[0], ScriptValue(ScriptValue::Dictionary{{"level", "info"}, {"message", "hi"}}));
}

// Serves "ipc:" as the image scheme answers the demo's four requests: the
// one without a "path" refused, the sprite with its own Content-Type, the
// others by MIME type; each body as long as its place in the list times 3.
struct DemoImageSchemeHandler : WebKit::WKURLSchemeHandler {
  // Also the source of the body sizes, so it has to grow in the order the requests arrive.
  std::vector<std::string> urls;
  void startURLSchemeTask(WebKit::WKWebView&, std::shared_ptr<WebKit::WKURLSchemeTask> task) override {
    auto url = task->request().url ? task->request().url->absoluteString() : std::string();
    // Recorded before the refusal below, so the refused first request takes place 1 and the next
    // bodies are 2 * 3 = 6, 3 * 3 = 9 and 4 * 3 = 12 bytes.
    urls.push_back(url);
    if (url == "ipc://image") {
      task->didFailWithError(Foundation::NSError("IPCImageRequestError", 2));
      // A failed task is over; a response sent after the failure would break the scheme task's
      // contract.
      return;
    }
    Foundation::URLResponse response;
    response.url = task->request().url;
    response.statusCode = 200;
    response.mimeType = "image/png";
    if (url.starts_with("ipc://tolvane-sprite/")) {
      response.mimeType = "image/svg+xml";
      // The header carries a charset the MIME type lacks, so the logged type tells which of the
      // two the page saw.
      response.allHeaderFields = {{"Content-Type", "image/svg+xml; charset=utf-8"}};
    }
    // WebKit wants this order: response, then data, then finish.
    task->didReceiveResponse(response);
    task->didReceiveData(Foundation::Data(std::vector<std::uint8_t>(urls.size() * 3, 0x2A)));
    task->didFinish();
  }
  // Nothing to cancel, since a task is finished or failed before its start call returns.
  void stopURLSchemeTask(WebKit::WKWebView&, std::shared_ptr<WebKit::WKURLSchemeTask>) override {}
};

// The launcher's page in a panel, its home folder "/home/ada".
class MainPageDemoTest : public StandInPagesTest {
 protected:
  MainPageDemoTest() {
    seed(R"({
      "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
      "applications": [ { "self": true, "name": "Tests", "activationPolicy": "accessory" } ]
    })");
    server_ = installApplication();
  }

  // Loads the main page in a panel not yet shown, with or without the demo.
  void loadInPanel(bool demo) {
    auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    auto content = configuration->userContentController();
    content->addScriptMessageHandlerWithReply(requests_, WebKit::WKContentWorld::page(), "ipcRequest");
    content->addScriptMessageHandler(logger_, "logger");
    // Runs at document start, so the page's own scripts find the folder set; it comes back
    // percent-encoded in the icon request as "path=%2Fhome%2Fada".
    content->addUserScript(std::make_shared<WebKit::WKUserScript>(
        "window.homedir = '/home/ada'", WebKit::WKUserScriptInjectionTime::atDocumentStart, true));
    configuration->setURLSchemeHandler(images_, "ipc");
    view_ = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, configuration);
    panel_ = std::make_shared<AppKit::NSPanel>(Foundation::CGRect{{381, 62}, {750, 475}}, "Launcher",
                                               AppKit::NSModalPanelWindowLevel);
    panel_->setContentView(view_);
    // `this->` is needed: the new local is already in scope in its own initializer and would hide
    // the fixture's method.
    auto& page = this->page(*view_).page();
    // Read, extended and written back whole, so the other presets stay; done before the load, for
    // the page to find them when it starts.
    auto presets = page.presets();
    if (demo) presets["demo"] = true;
    page.setPresets(presets);
    load(*view_, "main-window");
  }

  // The logger's messages from the `from`th on.
  std::vector<std::string> messagesFrom(std::size_t from) const {
    std::vector<std::string> messages;
    for (std::size_t index = from; index < logger_->lines.size(); ++index) {
      const auto* line = logger_->lines[index].get<ScriptValue::Dictionary>();
      // The empty iterator is just a placeholder; the null test comes first in the condition
      // below, so it is never compared or read.
      auto found = line == nullptr ? ScriptValue::Dictionary::const_iterator{} : line->find("message");
      if (line != nullptr && found != line->end() && found->second.get<std::string>()) {
        messages.push_back(*found->second.get<std::string>());
      }
    }
    return messages;
  }

  std::shared_ptr<DemoImageSchemeHandler> images_ = std::make_shared<DemoImageSchemeHandler>();
  std::shared_ptr<SimulatedWindowServer> server_;
  std::shared_ptr<WebKit::WKWebView> view_;
  std::shared_ptr<AppKit::NSPanel> panel_;
};

TEST_F(MainPageDemoTest, OnceVisibleTheDemoFetchesItsImagesInOrderAndLogsEachTypeAndSize) {
  loadInPanel(true);
  EXPECT_TRUE(images_->urls.empty()) << "hidden, the page fetches nothing";
  auto before = logger_->lines.size();

  panel_->orderFrontRegardless();
  runUntilIdle();
  // Checking the order here also underpins the sizes below, which the handler derives from a
  // request's place.
  EXPECT_EQ(images_->urls, (std::vector<std::string>{"ipc://image", "ipc://image?path=%2Fhome%2Fada&width=32",
                                                     "ipc://tolvane-sprite/magnifying-glass",
                                                     "ipc://emoji-glyph?symbol=%F0%9F%91%8D&width=48"}));
  // The refused request leaves no line.
  EXPECT_EQ(messagesFrom(before), (std::vector<std::string>{
                                      "Home folder icon: image/png, 6 bytes",
                                      "Sprite \"magnifying-glass\": image/svg+xml; charset=utf-8, 9 bytes",
                                      "Thumbs-up glyph: image/png, 12 bytes",
                                  }));

  // Once only: shown again, the page fetches nothing more.
  panel_->orderOut();
  runUntilIdle();
  panel_->orderFrontRegardless();
  runUntilIdle();
  EXPECT_EQ(images_->urls.size(), 4U);
}

TEST_F(MainPageDemoTest, TheDemoLogsEachWindowAppearanceItIsTold) {
  for (bool demo : {true, false}) {
    SCOPED_TRACE(demo ? "demo" : "no demo");
    loadInPanel(demo);
    // The second round shares the logger with the first, so counting from here keeps the demo's
    // three lines out of the round without it.
    auto before = logger_->lines.size();
    for (const char* data : {R"({"appearance":"dark"})", R"({"appearance":"light"})", "null"}) {
      auto done = std::make_shared<bool>(false);
      // Calls the page directly because `dispatch` has no way to pass other data than "null". The
      // panel is not shown here, so a hidden page has to answer too.
      view_->callAsyncJavaScript(
          "return await window.ipcRequest(method, data);",
          {{"method", ScriptValue("general.updateWindowAppearance")}, {"data", ScriptValue(data)}}, std::nullopt,
          WebKit::WKContentWorld::page(), [done](auto, auto) { *done = true; });
      runUntil([done] { return *done; }, std::chrono::seconds(1));
    }
    auto expected = demo ? std::vector<std::string>{"Window appearance: dark", "Window appearance: light",
                                                    "Window appearance: unknown"}
                         : std::vector<std::string>{};
    EXPECT_EQ(messagesFrom(before), expected);
  }
}

TEST_F(MainPageDemoTest, WithoutTheDemoTheShownPageFetchesNoImage) {
  loadInPanel(false);
  panel_->orderFrontRegardless();
  runUntilIdle();
  EXPECT_TRUE(images_->urls.empty());
  // Counts from 0, so a line logged during the load would fail the test as well.
  EXPECT_EQ(messagesFrom(0), std::vector<std::string>{});
}

}  // namespace
}  // namespace SimulatedDesktop
