/*
 * Opens and closes page windows through the window controller and compares the requests recorded
 * on the way, line by line, with those expected. What an opening sends depends on whether the
 * window is new or already there, so many tests open a page twice or make the controller forget
 * its window in between. Time is virtual: an opening runs until it waits, the pages are made
 * ready, and then it is run to its end. The last tests cover closing, where the notes page is
 * asked first and a close may still be under way when the next one comes.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include "Foundation/NotificationCenter.hpp"
#include "MainWindowTestSupport.hpp"
#include "PageWindowTestSupport.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NotesWindow.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using WebViewWindows::ApplicationWindows;
using AiInput = TolvaneShowAiChatWindowHandler::Input;

// The controller over the default world with recorded requests, the
// launcher ready and the onboarding done; the presentation screen can be
// taken away.
class ApplicationWindowsOpeningsTests : public PageWindowFixture {
 protected:
  // The onboarding flag, the launcher and the recorder are set up before the controller is made,
  // and the launcher is handed over last. Tests change the recorder afterwards, which works
  // because the controller shares the same object.
  ApplicationWindowsOpeningsTests() {
    defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(true));
    screens().setOcclusionPolicy({SimulatedDesktop::OcclusionPolicy::Kind::immediate});
    requests_->clock = time().continuous();
    window_ = makeWindow();
    window_->setPresentationMode(MainWindow::PresentationMode::primaryScreen);
    ApplicationWindows::Dependencies dependencies;
    dependencies.clock = time().continuous();
    dependencies.suspending = time().suspending();
    dependencies.defaults = defaults_;
    dependencies.requests = requests_;
    dependencies.placeholders = placeholders_;
    // The page windows ask their pages through the controller's requests.
    dependencies.presentationScreen = [this](MainWindow::PresentationMode mode) {
      // The flag is read on each call, so a test can take the screen away after the controller was
      // built.
      return noPresentationScreen_ ? nullptr : MacOSUI::NSWindow::screen(mode);
    };
    controller_ = onMain([&dependencies] { return ApplicationWindows::make(std::move(dependencies)); });
    onMain([this] { controller_->setMain(window_); });
  }

  template <class F>
  void run(F body) {
    auto task = MainActor::startTask(std::move(body));
    runUntilDone(task, 3s);
    runUntilIdle();
  }
  // Opens `page`; its page gets ready once its window is there.
  void open(FrontendIdentifier page, WindowOpenPayload payload = {}) {
    // The payload is copied into the task, so that it does not depend on the caller's argument.
    auto task = MainActor::startTask([this, page, payload]() -> Async<void> {
      auto opening = controller_->open(page, payload);
      co_await std::move(opening);
    });
    // The new window must exist before its page can be made ready, so the task first runs until it
    // waits. For a window that is already open this step may well finish the task.
    runUntilIdle();
    makePagesReady(*controller_);
    runUntilDone(task, 3s);
    runUntilIdle();
  }
  void closeAll() {
    run([this]() -> Async<void> {
      auto closing = controller_->closeAll();
      co_await std::move(closing);
    });
  }
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) {
    return onMain([this, page] { return controller_->window(page); });
  }
  std::shared_ptr<WebViewWindows::NotesWindow> notes() {
    // Null both when there is no notes window and when the window is of another type, so tests
    // check it before using it.
    return std::dynamic_pointer_cast<WebViewWindows::NotesWindow>(window(FrontendIdentifier::notes));
  }
  // A flag that was not written reads as false.
  bool flag(const char* key) { return defaults_.value(Defaults::Key<bool>(key)).value_or(false); }
  // The recorded lines that begin with `prefix`.
  Lines sent(const std::string& prefix) const {
    // Keeps the recorded order; an empty prefix returns every line, which lets a test prove that
    // nothing else was sent.
    Lines found;
    for (const auto& line : requests_->lines) {
      if (line.starts_with(prefix)) found.push_back(line);
    }
    return found;
  }

  std::shared_ptr<PlaceholderSteps> placeholders_ = std::make_shared<PlaceholderSteps>();
  Defaults defaults_ = *Defaults::suite("application-windows-openings");
  std::shared_ptr<RecordingWindowRequests> requests_ = std::make_shared<RecordingWindowRequests>();
  bool noPresentationScreen_ = false;
  std::shared_ptr<MainWindow> window_;
  std::shared_ptr<ApplicationWindows> controller_;
};

// --- The AI chat -----------------------------------------------------------------------

TEST_F(ApplicationWindowsOpeningsTests, aNewAiChatSendsFilesTextAndChatInOrderAnExistingOneOnlyTheFiles) {
  // A new chat gets each given part as a request of its own, in a fixed order, while the same
  // payload on the existing chat stops after the files. The encoder writes "/" as "\/", and a
  // floating that was not given goes out as false.
  AiInput input;
  input.filePaths = std::vector<std::string>{"/tmp/a.txt"};
  input.text = "hello";
  input.chatId = "c1";
  open(FrontendIdentifier::ai, input);
  EXPECT_EQ(sent("page ai ai."), (Lines{R"(page ai ai.attachFiles {"filePaths":["\/tmp\/a.txt"],"floating":false})",
                                        R"(page ai ai.addText {"text":"hello","floating":false})",
                                        R"(page ai ai.openChat {"chatId":"c1","floating":false})"}));
  EXPECT_TRUE(flag("tolvane_HasOpenedAIChat"));
  EXPECT_TRUE(window(FrontendIdentifier::ai)->isKeyWindow());

  requests_->lines.clear();
  open(FrontendIdentifier::ai, input);
  EXPECT_EQ(sent("page ai ai."), (Lines{R"(page ai ai.attachFiles {"filePaths":["\/tmp\/a.txt"],"floating":false})"}));
}

TEST_F(ApplicationWindowsOpeningsTests, anExistingAiChatGetsTheFirstGivenPartOfThePayload) {
  struct Case {
    const char* name;
    std::optional<AiInput> input;
    Lines expected;
  };
  AiInput mention;
  mention.mentionFormat = "@";
  AiInput query;
  query.query = "q";
  query.mentionFormat = "@";
  AiInput emptyFiles;
  emptyFiles.filePaths = std::vector<std::string>{};
  emptyFiles.text = "t";
  AiInput chat;
  chat.chatId = "c";
  chat.modelId = "m";
  AiInput nothing;
  // Opened once before the loop, so that each case meets an existing window.
  open(FrontendIdentifier::ai);
  for (const auto& c : {
           // Files, text, a query and a chat each lead to a request of their own here, but a
           // mention format alone does not: it travels only with a query. With nothing to send,
           // the page is just prepared for its reveal. An empty file list is passed over for the
           // text, and a chat wins over a model.
           Case{"no payload", std::nullopt, {"page ai ai.prepareForReveal"}},
           Case{"only a mention format", mention, {"page ai ai.prepareForReveal"}},
           Case{"an empty payload", nothing, {"page ai ai.prepareForReveal"}},
           Case{"a query", query, {R"(page ai ai.createNewChat {"query":"q","mentionFormat":"@","floating":false})"}},
           Case{"no files but text", emptyFiles, {R"(page ai ai.addText {"text":"t","floating":false})"}},
           Case{"a chat before a model", chat, {R"(page ai ai.openChat {"chatId":"c","floating":false})"}},
       }) {
    requests_->lines.clear();
    WindowOpenPayload payload;
    // Left untouched, the payload stands for no payload at all, which differs in type from an
    // empty `AiInput`; both must have the same effect.
    if (c.input) payload = *c.input;
    open(FrontendIdentifier::ai, payload);
    EXPECT_EQ(sent("page ai ai."), c.expected) << c.name;
    EXPECT_TRUE(window(FrontendIdentifier::ai)->isVisible()) << c.name;
  }
}

TEST_F(ApplicationWindowsOpeningsTests, aNewAiChatTakesAnEmptyFileListAsNoneAndGoesOnAfterAFailedRequest) {
  // The request for the text fails but is still recorded, and the chat must be opened after it all
  // the same. The flag for the first opening is set despite the failure.
  requests_->failing = {"ai.addText"};
  AiInput input;
  input.filePaths = std::vector<std::string>{};
  input.text = "t";
  input.chatId = "c";
  open(FrontendIdentifier::ai, input);
  EXPECT_EQ(sent("page ai ai."), (Lines{R"(page ai ai.addText {"text":"t","floating":false})",
                                        R"(page ai ai.openChat {"chatId":"c","floating":false})"}));
  EXPECT_TRUE(flag("tolvane_HasOpenedAIChat"));
}

TEST_F(ApplicationWindowsOpeningsTests, withoutAPayloadTheAiChatKeepsItsFloatingAndANewOneDoesNotFloat) {
  open(FrontendIdentifier::ai);
  EXPECT_EQ(window(FrontendIdentifier::ai)->level(), AppKit::NSNormalWindowLevel);
  EXPECT_TRUE(flag("tolvane_HasOpenedAIChat"));
  AiInput floating;
  floating.floating = true;
  open(FrontendIdentifier::ai, floating);
  // Must hold before the last step means anything: the opening without a payload has to keep the
  // floating level, not set it.
  ASSERT_EQ(window(FrontendIdentifier::ai)->level(), AppKit::NSModalPanelWindowLevel);
  open(FrontendIdentifier::ai);
  EXPECT_EQ(window(FrontendIdentifier::ai)->level(), AppKit::NSModalPanelWindowLevel);
}

// --- Settings and theme studio ---------------------------------------------------------

TEST_F(ApplicationWindowsOpeningsTests, settingsBeforeTheOnboardingEndedShowTheWelcomeWindowInstead) {
  // The counterpart of the theme studio's test below: the same flag turns a settings opening into
  // the welcome window, and no settings window is made.
  defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(false));
  open(FrontendIdentifier::settings, TolvaneShowSettingsWindowHandler::Input{"/general"});
  EXPECT_EQ(window(FrontendIdentifier::settings), nullptr);
  ASSERT_NE(window(FrontendIdentifier::welcome), nullptr);
  EXPECT_TRUE(window(FrontendIdentifier::welcome)->isVisible());
}

TEST_F(ApplicationWindowsOpeningsTests, aHiddenWindowMovesOnlyWhereItsKindFallsBack) {
  // Without a presentation screen a hidden settings window goes to the
  // launcher's screen; a hidden notes window stays where it was.
  window_->makeKeyAndOrderFront({}, firstScreen());
  runUntilIdle();
  open(FrontendIdentifier::settings);
  open(FrontendIdentifier::notes);
  // A place that neither window would get by itself, so that a frame equal to it afterwards means
  // that the window was not moved.
  const Foundation::CGRect away{{7, 9}, {800, 600}};
  onMain([&] {
    for (auto page : {FrontendIdentifier::settings, FrontendIdentifier::notes}) {
      auto kept = controller_->window(page);
      kept->orderOut({});
      kept->setFrame(away);
    }
    controller_->setCachingWindows(true);
  });
  // Only the second openings go without a presentation screen; the first ones above still had one.
  noPresentationScreen_ = true;
  open(FrontendIdentifier::settings);
  open(FrontendIdentifier::notes);
  auto screen = firstScreen()->frame();
  auto settings = window(FrontendIdentifier::settings)->frame();
  // Being moved is not enough: the window must also lie within the width of the launcher's screen.
  // Only the horizontal extent is checked.
  EXPECT_NE(settings, away);
  EXPECT_GE(settings.origin.x, screen.origin.x);
  EXPECT_LE(settings.origin.x + settings.size.width, screen.origin.x + screen.size.width);
  EXPECT_EQ(window(FrontendIdentifier::notes)->frame(), away);
}

TEST_F(ApplicationWindowsOpeningsTests, theThemeStudioOpensWithoutTheOnboardingCheck) {
  // With the onboarding unfinished, a check like that for settings would open the welcome window
  // instead, which the last expectation rules out.
  defaults_.setValue(Defaults::Key<bool>("tolvane_OnboardingCompleted"), std::optional<bool>(false));
  open(FrontendIdentifier::themeStudio, TolvaneShowThemeStudioWindowHandler::Input{"/t"});
  ASSERT_NE(window(FrontendIdentifier::themeStudio), nullptr);
  EXPECT_TRUE(window(FrontendIdentifier::themeStudio)->isVisible());
  EXPECT_EQ(window(FrontendIdentifier::welcome), nullptr);
}

// --- The notes window and its boot data ------------------------------------------------

TEST_F(ApplicationWindowsOpeningsTests, aNewNotesWindowBootsWithTheEncodersTextOfTheBackendsData) {
  struct Case {
    const char* name;
    std::optional<std::string> noteId;
    const char* request;
  };
  // The value holds a null, a fraction and a slash, and "note" is given before "empty". The boot
  // text must come out with "empty" first, 1.5 as it is and "a/b" as "a\/b", so a different
  // encoder would be noticed.
  requests_->notesData = AnyCodableValue::object(
      {{"note", AnyCodableValue::array({AnyCodableValue::number(1.5), AnyCodableValue::string("a/b")})},
       {"empty", AnyCodableValue::null()}});
  for (const auto& c : {Case{"no note", std::nullopt, "backend notes.getCurrentWindowData"},
                        Case{"a note", "n1", "backend notes.getWindowData n1"}}) {
    requests_->lines.clear();
    // Boot data belongs to a new window, so the notes window of the previous case is forgotten
    // first.
    onMain([this] { controller_->setPageWindow(WindowControllerInterface::PageWindow::notes, nullptr); });
    open(FrontendIdentifier::notes, TolvaneShowNotesWindowHandler::Input{c.noteId});
    // The window's data only (its focus and visibility reach the backend too).
    EXPECT_EQ(sent("backend notes."), Lines{c.request}) << c.name;
    ASSERT_NE(notes(), nullptr) << c.name;
    EXPECT_EQ(notes()->webViewController()->notesBootJSON(),
              std::optional<std::string>(R"({"empty":null,"note":[1.5,"a\/b"]})"))
        << c.name;
    EXPECT_TRUE(notes()->isVisible()) << c.name;
  }
  EXPECT_TRUE(flag("tolvane_HasOpenedTolvaneNotes"));
  EXPECT_EQ(count("Failed to fetch notes window data"), 0U);
}

TEST_F(ApplicationWindowsOpeningsTests, aFailedNotesFetchGivesAWindowWithoutBootDataAndOneError) {
  // Without data the fetch fails. The window must still open, just without boot data, and the
  // failure is logged once.
  requests_->notesData = std::nullopt;
  open(FrontendIdentifier::notes);
  ASSERT_NE(notes(), nullptr);
  EXPECT_EQ(notes()->webViewController()->notesBootJSON(), std::nullopt);
  EXPECT_TRUE(notes()->isVisible());
  EXPECT_EQ(count("Failed to fetch notes window data"), 1U);
}

TEST_F(ApplicationWindowsOpeningsTests, anOpenNotesWindowIsToldTheNoteWithItsDataOrWithoutWhenTheFetchFails) {
  open(FrontendIdentifier::notes);
  requests_->lines.clear();
  requests_->notesData = AnyCodableValue::object({{"k", AnyCodableValue::boolean(true)}});
  open(FrontendIdentifier::notes, TolvaneShowNotesWindowHandler::Input{"n2"});
  requests_->notesData = std::nullopt;
  open(FrontendIdentifier::notes, TolvaneShowNotesWindowHandler::Input{"n3"});
  open(FrontendIdentifier::notes);
  // Four lines for three openings. The note n2 goes with its data, and n3 is still sent when its
  // fetch fails, with "none" in place of the data. The last opening names no note and sends
  // nothing, which the empty prefix makes sure of.
  EXPECT_EQ(sent(""), (Lines{"backend notes.getWindowData n2", R"(page notes notes.navigateToNote n2 {"k":true})",
                             "backend notes.getWindowData n3", "page notes notes.navigateToNote n3 none"}));
  EXPECT_TRUE(notes()->isVisible());
}

// --- Closing all and the notes page's say ---------------------------------------------

TEST_F(ApplicationWindowsOpeningsTests, closingAllClosesSettingsBeforeTheAiChatAndSkipsHiddenWindows) {
  open(FrontendIdentifier::ai);
  open(FrontendIdentifier::settings);
  open(FrontendIdentifier::themeStudio);
  window_->makeKeyAndOrderFront({}, firstScreen());
  runUntilIdle();
  // Hidden but not closed, so closing all has to pass it over. It takes no part in the closing
  // order and stays the controller's window.
  onMain([this] { controller_->window(FrontendIdentifier::themeStudio)->orderOut({}); });
  // Held here so that the same object can be compared after the closing; a new theme studio window
  // would not pass.
  auto themeStudio = window(FrontendIdentifier::themeStudio);
  std::vector<std::string> closed;
  auto center = Foundation::NotificationCenter::defaultCenter();
  std::vector<Foundation::NotificationCenter::ObserverToken> tokens;
  for (auto page : {FrontendIdentifier::ai, FrontendIdentifier::settings, FrontendIdentifier::themeStudio}) {
    tokens.push_back(
        center->addObserver(Foundation::Notification::Name(AppKit::NSWindowWillCloseNotification), window(page),
                            [&closed, page](const Foundation::Notification&) { closed.emplace_back(rawValue(page)); }));
  }
  closeAll();
  // The callbacks refer to the local `closed` and must not outlive it.
  for (auto& token : tokens) center->removeObserver(token);
  EXPECT_EQ(closed, (std::vector<std::string>{"settings", "ai"}));
  EXPECT_EQ(window(FrontendIdentifier::themeStudio), themeStudio);
  EXPECT_FALSE(themeStudio->isClosed());
  EXPECT_TRUE(window_->isVisible());
}

TEST_F(ApplicationWindowsOpeningsTests, theNotesPagesAnswerDecidesItsCloseAndAFailureCloses) {
  // An empty answer stands for a page that cannot be reached. It closes the window just as a yes
  // does, so a page that fails cannot keep its window open.
  struct Case {
    const char* name;
    std::optional<bool> answer;
    bool closes;
  };
  for (const auto& c : {Case{"yes", true, true}, Case{"no", false, false}, Case{"unreachable", std::nullopt, true}}) {
    onMain([this] { controller_->setPageWindow(WindowControllerInterface::PageWindow::notes, nullptr); });
    open(FrontendIdentifier::notes);
    // Kept apart from the controller, so that its state can still be read once the window is
    // closed.
    auto panel = notes();
    ASSERT_NE(panel, nullptr) << c.name;
    requests_->lines.clear();
    requests_->shouldClose = c.answer;
    closeAll();
    EXPECT_EQ(sent("page notes general."), Lines{"page notes general.shouldCloseWindow"}) << c.name;
    EXPECT_EQ(panel->isClosed(), c.closes) << c.name;
    EXPECT_EQ(panel->isVisible(), !c.closes) << c.name;
    // The mark for a close under way must be gone after a no as well; the next test shows that a
    // close during the check asks nothing.
    EXPECT_FALSE(panel->isClosing()) << c.name;
  }
}

TEST_F(ApplicationWindowsOpeningsTests, aSecondCloseDuringTheNotesCheckAsksNothingAndTheCheckIsTimed) {
  TemporaryFolder folder;
  requests_->logger = PerformanceLogger::make(
      Foundation::Date::now(), true, Foundation::URL::fileURL((folder / "logs").string(), true), time().continuous());
  ASSERT_NE(requests_->logger, nullptr);
  open(FrontendIdentifier::notes);
  auto panel = notes();
  requests_->lines.clear();
  // The page's answer takes 1230 microseconds of virtual time, which is logged as "1.23ms".
  requests_->shouldCloseDelay = 1230us;
  auto first = MainActor::startTask([this]() -> Async<void> {
    auto closing = controller_->close(FrontendIdentifier::notes);
    co_await std::move(closing);
  });
  // Runs the first close up to its wait for the answer without letting the delay pass, so the
  // panel is marked as closing but is still open.
  runUntilIdle();
  EXPECT_TRUE(panel->isClosing());
  // Both return at once while the page has not answered.
  run([this]() -> Async<void> {
    auto closing = controller_->close(FrontendIdentifier::notes);
    co_await std::move(closing);
  });
  closeAll();
  // Proves that neither later close waited for the answer: had the delay run out meanwhile, the
  // panel would be closed by now.
  EXPECT_FALSE(panel->isClosed());
  // Now time may pass: the answer arrives and the first close ends. The single recorded request
  // shows that the two later closes asked nothing.
  runUntilDone(first, 1s);
  runUntilIdle();
  EXPECT_EQ(sent("page notes general."), Lines{"page notes general.shouldCloseWindow"});
  EXPECT_TRUE(panel->isClosed());

  requests_->logger->flush();
  std::ifstream stream(requests_->logger->url().path());
  Lines timings;
  for (std::string line; std::getline(stream, line);) {
    if (line.find("shouldCloseWindow") != std::string::npos) timings.push_back(line.substr(line.find("] ") + 2));
  }
  // The whole list is compared, so a second timed check would make this fail too.
  EXPECT_EQ(timings, Lines{"[host] ipc.request frontend:notes.general.shouldCloseWindow took 1.23ms"});
}

}  // namespace
}  // namespace tolvane::testing
