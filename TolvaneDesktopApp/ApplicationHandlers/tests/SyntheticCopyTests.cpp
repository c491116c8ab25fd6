#include "TolvaneDesktopApp/ApplicationHandlers/SyntheticCopy.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSResponder.hpp"
#include "AppKit/NSWindow.hpp"
#include "ApplicationHandlersFixture.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

namespace tolvane::testing {
namespace {

using namespace std::chrono_literals;
using ApplicationHandlers::CopyTarget;
using ApplicationHandlers::SelectedContent;
using Copy = SimulatedDesktop::TextFieldConduct::Copy;
namespace Types = tolvane::NSPasteboardType;

constexpr const char* kTextFailure = "Unable to retrieve selected text via clipboard";

// A responder of our own that answers `copy:` by writing what it is told.
class CopyingResponder : public AppKit::NSResponder {
 public:
  explicit CopyingResponder(std::function<void()> write) {
    setAction("copy:", [this, write = std::move(write)](const AppKit::NSActionSender&) {
      ++copies;
      write();
    });
  }
  int copies = 0;
};

class SyntheticCopyTest : public ApplicationHandlersFixture {
 protected:
  Outcome<std::string> copyText(CopyTarget target, std::function<void(const Task<std::string>&)> during = {}) {
    return capture<std::string>(
        [target]() -> Async<std::string> { co_return co_await ApplicationHandlers::selectedTextByClipboard(target); },
        std::move(during));
  }
  Outcome<SelectedContent> copyContent(CopyTarget target) {
    return capture<SelectedContent>([target]() -> Async<SelectedContent> {
      co_return co_await ApplicationHandlers::selectedContentByClipboard(target);
    });
  }
  CopyTarget toEditor() { return CopyTarget::application(editorApplication()); }

  // Our own window, key, whose first responder is `responder` (none: the
  // window itself, which does not answer `copy:`).
  std::shared_ptr<AppKit::NSWindow> ownWindow(const std::shared_ptr<AppKit::NSResponder>& responder) {
    auto window = onMain([responder] {
      auto made = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {300, 200}}, "own");
      if (responder) made->makeFirstResponder(responder);
      return made;
    });
    windows_.push_back(window);
    return window;
  }
  ~SyntheticCopyTest() override {
    onMain([this] {
      for (const auto& window : windows_) window->close();
      return 0;
    });
  }

  std::vector<std::shared_ptr<AppKit::NSWindow>> windows_;
};

TEST_F(SyntheticCopyTest, ASourceThatNeverCopiesFailsAfterTwentyThreePollsWithTheUsersItemsBackAndMarked) {
  selectInEditor("hello", 1, 3);
  editorCopies(Copy::never);
  userCopiedTwoItems();
  resetClockMark();
  auto outcome = copyText(toEditor());
  EXPECT_FALSE(outcome.value);
  EXPECT_EQ(outcome.failure, kTextFailure);
  EXPECT_EQ(elapsed(), 230ms);
  auto items = boardItems();
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].text, "user's text");
  EXPECT_EQ(items[1].text, "second");
  EXPECT_TRUE(carries(items[0], Types::restored));
  EXPECT_FALSE(carries(items[1], Types::restored));
  // One ⌘C by its key equivalent, to the editor.
  ASSERT_EQ(postings_.size(), 1U);
  EXPECT_EQ(postings_[0].pid, editor_);
}

TEST_F(SyntheticCopyTest, ALateCopyWithinThePollsIsTakenAndACopyAfterThemIsNot) {
  struct Case {
    const char* name;
    Duration delay;
    std::optional<std::string> text;
  };
  const std::vector<Case> cases = {
      {"at the last poll", 225ms, "ell"},
      {"after the last poll", 235ms, std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    selectInEditor("hello", 1, 3);
    SimulatedDesktop::TextFieldConduct conduct;
    conduct.copy = Copy::late;
    conduct.copyDelay = testCase.delay;
    pasteboard().setConduct(editor_, 1, conduct);
    userCopiedTwoItems();
    auto outcome = copyText(toEditor());
    EXPECT_EQ(outcome.value, testCase.text);
    runFor(20ms);
  }
}

TEST_F(SyntheticCopyTest, TheUsersPasteboardComesBackAsItWas) {
  struct Case {
    const char* name;
    std::string selected;
    // The pasteboard before: none, the user's two items, or another
    // device's content.
    enum { empty, twoItems, remote } before;
    std::size_t itemsAfter;
  };
  const std::vector<Case> cases = {
      {"an empty pasteboard stays empty", "ell", Case::empty, 0},
      {"the user's items come back", "ell", Case::twoItems, 2},
      {"another device's content is not saved", "ell", Case::remote, 0},
      {"blanks are returned unchanged", "  \n", Case::twoItems, 2},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    selectInEditor("h" + testCase.selected + "o", 1, static_cast<std::int64_t>(testCase.selected.size()));
    editorCopies(Copy::atOnce);
    onMain([] { return AppKit::NSPasteboard::general()->clearContents(); });
    if (testCase.before == Case::twoItems) userCopiedTwoItems();
    if (testCase.before == Case::remote) pasteboard().copyText("from the phone", {Types::remote.rawValue});
    auto outcome = copyText(toEditor());
    EXPECT_EQ(outcome.value, testCase.selected);
    auto items = boardItems();
    ASSERT_EQ(items.size(), testCase.itemsAfter);
    if (testCase.itemsAfter > 0) {
      EXPECT_EQ(items[0].text, "user's text");
      EXPECT_TRUE(carries(items[0], Types::restored));
    }
  }
}

TEST_F(SyntheticCopyTest, ACopyWithoutPlainTextFailsAtOnceAndRestores) {
  userCopiedTwoItems();
  auto responder = std::make_shared<CopyingResponder>([] {
    auto image = AppKit::NSPasteboardItem::make();
    image->setData(Foundation::Data({0x89, 0x50, 0x4E, 0x47}), AppKit::NSPasteboardType("public.png"));
    auto board = AppKit::NSPasteboard::general();
    board->clearContents();
    board->writeObjects({image});
  });
  auto window = ownWindow(responder);
  resetClockMark();
  auto outcome = copyText(CopyTarget::window(window));
  EXPECT_EQ(outcome.failure, kTextFailure);
  EXPECT_EQ(elapsed(), 10ms);
  EXPECT_EQ(responder->copies, 1);
  auto items = boardItems();
  ASSERT_EQ(items.size(), 2U);
  EXPECT_EQ(items[0].text, "user's text");
}

TEST_F(SyntheticCopyTest, ContentCarriesHTMLAndCustomDataOnlyWhenThereAreAny) {
  // A pickle of one entry: "text/x" → "v".
  const Foundation::Data pickle(
      {0, 0, 0, 0, 1, 0, 0, 0, 6, 0, 0, 0, 't', 0, 'e', 0, 'x', 0, 't', 0, '/', 0, 'x', 0, 1, 0, 0, 0, 'v', 0, 0, 0});
  struct Case {
    const char* name;
    std::vector<SimulatedDesktop::TextFieldConduct::CopyType> types;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"plain text alone", {}, R"({"text":"ell"})"},
      {"an empty HTML is left out", {{"public.html", Foundation::Data()}}, R"({"text":"ell"})"},
      {"HTML and custom data",
       {{"public.html", Foundation::Data::fromString("<b>ell</b>")}, {"org.chromium.web-custom-data", pickle}},
       // The shared encoder escapes the solidus.
       R"({"text":"ell","html":"<b>ell<\/b>","customData":{"text\/x":"v"}})"},
      {"custom data that does not parse is left out",
       {{"org.chromium.web-custom-data", Foundation::Data({1, 2})}},
       R"({"text":"ell"})"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    selectInEditor("hello", 1, 3);
    editorCopies(Copy::atOnce, testCase.types);
    auto outcome = copyContent(toEditor());
    ASSERT_TRUE(outcome.value) << outcome.failure;
    EXPECT_EQ(JSON::encoder().encode(*outcome.value), testCase.json);
  }
}

TEST_F(SyntheticCopyTest, ContentWithoutPlainTextFailsWithItsOwnReason) {
  selectInEditor("hello", 0, 0);
  editorCopies(Copy::atOnce);
  auto outcome = copyContent(toEditor());
  EXPECT_EQ(outcome.failure, "Unable to retrieve selected content via clipboard");
}

TEST_F(SyntheticCopyTest, CancelledBeforeTheCommandLeavesThePasteboardUntouched) {
  selectInEditor("hello", 1, 3);
  editorCopies(Copy::atOnce);
  userCopiedTwoItems();
  auto before = pasteboard().changeCount();
  auto outcome = copyText(toEditor(), [](const Task<std::string>& task) { task.cancel(); });
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_TRUE(postings_.empty());
  EXPECT_EQ(pasteboard().changeCount(), before);
}

TEST_F(SyntheticCopyTest, CancelledDuringThePollsRestoresThenEndsWithTheCancellation) {
  selectInEditor("hello", 1, 3);
  editorCopies(Copy::never);
  userCopiedTwoItems();
  auto outcome = copyText(toEditor(), [this](const Task<std::string>& task) {
    runFor(50ms);
    EXPECT_FALSE(task.isFinished());
    task.cancel();
  });
  EXPECT_TRUE(outcome.cancelled);
  ASSERT_EQ(postings_.size(), 1U);
  auto items = boardItems();
  ASSERT_EQ(items.size(), 2U);
  EXPECT_TRUE(carries(items[0], Types::restored));
}

TEST_F(SyntheticCopyTest, AFailedCommandLeavesThePasteboardAlone) {
  setTrusted(false);
  userCopiedTwoItems();
  auto before = pasteboard().changeCount();
  auto outcome = copyText(toEditor());
  EXPECT_FALSE(outcome.value);
  EXPECT_NE(outcome.failure, kTextFailure);
  // The key equivalent, then the key code: both refused.
  ASSERT_EQ(postings_.size(), 2U);
  EXPECT_EQ(pasteboard().changeCount(), before);
}

// --- The copy command --------------------------------------------------------

TEST_F(SyntheticCopyTest, AnOwnFirstResponderThatAnswersCopyGetsItAndNoKeyEventIsPosted) {
  auto responder = std::make_shared<CopyingResponder>([] {
    auto item = AppKit::NSPasteboardItem::make();
    item->setString("own selection", AppKit::NSPasteboardTypeString);
    auto board = AppKit::NSPasteboard::general();
    board->clearContents();
    board->writeObjects({item});
  });
  auto window = ownWindow(responder);
  auto outcome = copyText(CopyTarget::window(window));
  EXPECT_EQ(outcome.value, "own selection");
  EXPECT_EQ(responder->copies, 1);
  EXPECT_TRUE(postings_.empty());
}

TEST_F(SyntheticCopyTest, TheCommandGoesByKeyEquivalentThenByKeyCodeEight) {
  struct Case {
    const char* name;
    bool ownWindowWithoutCopy;
    bool equivalentFails;
    std::vector<bool> byKeyCode;
  };
  const std::vector<Case> cases = {
      {"to another application", false, false, {false}},
      {"an own window without copy: posts to our own process", true, false, {false}},
      {"a failing key equivalent falls back to key code 8", false, true, {false, true}},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    postings_.clear();
    failEquivalents_ = testCase.equivalentFails;
    auto target = testCase.ownWindowWithoutCopy ? CopyTarget::window(ownWindow(nullptr)) : toEditor();
    onMain([target] {
      ApplicationHandlers::sendCopyCommand(target);
      return 0;
    });
    ASSERT_EQ(postings_.size(), testCase.byKeyCode.size());
    for (std::size_t index = 0; index < postings_.size(); ++index) {
      EXPECT_EQ(postings_[index].byKeyCode, testCase.byKeyCode[index]);
      EXPECT_EQ(postings_[index].pid, testCase.ownWindowWithoutCopy ? selfPid() : editor_);
    }
    if (postings_.back().byKeyCode) {
      EXPECT_EQ(postings_.back().code, 8);
    }
    runUntilIdle();
  }
}

}  // namespace
}  // namespace tolvane::testing
