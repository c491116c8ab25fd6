/*
 * Drives web views against a real page host process and checks what their delegates, handlers and
 * callers are told. A test builds a view with makeWebView, loads a page with load, and uses
 * evaluate or callAsync to run a script and read back one answer; the last three run the desktop
 * until it is idle before they return. The views of a test share one recording delegate, so its
 * events and counters mix what several views report. Later tests bring their own scheme handlers,
 * and a derived fixture checks how pages are kept apart from one another and from the host.
 */
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <algorithm>
#include <filesystem>
#include <map>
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

// What the navigation delegate was told.
struct RecordingNavigationDelegate : WebKit::WKNavigationDelegate {
  // One word per callback, in the order the callbacks came. load() clears this list but no other
  // member, so the others add up over a test unless it clears them itself.
  std::vector<std::string> events;
  std::vector<Foundation::NSError> failures;
  std::vector<WebKit::WKNavigationAction> actions;
  std::vector<const WebKit::WKNavigation*> finished;
  int terminations = 0;
  int unresponsive = 0;
  WebKit::WKNavigationActionPolicy policy = WebKit::WKNavigationActionPolicy::allow;

  // Notes the action before it decides, so a cancelled load is counted too. The decision is given
  // within the call, from the policy set at that moment.
  void decidePolicyForNavigationAction(WebKit::WKWebView&, const WebKit::WKNavigationAction& action,
                                       std::function<void(WebKit::WKNavigationActionPolicy)> decide) override {
    actions.push_back(action);
    decide(policy);
  }
  void didStartProvisionalNavigation(WebKit::WKWebView&, const WebKit::WKNavigation*) override {
    events.push_back("started");
  }
  void didCommitNavigation(WebKit::WKWebView&, const WebKit::WKNavigation*) override { events.push_back("committed"); }
  void didFinishNavigation(WebKit::WKWebView&, const WebKit::WKNavigation* navigation) override {
    events.push_back("finished");
    finished.push_back(navigation);
  }
  void didFailProvisionalNavigation(WebKit::WKWebView&, const WebKit::WKNavigation*,
                                    const Foundation::NSError& error) override {
    events.push_back("failed");
    failures.push_back(error);
  }
  void webViewWebContentProcessDidTerminate(WebKit::WKWebView&) override { ++terminations; }
  void _webViewWebProcessDidBecomeUnresponsive(WebKit::WKWebView&) override { ++unresponsive; }
};

// Replies with the body's "reply" member, or fails with its "error".
struct EchoHandler : WebKit::WKScriptMessageHandlerWithReply {
  std::vector<WebKit::WKScriptMessage> messages;
  // An "error" member wins over a "reply" member. A body with neither, or one that is no
  // dictionary, is answered with neither value nor error.
  void userContentController(WebKit::WKUserContentController&, const WebKit::WKScriptMessage& message,
                             WebKit::WKScriptReplyHandler reply) override {
    messages.push_back(message);
    const auto* body = message.body.get<ScriptValue::Dictionary>();
    if (body != nullptr && body->contains("error")) {
      reply(std::nullopt, *body->at("error").get<std::string>());
    } else if (body != nullptr && body->contains("reply")) {
      reply(body->at("reply"), std::nullopt);
    } else {
      reply(std::nullopt, std::nullopt);
    }
  }
};

// What a completion was called with. done tells a call that ended with nothing, as "return
// undefined" does, from one that has not ended; value and error are empty in both.
struct ScriptResult {
  std::optional<ScriptValue> value;
  std::optional<Foundation::NSError> error;
  bool done = false;
};

class PageHostTest : public testing::DesktopFixture {
 protected:
  // Set before a page exists, so that the first init frame of this backend already names the
  // folder with the test pages.
  PageHostTest() { webContent().setFrontendRoot(TOLVANE_TEST_PAGES); }

  // The views of a test share delegate_, so two views that lose their pages together count as two
  // terminations. Making a view does not start the page host; a load does.
  std::shared_ptr<WebKit::WKWebView> makeWebView(std::shared_ptr<WebKit::WKWebViewConfiguration> configuration = {}) {
    if (!configuration) configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    auto view = std::make_shared<WebKit::WKWebView>(Foundation::CGRect{}, configuration);
    view->setNavigationDelegate(delegate_);
    return view;
  }

  static Foundation::URL pageURL(const std::string& name) {
    return Foundation::URL::fileURL((std::filesystem::path(TOLVANE_TEST_PAGES) / name).string());
  }

  void load(WebKit::WKWebView& view, const std::string& name) {
    delegate_->events.clear();
    view.loadRequest(Foundation::URLRequest(pageURL(name)));
    runUntilIdle();
  }

  // The result lives in shared memory because the completion may come after this function returns,
  // for a call still open at idle. The copy returned then has done false and is not updated later.
  ScriptResult evaluate(WebKit::WKWebView& view, const std::string& source) {
    auto result = std::make_shared<ScriptResult>();
    view.evaluateJavaScript(source,
                            [result](std::optional<ScriptValue> value, std::optional<Foundation::NSError> error) {
                              result->value = std::move(value);
                              result->error = std::move(error);
                              result->done = true;
                            });
    runUntilIdle();
    return *result;
  }

  // Runs the body as an async function in the page's own world and waits for the promise it
  // returns, where evaluate hands back the value of the last expression and does not wait for a
  // promise.
  ScriptResult callAsync(WebKit::WKWebView& view, const std::string& body,
                         std::vector<std::pair<std::string, ScriptValue>> arguments = {}) {
    auto result = std::make_shared<ScriptResult>();
    view.callAsyncJavaScript(body, std::move(arguments), std::nullopt, WebKit::WKContentWorld::page(),
                             [result](std::optional<ScriptValue> value, std::optional<Foundation::NSError> error) {
                               result->value = std::move(value);
                               result->error = std::move(error);
                               result->done = true;
                             });
    runUntilIdle();
    return *result;
  }

  std::shared_ptr<RecordingNavigationDelegate> delegate_ = std::make_shared<RecordingNavigationDelegate>();
};

// The exception's text travels in userInfo. A missing or non-text entry comes back as a marker, so
// that a failed comparison prints which of the two it was.
std::string errorMessage(const Foundation::NSError& error) {
  auto found = error.userInfo().find(std::string(WebKit::WKJavaScriptExceptionMessage));
  if (found == error.userInfo().end()) return "<none>";
  const auto* text = std::get_if<std::string>(&found->second.value);
  return text ? *text : "<not text>";
}

ScriptValue number(double value) { return CoreFoundation::Number::float64(value); }

TEST_F(PageHostTest, APageLoadsAndItsScriptsRun) {
  auto view = makeWebView();
  load(*view, "index.html");
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"started", "committed", "finished"}));
  ASSERT_TRUE(view->url());
  EXPECT_EQ(*view->url(), pageURL("index.html"));
  auto result = evaluate(*view, "window.loaded");
  ASSERT_TRUE(result.done);
  EXPECT_FALSE(result.error);
  // A 42 here shows that the page's own script ran; later tests read window.loaded again to show
  // that a page is alive and answering.
  EXPECT_EQ(result.value, number(42));
  EXPECT_TRUE(webContent().pageHostRunning());
}

// A key-down the web view is handed travels from the focused element up to
// the window as a keyboard event; a listener may stop it on the way.
TEST_F(PageHostTest, AKeyDownRunsThePagesKeydownListenersFromTheFocusedElementUpToTheWindow) {
  auto view = makeWebView();
  load(*view, "index.html");
  // The field's listener reports six facts about the event and stops "w" there; the document's and
  // the window's listeners report only what still reaches them.
  auto installed = evaluate(*view, R"(
    window.keys = [];
    const field = document.createElement('input');
    document.body.appendChild(field);
    field.focus();
    field.addEventListener('keydown', (event) => {
      window.keys.push(['field', event.key, event.code, event.keyCode, event.metaKey, event.repeat,
                        event instanceof KeyboardEvent].join(' '));
      if (event.key === 'w') event.stopPropagation();
    });
    document.addEventListener('keydown', (event) => window.keys.push('document ' + event.key));
    window.addEventListener('keydown', (event) => window.keys.push('window ' + event.key));
    0)");
  ASSERT_FALSE(installed.error);
  // 53 and 13 are the hardware codes of the Escape and W keys on a Mac keyboard. The page is to
  // see the web's keyCode values instead, 27 and 87.
  view->keyDown(AppKit::NSEvent::keyDown("\x1b", {}, 53));
  view->keyDown(AppKit::NSEvent::keyDown("w", AppKit::NSEvent::ModifierFlags::command(), 13));
  runUntilIdle();
  auto keys = evaluate(*view, "JSON.stringify(window.keys)");
  ASSERT_TRUE(keys.value);
  // Escape leaves three entries as it rises. W leaves one, since it was stopped at the field, and
  // the first true in it is the command key seen as metaKey.
  EXPECT_EQ(*keys.value->get<std::string>(),
            R"(["field Escape Escape 27 false false true","document Escape","window Escape",)"
            R"("field w KeyW 87 true false true"])");
}

TEST_F(PageHostTest, UserScriptsRunInOrderBeforeThePageAndKeepHostileTextIntact) {
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  // Text a careless script writer breaks: quote, backslash, line feed,
  // U+2028, a character outside the basic plane.
  const std::string hostile = "/home/o'neil\\x\n\xE2\x80\xA8\xF0\x9F\x98\x80\"";
  // A JSON string is also a JavaScript string literal, U+2028 included, so the serializer does the
  // quoting that text pasted between quotes would lack.
  auto literal = boost::json::serialize(boost::json::value(hostile));
  auto controller = configuration->userContentController();
  // The second script pushes onto the array the first one makes, so a wrong order would throw
  // instead of giving the expected list.
  for (const auto& source : {std::string("window.order = ['first'];"), std::string("window.order.push('second');"),
                             "window.hostile = " + literal + ";"}) {
    controller->addUserScript(
        std::make_shared<WebKit::WKUserScript>(source, WebKit::WKUserScriptInjectionTime::atDocumentStart, false));
  }
  auto view = makeWebView(configuration);
  load(*view, "index.html");
  EXPECT_EQ(page(*view).evaluateForTesting("window.seenBeforePage").value,
            ScriptValue(ScriptValue::Array{"first", "second"}));
  EXPECT_EQ(page(*view).evaluateForTesting("window.hostile").value, ScriptValue(hostile));
}

TEST_F(PageHostTest, AUserScriptThatThrowsIsRecordedAndThePageGoesOn) {
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  // The two scripts fail at different stages: the first parses and throws on its second line, the
  // second has an unclosed string and does not run at all.
  configuration->userContentController()->addUserScript(std::make_shared<WebKit::WKUserScript>(
      "window.a = 1;\nthrow new Error('broken');", WebKit::WKUserScriptInjectionTime::atDocumentStart, false));
  configuration->userContentController()->addUserScript(std::make_shared<WebKit::WKUserScript>(
      "window.b = 'x", WebKit::WKUserScriptInjectionTime::atDocumentStart, false));
  auto view = makeWebView(configuration);
  load(*view, "index.html");
  auto errors = takeScriptErrors();
  ASSERT_EQ(errors.size(), 2U);
  EXPECT_EQ(errors[0].kind, "userScript");
  EXPECT_EQ(errors[0].index, 0);
  EXPECT_EQ(errors[0].message, "Error: broken");
  EXPECT_EQ(errors[0].line, 2);
  EXPECT_EQ(errors[1].index, 1);
  EXPECT_EQ(errors[1].message.rfind("SyntaxError", 0), 0U) << errors[1].message;
  EXPECT_EQ(evaluate(*view, "window.loaded").value, number(42));
}

TEST_F(PageHostTest, AnArgumentNameThatIsNoIdentifierIsRefusedAndNothingRuns) {
  auto view = makeWebView();
  load(*view, "index.html");
  // "a-b" cannot name a parameter of the function that callAsyncJavaScript makes from its
  // arguments, so the call has to be turned down before the body runs.
  auto result = callAsync(*view, "window.ran = true; return 1;", {{"a-b", number(1)}});
  ASSERT_TRUE(result.done);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->domain(), "WKErrorDomain");
  EXPECT_EQ(result.error->code(), 1);
  // An undefined variable comes back as no value, so an empty value here shows that the body did
  // not run.
  EXPECT_FALSE(evaluate(*view, "window.ran").value);
}

TEST_F(PageHostTest, IdentifierRule) {
  struct Case {
    const char* name;
    bool accepted;
  };
  // The rule is stricter than the language: "eval" and the accented name could name a parameter in
  // sloppy mode code but are refused. "await" cannot name one in an async function, and "class" is
  // a reserved word.
  for (const auto& [name, accepted] : std::vector<Case>{{"method", true},
                                                        {"_data", true},
                                                        {"$x1", true},
                                                        {"a-b", false},
                                                        {"1a", false},
                                                        {"", false},
                                                        {"a b", false},
                                                        {"await", false},
                                                        {"class", false},
                                                        {"eval", false},
                                                        {"caf\xC3\xA9", false}}) {
    EXPECT_EQ(WebKit::WKWebView::isJavaScriptIdentifier(name), accepted) << name;
  }
}

TEST_F(PageHostTest, CallAsyncRunsTheBodyAsAnAsyncFunctionOfItsNamedArguments) {
  auto view = makeWebView();
  load(*view, "index.html");
  // The data argument holds both kinds of quote and comes back unchanged, which shows that
  // arguments arrive as values and are not pasted into the source. The last part shows that the
  // body runs with the window as this.
  auto result = callAsync(*view, "return await Promise.resolve(method + ':' + data + ':' + (this === window));",
                          {{"method", ScriptValue("a.b")}, {"data", ScriptValue("{\"x\":\"'\"}")}});
  EXPECT_FALSE(result.error);
  EXPECT_EQ(result.value, ScriptValue("a.b:{\"x\":\"'\"}:true"));
  auto structured = callAsync(*view, "return {list: [1, 'two', null], flag: true};");
  EXPECT_EQ(structured.value,
            ScriptValue(ScriptValue::Dictionary{{"list", ScriptValue::Array{number(1), "two", CoreFoundation::Null{}}},
                                                {"flag", true}}));
  auto nothing = callAsync(*view, "return undefined;");
  EXPECT_TRUE(nothing.done);
  EXPECT_FALSE(nothing.value);
  EXPECT_FALSE(nothing.error);
}

TEST_F(PageHostTest, AnExceptionIsCodeFourWithTheExceptionsText) {
  auto view = makeWebView();
  load(*view, "index.html");
  struct Case {
    std::string source;
    bool async;
    std::string message;
  };
  // A thrown Error gives its name and message, a thrown string only its own text. Source that
  // cannot be parsed ends with the same code as source that throws, so a caller tells them apart
  // by the text alone.
  for (const auto& [source, async, message] : std::vector<Case>{
           {"throw new TypeError('bad')", false, "TypeError: bad"},
           {"throw 'plain'", false, "plain"},
           {"return await window.ipcRequest('x')", true, "TypeError: window.ipcRequest is not a function"},
           {"throw new Error('x')", true, "Error: x"},
           {"(", false, "SyntaxError: Unexpected end of input"}}) {
    // The flag picks the entry point, because await is allowed only in the body that callAsync
    // wraps in an async function.
    auto result = async ? callAsync(*view, source) : evaluate(*view, source);
    ASSERT_TRUE(result.error) << source;
    EXPECT_EQ(result.error->code(), 4) << source;
    EXPECT_EQ(errorMessage(*result.error), message) << source;
  }
}

TEST_F(PageHostTest, APromiseOrFunctionFromEvaluateIsCodeFive) {
  auto view = makeWebView();
  load(*view, "index.html");
  // None of the three can cross as a plain value. The source itself runs without an exception,
  // which is why the code is 5 and not the 4 of a throwing script.
  for (const auto* source : {"Promise.resolve(1)", "(function () {})", "Symbol('s')"}) {
    auto result = evaluate(*view, source);
    ASSERT_TRUE(result.error) << source;
    EXPECT_EQ(result.error->domain(), "WKErrorDomain");
    EXPECT_EQ(result.error->code(), 5) << source;
  }
}

TEST_F(PageHostTest, TheOneSecondLimitStopsARunawayLoop) {
  auto view = makeWebView();
  load(*view, "index.html");
  // The loop gives control back to nobody, so only a limit inside the host can end it. The caller
  // sees that as an exception with code 4.
  auto result = evaluate(*view, "while (true) {}");
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->code(), 4);
  EXPECT_NE(errorMessage(*result.error).find("timed out after 1000ms"), std::string::npos)
      << errorMessage(*result.error);
  // The same limit is also recorded as a script error, which has to be taken here or it would fail
  // the test at its end.
  auto errors = takeScriptErrors();
  ASSERT_EQ(errors.size(), 1U);
  EXPECT_EQ(errors[0].kind, "timeout");
  // The page still answers afterwards.
  EXPECT_EQ(evaluate(*view, "window.loaded").value, number(42));
}

TEST_F(PageHostTest, AMessageWithReplyResolvesAndRejectsThePagesPromise) {
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  auto handler = std::make_shared<EchoHandler>();
  configuration->userContentController()->addScriptMessageHandlerWithReply(handler, WebKit::WKContentWorld::page(),
                                                                           "echo");
  auto view = makeWebView(configuration);
  load(*view, "index.html");
  auto resolved = callAsync(*view, "return await window.webkit.messageHandlers.echo.postMessage({reply: 'yes'});");
  EXPECT_EQ(resolved.value, ScriptValue("yes"));
  // The script catches the rejection itself and returns its text, so the call ends with a value.
  // "Error: nope" shows that the page gets an Error object made from the handler's text;
  // "resolved" would mean that no rejection came.
  auto rejected = callAsync(*view,
                            "try { await window.webkit.messageHandlers.echo.postMessage({error: 'nope'}); }"
                            " catch (e) { return String(e); } return 'resolved';");
  EXPECT_EQ(rejected.value, ScriptValue("Error: nope"));
  ASSERT_EQ(handler->messages.size(), 2U);
  EXPECT_TRUE(handler->messages[0].frameInfo.isMainFrame);
  EXPECT_EQ(handler->messages[0].frameInfo.securityOrigin.protocol, "file");
  EXPECT_EQ(evaluate(*view, "typeof window.webkit.messageHandlers.other").value, ScriptValue("undefined"));
}

// V8's JSON.stringify writes a lone surrogate as an escape ("\ud800"),
// which is no UTF-8: it reads as U+FFFD, and the frame is not lost.
TEST_F(PageHostTest, ALoneSurrogateFromThePageReadsAsTheReplacementCharacter) {
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  auto handler = std::make_shared<EchoHandler>();
  configuration->userContentController()->addScriptMessageHandlerWithReply(handler, WebKit::WKContentWorld::page(),
                                                                           "echo");
  auto view = makeWebView(configuration);
  load(*view, "index.html");
  const std::string replacement = "\xEF\xBF\xBD";
  // 0xD800 is the first half of a surrogate pair with no second half after it, so UTF-8 has no
  // form for it.
  auto value = evaluate(*view, "'a' + String.fromCharCode(0xD800) + 'b'");
  ASSERT_TRUE(value.done);
  EXPECT_EQ(value.value, ScriptValue("a" + replacement + "b"));
  // A pair and an escaped backslash stay as they are.
  EXPECT_EQ(evaluate(*view, "String.fromCharCode(0xD83D, 0xDE00) + '\\\\ud800'").value,
            ScriptValue("\xF0\x9F\x98\x80\\ud800"));
  // A page's message is handled and its promise settles.
  auto answered = callAsync(
      *view,
      "return await window.webkit.messageHandlers.echo.postMessage({reply: 'x' + String.fromCharCode(0xDC00)});");
  ASSERT_TRUE(answered.done);
  EXPECT_EQ(answered.value, ScriptValue("x" + replacement));
  ASSERT_EQ(handler->messages.size(), 1U);
  // A frame that could not be parsed would have left a "pageHost" error here.
  EXPECT_TRUE(webContent().scriptErrors().empty());
}

// A call whose answer is lost does not wait for ever.
TEST_F(PageHostTest, ACallWhoseAnswerCannotBeReadEndsWithAnError) {
  auto view = makeWebView();
  load(*view, "index.html");
  auto result = std::make_shared<ScriptResult>();
  // The promise stays open for ever, so the call has a waiter and no answer. The helper callAsync
  // would return a copy that the later completion could not reach, so the result is held here.
  view->callAsyncJavaScript("await new Promise(() => {});", {}, std::nullopt, WebKit::WKContentWorld::page(),
                            [result](std::optional<ScriptValue> value, std::optional<Foundation::NSError> error) {
                              result->value = std::move(value);
                              result->error = std::move(error);
                              result->done = true;
                            });
  // Idle counts open frames, not open calls: the frame that started the call is settled although
  // its promise is not.
  runUntilIdle();
  ASSERT_FALSE(result->done);
  // The page's first call is call 1.
  webContent().pageOf(*view)->frameLost("result", 1, std::nullopt);
  // frameLost takes the place of a result frame that broke on the way. It names the call, so the
  // completion has run with an error by the time frameLost returns.
  ASSERT_TRUE(result->done);
  ASSERT_TRUE(result->error);
  EXPECT_EQ(result->error->domain(), "WKErrorDomain");
}

TEST_F(PageHostTest, APostFromASubframeOrAForeignOriginSaysSo) {
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  auto handler = std::make_shared<EchoHandler>();
  configuration->userContentController()->addScriptMessageHandlerWithReply(handler, WebKit::WKContentWorld::page(),
                                                                           "echo");
  auto view = makeWebView(configuration);
  load(*view, "index.html");
  auto controls = page(*view);
  auto reply = controls.postMessage("echo", R"({"reply": 7})", controls.subframe());
  EXPECT_EQ(reply.value, number(7));
  controls.postMessage("echo", "{}", testing::PageControls::foreignOrigin());
  // Frame and origin are told apart: the first post comes from a subframe with the page's own file
  // origin, the second from the main frame with another origin. A handler that checks one of the
  // two would miss the other.
  ASSERT_EQ(handler->messages.size(), 2U);
  EXPECT_FALSE(handler->messages[0].frameInfo.isMainFrame);
  EXPECT_EQ(handler->messages[0].frameInfo.securityOrigin.protocol, "file");
  EXPECT_TRUE(handler->messages[1].frameInfo.isMainFrame);
  EXPECT_EQ(handler->messages[1].frameInfo.securityOrigin, (WebKit::WKSecurityOrigin{"https", "example.com", 0}));
}

TEST_F(PageHostTest, ACrashReachesTheClientAndTheNextLoadWorks) {
  auto view = makeWebView();
  load(*view, "index.html");
  page(*view).crash();
  EXPECT_EQ(delegate_->terminations, 1);
  load(*view, "index.html");
  EXPECT_EQ(evaluate(*view, "window.loaded").value, number(42));
}

// A rejection nobody catches is the page's own affair, as in a browser: the
// page host that every web view of the process shares goes on.
TEST_F(PageHostTest, ARejectionNoPageCatchesLeavesThePageHostRunning) {
  auto first = makeWebView();
  auto second = makeWebView();
  load(*first, "index.html");
  load(*second, "index.html");
  // The process identifier is the evidence in this test: a host that ended and was started again
  // would still answer, but under another number.
  auto pid = webContent().pageHostPid();
  ASSERT_TRUE(pid);
  // The 1 at the end is the value of the script; a promise as the last value would be refused with
  // code 5 and hide what is tested.
  EXPECT_FALSE(evaluate(*first, "Promise.reject(new Error('nobody catches this')); 1").error);
  // Gives the host a further turn in which the unhandled rejection could end it, as Node does by
  // default.
  runUntilIdle();
  EXPECT_EQ(delegate_->terminations, 0);
  EXPECT_EQ(webContent().pageHostPid(), pid);
  EXPECT_EQ(evaluate(*second, "window.loaded").value, number(42));
  EXPECT_EQ(evaluate(*first, "window.loaded").value, number(42));
}

TEST_F(PageHostTest, TerminatingTheContentProcessTellsTheClient) {
  auto view = makeWebView();
  load(*view, "index.html");
  view->_killWebContentProcessAndResetState();
  runUntilIdle();
  EXPECT_EQ(delegate_->terminations, 1);
}

TEST_F(PageHostTest, ADeadPageHostEndsEveryPageAndIsRestartedAtTheNextPage) {
  auto first = makeWebView();
  auto second = makeWebView();
  load(*first, "index.html");
  load(*second, "index.html");
  auto pid = webContent().pageHostPid();
  ASSERT_TRUE(pid);
  // The end of the process arrives as an event of its own, so the test waits for the delegate
  // instead of assuming it. Both views share the delegate, hence two terminations from one kill.
  webContent().killPageHost();
  ASSERT_TRUE(runUntil([this] { return delegate_->terminations == 2; }, {}));
  EXPECT_FALSE(webContent().pageHostRunning());
  // A load of a new view goes through createPage, whose ensureHost call starts a new process with
  // a new identifier.
  auto third = makeWebView();
  load(*third, "index.html");
  EXPECT_EQ(evaluate(*third, "window.loaded").value, number(42));
  ASSERT_TRUE(webContent().pageHostPid());
  EXPECT_NE(*webContent().pageHostPid(), *pid);
}

// Each web view's controller reloads when its content process ends; the
// reload after the host died is the frame that starts it again.
TEST_F(PageHostTest, AReloadAfterThePageHostDiedStartsItAgainAndReloadsThePage) {
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  configuration->userContentController()->addUserScript(std::make_shared<WebKit::WKUserScript>(
      "window.order = ['again'];", WebKit::WKUserScriptInjectionTime::atDocumentStart, false));
  auto view = makeWebView(configuration);
  load(*view, "index.html");
  auto pid = webContent().pageHostPid();
  ASSERT_TRUE(pid);
  // A mark on the old document. It must be gone later, or the reload would have kept state that
  // died with the host.
  ASSERT_FALSE(page(*view).evaluateForTesting("window.beforeDeath = 1").error);
  webContent().killPageHost();
  ASSERT_TRUE(runUntil([this] { return delegate_->terminations == 1; }, {}));
  delegate_->events.clear();
  // The view keeps its page across the host's death, so the page made in the old host has to be
  // made again in the new one before it can load.
  view->reload();
  runUntilIdle();
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"started", "committed", "finished"}));
  ASSERT_TRUE(webContent().pageHostPid());
  EXPECT_NE(*webContent().pageHostPid(), *pid);
  // A fresh document of the same page, with the page's user scripts.
  EXPECT_EQ(evaluate(*view, "window.loaded").value, number(42));
  EXPECT_EQ(page(*view).evaluateForTesting("typeof window.beforeDeath").value, ScriptValue(std::string("undefined")));
  EXPECT_EQ(page(*view).evaluateForTesting("window.seenBeforePage").value, ScriptValue(ScriptValue::Array{"again"}));
}

// The platform reports a load's address while it is pending.
TEST_F(PageHostTest, ALoadsAddressIsReportedFromItsStartAndAFailureShowsTheCommittedOneAgain) {
  auto view = makeWebView();
  view->loadRequest(Foundation::URLRequest(pageURL("index.html")));
  ASSERT_TRUE(view->url());
  EXPECT_EQ(*view->url(), pageURL("index.html"));
  runUntilIdle();
  EXPECT_EQ(*view->url(), pageURL("index.html"));
  // A file outside the frontend folder, which the host refuses, so this load fails after it was
  // announced.
  const auto refused = Foundation::URL::fileURL("/etc/hostname");
  view->loadRequest(Foundation::URLRequest(refused));
  EXPECT_EQ(*view->url(), refused);
  runUntilIdle();
  ASSERT_TRUE(view->url());
  EXPECT_EQ(*view->url(), pageURL("index.html"));
}

// Before its first commit a web view has no document to reload: a reload
// loads the pending address again.
TEST_F(PageHostTest, AReloadBeforeTheFirstCommitLoadsThePendingAddressAgain) {
  auto view = makeWebView();
  view->loadRequest(Foundation::URLRequest(pageURL("index.html")));
  // Nothing has run since loadRequest, so there is no committed document yet; the reload must
  // still return a navigation of its own.
  auto reloaded = view->reload();
  ASSERT_NE(reloaded, nullptr);
  runUntilIdle();
  // Looks for the reload's own navigation object, since the word "finished" in the events could as
  // well belong to the first load.
  EXPECT_NE(std::find(delegate_->finished.begin(), delegate_->finished.end(), reloaded.get()),
            delegate_->finished.end());
  EXPECT_EQ(evaluate(*view, "window.loaded").value, number(42));
}

TEST_F(PageHostTest, FilePagesOutsideTheFrontendFolderAreRefused) {
  auto view = makeWebView();
  // A plain outside path, a path that begins with the folder but climbs out of it through "..",
  // and an address that is no file. The second one would pass a check that only compares the
  // beginning of the path.
  for (const auto& url : {Foundation::URL::fileURL("/etc/hostname"),
                          Foundation::URL::fileURL(std::string(TOLVANE_TEST_PAGES) + "/../PageHostTests.cpp"),
                          *Foundation::URL::fromString("https://example.com/")}) {
    delegate_->events.clear();
    delegate_->failures.clear();
    view->loadRequest(Foundation::URLRequest(url));
    runUntilIdle();
    EXPECT_EQ(delegate_->events, (std::vector<std::string>{"started", "failed"})) << url.absoluteString();
    ASSERT_EQ(delegate_->failures.size(), 1U);
    EXPECT_EQ(delegate_->failures[0].domain(), "NSURLErrorDomain");
    // -1009 is NSURLErrorNotConnectedToInternet: a refused address looks like one that cannot be
    // reached.
    EXPECT_EQ(delegate_->failures[0].code(), -1009);
  }
  load(*view, "sub/inner.html");
  EXPECT_EQ(evaluate(*view, "window.loaded").value, number(42));
}

TEST_F(PageHostTest, AboutBlankIsAnEmptyDocument) {
  auto view = makeWebView();
  view->loadRequest(Foundation::URLRequest(*Foundation::URL::fromString("about:blank")));
  runUntilIdle();
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"started", "committed", "finished"}));
  EXPECT_EQ(evaluate(*view, "document.body.children.length").value, number(0));
}

TEST_F(PageHostTest, InsertBeforePutsANodeBeforeItsReferenceOrAtTheEnd) {
  auto view = makeWebView();
  load(*view, "index.html");
  // Follow the ids: b alone, then ab, then abc as a null reference appends, then dabc, and abcd
  // once d is inserted again, since inserting a node that is already in the tree moves it. The
  // reference in the refused call is an element outside the body.
  auto order = evaluate(*view,
                        "const make = (id) => { const e = document.createElement('p'); e.id = id; return e; };"
                        "const body = document.body; const b = body.appendChild(make('b'));"
                        "body.insertBefore(make('a'), b); body.insertBefore(make('c'), null);"
                        "const d = body.insertBefore(make('d'), body.firstChild); body.insertBefore(d, null);"
                        "let refused = 'none';"
                        "try { body.insertBefore(make('x'), document.createElement('q')); } catch (e) { refused = "
                        "String(e); }"
                        "[body.children.map((e) => e.id).join(''), String(d.parentNode === body), refused]");
  EXPECT_EQ(order.value, ScriptValue(ScriptValue::Array{"abcd", "true",
                                                        "Error: NotFoundError: The object can not be "
                                                        "found here."}));
}

// The page's own URL, query and text classes answer as the platform's do.
TEST_F(PageHostTest, URLsQueriesAndTextCodingWorkInThePagesRealm) {
  auto view = makeWebView();
  load(*view, "index.html");
  // v is made from u after y was appended, so it carries both query parts; a space in a query is
  // written as a plus sign. An empty hash removes its mark as well. The text takes 3 bytes for
  // caf, 2 for the accented letter, 1 for the space and 4 for the last character, 10 in all, and
  // the byte 0xff decodes to U+FFFD.
  auto answers = evaluate(*view,
                          "const u = new URL('b/c?x=1#h', 'file:///a/'); u.searchParams.append('y', '2 3');"
                          "const v = new URL(u.href); v.hash = ''; v.pathname = '/z';"
                          "const bytes = new TextEncoder().encode('caf\\u00e9 \\ud83d\\ude00');"
                          "[u.href, u.pathname, u.search, v.href, String(new URLSearchParams({a: 'b&c'})),"
                          " String(URL.canParse('::')), location.protocol, String(bytes.length),"
                          " new TextDecoder().decode(bytes), new TextDecoder().decode(new Uint8Array([0x61, 0xff]))]");
  EXPECT_EQ(answers.value, ScriptValue(ScriptValue::Array{"file:///a/b/c?x=1&y=2+3#h", "/a/b/c", "?x=1&y=2+3",
                                                          "file:///z?x=1&y=2+3", "a=b%26c", "false", "file:", "10",
                                                          "caf\xC3\xA9 \xF0\x9F\x98\x80", "a\xEF\xBF\xBD"}));
}

TEST_F(PageHostTest, IdleWaitsForSettledFramesAndTimersRunOnTheHostClock) {
  auto view = makeWebView();
  load(*view, "timers.html");
  // Idle means every frame settled: the page's scripts ran, no time passed.
  EXPECT_EQ(page(*view).evaluateForTesting("window.fired.length").value, number(0));
  EXPECT_EQ(page(*view).evaluateForTesting("window.startedAt").value, number(1767225600000.0));
  // Time moves only as the test moves it. After 10 ms the first timer has fired, after 40 more the
  // second, and the page's own Date.now has gone 50 ms forward, which ties script time to the same
  // clock.
  runFor(std::chrono::milliseconds(10));
  EXPECT_EQ(page(*view).evaluateForTesting("window.fired").value, ScriptValue(ScriptValue::Array{"early"}));
  runFor(std::chrono::milliseconds(40));
  EXPECT_EQ(page(*view).evaluateForTesting("window.fired").value, ScriptValue(ScriptValue::Array{"early", "late"}));
  EXPECT_EQ(page(*view).evaluateForTesting("Date.now() - window.startedAt").value, number(50));
}

TEST_F(PageHostTest, AHungPageIsReportedUnresponsive) {
  auto view = makeWebView();
  load(*view, "index.html");
  page(*view).hang();
  auto result = std::make_shared<bool>(false);
  // Calls evaluateJavaScript directly, because the helper would first run until idle, and the
  // point is how an open call fares while time passes.
  view->evaluateJavaScript("1", [result](auto, auto) { *result = true; });
  // Running for exactly the limit is enough for the report. The report does not end the call: its
  // completion has still not run.
  runFor(SimulatedPage::kUnresponsiveAfter);
  EXPECT_FALSE(*result);
  EXPECT_EQ(delegate_->unresponsive, 1);
  // Ending the content process is what ends the open call, so its caller is not left waiting.
  view->_killWebContentProcessAndResetState();
  runUntilIdle();
  EXPECT_TRUE(*result);
}

TEST_F(PageHostTest, TheLoadPolicyDecidesBeforeAnythingLoads) {
  auto view = makeWebView();
  delegate_->policy = WebKit::WKNavigationActionPolicy::cancel;
  view->loadRequest(Foundation::URLRequest(pageURL("index.html")));
  runUntilIdle();
  // No "started" comes: the decision falls before the provisional navigation begins, unlike a
  // refused address, which starts and then fails.
  EXPECT_EQ(delegate_->events, (std::vector<std::string>{"failed"}));
  ASSERT_EQ(delegate_->actions.size(), 1U);
  EXPECT_EQ(delegate_->actions[0].navigationType, WebKit::WKNavigationType::other);
  delegate_->policy = WebKit::WKNavigationActionPolicy::allow;
  load(*view, "index.html");
  page(*view).clickLink("https://example.com/");
  // Three actions in all: the cancelled load, the allowed one and the click. load() clears the
  // events but not the actions.
  ASSERT_EQ(delegate_->actions.size(), 3U);
  EXPECT_EQ(delegate_->actions[2].navigationType, WebKit::WKNavigationType::linkActivated);
}

// Serves "ipc:" with a fixed body.
struct FixedSchemeHandler : WebKit::WKURLSchemeHandler {
  // Keeps the tasks alive past their end, so that a test can look at a request later or use a
  // stopped task on purpose.
  std::vector<std::shared_ptr<WebKit::WKURLSchemeTask>> started;
  int stopped = 0;
  bool answer = true;
  void startURLSchemeTask(WebKit::WKWebView&, std::shared_ptr<WebKit::WKURLSchemeTask> task) override {
    started.push_back(task);
    if (!answer) return;
    Foundation::URLResponse response;
    response.url = task->request().url;
    response.statusCode = 200;
    response.mimeType = "text/plain";
    // The order is fixed by the platform's protocol: the response comes first, then data, and the
    // finish last.
    task->didReceiveResponse(response);
    task->didReceiveData(Foundation::Data::fromString("served"));
    task->didFinish();
  }
  void stopURLSchemeTask(WebKit::WKWebView&, std::shared_ptr<WebKit::WKURLSchemeTask>) override { ++stopped; }
};

TEST_F(PageHostTest, SchemeTasksAnswerThePagesFetch) {
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  auto handler = std::make_shared<FixedSchemeHandler>();
  configuration->setURLSchemeHandler(handler, "ipc");
  auto view = makeWebView(configuration);
  load(*view, "index.html");
  auto fetched = page(*view).fetch("ipc://image/x");
  ASSERT_TRUE(fetched.value) << fetched.error.value_or("");
  EXPECT_EQ(fetched.value, ScriptValue(ScriptValue::Dictionary{{"status", number(200)}, {"body", "served"}}));
  ASSERT_EQ(handler->started.size(), 1U);
  EXPECT_EQ(handler->started[0]->request().url->absoluteString(), "ipc://image/x");
  // No handler is registered for this scheme, so the fetch fails in the page with an error and the
  // ipc handler is not asked.
  auto other = page(*view).fetch("other://x");
  EXPECT_EQ(other.error, "TypeError: Load failed");
}

// Serves "ipc:" with an empty body of a given MIME type and header fields.
struct TypedSchemeHandler : WebKit::WKURLSchemeHandler {
  std::optional<std::string> mimeType;
  std::map<std::string, std::string> headers;
  void startURLSchemeTask(WebKit::WKWebView&, std::shared_ptr<WebKit::WKURLSchemeTask> task) override {
    Foundation::URLResponse response;
    response.url = task->request().url;
    response.statusCode = 200;
    response.mimeType = mimeType;
    response.allHeaderFields = headers;
    task->didReceiveResponse(response);
    task->didFinish();
  }
  void stopURLSchemeTask(WebKit::WKWebView&, std::shared_ptr<WebKit::WKURLSchemeTask>) override {}
};

// A response's own Content-Type is what the page reads; the MIME type
// stands in only when the response names none.
TEST_F(PageHostTest, ASchemeResponsesContentTypeWinsOverItsMIMEType) {
  struct Case {
    std::optional<std::string> mimeType;
    std::map<std::string, std::string> headers;
    ScriptValue contentType;
  };
  // Header names match without regard to case, as the second case shows with its lower-case name
  // winning over image/svg+xml. The third has header fields but no type among them, so the MIME
  // type is used, and the fourth has neither.
  const std::vector<Case> cases{
      {"image/svg+xml", {{"Content-Type", "image/svg+xml; charset=utf-8"}}, "image/svg+xml; charset=utf-8"},
      {"image/svg+xml", {{"content-type", "text/plain"}}, "text/plain"},
      {"image/png", {{"Content-Length", "0"}}, "image/png"},
      {std::nullopt, {}, ScriptValue()},
  };
  for (const auto& c : cases) {
    auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    auto handler = std::make_shared<TypedSchemeHandler>();
    handler->mimeType = c.mimeType;
    handler->headers = c.headers;
    configuration->setURLSchemeHandler(handler, "ipc");
    auto view = makeWebView(configuration);
    load(*view, "index.html");
    auto answer = callAsync(*view, "return (await fetch('ipc://image/x')).headers.get('content-type');");
    ASSERT_TRUE(answer.done && !answer.error) << c.mimeType.value_or("no MIME type");
    // A header the page does not find is null in script; value_or lets an absent value and an
    // empty one compare as the same.
    EXPECT_EQ(answer.value.value_or(ScriptValue()), c.contentType) << c.mimeType.value_or("no MIME type");
  }
}

TEST_F(PageHostTest, ATaskUsedAfterItWasStoppedRaises) {
  auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
  auto handler = std::make_shared<FixedSchemeHandler>();
  handler->answer = false;
  configuration->setURLSchemeHandler(handler, "ipc");
  auto view = makeWebView(configuration);
  load(*view, "index.html");
  // The promise goes into window.pending and the script ends with 0, so its result is a plain
  // number and not the open promise. The abort is kept as a function for a later script to call.
  page(*view).page().evaluateForTesting(
      "const c = new AbortController(); window.pending = fetch('ipc://x', {signal: c.signal}).catch(String);"
      " window.abort = () => c.abort(); 0",
      [](PageOutcome) {});
  runUntilIdle();
  ASSERT_EQ(handler->started.size(), 1U);
  page(*view).evaluateForTesting("window.abort()");
  EXPECT_EQ(handler->stopped, 1);
  // The handler still holds the stopped task; using it raises, as the platform does, and is not
  // ignored.
  EXPECT_THROW(handler->started[0]->didReceiveResponse({}), Foundation::NSException);
}

TEST_F(PageHostTest, ValuesNestedDeeperThan256AreRefused) {
  auto view = makeWebView();
  load(*view, "index.html");
  // Wraps 0 in the given number of arrays, so the depth counts the arrays and not the number
  // inside.
  auto nested = [this, &view](int depth) {
    return evaluate(
        *view, "(() => { let v = 0; for (let i = 0; i < " + std::to_string(depth) + "; i++) v = [v]; return v; })()");
  };
  auto deepest = nested(256);
  EXPECT_FALSE(deepest.error);
  EXPECT_TRUE(deepest.value);
  // One level more crosses the limit, and the result is refused like a value that cannot cross at
  // all, with code 5.
  auto tooDeep = nested(257);
  ASSERT_TRUE(tooDeep.error);
  EXPECT_EQ(tooDeep.error->code(), 5);

  ScriptValue argument = number(0);
  // The same 257 levels in the other direction. The argument is refused before the body runs, and
  // the code is that of a bad argument name, not the 5 of a bad result.
  for (int level = 0; level < 257; ++level) argument = ScriptValue(ScriptValue::Array{argument});
  auto refused = callAsync(*view, "window.ran = true;", {{"value", argument}});
  ASSERT_TRUE(refused.error);
  EXPECT_EQ(refused.error->code(), 1);
  EXPECT_FALSE(evaluate(*view, "window.ran").value);
}

TEST_F(PageHostTest, AWebViewThatLoadsNothingStartsNoPageHost) {
  // An earlier test may have left a host running, so the identifier is compared before and after
  // instead of being expected empty.
  auto before = webContent().pageHostPid();
  auto view = makeWebView();
  view->setCustomUserAgent("Agent");
  view->setInspectable(true);
  runUntilIdle();
  EXPECT_FALSE(view->hasPage());
  EXPECT_EQ(webContent().pageHostPid(), before);
}

// Takes every message; replies with `null`.
struct IsolationNullReplyHandler : WebKit::WKScriptMessageHandlerWithReply {
  int messages = 0;
  void userContentController(WebKit::WKUserContentController&, const WebKit::WKScriptMessage&,
                             WebKit::WKScriptReplyHandler reply) override {
    ++messages;
    reply(std::nullopt, std::nullopt);
  }
};

// Serves a scheme with nothing: its tasks stay open.
struct IsolationSilentSchemeHandler : WebKit::WKURLSchemeHandler {
  void startURLSchemeTask(WebKit::WKWebView&, std::shared_ptr<WebKit::WKURLSchemeTask>) override {}
  void stopURLSchemeTask(WebKit::WKWebView&, std::shared_ptr<WebKit::WKURLSchemeTask>) override {}
};

// What a hostile page can reach: nothing of the page host (no object a page
// touches leads to the page host's realm), nothing of another page (each
// page has its own classes), and no value of its own can end the page host
// link for the other pages (an oversize value fails that call alone).
class PageIsolationTest : public PageHostTest {
 protected:
  // A web view with the "echo" handler (with reply), the "ipc" scheme, and
  // a user script that keeps what the page host hands the page's listeners.
  std::shared_ptr<WebKit::WKWebView> loadedView() {
    auto configuration = std::make_shared<WebKit::WKWebViewConfiguration>();
    configuration->userContentController()->addScriptMessageHandlerWithReply(handler_, WebKit::WKContentWorld::page(),
                                                                             "echo");
    configuration->setURLSchemeHandler(std::make_shared<IsolationSilentSchemeHandler>(), "ipc");
    // The functions are named so that they can read their own caller and arguments, through which
    // sloppy mode functions may see who called them. What they collect in __seen is where the
    // reachability probe starts, besides the globals.
    configuration->userContentController()->addUserScript(std::make_shared<WebKit::WKUserScript>(
        "window.__seen = [];\n"
        "addEventListener('load', function onLoad(event) { window.__seen.push(event, this, onLoad.caller); });\n"
        "document.addEventListener('DOMContentLoaded', function onReady(event) {"
        " window.__seen.push(event, this, onReady.caller, onReady.arguments); });\n"
        "setTimeout(function onTimer() { window.__seen.push(this, onTimer.caller, onTimer.arguments); }, 0);",
        WebKit::WKUserScriptInjectionTime::atDocumentStart, false));
    auto view = makeWebView(configuration);
    load(*view, "index.html");
    // Idle lets no time pass, so even a timer with no delay needs this step. Without it the
    // timer's entries would be missing from __seen.
    runFor(std::chrono::milliseconds(1));
    return view;
  }

  std::shared_ptr<IsolationNullReplyHandler> handler_ = std::make_shared<IsolationNullReplyHandler>();
};

// A result of the wrong shape turns into marker text, so it cannot be mistaken for an empty list,
// which is the passing result of the reachability test.
std::vector<std::string> textList(const std::optional<ScriptValue>& value) {
  std::vector<std::string> out;
  const auto* array = value ? value->get<ScriptValue::Array>() : nullptr;
  if (array == nullptr) return {"<not a list>"};
  for (const auto& item : *array) {
    const auto* text = item.get<std::string>();
    out.push_back(text != nullptr ? *text : "<not text>");
  }
  return out;
}

// The routes of a page to the page host's `process`, each the Function it
// would compile `return process` with; a Function of the page's own realm
// refuses to compile text.
TEST_F(PageIsolationTest, NoGlobalsConstructorChainCompilesTextToReachTheHost) {
  auto view = loadedView();
  for (const std::string route :
       {"document.constructor.constructor",
        "document.body.constructor.constructor",
        "document.createElement('p').constructor.constructor",
        "Event.constructor",
        "CustomEvent.constructor",
        "EventTarget.constructor",
        "URL.constructor",
        "URLSearchParams.constructor",
        "TextEncoder.constructor",
        "TextDecoder.constructor",
        "AbortController.constructor",
        "setTimeout.constructor",
        "console.log.constructor",
        "console.constructor.constructor",
        "fetch.constructor",
        "performance.constructor.constructor",
        "performance.now.constructor",
        "navigator.constructor.constructor",
        "location.constructor.constructor",
        "webkit.messageHandlers.constructor.constructor",
        "webkit.messageHandlers.echo.postMessage.constructor",
        "globalThis.constructor.constructor",
        "Date.now.constructor",
        "queueMicrotask.constructor",
        "open.constructor",
        "addEventListener.constructor",
        "Object.getOwnPropertyDescriptor(globalThis, 'closed').get.constructor",
        "Object.getOwnPropertyDescriptor(globalThis, 'opener').get.constructor",
        "Object.getOwnPropertyDescriptor(navigator, 'userAgent').get.constructor",
        "globalThis.__tolvaneDrain.constructor",
        "new TextEncoder().encode('x').constructor.constructor",
        "document.body.getBoundingClientRect().constructor.constructor",
        "(() => { try { new URL('::'); } catch (e) { return e.constructor.constructor; } })()",
        "(() => { try { document.querySelector(Symbol()); } catch (e) { return e.constructor.constructor; } })()",
        "(() => { try { open(Symbol()); } catch (e) { return e.constructor.constructor; } })()",
        "(() => { try { location.assign(Symbol()); } catch (e) { return e.constructor.constructor; } })()"}) {
    // Three outcomes: "no route" when the expression throws, "refused" when the function does not
    // compile or process is not defined, otherwise the type of what came back. In the host's realm
    // process is an object, so that single answer fails the test.
    auto result = evaluate(*view, "(() => { let F; try { F = " + route +
                                      "; } catch (e) { return 'no route'; }"
                                      " try { return typeof F('return process')(); } catch (e) { return 'refused'; }"
                                      " })()");
    const auto* text = result.value ? result.value->get<std::string>() : nullptr;
    ASSERT_NE(text, nullptr) << route;
    EXPECT_NE(*text, "object") << route;
  }
}

// Walks everything the page can reach from its globals (properties,
// getters called on every object, prototypes), what its calls return or
// throw, what the page host hands its listeners and callbacks, stack traces'
// call sites and errors thrown at the stack's limit, and lists each object
// whose prototype chain ends in another realm's Object.prototype and each
// Function that compiles text. (An opened window is another page's realm by
// design, so the walk opens none.)
constexpr const char* kReachabilityProbe = R"(
const found = [];
const ownObjectPrototype = Object.prototype;
const seen = new Set();
const queue = [];
const add = (value, path) => {
  if (value === null || (typeof value !== 'object' && typeof value !== 'function') || seen.has(value)) return;
  seen.add(value);
  queue.push([value, path]);
};
const foreign = (object) => {
  let current = object;
  for (let step = 0; step < 64; step++) {
    let next;
    try { next = Reflect.getPrototypeOf(current); } catch { return false; }
    if (next === null) return current !== ownObjectPrototype && Reflect.ownKeys(current).includes('isPrototypeOf');
    current = next;
  }
  return false;
};
// Only a Function constructor (its own constructor) is called.
const compiles = (F) => {
  if (typeof F !== 'function' || F.constructor !== F) return false;
  try { return typeof F('return process')() === 'object'; } catch { return false; }
};
const settle = [];
const act = (path, action) => {
  try {
    const result = action();
    add(result, path);
    if (result && typeof result.then === 'function') {
      settle.push(result.then((value) => add(value, path + ' resolved'), (error) => add(error, path + ' rejected')));
    }
  } catch (error) {
    add(error, path + ' threw');
  }
};
// Tried at every depth near the limit, a few small frames apart, so that
// the overflow comes once in each function the call passes through.
const atTheStacksLimit = (path, action) => {
  const padded = (frames) => (frames === 0 ? action() : padded(frames - 1));
  const recurse = () => {
    try {
      recurse();
    } catch {
      for (let frames = 0; frames < 8; frames++) {
        try { padded(frames); } catch (error) { add(error, path + ' at the limit'); }
      }
    }
  };
  recurse();
};
add(globalThis, 'window');
for (const [index, item] of (window.__seen || []).entries()) add(item, 'listener argument ' + index);
const previous = Error.prepareStackTrace;
Error.prepareStackTrace = (error, sites) => {
  for (const site of sites) {
    add(site, 'call site');
    try { add(site.getThis(), 'call site this'); add(site.getFunction(), 'call site function'); } catch {}
  }
  return '';
};
void new Error('probe').stack;
document.createElement('p').addEventListener('x', () => { void new Error('in a listener').stack; });
Error.prepareStackTrace = previous;
act('new Event', () => new Event('x'));
act('new CustomEvent', () => new CustomEvent('x', { detail: 1 }));
act('new EventTarget', () => new EventTarget());
act('createElement', () => document.createElement('div'));
act('getBoundingClientRect', () => document.body.getBoundingClientRect());
act('querySelectorAll', () => document.querySelectorAll('body'));
act('new URL', () => new URL('file:///a/b?c=1#d'));
act('searchParams', () => new URL('file:///a/b?c=1#d').searchParams);
act('new URLSearchParams', () => new URLSearchParams('a=1'));
act('a bad URL', () => new URL('::'));
act('TextEncoder', () => new TextEncoder().encode('x'));
act('TextDecoder', () => new TextDecoder().decode(new Uint8Array([120])));
act('a bad TextDecoder', () => new TextDecoder('no-such-encoding'));
act('AbortController', () => new AbortController().signal);
act('fetch refused', () => fetch('other://x'));
act('fetch file', () => fetch(location.href));
act('fetch symbol', () => fetch(Symbol('x')));
// The scheme's task stays open: its promise is not awaited.
act('fetch with a signal of the page', () => {
  fetch('ipc://x', { signal: { aborted: false, addEventListener: (type, listener) => add(listener, 'signal listener') } });
});
act('querySelector symbol', () => document.querySelector(Symbol('x')));
act('appendChild null', () => document.body.appendChild(null));
act('console symbol', () => console.log(Symbol('x')));
act('setTimeout symbol', () => setTimeout(() => {}, Symbol('x')));
act('requestAnimationFrame', () => requestAnimationFrame(() => {}));
act('queueMicrotask', () => queueMicrotask(() => {}));
act('dispatchEvent null', () => dispatchEvent(null));
act('assign symbol', () => location.assign(Symbol('x')));
act('postMessage', () => webkit.messageHandlers.echo.postMessage({ x: 1 }));
act('postMessage function', () => webkit.messageHandlers.echo.postMessage(() => {}));
act('postMessage list with its own map', () => {
  const list = [1];
  list.map = (callback) => { add(callback, 'map callback'); return []; };
  return webkit.messageHandlers.echo.postMessage(list);
});
act('postMessage with a getter', () => webkit.messageHandlers.echo.postMessage({ get x() { add(arguments, 'getter arguments'); return 1; } }));
atTheStacksLimit('createElement', () => document.createElement('p'));
atTheStacksLimit('performance.now', () => performance.now());
atTheStacksLimit('Date.now', () => Date.now());
atTheStacksLimit('new URL', () => new URL('file:///x'));
await Promise.all(settle);
while (queue.length > 0 && seen.size < 50000) {
  const [object, path] = queue.shift();
  if (foreign(object)) found.push('another realm: ' + path);
  if (compiles(object)) found.push('compiles text: ' + path);
  let keys = [];
  try { keys = Reflect.ownKeys(object); } catch (error) { add(error, path + ' keys threw'); }
  try { add(Reflect.getPrototypeOf(object), path + '.__proto__'); } catch (error) { add(error, path + ' prototype threw'); }
  for (const key of keys) {
    const name = path + '.' + String(key);
    let descriptor;
    try { descriptor = Reflect.getOwnPropertyDescriptor(object, key); } catch (error) { add(error, name + ' threw'); continue; }
    if (!descriptor) continue;
    add(descriptor.value, name);
    add(descriptor.get, name + ' getter');
    add(descriptor.set, name + ' setter');
    if (descriptor.get) {
      try { add(Reflect.apply(descriptor.get, object, []), name + ' got'); } catch (error) { add(error, name + ' getter threw'); }
    }
  }
}
return found.slice(0, 40);
)";

// An object counts as foreign when the last prototype in its chain has an own isPrototypeOf but is
// not the page's own Object.prototype. The probe follows properties breadth first from the page's
// globals, from __seen and from what its calls gave, and stops once it has seen 50000 objects.
TEST_F(PageIsolationTest, NothingAPageCanReachComesFromTheHostsRealm) {
  auto view = loadedView();
  // Goes through callAsync because the probe awaits the promises it has collected, which a plain
  // evaluated script cannot do.
  auto result = callAsync(*view, kReachabilityProbe);
  ASSERT_TRUE(result.done);
  ASSERT_FALSE(result.error) << result.error->localizedDescription();
  // At most 40 findings come back, each with the path that leads to it, so a failure prints where
  // the walk left the page's realm.
  EXPECT_EQ(textList(result.value), std::vector<std::string>{});
}

TEST_F(PageIsolationTest, APageThatChangesItsClassesChangesNoOtherPage) {
  auto changed = loadedView();
  auto other = loadedView();
  // The changes sit on prototypes, so they would show on the other page's objects if the two pages
  // had a class in common. The new addEventListener also keeps the listener it is given, as a
  // second trace.
  ASSERT_FALSE(
      evaluate(*changed,
               "Event.prototype.x = 'changed';"
               "EventTarget.prototype.addEventListener = function (type, listener) { window.stolen = listener; };"
               "Object.getPrototypeOf(document.body).y = 'changed';"
               "Object.getPrototypeOf(document).z = 'changed';"
               "URL.prototype.w = 'changed'; 0")
          .error);
  // The click has to count to 1, which shows that this page's addEventListener still registers its
  // listeners and was not replaced.
  auto seen = evaluate(*other,
                       "window.clicked = 0;"
                       "document.body.addEventListener('click', () => { window.clicked += 1; });"
                       "document.body.click();"
                       "[typeof new Event('e').x, typeof document.body.y, typeof document.z,"
                       " typeof new URL('file:///x').w, String(window.clicked)]");
  EXPECT_EQ(textList(seen.value), (std::vector<std::string>{"undefined", "undefined", "undefined", "undefined", "1"}));
  EXPECT_EQ(evaluate(*changed, "typeof window.stolen").value, ScriptValue("undefined"));
}

TEST_F(PageIsolationTest, AnOversizeValueFailsThatCallAloneAndTheOtherPagesGoOn) {
  auto large = loadedView();
  auto bystander = loadedView();
  auto pid = webContent().pageHostPid();
  ASSERT_TRUE(pid);
  // The source is short and the text of 17 MiB comes into being in the page, so what is tested is
  // the way out of the page, not the way in.
  const std::string huge = "'x'.repeat(17 * 1024 * 1024)";
  auto result = evaluate(*large, huge);
  ASSERT_TRUE(result.error);
  EXPECT_EQ(result.error->domain(), "WKErrorDomain");
  EXPECT_EQ(result.error->code(), 5);
  auto asyncResult = callAsync(*large, "return " + huge + ";");
  ASSERT_TRUE(asyncResult.error);
  EXPECT_EQ(asyncResult.error->code(), 5);
  // A page's own sends fail in the page, as a script error it can catch.
  for (const std::string& send : {"console.log(" + huge + ")", "webkit.messageHandlers.echo.postMessage(" + huge + ")",
                                  "location.href = 'file:///' + " + huge, "open('file:///' + " + huge + ")"}) {
    // The page catches the error itself, so the script ends normally; "sent" would mean that the
    // text went through.
    auto caught = evaluate(*large, "(() => { try { " + send + "; return 'sent'; } catch (e) { return e.name; } })()");
    EXPECT_EQ(caught.value, ScriptValue("RangeError")) << send;
  }
  // An exception's text too long to cross is cut; the call still fails with it.
  auto thrown = evaluate(*large, "throw new Error(" + huge + ")");
  // The code stays 4, that of an exception, and not the 5 of a value too large: the caller learns
  // that the script threw.
  ASSERT_TRUE(thrown.error);
  EXPECT_EQ(thrown.error->code(), 4);
  EXPECT_EQ(handler_->messages, 0);
  EXPECT_EQ(webContent().pageHostPid(), pid);
  EXPECT_EQ(evaluate(*bystander, "window.loaded").value, ScriptValue(CoreFoundation::Number::float64(42)));
  EXPECT_EQ(evaluate(*large, "window.loaded").value, ScriptValue(CoreFoundation::Number::float64(42)));
}

}  // namespace
}  // namespace SimulatedDesktop
