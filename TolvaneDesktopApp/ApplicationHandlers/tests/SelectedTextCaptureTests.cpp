#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSResponder.hpp"
#include "AppKit/NSWindow.hpp"
#include "ApplicationHandlersFixture.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationSource.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetFocusedTextFieldContent.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetSelectedContent.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetSelectedText.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/FrontSwitch.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using Copy = SimulatedDesktop::TextFieldConduct::Copy;

constexpr const char* kSelectedTextFailure = "Unable to get selected text from frontmost application";
constexpr const char* kFocusedFieldFailure = "Unable to get focused text field content from frontmost application";

class TextCaptureTest : public ApplicationHandlersFixture {
 protected:
  ~TextCaptureTest() override {
    onMain([this] {
      for (const auto& window : windows_) window->close();
      return 0;
    });
    runUntilIdle();
  }

  Outcome<std::string> selectedText(bool preferPrevious = true) {
    return capture<std::string>([preferPrevious]() -> Async<std::string> {
      co_return co_await ApplicationsGetSelectedTextHandler::selectedText(preferPrevious);
    });
  }
  Outcome<std::string> focusedFieldContent(bool preferPrevious = true) {
    return capture<std::string>([preferPrevious]() -> Async<std::string> {
      co_return co_await ApplicationsGetFocusedTextFieldContentHandler::getFocusedTextFieldContent(preferPrevious);
    });
  }
  Outcome<ApplicationHandlers::SelectedContent> selectedContent(bool preferPrevious = true) {
    return capture<ApplicationHandlers::SelectedContent>(
        [preferPrevious]() -> Async<ApplicationHandlers::SelectedContent> {
          co_return co_await ApplicationsGetSelectedContentHandler::selectedContentFromClipboard(preferPrevious);
        });
  }
  void sourceIsEditor() { entity_ = NSWorkspace::Entity{editorApplication(), {}}; }
  bool manualAccessibilityOn() {
    auto value = editorAttribute(0, "AXManualAccessibility");
    const auto* flag = value ? value->get<bool>() : nullptr;
    return flag && *flag;
  }

  // One of our own windows, made key (our application is made active
  // first, as windows take the key only then).
  std::shared_ptr<AppKit::NSWindow> ownKeyWindow(const std::string& title, bool floatingPanel = false) {
    activateInWorld(selfPid());
    auto window = onMain([title, floatingPanel] {
      std::shared_ptr<AppKit::NSWindow> made;
      if (floatingPanel) {
        auto panel = std::make_shared<AppKit::NSPanel>(Foundation::CGRect{{0, 0}, {300, 200}}, title);
        panel->setFloatingPanel(true);
        made = panel;
      } else {
        made = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {300, 200}}, title);
      }
      made->makeKeyAndOrderFront();
      return made;
    });
    windows_.push_back(window);
    runUntilIdle();
    return window;
  }
  std::string keyWindowTitle() {
    return onMain([] {
      auto key = AppKit::NSApplication::shared()->keyWindow();
      return key ? key->title() : std::string("<none>");
    });
  }

  // The editor shows its selection only once it is brought to the front:
  // the reads before find none, the copy after finds it.
  void selectWhenActivated() {
    selectInEditor("hello", 1, 0);
    onActivate_ = [this] { selectInEditor("hello", 1, 3); };
  }

  // Our own key window "notes" is the source; its first responder answers
  // `copy:` by writing "a note" to the general pasteboard.
  void sourceIsOwnWindowCopyingANote() {
    auto notes = ownKeyWindow("notes");
    auto responder = std::make_shared<AppKit::NSResponder>();
    responder->setAction("copy:", [](const AppKit::NSActionSender&) {
      auto item = AppKit::NSPasteboardItem::make();
      item->setString("a note", AppKit::NSPasteboardTypeString);
      auto board = AppKit::NSPasteboard::general();
      board->clearContents();
      board->writeObjects({item});
    });
    onMain([notes, responder] { return notes->makeFirstResponder(responder); });
    // The window holds its first responder weakly.
    responders_.push_back(responder);
    entity_ = NSWorkspace::Entity{AppKit::NSRunningApplication::current(), notes};
  }

  std::vector<std::shared_ptr<AppKit::NSWindow>> windows_;
  std::vector<std::shared_ptr<AppKit::NSResponder>> responders_;
};

// --- Source resolution -------------------------------------------------------

TEST_F(TextCaptureTest, OnlyTheLauncherPageLooksPastTheLauncherWindowAlone) {
  struct Case {
    const char* name;
    IPCComponent sender;
    bool preferPrevious;
  };
  const std::vector<Case> cases = {
      {"the launcher page", IPCComponent::frontend(FrontendIdentifier::main), false},
      {"the chat page", IPCComponent::frontend(FrontendIdentifier::ai), true},
      {"the notes page", IPCComponent::frontend(FrontendIdentifier::notes), true},
      {"the backend", IPCComponent::backend(), true},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(ApplicationHandlers::prefersPreviousFrontmostApp(testCase.sender), testCase.preferPrevious);
  }
}

TEST_F(TextCaptureTest, TheSourceComesFromTheLookUpTheSenderAsksForAndElseFromTheMenuBarOwner) {
  auto editor = editorApplication();
  auto self = AppKit::NSRunningApplication::current();
  auto notes = ownKeyWindow("notes");
  auto services = ApplicationHandlers::services();
  services.previousFrontmostEntityExcludingMainWindow = [self, notes] {
    return std::optional<NSWorkspace::Entity>(NSWorkspace::Entity{self, notes});
  };
  services.previousFrontmostEntityExcludingOwnWindows = [editor] {
    return std::optional<NSWorkspace::Entity>(NSWorkspace::Entity{editor, {}});
  };
  ApplicationHandlers::setServices(services);
  auto fromLauncher = onMain([] { return ApplicationHandlers::resolveApplicationSource(false); });
  EXPECT_EQ(fromLauncher.application->processIdentifier, selfPid());
  EXPECT_EQ(fromLauncher.window, notes);
  auto fromOthers = onMain([] { return ApplicationHandlers::resolveApplicationSource(true); });
  EXPECT_EQ(fromOthers.application->processIdentifier, editor_);
  EXPECT_EQ(fromOthers.window, nullptr);
  // A closed window is no source window; without an entry the menu bar's
  // owner is the source application.
  onMain([notes] {
    notes->close();
    return 0;
  });
  auto closed = onMain([] { return ApplicationHandlers::resolveApplicationSource(false); });
  EXPECT_EQ(closed.window, nullptr);
  services.previousFrontmostEntityExcludingOwnWindows = [] { return std::optional<NSWorkspace::Entity>(); };
  services.menuBarOwningApplication = [editor] { return std::optional<AppKit::NSRunningApplication>(editor); };
  ApplicationHandlers::setServices(services);
  auto owner = onMain([] { return ApplicationHandlers::resolveApplicationSource(true); });
  EXPECT_FALSE(owner.entity);
  EXPECT_EQ(owner.application->processIdentifier, editor_);
}

// --- The ladder --------------------------------------------------------------

TEST_F(TextCaptureTest, ASelectionFoundByTheFirstReadNeedsNoActivationAndNoPasteboard) {
  sourceIsEditor();
  selectInEditor("hello", 1, 3);
  auto before = pasteboard().changeCount();
  auto outcome = selectedText();
  EXPECT_EQ(outcome.value, "ell");
  EXPECT_TRUE(activations_.empty());
  EXPECT_TRUE(postings_.empty());
  EXPECT_EQ(pasteboard().changeCount(), before);
  EXPECT_EQ(elapsed(), 0ms);
}

TEST_F(TextCaptureTest, BlanksAreRefusedAtFirstAndTakenAfterManualAccessibilityAndAWait) {
  sourceIsEditor();
  selectInEditor("a  b", 1, 2);
  auto outcome = selectedText();
  EXPECT_EQ(outcome.value, "  ");
  EXPECT_EQ(elapsed(), 150ms);
  // Left on for the application's later requests.
  EXPECT_TRUE(manualAccessibilityOn());
  EXPECT_TRUE(activations_.empty());
  EXPECT_TRUE(postings_.empty());
}

TEST_F(TextCaptureTest, WithoutASelectionTheCopyFollowsAtOnceOnlyWhenManualAccessibilityWasOnAlready) {
  struct Case {
    const char* name;
    bool manualAccessibilityBefore;
    Duration firstCopy;
  };
  const std::vector<Case> cases = {
      {"already on: straight to the copy", true, 0ms},
      {"off: switched on, then 0.15 s", false, 150ms},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    postings_.clear();
    activations_.clear();
    sourceIsEditor();
    selectInEditor("hello", 1, 0);
    setEditorAttribute(0, "AXManualAccessibility", CoreFoundation::PropertyList(testCase.manualAccessibilityBefore));
    editorCopies(Copy::atOnce);
    resetClockMark();
    auto outcome = selectedText();
    EXPECT_EQ(outcome.failure, kSelectedTextFailure);
    EXPECT_EQ(outcome.helpAnchor, "Frontmost app: com.example.Editor");
    ASSERT_FALSE(postings_.empty());
    EXPECT_EQ(postings_[0].at, testCase.firstCopy);
    ASSERT_FALSE(activations_.empty());
    EXPECT_EQ(activations_[0].at, testCase.firstCopy);
  }
}

TEST_F(TextCaptureTest, TheCopyAnswersWhenAccessibilityFindsNothing) {
  sourceIsEditor();
  editorCopies(Copy::atOnce);
  selectWhenActivated();
  auto outcome = selectedText();
  EXPECT_EQ(outcome.value, "ell") << outcome.failure;
  ASSERT_EQ(activations_.size(), 1U);
  EXPECT_EQ(activations_[0].pid, editor_);
}

TEST_F(TextCaptureTest, WithoutPermissionTheSourceIsActivatedTwiceAndCopiedTwiceTwentyFiveMillisecondsApart) {
  struct Case {
    const char* name;
    bool withBundleIdentifier;
    const char* helpAnchor;
  };
  const std::vector<Case> cases = {
      {"with a bundle identifier", true, "Frontmost app: com.example.Editor"},
      {"without one", false, "Frontmost app: nil"},
  };
  setTrusted(false);
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    postings_.clear();
    activations_.clear();
    auto application = editorApplication();
    if (!testCase.withBundleIdentifier) application.bundleIdentifier.reset();
    entity_ = NSWorkspace::Entity{application, {}};
    resetClockMark();
    auto outcome = selectedText();
    EXPECT_EQ(outcome.failure, kSelectedTextFailure);
    EXPECT_EQ(outcome.helpAnchor, testCase.helpAnchor);
    ASSERT_EQ(activations_.size(), 2U);
    EXPECT_EQ(activations_[0].at, 0ms);
    EXPECT_EQ(activations_[1].at, 0ms);
    // Each copy tries the key equivalent, then the key code; both refused.
    ASSERT_EQ(postings_.size(), 4U);
    EXPECT_EQ(postings_[0].at, 0ms);
    EXPECT_EQ(postings_[1].at, 0ms);
    EXPECT_EQ(postings_[2].at, 25ms);
    EXPECT_EQ(postings_[3].at, 25ms);
  }
}

TEST_F(TextCaptureTest, WithoutAnEntryOrAMenuBarOwnerTheSystemsFocusedApplicationIsTheSource) {
  selectInEditor("hello", 1, 3);
  auto outcome = selectedText();
  EXPECT_EQ(outcome.value, "ell") << outcome.failure;
  // Brought to the front first: the read without activation is for a
  // source from the history.
  ASSERT_EQ(activations_.size(), 1U);
  EXPECT_EQ(activations_[0].pid, editor_);
}

TEST_F(TextCaptureTest, WithoutAnySourceOrPermissionTheCopyGoesIntoTheEventStreamAndItsErrorIsTheAnswer) {
  setTrusted(false);
  auto outcome = selectedText();
  EXPECT_FALSE(outcome.value);
  EXPECT_NE(outcome.failure, kSelectedTextFailure);
  EXPECT_FALSE(outcome.helpAnchor);
  ASSERT_EQ(postings_.size(), 2U);
  EXPECT_FALSE(postings_[0].pid);
  EXPECT_TRUE(activations_.empty());
}

TEST_F(TextCaptureTest, AnOwnSourceWindowCopiesThroughItsFirstResponderAlone) {
  sourceIsOwnWindowCopyingANote();
  selectInEditor("hello", 1, 3);
  auto outcome = selectedText();
  EXPECT_EQ(outcome.value, "a note");
  EXPECT_TRUE(activations_.empty());
  EXPECT_TRUE(postings_.empty());
  EXPECT_FALSE(manualAccessibilityOn());
}

// --- The front switch --------------------------------------------------------

TEST_F(TextCaptureTest, TheFrontSwitchRaisesAndRestoresOnlyANormalKeyWindowOfAnActiveProgram) {
  struct Case {
    const char* name;
    bool active;
    bool floatingPanel;
    bool restores;
  };
  const std::vector<Case> cases = {
      {"active with a normal key window", true, false, true},
      {"active with a floating panel key", true, true, false},
      {"inactive", false, false, false},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    selfActivations_.clear();
    auto window = ownKeyWindow(testCase.name, testCase.floatingPanel);
    const auto level = onMain([window] { return window->level(); });
    if (!testCase.active) activateInWorld(editor_);
    auto editor = editorApplication();
    auto made = onMain([editor] { return ApplicationHandlers::bringToFront(editor); });
    EXPECT_EQ(made.shouldRestore, testCase.restores);
    EXPECT_EQ(onMain([window] { return window->level(); }), testCase.restores ? 3 : level);
    onMain([made] {
      ApplicationHandlers::undoFrontSwitch(made);
      return 0;
    });
    runFor(1s);
    EXPECT_EQ(selfActivations_.size(), testCase.restores ? 1U : 0U);
    EXPECT_EQ(onMain([window] { return window->level(); }), level);
    if (testCase.restores) {
      EXPECT_TRUE(onMain([] { return AppKit::NSApplication::shared()->isActive(); }));
    }
  }
}

TEST_F(TextCaptureTest, TheCaptureUndoesItsFrontSwitchWithoutWaitingForIt) {
  auto window = ownKeyWindow("launcher");
  sourceIsEditor();
  editorCopies(Copy::atOnce);
  selectWhenActivated();
  auto outcome = selectedText();
  EXPECT_EQ(outcome.value, "ell") << outcome.failure;
  runFor(1s);
  EXPECT_EQ(selfActivations_.size(), 1U);
  EXPECT_EQ(onMain([window] { return window->level(); }), AppKit::NSNormalWindowLevel);
}

// --- The selected content ----------------------------------------------------

TEST_F(TextCaptureTest, TheContentIsCopiedOnceWithItsFormattingAndTheFrontSwitchUndoneWhateverTheOutcome) {
  struct Case {
    const char* name;
    Copy copy;
    std::optional<std::string> html;
    std::string failure;
  };
  const std::vector<Case> cases = {
      {"copied with its HTML", Copy::atOnce, "<b>ell</b>", ""},
      {"never copied", Copy::never, std::nullopt, "Unable to retrieve selected content via clipboard"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    activations_.clear();
    selfActivations_.clear();
    postings_.clear();
    auto window = ownKeyWindow(testCase.name);
    sourceIsEditor();
    editorCopies(testCase.copy, {{"public.html", Foundation::Data::fromString("<b>ell</b>")}});
    selectInEditor("hello", 1, 3);
    auto outcome = selectedContent();
    EXPECT_EQ(outcome.failure, testCase.failure);
    if (testCase.failure.empty()) {
      ASSERT_TRUE(outcome.value);
      EXPECT_EQ(outcome.value->text, "ell");
      EXPECT_EQ(outcome.value->html, testCase.html);
    }
    // One activation of the source and one ⌘C to it: no accessibility
    // read, no retry.
    ASSERT_EQ(activations_.size(), 1U);
    EXPECT_EQ(activations_[0].pid, editor_);
    ASSERT_EQ(postings_.size(), 1U);
    EXPECT_EQ(postings_[0].pid, std::optional<pid_t>(editor_));
    EXPECT_FALSE(manualAccessibilityOn());
    runFor(1s);
    EXPECT_EQ(selfActivations_.size(), 1U);
    EXPECT_EQ(onMain([window] { return window->level(); }), AppKit::NSNormalWindowLevel);
  }
}

TEST_F(TextCaptureTest, TheContentOfAnOwnSourceWindowIsCopiedWithoutActivatingAnything) {
  sourceIsOwnWindowCopyingANote();
  auto outcome = selectedContent();
  ASSERT_TRUE(outcome.value) << outcome.failure;
  EXPECT_EQ(*outcome.value, (ApplicationHandlers::SelectedContent{"a note", std::nullopt, std::nullopt}));
  EXPECT_TRUE(activations_.empty());
  EXPECT_TRUE(postings_.empty());
}

TEST_F(TextCaptureTest, WithoutAnEntryOrAMenuBarOwnerTheContentCaptureFailsAtOnce) {
  selectInEditor("hello", 1, 3);
  auto outcome = selectedContent();
  EXPECT_EQ(outcome.failure, "Unable to detect frontmost application");
  // The system's focused application is not asked, nothing is copied.
  EXPECT_TRUE(activations_.empty());
  EXPECT_TRUE(postings_.empty());
  EXPECT_FALSE(manualAccessibilityOn());
}

// --- The focused field -------------------------------------------------------

TEST_F(TextCaptureTest, TheFocusedFieldsWholeValueIsReadWithoutActivation) {
  sourceIsEditor();
  selectInEditor("hello", 1, 3);
  auto outcome = focusedFieldContent();
  EXPECT_EQ(outcome.value, "hello");
  EXPECT_TRUE(activations_.empty());
}

TEST_F(TextCaptureTest, TheFocusedFieldWithoutPermissionFailsAfterTwoActivationsOrAtOnceWithoutASource) {
  setTrusted(false);
  sourceIsEditor();
  selectInEditor("hello", 1, 3);
  auto withSource = focusedFieldContent();
  EXPECT_EQ(withSource.failure, kFocusedFieldFailure);
  EXPECT_EQ(withSource.helpAnchor, "Frontmost app: com.example.Editor");
  ASSERT_EQ(activations_.size(), 2U);
  EXPECT_EQ(elapsed(), 25ms);
  EXPECT_TRUE(postings_.empty());

  entity_.reset();
  activations_.clear();
  resetClockMark();
  auto withoutSource = focusedFieldContent();
  EXPECT_EQ(withoutSource.failure, kFocusedFieldFailure);
  EXPECT_FALSE(withoutSource.helpAnchor);
  EXPECT_TRUE(activations_.empty());
  EXPECT_EQ(elapsed(), 0ms);
}

TEST_F(TextCaptureTest, TheNotesWindowIsKeyForTheReadAndTheLauncherKeyAgainAtTheReply) {
  auto notes = ownKeyWindow("notes");
  auto launcher = ownKeyWindow("launcher");
  entity_ = NSWorkspace::Entity{AppKit::NSRunningApplication::current(), notes};
  std::vector<std::string> keyAtActivation;
  auto services = ApplicationHandlers::services();
  auto activate = services.activate;
  services.activate = [&, activate](const AppKit::NSRunningApplication& application) {
    auto key = AppKit::NSApplication::shared()->keyWindow();
    keyAtActivation.push_back(key ? key->title() : "<none>");
    activate(application);
  };
  ApplicationHandlers::setServices(services);
  auto outcome = focusedFieldContent(false);
  // Our own process shows no focused field to accessibility here.
  EXPECT_EQ(outcome.failure, kFocusedFieldFailure);
  EXPECT_EQ(outcome.helpAnchor, "Frontmost app: com.tolvane.tests");
  EXPECT_EQ(keyAtActivation, (std::vector<std::string>{"notes", "notes"}));
  EXPECT_EQ(keyWindowTitle(), "launcher");
}

}  // namespace
}  // namespace tolvane::testing
