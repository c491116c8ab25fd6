// The UI tests' typing into a page window on the simulated desktop: the
// strokes a responder receives and when (virtual time), the responder
// chosen, the activation, Return, the pauses and the refused inputs.
#include <gtest/gtest.h>
#include <boost/json.hpp>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "AppHandlerRequests.hpp"
#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent+KeyEvent.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSWindow.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/UiTestingHandlers.hpp"
#include "TolvaneDesktopApp/Windows/HostedPage.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "UiTestingDoubles.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;

// One stroke as a responder received it: "v" down or "^" up, the
// characters, the key code and the virtual time in milliseconds.
struct TypedKey {
  std::string edge;
  std::string characters;
  std::uint16_t keyCode = 0;
  std::int64_t atMs = 0;
  // Compares all four fields, the time included, so matching two lists of strokes also checks
  // their timing.
  bool operator==(const TypedKey&) const = default;
};

// Lets a failed expectation print strokes readably: an "h" pressed at 12 ms is shown as vh/0@12.
std::ostream& operator<<(std::ostream& out, const TypedKey& key) {
  return out << key.edge << key.characters << "/" << key.keyCode << "@" << key.atMs;
}

// A view that writes each key event it receives to a list shared with the fixture, which can read
// or clear it while the view lives in the window.
class TypingRecorder final : public AppKit::NSView, public AppKit::NSKeyUpResponding {
 public:
  TypingRecorder(std::shared_ptr<std::vector<TypedKey>> keys, std::shared_ptr<const Clock> clock)
      : AppKit::NSView(Foundation::CGRect{{0, 0}, {100, 100}}), keys_(std::move(keys)), clock_(std::move(clock)) {}
  void keyDown(const AppKit::NSEvent& event) override { record("v", event); }
  void keyUp(const AppKit::NSEvent& event) override { record("^", event); }

 private:
  void record(const char* edge, const AppKit::NSEvent& event) {
    // Cut to whole milliseconds in the same way as nowMs(), so a test can add offsets to a start
    // time and compare exactly.
    auto at = std::chrono::duration_cast<std::chrono::milliseconds>(clock_->now().sinceOrigin).count();
    keys_->push_back({edge, event.characters, event.keyCode, at});
    // Checked on every stroke in every test: no modifier changes the characters, and no stroke is
    // an auto-repeat.
    EXPECT_EQ(event.characters, event.charactersIgnoringModifiers);
    EXPECT_FALSE(event.isARepeat);
  }
  std::shared_ptr<std::vector<TypedKey>> keys_;
  std::shared_ptr<const Clock> clock_;
};

// Offers the recorder as the page's web view; its script call answers nothing, as typing is seen
// through key events alone.
class TypingWebView final : public HostedWebView {
 public:
  explicit TypingWebView(std::shared_ptr<AppKit::NSView> view) : view_(std::move(view)) {}
  Async<bool> loadUntilInitialized(std::chrono::milliseconds /*limit*/) override { co_return true; }
  Async<std::optional<WebKit::ScriptValue>> callAsyncJavaScript(std::string /*body*/,
                                                                std::vector<ScriptArgument> /*arguments*/) override {
    co_return std::nullopt;
  }
  std::shared_ptr<AppKit::NSView> view() const override { return view_; }

 private:
  std::shared_ptr<AppKit::NSView> view_;
};

class UiTestingTypeTextTest : public AppHandlerFixture {
 protected:
  UiTestingTypeTextTest() {
    // Another application is frontmost, so ours starts inactive and a test can see that typing
    // activates it.
    seed(R"({"screens": [{"frame": {"x": 0, "y": 0, "width": 1512, "height": 982}}],
             "applications": [{"self": true, "name": "Tests"},
                              {"bundleIdentifier": "com.example.editor", "name": "Editor"}],
             "frontmost": "com.example.editor"})");
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    registry_ = onMain([] { return std::make_shared<PageWindowRegistry>(); });
    AppWindowHandlers::Services services;
    services.pageWindows = registry_;
    // The handler's pauses run on the same virtual clock that the recorders and nowMs() read,
    // which is what makes exact times possible.
    services.clock = time().continuous();
    AppWindowHandlers::setServices(std::move(services));
  }
  ~UiTestingTypeTextTest() override {
    AppWindowHandlers::setServices({});
    onMain([this] {
      // A test that never called givePage() has no window to close.
      if (window_) window_->close();
      registry_.reset();
      return 0;
    });
    runUntilIdle();
  }

  // The settings page in a window of ours (not key) whose content view is
  // the web view, its first responder; with `focused`, another view is.
  void givePage(bool focused = false) {
    onMain([this, focused] {
      window_ = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {400, 300}}, "Settings");
      webViewKeys_ = std::make_shared<std::vector<TypedKey>>();
      focusedKeys_ = std::make_shared<std::vector<TypedKey>>();
      auto webView = std::make_shared<TypingRecorder>(webViewKeys_, time().continuous());
      window_->setContentView(webView);
      // A page window's web view takes the keys (its first responder).
      window_->makeFirstResponder(webView);
      // The field sits inside the web view and has its own list, so a test can tell which of the
      // two received the keys.
      if (focused) {
        auto field = std::make_shared<TypingRecorder>(focusedKeys_, time().continuous());
        webView->addSubview(field);
        window_->makeFirstResponder(field);
      }
      registry_->setWindow(FrontendIdentifier::settings,
                           std::make_shared<UiTestingPage>(window_, std::make_shared<TypingWebView>(webView)));
      return 0;
    });
    runUntilIdle();
  }
  std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(time().continuous()->now().sinceOrigin).count();
  }
  // Sends the request and returns its reply; the strokes themselves are read from the recorders'
  // lists.
  AppHandlerReply type(const std::string& data) {
    static const auto table = makeRequestHandlerTable<UiTestingProvider>();
    return send(table, "uiTesting.typeText", data);
  }
  // Both conditions are needed, and both are read in one visit to the main thread.
  bool isKeyAndActive() {
    return onMain([this] { return window_->isKeyWindow() && AppKit::NSApplication::shared()->isActive(); });
  }

  std::shared_ptr<PageWindowRegistry> registry_;
  // Null until givePage() runs, as are the two lists below; isKeyAndActive() must not be called
  // before that.
  std::shared_ptr<AppKit::NSWindow> window_;
  std::shared_ptr<std::vector<TypedKey>> webViewKeys_;
  std::shared_ptr<std::vector<TypedKey>> focusedKeys_;
};

// With a delay of 10, "h" goes down at t and up at t + 1, the pause puts "i" at t + 11 and t + 12,
// and a second pause puts Return at t + 22 and t + 23. Text strokes carry key code 0 and Return
// carries 36.
TEST_F(UiTestingTypeTextTest, EachCharacterIsADownAndAnUpOneMillisecondApartThenThePauseThenReturn) {
  givePage();
  // Taken after givePage(), so that time spent on the setup does not count.
  auto t = nowMs();
  EXPECT_EQ(type(R"({"windowId": "settings", "text": "hi", "submit": true, "typingDelayMs": 10})").json, "<none>");
  const std::vector<TypedKey> expected{
      {"v", "h", 0, t},      {"^", "h", 0, t + 1},    {"v", "i", 0, t + 11},
      {"^", "i", 0, t + 12}, {"v", "\r", 36, t + 22}, {"^", "\r", 36, t + 23},
  };
  EXPECT_EQ(*webViewKeys_, expected);
  EXPECT_EQ(nowMs(), t + 23) << "no pause after Return";
  EXPECT_TRUE(isKeyAndActive());
}

TEST_F(UiTestingTypeTextTest, TheStrokesAreUserPerceivedCharacters) {
  givePage();
  struct Case {
    const char* text;
    std::vector<std::string> strokes;
  };
  // The flag is eight bytes and two code points yet one stroke, and a carriage return with its
  // line feed is one as well. A character written straight after a hex escape must not be a hex
  // digit, or the compiler reads it as part of the escape.
  const Case cases[] = {
      {"ab", {"a", "b"}},
      // A combining accent stays with its letter; a flag is one character.
      {"e\xCC\x81x", {"e\xCC\x81", "x"}},
      {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7!", {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "!"}},
      {"\r\n", {"\r\n"}},
  };
  for (const auto& item : cases) {
    // The recorder keeps adding to the same list, so each case starts by emptying it.
    webViewKeys_->clear();
    // Serialized and not pasted together, because the line break must be escaped inside a JSON
    // string.
    auto input = boost::json::serialize(boost::json::object{{"windowId", "settings"}, {"text", item.text}});
    EXPECT_EQ(type(input).json, "<none>") << item.text;
    std::vector<std::string> downs;
    for (const auto& key : *webViewKeys_) {
      if (key.edge == "v") downs.push_back(key.characters);
    }
    EXPECT_EQ(downs, item.strokes) << item.text;
    // Each down has its up: "ab" leaves four records.
    EXPECT_EQ(webViewKeys_->size(), 2 * item.strokes.size()) << item.text;
  }
}

TEST_F(UiTestingTypeTextTest, EmptyTextWithSubmitOnlyActivatesAndPressesReturn) {
  givePage();
  EXPECT_FALSE(isKeyAndActive());
  auto t = nowMs();
  EXPECT_EQ(type(R"({"windowId": "settings", "text": "", "submit": true})").json, "<none>");
  // Return comes at t itself: with no characters typed there is no pause before it.
  EXPECT_EQ(*webViewKeys_, (std::vector<TypedKey>{{"v", "\r", 36, t}, {"^", "\r", 36, t + 1}}));
  EXPECT_TRUE(isKeyAndActive());
}

// Activation does not depend on there being a stroke to send.
TEST_F(UiTestingTypeTextTest, EmptyTextWithoutSubmitStillActivatesTheWindow) {
  givePage();
  EXPECT_EQ(type(R"({"windowId": "settings", "text": ""})").json, "<none>");
  EXPECT_TRUE(webViewKeys_->empty());
  EXPECT_TRUE(isKeyAndActive());
}

TEST_F(UiTestingTypeTextTest, ADelayOfZeroOrLessPausesNotAndSubmitFalseOrAbsentPressesNothingAtTheEnd) {
  givePage();
  // Zero, a negative number and null all mean no pause, and a null submit counts as an absent one.
  for (const char* tail : {R"("typingDelayMs": 0, "submit": false)", R"("typingDelayMs": -5)",
                           R"("typingDelayMs": null, "submit": null)"}) {
    webViewKeys_->clear();
    auto t = nowMs();
    EXPECT_EQ(type(std::string(R"({"windowId": "settings", "text": "ab", )") + tail + "}").json, "<none>") << tail;
    // Only the millisecond between down and up remains, so "b" goes down at t + 1, the moment "a"
    // comes up.
    EXPECT_EQ(*webViewKeys_, (std::vector<TypedKey>{
                                 {"v", "a", 0, t}, {"^", "a", 0, t + 1}, {"v", "b", 0, t + 1}, {"^", "b", 0, t + 2}}))
        << tail;
  }
}

TEST_F(UiTestingTypeTextTest, TheWindowsFirstResponderTakesTheKeysOverTheWebView) {
  givePage(true);
  EXPECT_EQ(type(R"({"windowId": "settings", "text": "x"})").json, "<none>");
  EXPECT_TRUE(webViewKeys_->empty());
  ASSERT_EQ(focusedKeys_->size(), 2U);
  EXPECT_EQ(focusedKeys_->front().characters, "x");
}

TEST_F(UiTestingTypeTextTest, TheRefusedRequestsTypeNothing) {
  struct Case {
    const char* input;
    const char* error;
  };
  const Case before[] = {
      {R"({"windowId": "settings", "text": "a"})", "Failed to find window for settings"},
      {R"({"windowId": "hud", "text": "a"})", "Failed to find window for hud"},
  };
  // Sent before any page is registered, so these well-formed requests fail at the window lookup.
  for (const auto& item : before) EXPECT_EQ(type(item.input).error, item.error) << item.input;
  givePage();
  // The page exists now, so these fail in decoding: a delay beyond the limit, a missing text and
  // an unknown identifier.
  const Case cases[] = {
      {R"({"windowId": "settings", "text": "a", "typingDelayMs": 1e300})", "Failed to decode request"},
      {R"({"windowId": "settings"})", "Failed to decode request"},
      {R"({"windowId": "nowhere", "text": "a"})", "Failed to decode request"},
  };
  for (const auto& item : cases) EXPECT_EQ(type(item.input).error, item.error) << item.input;
  EXPECT_TRUE(webViewKeys_->empty());
  // Decoding comes before activation, so a refused request leaves the window and the application
  // as they were.
  EXPECT_FALSE(isKeyAndActive()) << "nothing before the failure";
}

TEST(UiTestingTypingPauseTest, TheLongestPauseIsAcceptedAndOnePastItRefused) {
  using Handler = AppWindowHandlers::UiTestingTypeTextHandler;
  // An absent delay and a zero one give the same nullopt, so the caller has a single case for not
  // pausing.
  EXPECT_EQ(Handler::typingPause(std::nullopt), std::nullopt);
  EXPECT_EQ(Handler::typingPause(0.0), std::nullopt);
  // Fractions of a millisecond are kept: 2.5 ms is 2,500,000 ns.
  EXPECT_EQ(Handler::typingPause(2.5), std::chrono::nanoseconds(2'500'000));
  EXPECT_EQ(Handler::typingPause(Handler::kLongestTypingDelayMs),
            std::chrono::nanoseconds(static_cast<std::int64_t>(Handler::kLongestTypingDelayMs * 1e6)));
  // The next larger double after the limit already throws, so the limit itself is the last
  // accepted value.
  EXPECT_THROW(Handler::typingPause(std::nextafter(Handler::kLongestTypingDelayMs, 1e300)), RequestHandlerError);
}

}  // namespace
}  // namespace tolvane::testing
