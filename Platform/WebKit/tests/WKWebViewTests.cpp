// The web view's own rules between the system and a page: the argument
// names of a script call, the window a page opens, and the navigation
// decision. A recording backend stands in for the pages.
#include "WebKit/WKWebView.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppKit/NSView.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "WebKit/WKError.hpp"
#include "WebKit/WKWebView+Snapshot.hpp"
#include "WebKit/WebContentBackend.hpp"

namespace WebKit {
namespace {

// A page that runs nothing and notes the scripts it was asked to run.
class WebViewRecordingPort final : public PagePort {
 public:
  // Only the bodies of async calls are kept, in call order; their arguments are dropped, and plain
  // evaluations leave no trace here.
  std::vector<std::string> asyncBodies;
  std::vector<PageKeyEvent> keys;

  void load(NavigationId, Foundation::URL, std::chrono::milliseconds) override {}
  void reload(NavigationId) override {}
  void stopLoading() override {}
  void setUserScripts(std::vector<UserScriptSource>) override {}
  void setMessageHandlers(std::vector<MessageHandlerName>) override {}
  void setUserAgent(std::string) override {}
  void evaluateJavaScript(std::string, ContentWorldId, ScriptCompletion completion) override {
    // Neither a value nor an error means the script ended well with no result. The completion runs
    // inside the call, so any delay a test sees comes from the web view.
    completion(std::nullopt, std::nullopt);
  }
  void callAsyncJavaScript(std::string body, std::vector<std::pair<std::string, ScriptValue>>, ContentWorldId,
                           ScriptCompletion completion) override {
    asyncBodies.push_back(std::move(body));
    completion(std::nullopt, std::nullopt);
  }
  void replyToMessage(ReplyId, std::optional<ScriptValue>, std::optional<std::string>) override {}
  void schemeTaskEvent(SchemeTaskId, SchemeTaskEvent) override {}
  void setVisibility(PageVisibility) override {}
  void keyDown(PageKeyEvent event) override { keys.push_back(std::move(event)); }
  // Calls back at once, so a caller that waits for the next presentation is never left hanging by
  // this page.
  void nextPresentationUpdate(std::function<void()> callback) override { callback(); }
  void terminateContentProcess() override {}
  void close() override {}
};

// Makes recording pages and keeps the last one.
class WebViewRecordingBackend final : public WebContentBackend {
 public:
  std::shared_ptr<PagePort> createPage(PageConfiguration, std::weak_ptr<PageClient>) override {
    last = std::make_shared<WebViewRecordingPort>();
    return last;
  }
  std::optional<std::string> engineVersion() const override { return std::nullopt; }

  // Null until a page is first asked for, which lets a test tell whether the web view made one. It
  // shares ownership, so the page can be inspected after the view lets go of it.
  std::shared_ptr<WebViewRecordingPort> last;
};

// How a script call ended: how often its completion ran, with which error.
struct WebViewScriptOutcome {
  int calls = 0;
  std::optional<Foundation::NSError> error;
};

// Installs a recording backend for the length of one test. The install is process-wide, so the
// destructor takes it out again; otherwise later tests would get pages from this one. The members
// are initialized before the constructor body runs, so backend_ already exists when it is
// installed.
class WKWebViewTest : public ::testing::Test {
 protected:
  WKWebViewTest() { WebContentBackend::install(backend_); }
  ~WKWebViewTest() override { WebContentBackend::install(nullptr); }

  void runUntilIdle() {
    // Polling goes on until a pass does no work, so tasks queued by earlier tasks run too.
    while (loop_.poll() > 0) {
    }
  }
  // Calls the body "return data;" with `arguments` and runs until idle.
  WebViewScriptOutcome callAsync(WKWebView& view, std::vector<std::pair<std::string, ScriptValue>> arguments) {
    WebViewScriptOutcome outcome;
    view.callAsyncJavaScript("return data;", std::move(arguments), std::nullopt, WKContentWorld::page(),
                             [&outcome](auto, std::optional<Foundation::NSError> error) {
                               ++outcome.calls;
                               outcome.error = std::move(error);
                             });
    // The completion captures the local outcome by reference, so the loop is drained here while
    // that local still exists. Counting the calls catches a completion that runs twice or not at
    // all.
    runUntilIdle();
    return outcome;
  }

  static WKNavigationAction navigationTo(std::string_view url) {
    WKNavigationAction action;
    // The url has to parse, because the optional result is dereferenced directly.
    action.request = Foundation::URLRequest(*Foundation::URL::fromString(url));
    return action;
  }

  tolvane::testing::DrivenMainLoop loop_;
  std::shared_ptr<WebViewRecordingBackend> backend_ = std::make_shared<WebViewRecordingBackend>();
};

TEST_F(WKWebViewTest, AnArgumentNameGivenTwiceIsRefusedAndNothingRuns) {
  auto view = std::make_shared<WKWebView>(Foundation::CGRect{}, nullptr);
  auto twice = callAsync(*view, {{"data", "first"}, {"data", "second"}});
  EXPECT_EQ(twice.calls, 1);
  ASSERT_TRUE(twice.error);
  EXPECT_EQ(twice.error->domain(), "WKErrorDomain");
  EXPECT_EQ(twice.error->code(), static_cast<std::int64_t>(WKErrorCode::unknown));
  // A repeated name gets the same message as a name that is no identifier, so the text alone does
  // not tell the two cases apart.
  EXPECT_EQ(twice.error->description(), "The argument name \"data\" is not a usable JavaScript identifier");
  // Leaves open whether the refusal comes before or after a page is made; what matters is that no
  // body reached one.
  EXPECT_TRUE(!backend_->last || backend_->last->asyncBodies.empty());

  // The same call with two names reaches the page.
  auto distinct = callAsync(*view, {{"method", "first"}, {"data", "second"}});
  EXPECT_EQ(distinct.calls, 1);
  EXPECT_FALSE(distinct.error);
  ASSERT_TRUE(backend_->last);
  EXPECT_EQ(backend_->last->asyncBodies, std::vector<std::string>{"return data;"});
}

// Answers `window.open` with a web view of the offered configuration, or
// of a configuration of its own.
class WebViewOpeningDelegate final : public WKUIDelegate {
 public:
  bool useOffered = true;
  std::shared_ptr<WKWebView> made;

  std::shared_ptr<WKWebView> createWebViewWithConfiguration(WKWebView&,
                                                            std::shared_ptr<WKWebViewConfiguration> configuration,
                                                            const WKNavigationAction&,
                                                            const WKWindowFeatures&) override {
    // The view is kept as well as returned, so a test can see that the delegate was asked even
    // when the opener turns its answer down.
    made = std::make_shared<WKWebView>(Foundation::CGRect{},
                                       useOffered ? configuration : std::make_shared<WKWebViewConfiguration>());
    return made;
  }
};

TEST_F(WKWebViewTest, AWebViewMadeWithAnotherConfigurationCannotBecomeTheOpenedWindow) {
  auto opener = std::make_shared<WKWebView>(Foundation::CGRect{}, nullptr);
  auto delegate = std::make_shared<WebViewOpeningDelegate>();
  opener->setUIDelegate(delegate);
  auto action = navigationTo("about:blank");
  // The token ties the new window to the page that the engine has opened. It has to arrive in the
  // configuration offered to the delegate, which is why a view made with another configuration
  // cannot take its place.
  action.openedPageToken = 7;

  delegate->useOffered = false;
  // The delegate does return a view here, as the next check shows, so the null result comes from
  // the opener rejecting it.
  EXPECT_EQ(opener->pageCreateWebView(action, {}), nullptr);
  ASSERT_TRUE(delegate->made);

  delegate->useOffered = true;
  auto port = opener->pageCreateWebView(action, {});
  ASSERT_TRUE(delegate->made);
  // This also tells the second view from the first, which was made with a fresh configuration and
  // not the offered one.
  EXPECT_EQ(delegate->made->configuration()->openedPageToken(), std::optional<std::uint64_t>(7));
  ASSERT_NE(port, nullptr);
  // The opener hands back the port of the delegate's own view, not a further page made for the
  // same window.
  EXPECT_EQ(port, delegate->made->pagePort());
}

// Decides twice: first `first`, then the opposite.
class WebViewTwiceDecidingDelegate final : public WKNavigationDelegate {
 public:
  WKNavigationActionPolicy first = WKNavigationActionPolicy::cancel;
  void decidePolicyForNavigationAction(WKWebView&, const WKNavigationAction&,
                                       std::function<void(WKNavigationActionPolicy)> decisionHandler) override {
    decisionHandler(first);
    decisionHandler(first == WKNavigationActionPolicy::allow ? WKNavigationActionPolicy::cancel
                                                             : WKNavigationActionPolicy::allow);
  }
};

TEST_F(WKWebViewTest, ANavigationDecisionIsDeliveredOnceAndASecondCallIsIgnored) {
  auto view = std::make_shared<WKWebView>(Foundation::CGRect{}, nullptr);
  auto delegate = std::make_shared<WebViewTwiceDecidingDelegate>();
  view->setNavigationDelegate(delegate);
  const auto action = navigationTo("https://example.com/");
  // Both orders are needed to show that the first answer wins. With cancel first the handler hears
  // cancel, then allow, and only cancel may be delivered; with allow first it is the reverse. A
  // rule such as "cancel always wins" would pass the first round and fail the second.
  for (auto first : {WKNavigationActionPolicy::cancel, WKNavigationActionPolicy::allow}) {
    // Adds the policy's number to a failure message, so the failing round can be recognized.
    SCOPED_TRACE(static_cast<int>(first));
    delegate->first = first;
    std::vector<WKNavigationActionPolicy> delivered;
    view->pageDecidePolicy(action, [&delivered](WKNavigationActionPolicy policy) { delivered.push_back(policy); });
    runUntilIdle();
    EXPECT_EQ(delivered, std::vector<WKNavigationActionPolicy>{first});
  }
}

struct PageKeyCase {
  const char* name;
  AppKit::NSEvent event;
  // In the rows below the values are the key text, the name of the physical key, the numeric code,
  // and then the flags for option, control, command, shift and repeat. Trailing flags left out are
  // false.
  PageKeyEvent expected;
};

AppKit::NSEvent pageKeyDown(std::uint16_t keyCode, std::string characters, AppKit::NSEvent::ModifierFlags flags = {},
                            bool repeat = false) {
  auto event = AppKit::NSEvent::keyDown(std::move(characters), flags, keyCode);
  // The factory is not given the repeat state, so it is set on the finished event.
  event.isARepeat = repeat;
  return event;
}

TEST(PageKeyEventRule, NamedKeysLettersDigitsAndOtherKeysInTheDocumentsTerms) {
  using Flags = AppKit::NSEvent::ModifierFlags;
  auto commandA = pageKeyDown(0, "", Flags::command());
  // With command held the event types nothing, so its characters are empty. The expected key "a"
  // can then come only from the characters without modifiers.
  commandA.charactersIgnoringModifiers = "a";
  // The code name and number follow the physical key, the key text follows what was typed. Key 1
  // with option types another character but stays KeyS with 83, and a letter's number is that of
  // its capital, so "z" gives 90. Key 50 has no mapping: it keeps its typed text with an empty
  // name and 0. Key 105 types nothing either, so its text becomes "Unidentified".
  const std::vector<PageKeyCase> cases{
      {"Escape", pageKeyDown(53, "\x1b"), {"Escape", "Escape", 27}},
      {"Return with command", pageKeyDown(36, "\r", Flags::command()), {"Enter", "Enter", 13, false, false, true}},
      {"keypad Enter", pageKeyDown(76, "\x03"), {"Enter", "NumpadEnter", 13}},
      {"Space", pageKeyDown(49, " "), {" ", "Space", 32}},
      {"Left arrow repeating",
       pageKeyDown(123, "", Flags::function(), true),
       {"ArrowLeft", "ArrowLeft", 37, false, false, false, false, true}},
      {"shifted letter", pageKeyDown(0, "A", Flags::shift()), {"A", "KeyA", 65, false, false, false, true}},
      {"Z", pageKeyDown(6, "z"), {"z", "KeyZ", 90}},
      {"command letter types nothing", commandA, {"a", "KeyA", 65, false, false, true}},
      {"option letter", pageKeyDown(1, "\xc3\x9f", Flags::option()), {"\xc3\x9f", "KeyS", 83, true}},
      {"digit with control", pageKeyDown(18, "1", Flags::control()), {"1", "Digit1", 49, false, true}},
      {"another key", pageKeyDown(50, "`"), {"`", "", 0}},
      {"a key that types nothing", pageKeyDown(105, ""), {"Unidentified", "", 0}},
  };
  for (const auto& testCase : cases) EXPECT_EQ(pageKeyEvent(testCase.event), testCase.expected) << testCase.name;
}

TEST_F(WKWebViewTest, AKeyDownGoesToThePageAndStopsAtTheWebView) {
  auto view = std::make_shared<WKWebView>(Foundation::CGRect{}, nullptr);
  // No page yet: nothing is made for a key.
  view->keyDown(pageKeyDown(53, "\x1b"));
  // A key press must not be what creates a page, since pages are otherwise made on demand.
  EXPECT_FALSE(view->hasPage());
  // Called for its effect: asking for the port makes the page, and only then does the backend's
  // last page exist.
  view->pagePort();
  view->keyDown(pageKeyDown(53, "\x1b"));
  // One event, not two: the key pressed before the page existed was dropped and not held back for
  // it.
  ASSERT_EQ(backend_->last->keys.size(), 1u);
  EXPECT_EQ(backend_->last->keys[0].key, "Escape");
}

struct WebViewSnapshotOutcome {
  int calls = 0;
  std::shared_ptr<AppKit::NSImage> image;
  std::optional<Foundation::NSError> error;
};

TEST_F(WKWebViewTest, ASnapshotPicturesTheViewsBoundsLaterAndWithoutAWindowIsAnError) {
  const auto snapshot = [this](WKWebView& view) {
    // The outcome is shared with the completion, so it stays valid however late the completion
    // runs, and the caller can read it after the lambda returns.
    auto outcome = std::make_shared<WebViewSnapshotOutcome>();
    takeSnapshot(view, [outcome](std::shared_ptr<AppKit::NSImage> image, std::optional<Foundation::NSError> error) {
      ++outcome->calls;
      outcome->image = std::move(image);
      outcome->error = std::move(error);
    });
    // Holds for the failing snapshot as well: even an error known at once must not be reported
    // from inside the call.
    EXPECT_EQ(outcome->calls, 0) << "the completion comes later";
    runUntilIdle();
    return outcome;
  };
  auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {400, 300}});
  auto content = std::make_shared<AppKit::NSView>(Foundation::CGRect{{0, 0}, {400, 300}});
  window->setContentView(content);
  // The view is not yet in any window, which makes the first snapshot the error case. Its origin
  // differs from zero so that the rectangle check at the end can tell the view's place in the
  // window from its own bounds.
  auto view = std::make_shared<WKWebView>(Foundation::CGRect{{30, 40}, {120, 80}}, nullptr);
  auto alone = snapshot(*view);
  EXPECT_EQ(alone->calls, 1);
  EXPECT_EQ(alone->image, nullptr);
  ASSERT_TRUE(alone->error);
  EXPECT_EQ(alone->error->domain(), "WKErrorDomain");
  EXPECT_EQ(alone->error->code(), static_cast<std::int64_t>(WKErrorCode::unknown));

  // Joining the content view puts the web view in the window, the only change between the failing
  // and the working snapshot.
  content->addSubview(view);
  auto taken = snapshot(*view);
  EXPECT_EQ(taken->calls, 1);
  EXPECT_FALSE(taken->error);
  ASSERT_TRUE(taken->image);
  ASSERT_EQ(taken->image->representations().size(), 1U);
  // One pixel per point: a view of 120 by 80 gives a picture of 120 by 80.
  EXPECT_EQ(taken->image->representations().front().pixelsWide, 120);
  EXPECT_EQ(taken->image->representations().front().pixelsHigh, 80);
  // The rectangle is the view's place in the window. The content view starts at the window's
  // origin, so the frame's 30 and 40 carry over unchanged.
  EXPECT_EQ(taken->image->representations().front().cachedRect, (Foundation::CGRect{{30, 40}, {120, 80}}));
}

}  // namespace
}  // namespace WebKit
