/*
 * Follows a request from native code into a page's script and back, using fake windows and web
 * views placed in a PageWindowRegistry. The dispatcher looks up the page's window, waits for the
 * page to be initialized, calls a fixed script with method and data as arguments, and turns the
 * result into an answer or an IPCError. Registry access runs on the main actor, served by the
 * fixture's loop, and a manual clock drives the waits. Each fake web view records its script
 * calls, so a test can also show that none ran. Later tests check result conversion and window
 * lookup.
 */
#include "TolvaneDesktopApp/RequestDispatch/WindowWebViewDispatcher.hpp"

#include <gtest/gtest.h>
#include <boost/json/parse.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/IPCClientMetadata.hpp"
#include "TolvaneDesktopApp/RequestDispatch/BackendSend.hpp"
#include "TolvaneDesktopApp/RequestDispatch/PageRequestForwarding.hpp"
#include "TolvaneDesktopApp/Windows/FrontendIdentifier+Window.hpp"
#include "TolvaneIPC/IPCClientSchema.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using tolvane::testing::runBlocking;
using namespace std::chrono_literals;

// A page's web view as the test scripts it: its page becomes initialized
// at a set time on the test's clock (or never, or it has no page), and its
// function answers with a set value or fails with a set error. Records each
// script call and the thread it ran on.
class FakeWebView final : public HostedWebView {
 public:
  struct Call {
    std::string body;
    std::vector<ScriptArgument> arguments;
    bool onMainActor = false;
  };

  explicit FakeWebView(std::shared_ptr<tolvane::testing::ManualClock> clock) : clock_(std::move(clock)) {}

  // Stands for a view that has no page to load: loading then fails at once, without waiting for
  // the limit.
  void setNoPage() { hasPage_ = false; }
  // The page becomes initialized at `instant` (none: never).
  void initializeAt(std::optional<ClockInstant> instant) { initializedAt_ = instant; }
  void answer(std::optional<WebKit::ScriptValue> value) { answer_ = std::move(value); }
  // Once set, an error wins over any answer and stays until another replaces it, so a view that
  // has failed doesn't go back to answering.
  void fail(Foundation::AnyError error) { error_ = std::move(error); }
  std::vector<Call> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }

  // Sleeps on the test clock until the page is ready or the limit runs out, whichever comes first.
  // With a limit of 30 s, a page ready at 29 s wakes at 29 and gives true; one ready at 40 s wakes
  // at 30 and gives false, as does one that is never ready.
  Async<bool> loadUntilInitialized(std::chrono::milliseconds limit) override {
    if (!hasPage_) co_return false;
    auto deadline = clock_->now() + limit;
    // A page that is ready already returns without sleeping; otherwise tests that never advance
    // the clock would hang.
    if (initializedAt_ && *initializedAt_ <= clock_->now()) co_return true;
    auto wakeAt = initializedAt_ ? std::min(*initializedAt_, deadline) : deadline;
    co_await clock_->sleep(wakeAt);
    // Compares the planned instant with the deadline rather than reading the clock again, so a
    // large jump past both can't change the result. Ready exactly at the deadline counts as in
    // time.
    co_return initializedAt_&&* initializedAt_ <= deadline;
  }

  Async<std::optional<WebKit::ScriptValue>> callAsyncJavaScript(std::string body,
                                                                std::vector<ScriptArgument> arguments) override {
    {
      std::lock_guard lock(mutex_);
      // Recorded before the error is raised, so a failing script counts as a call too. isCurrent
      // is read here to note where the call itself runs, not where the request began.
      calls_.push_back({std::move(body), std::move(arguments), MainActor::isCurrent()});
    }
    if (error_) error_->raise();
    co_return answer_;
  }

 private:
  std::shared_ptr<tolvane::testing::ManualClock> clock_;
  bool hasPage_ = true;
  std::optional<ClockInstant> initializedAt_ = ClockInstant{};
  std::optional<WebKit::ScriptValue> answer_;
  Foundation::AnyError error_;
  mutable std::mutex mutex_;
  std::vector<Call> calls_;
};

// Wraps a fake web view so that the registry can hold it as a page's window. No AppKit window
// exists behind it, hence the null from window().
class FakeWindow final : public HostedPage {
 public:
  explicit FakeWindow(std::shared_ptr<FakeWebView> view) : view_(std::move(view)) {}
  std::shared_ptr<HostedWebView> webView() const override { return view_; }
  std::shared_ptr<AppKit::NSWindow> window() const override { return nullptr; }

 private:
  std::shared_ptr<FakeWebView> view_;
};

// Builds the error WebKit gives when a script throws. Domain, code and a text message belong
// together: with another domain, no message or a message that isn't text, the dispatcher reports a
// plain send failure instead of a server error.
Foundation::AnyError scriptException(const std::string& message) {
  return Foundation::NSError("WKErrorDomain", 4, {{"WKJavaScriptExceptionMessage", message}}).clone();
}

// Starts with the main page open and ready; other pages have no window until a test opens one. The
// helpers block until their work on the main actor is done, so a test can treat them as plain
// calls.
class WindowWebViewDispatcherTest : public ::testing::Test {
 protected:
  WindowWebViewDispatcherTest() {
    Log::setBufferLogs(Log::BufferSettings{100});
    open(FrontendIdentifier::main);
  }
  ~WindowWebViewDispatcherTest() override { Log::setBufferLogs(std::nullopt); }

  // Opens the window of `page` with a web view whose page is initialized.
  std::shared_ptr<FakeWebView> open(FrontendIdentifier page) {
    auto view = std::make_shared<FakeWebView>(clock_);
    auto window = std::make_shared<FakeWindow>(view);
    onMain([this, page, window] { windows_->setWindow(page, window); });
    return view;
  }
  void close(FrontendIdentifier page) {
    onMain([this, page] { windows_->setWindow(page, nullptr); });
  }
  template <class F>
  void onMain(F body) {
    // Wraps the plain function in a coroutine and waits for it to finish on the main actor's
    // executor. Because of that wait, callers may let body capture their locals by reference, as
    // view does with found.
    runBlocking(
        [body]() -> Async<void> {
          body();
          co_return;
        },
        MainActor::executor());
  }
  std::shared_ptr<FakeWebView> view(FrontendIdentifier page) {
    std::shared_ptr<FakeWebView> found;
    onMain([&] {
      auto window = windows_->window(page);
      if (window) found = std::dynamic_pointer_cast<FakeWebView>(window->webView());
    });
    return found;
  }

  IPCError requestFailure(FrontendIdentifier page, std::string method = "general.shouldCloseWindow") {
    try {
      runBlocking([dispatcher = dispatcher_, method, page] { return dispatcher->forwardRequest(method, "{}", page); });
    } catch (const IPCError& error) {
      return error;
    }
    throw std::runtime_error("the request did not fail");
  }

  std::vector<Log::Entry> records() const { return Log::gatherBufferedLogs(); }

  tolvane::testing::LoggingScope logging_;
  tolvane::testing::MainActorLoop loop_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  std::shared_ptr<PageWindowRegistry> windows_ = std::make_shared<PageWindowRegistry>();
  // Shares the registry with the fixture, so windows opened or closed later are seen by this same
  // dispatcher. It must stay below windows_, which its initializer reads.
  std::shared_ptr<WindowWebViewDispatcher> dispatcher_ = std::make_shared<WindowWebViewDispatcher>(windows_);
};

TEST_F(WindowWebViewDispatcherTest, ThePageGetsTheExactScriptWithMethodAndDataAsArguments) {
  EXPECT_EQ(WindowWebViewDispatcher::kRequestScript.size(), 175u);
  EXPECT_EQ(WindowWebViewDispatcher::kNotificationScript.size(), 187u);
  auto main = view(FrontendIdentifier::main);
  main->answer(WebKit::ScriptValue("true"));

  auto answer = runBlocking([dispatcher = dispatcher_] {
    // A quote, brackets and a statement inside the data would alter the script if the data were
    // pasted into its text.
    return dispatcher->forwardRequest("general.shouldCloseWindow", R"({"id":"x'); alert(1); //"})",
                                      FrontendIdentifier::main);
  });
  EXPECT_EQ(answer, PageScriptResult(std::string("true")));
  auto calls = main->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].body,
            "const ipcRequest = window.ipcRequest;\nif (typeof ipcRequest !== \"function\") {\n"
            "  throw new Error(\"window.ipcRequest is not available\");\n}\nreturn await ipcRequest(method, data);");
  EXPECT_TRUE(calls[0].onMainActor);
  // The data stays an argument: it never enters the script text.
  ASSERT_EQ(calls[0].arguments.size(), 2u);
  EXPECT_EQ(calls[0].arguments[0], (HostedWebView::ScriptArgument{"method", "general.shouldCloseWindow"}));
  EXPECT_EQ(calls[0].arguments[1], (HostedWebView::ScriptArgument{"data", R"({"id":"x'); alert(1); //"})"}));
}

TEST_F(WindowWebViewDispatcherTest, ARequestWithoutInputSendsTheTextNull) {
  auto ai = open(FrontendIdentifier::ai);
  using Metadata = IPCClientMetadata;
  runBlocking([dispatcher = dispatcher_] {
    return forwardRequestToFrontend<void>(dispatcher, CallerIsolation(), "ai.prepareForReveal", AbsentArgument(),
                                          FrontendIdentifier::ai);
  });
  auto calls = ai->calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].arguments[1], (HostedWebView::ScriptArgument{"data", "null"}));
  // Without data at all (the backend's request without bytes) the argument is null.
  runBlocking([dispatcher = dispatcher_] {
    return dispatcher->forwardRequest("ai.prepareForReveal", std::nullopt, FrontendIdentifier::ai);
  });
  // No data is told apart from the JSON text null: the argument is a null value here and a
  // four-letter string above.
  EXPECT_EQ(ai->calls().back().arguments[1], (HostedWebView::ScriptArgument{"data", std::nullopt}));
  static_cast<void>(sizeof(Metadata));
}

TEST_F(WindowWebViewDispatcherTest, AnExceptionOfThePageIsAServerErrorWithCode42) {
  auto main = view(FrontendIdentifier::main);
  auto exception = scriptException("Error: m");
  main->fail(exception);
  auto error = requestFailure(FrontendIdentifier::main);
  // The message the page threw becomes the error text, and 42 is the code given to errors raised
  // inside a page; the WebKit error stays underneath.
  EXPECT_EQ(error.reason(), IPCErrorReason::serverError("Error: m", 42));
  ASSERT_NE(error.underlying(), nullptr);
  EXPECT_EQ(error.underlying()->nsError(), exception->nsError());

  // The script throws this itself when the page has no ipcRequest function, so it arrives like any
  // other page exception.
  main->fail(scriptException("Error: window.ipcRequest is not available"));
  EXPECT_EQ(requestFailure(FrontendIdentifier::main).reason(),
            IPCErrorReason::serverError("Error: window.ipcRequest is not available", 42));
}

TEST_F(WindowWebViewDispatcherTest, OtherScriptFailuresMapByTheirKind) {
  auto main = view(FrontendIdentifier::main);
  struct Case {
    Foundation::AnyError error;
    IPCErrorReason reason;
    bool underlyingIsTheError;
  };
  auto ipc = IPCError(IPCErrorReason::requestTimedOut()).clone();
  // The first four are wrapped as failedToSend with the original underneath: a number isn't
  // accepted as a message, and the right code and message in another domain don't make a page
  // exception. The last is already an IPCError, so its reason comes through unchanged.
  const std::vector<Case> cases{
      // Code 5 (an unsupported result) and code 4 without a message are other failures.
      {Foundation::NSError("WKErrorDomain", 5).clone(), IPCErrorReason::failedToSend(), true},
      {Foundation::NSError("WKErrorDomain", 4).clone(), IPCErrorReason::failedToSend(), true},
      {Foundation::NSError("WKErrorDomain", 4, {{"WKJavaScriptExceptionMessage", std::int64_t{3}}}).clone(),
       IPCErrorReason::failedToSend(), true},
      {Foundation::NSError("NSCocoaErrorDomain", 4, {{"WKJavaScriptExceptionMessage", "m"}}).clone(),
       IPCErrorReason::failedToSend(), true},
      {ipc, IPCErrorReason::requestTimedOut(), false},
  };
  for (const auto& item : cases) {
    main->fail(item.error);
    auto error = requestFailure(FrontendIdentifier::main);
    EXPECT_EQ(error.reason(), item.reason) << item.error->localizedDescription();
    if (item.underlyingIsTheError) {
      ASSERT_NE(error.underlying(), nullptr);
      EXPECT_EQ(error.underlying()->nsError(), item.error->nsError());
    }
  }
}

TEST_F(WindowWebViewDispatcherTest, APageWithoutAWindowOrWithoutAPageIsUnavailableAndRunsNoScript) {
  // Three ways to be unreachable are covered: notes is opened and closed, settings has a window
  // without a page, and the other three never had a window.
  auto notes = open(FrontendIdentifier::notes);
  close(FrontendIdentifier::notes);
  auto settings = open(FrontendIdentifier::settings);
  settings->setNoPage();
  for (auto page : {FrontendIdentifier::hud, FrontendIdentifier::quickLook, FrontendIdentifier::notes,
                    FrontendIdentifier::feedback, FrontendIdentifier::settings}) {
    auto error = requestFailure(page);
    EXPECT_EQ(error.reason(), IPCErrorReason::destinationUnavailable()) << rawValue(page);
    EXPECT_EQ(error.underlying(), nullptr) << rawValue(page);
  }
  EXPECT_TRUE(notes->calls().empty());
  EXPECT_TRUE(settings->calls().empty());
  EXPECT_TRUE(view(FrontendIdentifier::main)->calls().empty());
}

TEST_F(WindowWebViewDispatcherTest, AStartingPageIsWaitedForUpToThirtySeconds) {
  auto ai = open(FrontendIdentifier::ai);
  ai->answer(WebKit::ScriptValue("{}"));
  // Initialized after 29 seconds: answered.
  ai->initializeAt(clock_->now() + 29s);
  // Started as a task because this thread has to stay free to advance the clock; a blocking call
  // would never return.
  auto answered = startTask(
      [dispatcher = dispatcher_] { return dispatcher->forwardRequest("ai.openChat", "{}", FrontendIdentifier::ai); });
  ASSERT_TRUE(clock_->waitForSleepers(1));
  clock_->advance(29s);
  EXPECT_EQ(tolvane::testing::waitForValue(answered), PageScriptResult(std::string("{}")));

  // Never initialized: unavailable at 30 seconds, not before.
  ai->initializeAt(std::nullopt);
  auto failing = startTask(
      [dispatcher = dispatcher_] { return dispatcher->forwardRequest("ai.openChat", "{}", FrontendIdentifier::ai); });
  // The request must be asleep before the clock moves. If it started later, its 30 seconds would
  // be counted from the new time and nothing would advance the clock that far.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  auto started = clock_->now();
  EXPECT_EQ(clock_->nextDeadline(), started + 30s);
  clock_->advance(30s);
  try {
    tolvane::testing::waitForValue(failing);
    ADD_FAILURE() << "the request did not fail";
  } catch (const IPCError& error) {
    EXPECT_EQ(error.reason(), IPCErrorReason::destinationUnavailable());
  }
  EXPECT_EQ(ai->calls().size(), 1u);
}

TEST_F(WindowWebViewDispatcherTest, TheTypedReplyTakesOnlyATextThatDecodes) {
  auto main = view(FrontendIdentifier::main);
  auto typed = [this] {
    try {
      runBlocking([dispatcher = dispatcher_] {
        return forwardRequestToFrontend<bool>(dispatcher, CallerIsolation(), "general.shouldCloseWindow",
                                              GeneralShouldCloseWindowRequestInput{}, FrontendIdentifier::main);
      });
    } catch (const IPCError& error) {
      return error;
    }
    throw std::runtime_error("the request did not fail");
  };
  // A dictionary isn't text, so it is refused before decoding and there is no underlying error.
  // The empty string further down is text, reaches the decoder and fails there.
  main->answer(WebKit::ScriptValue(CoreFoundation::PropertyList::Dictionary{{"close", true}}));
  auto object = typed();
  EXPECT_EQ(object.reason(), IPCErrorReason::failedToDecodeOutput());
  EXPECT_EQ(object.underlying(), nullptr);

  main->answer(WebKit::ScriptValue(""));
  auto empty = typed();
  EXPECT_EQ(empty.reason(), IPCErrorReason::failedToDecodeOutput());
  EXPECT_NE(dynamic_cast<const DecodingError*>(empty.underlying().get()), nullptr);

  main->answer(std::nullopt);
  EXPECT_EQ(typed().underlying(), nullptr);
}

TEST_F(WindowWebViewDispatcherTest, AMainActorCallerResumesOnMainAndOthersOnThePool) {
  view(FrontendIdentifier::main)->answer(WebKit::ScriptValue("false"));
  auto fromMain = MainActor::startTask([dispatcher = dispatcher_]() -> Async<bool> {
    auto answer =
        co_await forwardRequestToFrontend<bool>(dispatcher, MainActor::executor(), "general.shouldCloseWindow",
                                                GeneralShouldCloseWindowRequestInput{}, FrontendIdentifier::main);
    // Read after the await, so it shows where the coroutine resumed. The page's text "false"
    // decodes to false, so !answer is true.
    co_return MainActor::isCurrent() && !answer;
  });
  EXPECT_TRUE(tolvane::testing::waitForValue(fromMain));

  auto fromPool = startTask([dispatcher = dispatcher_]() -> Async<bool> {
    auto answer =
        co_await forwardRequestToFrontend<bool>(dispatcher, CallerIsolation(), "general.shouldCloseWindow",
                                                GeneralShouldCloseWindowRequestInput{}, FrontendIdentifier::main);
    co_return !MainActor::isMainThread() && !answer;
  });
  EXPECT_TRUE(tolvane::testing::waitForValue(fromPool));
  for (const auto& call : view(FrontendIdentifier::main)->calls()) EXPECT_TRUE(call.onMainActor);
}

TEST_F(WindowWebViewDispatcherTest, TheFanOutReachesTheOpenPagesAndLogsNothingForAClosedOne) {
  auto notes = open(FrontendIdentifier::notes);
  auto settings = open(FrontendIdentifier::settings);
  // The registry has no window for settings any more, but the page stays in the target list below.
  close(FrontendIdentifier::settings);
  runBlocking([dispatcher = dispatcher_] {
    return dispatcher->forwardNotification(
        "media.inputDevicesChanged", Foundation::Data::fromString("[1]"),
        std::vector<FrontendIdentifier>{FrontendIdentifier::main, FrontendIdentifier::settings,
                                        FrontendIdentifier::notes});
  });
  for (const auto& page : {view(FrontendIdentifier::main), notes}) {
    auto calls = page->calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].body, WindowWebViewDispatcher::kNotificationScript);
    EXPECT_EQ(calls[0].arguments[1], (HostedWebView::ScriptArgument{"data", "[1]"}));
    EXPECT_TRUE(calls[0].onMainActor);
  }
  EXPECT_TRUE(settings->calls().empty());
  // A closed page is a normal case for a notification, unlike a request, which fails with
  // destinationUnavailable.
  EXPECT_TRUE(records().empty());

  // Empty bytes, and bytes that are not UTF-8, reach the pages as null.
  for (const auto& bytes : {Foundation::Data(), Foundation::Data::fromString("\xff")}) {
    runBlocking([dispatcher = dispatcher_, bytes] {
      return dispatcher->forwardNotification("media.inputDevicesChanged", bytes,
                                             std::vector<FrontendIdentifier>{FrontendIdentifier::notes});
    });
    EXPECT_EQ(notes->calls().back().arguments[1], (HostedWebView::ScriptArgument{"data", std::nullopt}));
  }
}

TEST_F(WindowWebViewDispatcherTest, AThrowingPageIsOneErrorRecordAndNoErrorForTheCaller) {
  Log::setSystemLogs(Log::SystemSettings(false, false));
  auto notes = open(FrontendIdentifier::notes);
  notes->fail(scriptException("Error: boom"));
  runBlocking([dispatcher = dispatcher_] {
    // The failing page comes first, so main's one call, checked at the end, shows that the fan-out
    // goes on after a failure.
    return dispatcher->forwardNotification(
        "general.themeChanged", Foundation::Data::fromString("{}"),
        std::vector<FrontendIdentifier>{FrontendIdentifier::notes, FrontendIdentifier::main});
  });
  auto logged = records();
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0].level, Log::Level::error);
  EXPECT_EQ(logged[0].domain->id(), "macos-ipc");
  EXPECT_TRUE(logged[0].message.starts_with("[macos-ipc] Failed to forward ipc notification")) << logged[0].message;
  // The fields of the record are looked for in the system log's texts, joined into one string so
  // that it doesn't matter which of them holds a field.
  std::string text;
  for (const auto& line : logging_.systemLog().texts()) text += line + "\n";
  for (const auto* part : {"Method", "general.themeChanged", "Id", "notes"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  }
  EXPECT_EQ(view(FrontendIdentifier::main)->calls().size(), 1u);
}

TEST_F(WindowWebViewDispatcherTest, ScriptResultsBecomeReplyBytesOnlyAsNonEmptyTexts) {
  EXPECT_EQ(dataFromScriptResult(PageScriptResult(std::string("{}"))),
            Foundation::Data(std::vector<std::uint8_t>{0x7B, 0x7D}));
  EXPECT_EQ(dataFromScriptResult(PageScriptResult(std::string())), std::nullopt);
  EXPECT_EQ(dataFromScriptResult(PageScriptResult(boost::json::value(3))), std::nullopt);
  EXPECT_EQ(dataFromScriptResult(PageScriptResult()), std::nullopt);

  EXPECT_EQ(pageScriptResult(std::nullopt), PageScriptResult());
  EXPECT_EQ(pageScriptResult(WebKit::ScriptValue(CoreFoundation::PropertyList::Array{
                CoreFoundation::Number::int64(1), true, CoreFoundation::Null{}, "a"})),
            PageScriptResult(boost::json::parse(R"([1,true,null,"a"])")));
  // A result nested deeper than 256 levels is refused, not cut.
  auto nested = [](int depth) {
    // Depth 1 is the bare number and each round adds one array, so nested(256) is a number inside
    // 255 arrays, the deepest that is accepted, and nested(257) has one more.
    WebKit::ScriptValue value = CoreFoundation::Number::int64(0);
    for (int level = 1; level < depth; ++level) value = WebKit::ScriptValue(CoreFoundation::PropertyList::Array{value});
    return value;
  };
  EXPECT_NO_THROW(pageScriptResult(nested(256)));
  EXPECT_THROW(pageScriptResult(nested(257)), IPCError);
}

TEST_F(WindowWebViewDispatcherTest, AScriptDateBridgesAsMillisecondsSince1970) {
  // 1.5 seconds become 1500.0, as script dates count in milliseconds.
  const auto date = Foundation::Date::fromTimeIntervalSince1970(1.5);
  EXPECT_EQ(pageScriptResult(WebKit::ScriptValue(date)), PageScriptResult(boost::json::value(1500.0)));
  // Also inside a result.
  EXPECT_EQ(pageScriptResult(WebKit::ScriptValue(CoreFoundation::PropertyList::Dictionary{{"at", date}})),
            PageScriptResult(boost::json::value(boost::json::object{{"at", 1500.0}})));
}

TEST_F(WindowWebViewDispatcherTest, TheWindowLookupFollowsTheRegistry) {
  open(FrontendIdentifier::notes);
  onMain([this] {
    try {
      frontend_identifier::window(FrontendIdentifier::hud, *windows_);
      ADD_FAILURE() << "hud has a window";
    } catch (const RequestHandlerError& error) {
      // Asking for a page without a window throws, with the page's raw name in the reason, instead
      // of returning null.
      EXPECT_EQ(error.reason(), RequestHandlerErrorReason::failedToAccessWindow("hud"));
      EXPECT_EQ(error.underlying(), nullptr);
    }
    // Gives hud the same window as main, so three pages have an entry but only two windows exist.
    // openWindows lists the shared one once: two results, main before notes.
    windows_->setWindow(FrontendIdentifier::hud, windows_->window(FrontendIdentifier::main));
    auto open = frontend_identifier::openWindows(*windows_);
    ASSERT_EQ(open.size(), 2u);
    EXPECT_EQ(open[0], windows_->window(FrontendIdentifier::main));
    EXPECT_EQ(open[1], windows_->window(FrontendIdentifier::notes));
  });
}

}  // namespace
}  // namespace tolvane
