// The window visibility requests over a recording window controller whose
// windows are the simulated desktop's: what each request asks of the
// controller, which windows it closes or resigns itself, its replies and
// refusals, and the frontmost look-up it hands the focus back with.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "InertWindowController.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowVisibilityHandlers.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::testing {
namespace {

using AiChatInput = ::tolvane::TolvaneShowAiChatWindowHandler::Input;

// The process's own application is seeded without a window, so a window of ours in a test is one
// the test made. A is frontmost at first, but the fixture's constructor activates our process
// before the test body starts. A's window is titled "Main" while its application is named "A", so
// a look-up that answers "A" found the application without a window.
constexpr std::string_view kVisibilitySeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.a", "name": "A",
      "windows": [ { "frame": { "x": 0, "y": 40, "width": 400, "height": 300 }, "title": "Main" } ] }
  ],
  "frontmost": "com.example.a"
})";

// The launcher as the handlers change it.
class VisibilityMainWindow final : public MainWindowInterface {
 public:
  // Only a reference is kept, so the list must outlive this object. The fixture declares calls_
  // ahead of the controller that holds the launcher, and members are destroyed in reverse order.
  explicit VisibilityMainWindow(std::vector<std::string>& calls) : calls_(calls) {}
  Async<void> primePersistentWebKitVisibility() override { co_return; }
  void orderFrontRegardless() override {}
  MacOSUI::NSWindow::PresentationMode presentationMode() const override {
    return MacOSUI::NSWindow::PresentationMode::screenContainingMouse;
  }
  void setPresentationMode(MacOSUI::NSWindow::PresentationMode /*mode*/) override {}
  // Writes the mode's raw value, so a request with compactMode true leaves "main.displayMode =
  // compact". Nothing is stored, and the line's place in the list shows that the mode is set
  // before the launcher is opened.
  void setDisplayMode(MainWindow::DisplayMode mode) override {
    calls_.push_back("main.displayMode = " + std::string(rawValue(mode)));
  }
  bool isHotkeyPresentedView() const override { return presented_; }
  // Both keeps the flag and records the change. A test can therefore tell an ignored report by two
  // signs: no line in the list, and isHotkeyPresentedView() still false.
  void setHotkeyPresentedView(bool presented) override {
    presented_ = presented;
    calls_.push_back(std::string("main.isHotkeyPresentedView = ") + (presented ? "true" : "false"));
  }
  double uiZoom() const override { return 1; }
  void setUiZoom(double /*zoom*/) override {}
  std::optional<ScreenIdentifier> screen() const override { return std::nullopt; }
  std::optional<Keyboard::Shortcut> shortcutSubscription() const override { return std::nullopt; }
  void setShortcut(std::optional<Keyboard::Shortcut> /*shortcut*/) override {}
  void autoSwitchInputSource(std::optional<std::string> /*id*/) override {}
  // The launcher gives no window of its own here. Tests that need one put it in the controller's
  // map under FrontendIdentifier::main.
  std::shared_ptr<AppKit::NSWindow> window() const override { return nullptr; }

 private:
  std::vector<std::string>& calls_;
  bool presented_ = false;
};

// The window controller: its windows are the test's, its openings,
// toggles and closes are recorded ("open settings, query: q"), the AI
// chat's payload kept whole.
class VisibilityWindowController final : public InertWindowController {
 public:
  explicit VisibilityWindowController(std::vector<std::string>& calls) : calls_(calls) {}

  // Uses find rather than operator[], which would add an empty entry and could not be called in a
  // const method. A page without an entry gives null, which is how a test says that the page has
  // no window.
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) const override {
    auto found = windows.find(page);
    return found == windows.end() ? nullptr : found->second;
  }
  bool hasReplacementMain() const override { return replacementMain; }
  // Opening only records; it makes no window and puts nothing in the map. After "open settings,
  // query: general" a look-up of settings still gives whatever the test had put there.
  Async<void> open(FrontendIdentifier page, WindowOpenPayload payload) override {
    record("open", page, payload);
    co_return;
  }
  Async<void> toggle(FrontendIdentifier page, WindowOpenPayload payload) override {
    record("toggle", page, payload);
    co_return;
  }
  // The page's window is left as it is, since only the line "close main" is added. That lets the
  // tests tell a close asked of the controller from one the handler does on the window itself: in
  // the first case isClosed() stays false.
  Async<void> close(FrontendIdentifier page) override {
    calls_.push_back("close " + std::string(rawValue(page)));
    co_return;
  }

  // Filled by give() and emptied by the fixture's destructor. Tests also reach into it to make an
  // earlier window key again.
  std::map<FrontendIdentifier, std::shared_ptr<AppKit::NSWindow>> windows;
  bool replacementMain = false;
  // Stays empty until an opening or toggle carries a chat input, so an empty value after a request
  // also proves that no chat was opened.
  std::optional<AiChatInput> aiChatPayload;

 private:
  // Turns one request to the controller into one line of text. A payload that matches none of the
  // branches adds nothing, so the line is only the verb and the page, as in "toggle feedback". An
  // optional text that is absent is written as "none": a notes request without a note gives
  // "toggle notes, noteId: none".
  void record(const char* what, FrontendIdentifier page, const WindowOpenPayload& payload) {
    std::string line = std::string(what) + " " + std::string(rawValue(page));
    if (const auto* context = std::get_if<MainWindowOpenContext>(&payload)) {
      // A source other than onboarding is written as ", host". The cases for
      // tolvane.showMainWindow expect a bare "open main", so they would fail if that request began
      // to pass an open context.
      line += context->source == MainWindowOpenContext::Source::onboarding ? ", onboarding" : ", host";
      // Notes only that a screen was given, not which one. The two welcome cases differ by this
      // alone: with a welcome window the line ends in ", screen", without one it does not.
      if (context->screen) line += ", screen";
    } else if (const auto* chat = std::get_if<AiChatInput>(&payload)) {
      // The line says no more than ", chat", so the fields are checked through this copy instead.
      aiChatPayload = *chat;
      line += ", chat";
    } else if (const auto* settings = std::get_if<::tolvane::TolvaneShowSettingsWindowHandler::Input>(&payload)) {
      line += ", query: " + settings->query.value_or("none");
    } else if (const auto* studio = std::get_if<::tolvane::TolvaneShowThemeStudioWindowHandler::Input>(&payload)) {
      line += ", query: " + studio->query.value_or("none");
    } else if (const auto* notes = std::get_if<::tolvane::TolvaneShowNotesWindowHandler::Input>(&payload)) {
      line += ", noteId: " + notes->noteId.value_or("none");
    }
    calls_.push_back(std::move(line));
  }

  std::vector<std::string>& calls_;
};

// A window that notes when it is told to resign the key.
class ResigningWindow final : public AppKit::NSWindow {
 public:
  // The title is the page's raw value when give() makes the window, which is what lets a line such
  // as "resignKey ai" name its page. The window writes to the fixture's list through a reference,
  // so the list has to be alive whenever the window is closed.
  ResigningWindow(std::vector<std::string>& calls, std::string title)
      : AppKit::NSWindow(Foundation::CGRect{{100, 100}, {400, 300}}, std::move(title)), calls_(calls) {}
  // Does not call the base class's version, so the call is noted and nothing more is done here.
  // Closing a key window also ends up in this method, as the hideWindowClosesItself case shows
  // with its "resignKey ai".
  void resignKeyWindow() override { calls_.push_back("resignKey " + title()); }

 private:
  std::vector<std::string>& calls_;
};

// How a page's window is before a request: none, made but hidden, shown
// behind another key window, or key.
enum class Shown { none, hidden, visible, key };

// The application's table with these handlers in their slots.
struct VisibilityHandlersProvider {
  // Starts from the application's full set of slots and then puts the visibility handlers over
  // their own. The order matters: the replacement works on slots that already exist, and the
  // others stay as the application's provider made them.
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlersProvider::requestHandlerSlots();
    replaceWindowVisibilityHandlers(slots);
    return slots;
  }
};

// Holds the simulated desktop, the recording controller and the services the handlers read. Each
// test gets a fresh object, but the services and the frontmost history are set for the whole
// process, so the destructor has to take them back.
class WindowVisibilityHandlersTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The world is seeded and installed before the application is, and the launcher and the services
  // are in place before our process is activated. A test body therefore starts with our
  // application active and with no page window.
  WindowVisibilityHandlersTest() {
    seed(kVisibilitySeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    onMain([this] { controller_->setMain(std::make_shared<VisibilityMainWindow>(calls_)); });
    AppWindowHandlers::Services services;
    // The services share ownership of the controller, while the fixture keeps its own pointer to
    // look at the recorded state and to change the windows during a test.
    services.windows = controller_;
    // Records the name instead of changing the simulated world, so "activate A" proves the request
    // was made and our application stays the active one. The function captures the fixture, so it
    // must not remain in the services after the fixture is gone.
    services.activate = [this](const AppKit::NSRunningApplication& application) {
      calls_.push_back("activate " + application.localizedName.value_or("?"));
    };
    AppWindowHandlers::setServices(std::move(services));
    // Our windows take the key only while the application is active.
    activate(selfPid());
  }
  // The services go first, because they hold a function that captures this fixture, and the
  // history goes next. Only then are the windows closed. Closing may still add lines to calls_,
  // which is fine here: members are destroyed after this body has run.
  ~WindowVisibilityHandlersTest() override {
    AppWindowHandlers::setServices({});
    NSWorkspace::setFrontmostEntityHistory(nullptr);
    onMain([this] {
      for (const auto& [page, window] : controller_->windows) window->close();
      controller_->windows.clear();
    });
    runUntilIdle();
  }

  // Changes the active application in the simulated world, then lets the work this causes run out.
  // Without the second step a test could look at the windows or the history before they had
  // followed the change.
  void activate(pid_t pid) {
    query("activate", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
    runUntilIdle();
  }
  // Looks the process up by its bundle identifier, since the seed gives it no fixed pid. The
  // result is 0 if the application is not running; the test that uses it for a look-up asserts
  // that an application was found.
  pid_t pidOfA() {
    return query("pid", [](SimulatedDesktop::World& world) {
      for (const auto& app : world.runningApplications()) {
        if (app.bundleIdentifier == "com.example.a") return app.pid;
      }
      return pid_t{0};
    });
  }

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  // Calls the table's handler of `method` with `data` from the backend.
  Reply call(std::string_view method, std::string data = "null") {
    // Built on the first call and then shared by all tests in the process, while each test sets
    // its own services. The tests therefore depend on the handlers reading the services when a
    // request comes in, not when the table is made.
    static const auto table = makeRequestHandlerTable<VisibilityHandlersProvider>();
    // Done outside the try block, so a method name the table lacks is not turned into a refusal
    // that a test could mistake for the handler's own.
    auto entry = table.at(std::string(method));
    auto task = startTask([entry, data]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
    try {
      // Runs the desktop until the task ends, with one second as the limit. A RequestHandlerError
      // thrown by the handler comes out here and becomes the reply's error text; other exceptions
      // are not caught and fail the test.
      auto result = runUntilDone(task, std::chrono::seconds(1));
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }

  // Gives `page` a window in the state asked for; `visible` orders it in
  // behind a key window of another page.
  std::shared_ptr<AppKit::NSWindow> give(FrontendIdentifier page, Shown shown) {
    // Nothing is put in the map, so the controller answers null for this page, unlike for a hidden
    // window, which it does return.
    if (shown == Shown::none) return nullptr;
    auto window = onMain([&] {
      auto made = std::make_shared<ResigningWindow>(calls_, std::string(rawValue(page)));
      // A second call for the same page replaces the earlier window in the map. The request
      // handlers then see only the newer one.
      controller_->windows[page] = made;
      // A visible window is first made key like a key one, since that is what orders it in. A
      // hidden one is registered with the controller but never shown.
      if (shown == Shown::key || shown == Shown::visible) made->makeKeyAndOrderFront();
      return std::shared_ptr<AppKit::NSWindow>(made);
    });
    // The portal takes the key away from the window just made, which leaves that window on screen
    // without the key. It has to come after the window was ordered in, or the window would end up
    // key.
    if (shown == Shown::visible) makeOtherKey();
    runUntilIdle();
    return window;
  }
  // A window of ours that hosts no page (a portal) becomes key.
  std::shared_ptr<AppKit::NSWindow> makeOtherKey() {
    auto portal = onMain([] {
      auto made = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {200, 100}}, "portal");
      made->makeKeyAndOrderFront();
      return made;
    });
    // Keeps the portal alive for the rest of the test. It is not entered in the controller's map,
    // which is why the focusedPortal case gets "null" although one of our windows is key.
    others_.push_back(portal);
    runUntilIdle();
    return portal;
  }

  // Must stay ahead of controller_: the controller takes a reference to this list when it is made,
  // and so do the launcher and the windows.
  std::vector<std::string> calls_;
  std::shared_ptr<VisibilityWindowController> controller_ = std::make_shared<VisibilityWindowController>(calls_);
  std::vector<std::shared_ptr<AppKit::NSWindow>> others_;
};

// --- The AI chat ------------------------------------------------------------------

struct AiChatCase {
  // Becomes the last part of the test's name, so it must be unique within the suite and may hold
  // only letters, digits and underscores.
  const char* name;
  const char* json;
  Shown chat;
  // "close ai", "open ai, chat" or nothing (a refusal).
  const char* call;
  // What the controller must have received, compared field by field through the input's equality.
  // Left empty for the cases that close the chat or are refused.
  std::optional<AiChatInput> payload;
  std::optional<std::string> error;
};

// Sets only floating, the one field a request cannot leave out: the noFloating case is refused at
// decoding. The helpers below add to this input the fields their case expects to get through.
AiChatInput chatInput(bool floating) {
  AiChatInput input;
  input.floating = floating;
  return input;
}
AiChatInput withTextAndChat() {
  auto input = chatInput(false);
  input.text = "hello";
  input.chatId = "c1";
  return input;
}
AiChatInput withQuery(bool floating) {
  auto input = chatInput(floating);
  input.query = "weather";
  return input;
}
AiChatInput withMentionFormat() {
  auto input = chatInput(false);
  input.mentionFormat = "markdown";
  return input;
}

class AiChatRequestTest : public WindowVisibilityHandlersTest, public ::testing::WithParamInterface<AiChatCase> {};

// The list is cleared after the window is set up, so lines noted while windows changed the key do
// not count. An empty call text stands for an empty list, not for a list with one empty line.
// Comparing the payload in every case also catches an opening with the wrong fields.
TEST_P(AiChatRequestTest, closesAFocusedChatForABareRequestElseOpensItWithTheNormalisedInput) {
  const auto& c = GetParam();
  give(FrontendIdentifier::ai, c.chat);
  calls_.clear();
  auto reply = call("tolvane.showAiChatWindow", c.json);
  EXPECT_EQ(reply.error, c.error);
  std::vector<std::string> expected;
  if (c.call[0] != '\0') expected.emplace_back(c.call);
  EXPECT_EQ(calls_, expected);
  EXPECT_EQ(controller_->aiChatPayload, c.payload);
}

// A request closes the chat only if the chat is key and the request brings no content. Empty texts
// and an empty file list count as no content, and so does a mention format: {"floating": false,
// "mentionFormat": "markdown"} closes a key chat but opens a hidden one with the format passed on.
// {"floating": true, "query": "weather"} opens even a key chat. When the chat opens, empty texts
// arrive as absent, so four of them give the same payload as floating alone.
INSTANTIATE_TEST_SUITE_P(
    Requests, AiChatRequestTest,
    ::testing::Values(
        AiChatCase{"onlyFloatingKey", R"({"floating": false})", Shown::key, "close ai", std::nullopt, std::nullopt},
        AiChatCase{"onlyMentionFormatKey", R"({"floating": false, "mentionFormat": "markdown"})", Shown::key,
                   "close ai", std::nullopt, std::nullopt},
        AiChatCase{"emptyQueryKey", R"({"floating": false, "query": ""})", Shown::key, "close ai", std::nullopt,
                   std::nullopt},
        AiChatCase{"emptyFilesKey", R"({"floating": false, "filePaths": []})", Shown::key, "close ai", std::nullopt,
                   std::nullopt},
        AiChatCase{"everyTextEmptyKey",
                   R"({"floating": false, "query": "", "aiModeId": "", "modelId": "", "text": "", "chatId": ""})",
                   Shown::key, "close ai", std::nullopt, std::nullopt},
        AiChatCase{"onlyFloatingVisibleNotKey", R"({"floating": false})", Shown::visible, "open ai, chat",
                   chatInput(false), std::nullopt},
        AiChatCase{"onlyFloatingHidden", R"({"floating": true})", Shown::hidden, "open ai, chat", chatInput(true),
                   std::nullopt},
        AiChatCase{"onlyFloatingNoWindow", R"({"floating": false})", Shown::none, "open ai, chat", chatInput(false),
                   std::nullopt},
        AiChatCase{"emptyTextsBecomeAbsent",
                   R"({"floating": false, "aiModeId": "", "modelId": "", "mentionFormat": "", "text": ""})",
                   Shown::hidden, "open ai, chat", chatInput(false), std::nullopt},
        AiChatCase{"mentionFormatPassesOn", R"({"floating": false, "mentionFormat": "markdown"})", Shown::hidden,
                   "open ai, chat", withMentionFormat(), std::nullopt},
        AiChatCase{"queryOpensAFocusedChat", R"({"floating": true, "query": "weather"})", Shown::key, "open ai, chat",
                   withQuery(true), std::nullopt},
        AiChatCase{"textAndChatShareThePayload", R"({"floating": false, "text": "hello", "chatId": "c1"})", Shown::key,
                   "open ai, chat", withTextAndChat(), std::nullopt},
        AiChatCase{"noFloating", R"({"query": "weather"})", Shown::key, "", std::nullopt,
                   std::string("Failed to decode request")}),
    [](const ::testing::TestParamInfo<AiChatCase>& info) { return std::string(info.param.name); });

// --- The other requests -----------------------------------------------------------

struct VisibilityCase {
  const char* name;
  const char* method;
  const char* json;
  // The window each page has before the request.
  std::vector<std::pair<FrontendIdentifier, Shown>> windows;
  // The controller's calls and what the windows were told, in order.
  std::vector<std::string> calls;
  // The reply's JSON, or the refusal's text.
  std::string reply;
  // The page whose window the request closed itself.
  std::optional<FrontendIdentifier> closed;
};

class VisibilityRequestTest : public WindowVisibilityHandlersTest,
                              public ::testing::WithParamInterface<VisibilityCase> {};

// One body serves all methods. It sets up the windows, sends the request, and then compares the
// reply, the ordered calls and the closed state of each window. The calls are compared as a whole
// list, so an extra call or a changed order fails too.
TEST_P(VisibilityRequestTest, asksTheControllerOrTheWindowForWhatTheRequestNames) {
  const auto& c = GetParam();
  // Holds its own pointers, so a window can still be asked whether it is closed after the request,
  // whatever became of it elsewhere.
  std::map<FrontendIdentifier, std::shared_ptr<AppKit::NSWindow>> windows;
  for (const auto& [page, shown] : c.windows) windows[page] = give(page, shown);
  calls_.clear();
  auto reply = call(c.method, c.json);
  // Reads the error only when there is no JSON, which relies on call() setting one of the two.
  EXPECT_EQ(reply.json ? *reply.json : *reply.error, c.reply);
  EXPECT_EQ(calls_, c.calls);
  for (const auto& [page, window] : windows) {
    if (!window) continue;
    // An empty optional equals no page, so a case without a closed page demands that every window
    // is still open. With closed set to ai, the ai window must be closed and any other window must
    // not be.
    EXPECT_EQ(window->isClosed(), c.closed == page) << rawValue(page);
  }
}

// With this list the loops over the windows do nothing, so such a case checks only the reply and
// the recorded calls.
const std::vector<std::pair<FrontendIdentifier, Shown>> kNoWindows;

// Hiding takes two paths. The launcher is closed through the controller, which leaves "close
// main"; another page's window is closed by the handler, which leaves "resignKey ai" and a closed
// window. A hidden or absent window gives no call and still succeeds. Unknown names differ by
// request: hideWindow refuses "xyz" while decoding, whereas resignKeyWindow accepts the text and
// fails at finding the window, with the name in its message.
INSTANTIATE_TEST_SUITE_P(
    Requests, VisibilityRequestTest,
    ::testing::Values(
        VisibilityCase{"showMainCompact",
                       "tolvane.showMainWindow",
                       R"({"compactMode": true})",
                       kNoWindows,
                       {"main.displayMode = compact", "open main"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"showMainExpanded",
                       "tolvane.showMainWindow",
                       R"({"compactMode": false})",
                       kNoWindows,
                       {"main.displayMode = expanded", "open main"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{
            "showMainKeepsTheMode", "tolvane.showMainWindow", "{}", kNoWindows, {"open main"}, "<none>", std::nullopt},
        VisibilityCase{"feedbackToggles",
                       "tolvane.showFeedbackWindow",
                       "null",
                       kNoWindows,
                       {"toggle feedback"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"notesWithoutNoteToggles",
                       "tolvane.showNotesWindow",
                       "{}",
                       kNoWindows,
                       {"toggle notes, noteId: none"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"notesWithNoteOpens",
                       "tolvane.showNotesWindow",
                       R"({"noteId": "n1"})",
                       kNoWindows,
                       {"open notes, noteId: n1"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"settingsAtQuery",
                       "tolvane.showSettingsWindow",
                       R"({"query": "general"})",
                       kNoWindows,
                       {"open settings, query: general"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"themeStudio",
                       "tolvane.showThemeStudioWindow",
                       "{}",
                       kNoWindows,
                       {"open themeStudio, query: none"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"playground",
                       "tolvane.showPlaygroundWindow",
                       "null",
                       kNoWindows,
                       {"open playground"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{
            "welcome", "tolvane.showWelcomeWindow", "null", kNoWindows, {"open welcome"}, "<none>", std::nullopt},
        VisibilityCase{"fromWelcomeOnItsScreen",
                       "tolvane.openMainWindowFromWelcome",
                       "null",
                       {{FrontendIdentifier::welcome, Shown::key}},
                       {"open main, onboarding, screen"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"fromWelcomeWithoutOne",
                       "tolvane.openMainWindowFromWelcome",
                       "null",
                       kNoWindows,
                       {"open main, onboarding"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"hideMainShown",
                       "tolvane.hideMainWindow",
                       "null",
                       {{FrontendIdentifier::main, Shown::key}},
                       {"close main"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"hideMainHidden",
                       "tolvane.hideMainWindow",
                       "null",
                       {{FrontendIdentifier::main, Shown::hidden}},
                       {},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"hideWindowMain",
                       "tolvane.hideWindow",
                       R"({"identifier": "main"})",
                       {{FrontendIdentifier::main, Shown::visible}},
                       {"close main"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"hideWindowClosesItself",
                       "tolvane.hideWindow",
                       R"({"identifier": "ai"})",
                       {{FrontendIdentifier::ai, Shown::key}},
                       {"resignKey ai"},
                       "<none>",
                       FrontendIdentifier::ai},
        VisibilityCase{"hideWindowHiddenStays",
                       "tolvane.hideWindow",
                       R"({"identifier": "settings"})",
                       {{FrontendIdentifier::settings, Shown::hidden}},
                       {},
                       "<none>",
                       std::nullopt},
        VisibilityCase{
            "hideWindowHud", "tolvane.hideWindow", R"({"identifier": "hud"})", kNoWindows, {}, "<none>", std::nullopt},
        VisibilityCase{"hideWindowNotOpen",
                       "tolvane.hideWindow",
                       R"({"identifier": "notes"})",
                       kNoWindows,
                       {},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"hideWindowUnknown",
                       "tolvane.hideWindow",
                       R"({"identifier": "xyz"})",
                       kNoWindows,
                       {},
                       "Failed to decode request",
                       std::nullopt},
        VisibilityCase{"focusedSettings",
                       "tolvane.getFocusedTolvaneWindowIdentifier",
                       "null",
                       {{FrontendIdentifier::main, Shown::hidden}, {FrontendIdentifier::settings, Shown::key}},
                       {},
                       R"("settings")",
                       std::nullopt},
        VisibilityCase{"focusedPortal",
                       "tolvane.getFocusedTolvaneWindowIdentifier",
                       "null",
                       {{FrontendIdentifier::settings, Shown::visible}},
                       {},
                       "null",
                       std::nullopt},
        VisibilityCase{"focusedNone",
                       "tolvane.getFocusedTolvaneWindowIdentifier",
                       "null",
                       {{FrontendIdentifier::settings, Shown::hidden}},
                       {},
                       "null",
                       std::nullopt},
        VisibilityCase{"hotkeyPresented",
                       "tolvane.mainViewHotkeyPresentedChanged",
                       R"({"presented": true})",
                       kNoWindows,
                       {"main.isHotkeyPresentedView = true"},
                       "<none>",
                       std::nullopt},
        VisibilityCase{"resignUnknownPage",
                       "tolvane.resignKeyWindow",
                       R"({"webViewId": "xyz"})",
                       kNoWindows,
                       {},
                       "Failed to find window for xyz",
                       std::nullopt},
        VisibilityCase{"resignClosedChat",
                       "tolvane.resignKeyWindow",
                       R"({"webViewId": "ai"})",
                       {{FrontendIdentifier::settings, Shown::key}},
                       {},
                       "Failed to find window for ai",
                       std::nullopt}),
    [](const ::testing::TestParamInfo<VisibilityCase>& info) { return std::string(info.param.name); });

TEST_F(WindowVisibilityHandlersTest, aTransparentLauncherIsNotHidden) {
  auto launcher = give(FrontendIdentifier::main, Shown::key);
  // The window stays ordered in and only its opacity drops to zero. The hideMainShown case sends
  // the same request for an opaque launcher and expects "close main", so the alpha value is what
  // makes the difference here.
  onMain([&] { launcher->setAlphaValue(0); });
  calls_.clear();
  EXPECT_EQ(call("tolvane.hideMainWindow").json, "<none>");
  EXPECT_EQ(call("tolvane.hideWindow", R"({"identifier": "main"})").json, "<none>");
  // Covers both requests at once: neither asked the controller to close the launcher nor made the
  // window resign the key.
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WindowVisibilityHandlersTest, theHotkeyReportIsIgnoredWhileAReplacementLauncherIsPending) {
  controller_->replacementMain = true;
  EXPECT_EQ(call("tolvane.mainViewHotkeyPresentedChanged", R"({"presented": true})").json, "<none>");
  EXPECT_FALSE(controller_->main()->isHotkeyPresentedView());
  EXPECT_TRUE(calls_.empty());
}

TEST_F(WindowVisibilityHandlersTest, withoutAControllerTheRequestsFindNoWindow) {
  // Replaces the services the constructor had set, so the handlers no longer reach the controller,
  // although the fixture still holds it. The three requests then differ in their answer: showing
  // does nothing and succeeds, the focused window is null, and resigning is refused.
  AppWindowHandlers::setServices({});
  EXPECT_EQ(call("tolvane.showSettingsWindow", "{}").json, "<none>");
  EXPECT_EQ(call("tolvane.getFocusedTolvaneWindowIdentifier").json, "null");
  EXPECT_EQ(call("tolvane.resignKeyWindow", R"({"webViewId": "main"})").error, "Failed to find window for main");
  EXPECT_TRUE(calls_.empty());
}

// --- Handing the focus back ---------------------------------------------------------

TEST_F(WindowVisibilityHandlersTest, resigningTakesTheLookUpFirstThenActivatesThePreviousApplication) {
  give(FrontendIdentifier::settings, Shown::key);
  // Works on a copy of the current services and sets it again, so the controller and the recording
  // activate function stay in place and only the look-up changes.
  auto services = AppWindowHandlers::services();
  auto other = AppKit::NSWorkspace::shared().runningApplication(pidOfA());
  ASSERT_TRUE(other);
  services.previousFrontmostEntityExcludingOwnWindows = [this, other] {
    calls_.emplace_back("look-up");
    return std::optional(NSWorkspace::Entity{*other, {}});
  };
  AppWindowHandlers::setServices(services);
  calls_.clear();
  EXPECT_EQ(call("tolvane.resignKeyWindow", R"({"webViewId": "settings"})").json, "<none>");
  // The order is the point of this test. The look-up skips our key window, so it has to run while
  // the window still is key; after the resign it could give a different entry. The activation
  // comes last, with the entity found before.
  EXPECT_EQ(calls_, (std::vector<std::string>{"look-up", "resignKey settings", "activate A"}));
}

TEST_F(WindowVisibilityHandlersTest, resigningWithoutAPreviousEntryActivatesNothing) {
  give(FrontendIdentifier::ai, Shown::key);
  auto services = AppWindowHandlers::services();
  // Stands for a history with nothing to go back to. The window must still be told to resign, and
  // only the activation falls away.
  services.previousFrontmostEntityExcludingOwnWindows = [] { return std::optional<NSWorkspace::Entity>(); };
  AppWindowHandlers::setServices(services);
  calls_.clear();
  EXPECT_EQ(call("tolvane.resignKeyWindow", R"({"webViewId": "ai"})").json, "<none>");
  EXPECT_EQ(calls_, (std::vector<std::string>{"resignKey ai"}));
}

// The look-up over the process's history: our key window and the launcher
// are skipped, our other windows and other applications are not.
TEST_F(WindowVisibilityHandlersTest, thePreviousFrontmostEntitySkipsTheKeyWindowAndTheLauncher) {
  // Gives the window's title if the entity has one, else the application's name, so one text tells
  // what was found. It reads the windows on the main thread, as they are used there.
  auto look = [this] {
    return onMain([] {
      auto entity = NSWorkspace::previousFrontmostEntityExcludingOwnWindows();
      if (!entity) return std::string("none");
      auto window = entity->windowObject();
      return window ? window->title() : entity->app.localizedName.value_or("?");
    });
  };
  EXPECT_EQ(look(), "none");  // no history installed
  // A is made active before the history is installed, yet the look-up below gives "A". The history
  // therefore has to take in the application that is already frontmost.
  activate(pidOfA());
  auto history = onMain([] { return FrontmostEntityHistory::make(8); });
  NSWorkspace::setFrontmostEntityHistory(history);
  runUntilIdle();
  EXPECT_EQ(look(), "A");
  activate(selfPid());
  // The order of these three calls sets the order in the history, and each window made key takes
  // the key from the one before.
  give(FrontendIdentifier::notes, Shown::key);
  give(FrontendIdentifier::main, Shown::key);
  give(FrontendIdentifier::settings, Shown::key);
  // Newest first: settings (key), main (the launcher), notes.
  EXPECT_EQ(look(), "notes");
  // Making notes key again moves it to the front, so the order is now notes, settings, main. The
  // key window is skipped and settings is the first that may be given, which shows that the
  // skipping follows the key and not a fixed page.
  onMain([&] { controller_->windows[FrontendIdentifier::notes]->makeKeyAndOrderFront(); });
  runUntilIdle();
  EXPECT_EQ(look(), "settings");
}

// The two look-ups side by side: the launcher is skipped by both, our key
// window only by the one that leaves out our own windows.
TEST_F(WindowVisibilityHandlersTest, onlyTheLookUpThatSkipsTheLauncherAloneCanGiveOurKeyWindow) {
  // Runs either look-up through the same steps, so a difference between two answers comes from the
  // look-up alone.
  auto look = [this](bool ownWindows) {
    return onMain([ownWindows] {
      auto entity = ownWindows ? NSWorkspace::previousFrontmostEntityExcludingOwnWindows()
                               : NSWorkspace::previousFrontmostEntityExcludingMainWindow();
      if (!entity) return std::string("none");
      auto window = entity->windowObject();
      return window ? window->title() : entity->app.localizedName.value_or("?");
    });
  };
  EXPECT_EQ(look(false), "none");  // no history installed
  activate(pidOfA());
  auto history = onMain([] { return FrontmostEntityHistory::make(8); });
  NSWorkspace::setFrontmostEntityHistory(history);
  runUntilIdle();
  // Our application has to be active again before the windows are made, since otherwise they would
  // not take the key. A's entry stays in the history behind them and is found at the end of this
  // test.
  activate(selfPid());
  give(FrontendIdentifier::notes, Shown::key);
  give(FrontendIdentifier::main, Shown::key);
  // The launcher is key and newest: both go past it to the notes panel.
  EXPECT_EQ(look(true), "notes");
  EXPECT_EQ(look(false), "notes");
  // The order becomes notes, main, then A. Leaving out our own windows skips notes as the key
  // window and main as the launcher, and so reaches A. The other look-up skips only the launcher
  // and stops at notes.
  onMain([&] { controller_->windows[FrontendIdentifier::notes]->makeKeyAndOrderFront(); });
  runUntilIdle();
  // The notes panel is key and newest: only the launcher's look-up gives it.
  EXPECT_EQ(look(true), "A");
  EXPECT_EQ(look(false), "notes");
}

}  // namespace
}  // namespace tolvane::testing
