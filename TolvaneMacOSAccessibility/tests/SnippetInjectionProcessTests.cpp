// A snippet injection end to end across processes: the application's own
// client (this test) asks the helper program, spawned on the test's world,
// to inject into the editor's field. The editor, the keyboard and the
// pasteboard are the test's world; the helper runs on real time, the world
// on the test's virtual time. Waits are bounded only so that a broken test
// fails instead of hanging.

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "EditorField.hpp"
#include "HelperProcess.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedPasteboard.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+ServiceTransport.hpp"

namespace {

using namespace std::chrono_literals;
using namespace tolvane::MacOSAccessibility::testing;
using Client = tolvane::XPC::Accessibility::Client;
using InjectSnippet = tolvane::XPC::InjectSnippet;
using Payload = tolvane::XPC::Accessibility::Request::StartSnippetInjection::Payload;
using Status = InjectSnippet::Status;
using CancelState = InjectSnippet::CancelState;
using Method = InjectSnippet::Method;
using Step = InjectSnippet::Step;
using Completion = InjectSnippet::CompletionSource;
using Conduct = SimulatedDesktop::TextFieldConduct;

// The application itself (this test) is trusted, so the helper, which acts
// for it, is too; the U.S. layout is where the paste's "v" is looked up.
constexpr std::uint64_t kSnippetInjectionCommandFlag = ApplicationServices::CGEventFlags::maskCommand().rawValue;

constexpr std::string_view kInjectionSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "activationPolicy": "accessory" } ],
  "trusted": [ "self" ],
  "keyboard": { "inputSources": [ { "id": "com.apple.keylayout.US", "name": "U.S.", "layout": "U.S.",
    "asciiCapable": true, "languages": ["en"] } ], "selected": "com.apple.keylayout.US", "keyboardType": 40 }
})";

// Hands the client the helper's connection once: the helper serves one
// session, so a second one cannot be opened.
class HelperTransport final : public tolvane::XPC::ServiceTransport {
 public:
  explicit HelperTransport(::XPC::XPCSession session) : session_(std::move(session)) {}
  std::shared_ptr<tolvane::XPC::ServiceSession> makeSession(const std::string& /*serviceName*/) override {
    if (!session_) throw std::runtime_error("the helper serves one session");
    return tolvane::XPC::xpcServiceSession(*std::exchange(session_, std::nullopt));
  }

 private:
  std::optional<::XPC::XPCSession> session_;
};

class SnippetInjectionProcessTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SnippetInjectionProcessTest() {
    seed(kInjectionSeed);
    // The application's own pasteboard, as every program on the desktop
    // has it: the world sees two processes, each with its providers.
    AppKit::NSPasteboard::install(std::make_shared<SimulatedDesktop::SimulatedPasteboard>(sharedLink(), selfPid()));
    editor_ = launchFrontmostEditor("com.example.Editor", "Editor");
    auto socket = serveWorld({bundle_.helper().parent_path()});
    helper_ = std::make_unique<Helper>(
        bundle_.helper(),
        std::vector<std::string>{std::string(SimulatedDesktop::kSimulatedDesktopVariable) + "=" + socket});
    client_ = Client::make({std::make_shared<HelperTransport>(helper_->session()),
                            std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), selfPid()),
                            nullptr, nullptr});
  }
  ~SnippetInjectionProcessTest() override { AppKit::NSPasteboard::install(nullptr); }

  void SetUp() override { ASSERT_TRUE(helper_->waitForLine("XPC Service has been started")); }
  // The helper ends with its session; a test that failed shows what it said.
  void TearDown() override {
    tolvane::testing::runBlocking([client = client_] { return client->stop("done"); });
    // No line holds this: it reads the helper's output to its end.
    if (!helper_->waitForLine("(to the end)")) {
      std::string lines;
      for (const auto& line : helper_->lines()) lines += line + "\n";
      if (HasFailure()) ADD_FAILURE() << "the helper said:\n" << lines;
    }
    EXPECT_EQ(helper_->exitStatus(), 0);
  }

  tolvane::Task<InjectSnippet> startInjection(std::string id, Payload made) {
    return tolvane::startTask(
        [client = client_, id = std::move(id), made = std::move(made)]() -> tolvane::Async<InjectSnippet> {
          co_return co_await client->injectSnippet(id, made);
        });
  }
  static Payload payload(std::string plainText, std::string replacementText = {}) {
    return tolvane::MacOSAccessibility::testing::snippetPayload(std::move(plainText), std::move(replacementText));
  }

  // The editor's field, read and written in the world.
  ApplicationServices::AXUIElementRef field() const { return editorField(editor_); }
  void setField(const std::string& value, std::int64_t location) {
    query("field",
          [this, value, location](SimulatedDesktop::World& world) { setFieldState(world, field(), value, location); });
  }
  std::optional<Foundation::CFRange> selection() {
    return query("selection", [this](SimulatedDesktop::World& world) { return fieldSelection(world, field()); });
  }
  // One key event posted, as the world got it (pid 0: into the stream).
  struct Key {
    pid_t pid = 0;
    std::int64_t code = 0;
    bool down = false;
    std::uint64_t flags = 0;
    Foundation::CGPoint location;
  };
  std::vector<Key> postedKeys() {
    return query("posted", [](SimulatedDesktop::World& world) {
      std::vector<Key> keys;
      for (const auto& posted : world.keyboard().postedEvents()) {
        const auto& event = posted.event;
        keys.push_back(
            {posted.entry.pid.value_or(0), event.getIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode),
             event.type() == ApplicationServices::kCGEventKeyDown, event.flags().rawValue, event.location()});
      }
      return keys;
    });
  }
  // Whether ⌘V went to the editor.
  bool pasteShortcutPosted() {
    for (const auto& key : postedKeys()) {
      if (key.pid == editor_ && key.down && key.code == 9 && key.flags == kSnippetInjectionCommandFlag) return true;
    }
    return false;
  }
  static bool hasType(const SimulatedDesktop::PasteboardItemRecord& item, const std::string& type) {
    for (const auto& entry : item.entries) {
      if (entry.type == type) return true;
    }
    return false;
  }
  // The general pasteboard once the helper restored it: the earlier item,
  // marked as restored.
  bool restored() {
    auto items = pasteboard().items();
    return !items.empty() && hasType(items.front(), "com.tolvane.RestoredType");
  }
  // Waits until the field holds `text`; true when it does.
  bool pasted(const std::string& text) {
    if (tolvane::testing::waitUntil([&] { return editorText(editor_) == text; }, kBound)) return true;
    ADD_FAILURE() << "the field holds \"" << editorText(editor_) << "\", not \"" << text << "\"";
    return false;
  }
  std::size_t linesHolding(const std::string& text) {
    std::size_t count = 0;
    for (const auto& line : helper_->lines()) count += line.find(text) != std::string::npos ? 1 : 0;
    return count;
  }

  TestBundle bundle_;
  pid_t editor_ = 0;
  std::unique_ptr<Helper> helper_;
  std::shared_ptr<Client> client_;
};

TEST_F(SnippetInjectionProcessTest, TheApplicationsInjectionReachesTheEditorInTheHelperProcessAndItsReplyComesBack) {
  pasteboard().copyText("copied before");
  setField("Kind regards, ;me", 17);
  auto reply = tolvane::testing::waitForValue(startInjection("process-1", payload("Ann Example", ";me")), kBound);
  EXPECT_EQ(reply.status, Status::succeeded) << reply.failureMessage.value_or("");
  EXPECT_EQ(reply.cancelState, CancelState::none);
  EXPECT_EQ(reply.method, Method::pasteboard);
  EXPECT_EQ(reply.targetProcessId, editor_);
  EXPECT_EQ(reply.targetBundleId, "com.example.Editor");
  EXPECT_TRUE(reply.mutationStarted);
  EXPECT_TRUE(reply.didUsePasteboard);
  EXPECT_EQ(reply.stepCompletionSources, (std::map<Step, Completion>{{Step::deleteText, Completion::hidEventTap},
                                                                     {Step::inject, Completion::pasteboardDataProvider},
                                                                     {Step::moveCursor, Completion::skipped}}));
  // The helper replies once it handed the snippet over; the world inserts
  // it when that answer arrives on the helper's own connection to it.
  ASSERT_TRUE(pasted("Kind regards, Ann Example"));
  EXPECT_EQ(selection(), (Foundation::CFRange{25, 0}));
  // The keyword's three backspaces, then ⌘V: every key to the editor, with
  // its flags and the helper's location, none into the event stream.
  std::vector<std::pair<std::int64_t, std::uint64_t>> downs;
  for (const auto& key : postedKeys()) {
    EXPECT_EQ(key.pid, editor_);
    EXPECT_EQ(key.location.x, -27404);
    EXPECT_EQ(key.location.y, 0);
    if (key.down) downs.emplace_back(key.code, key.flags);
  }
  EXPECT_EQ(downs, (std::vector<std::pair<std::int64_t, std::uint64_t>>{
                       {51, 0}, {51, 0}, {51, 0}, {9, kSnippetInjectionCommandFlag}}));
  // The helper puts the earlier item back on its own (real) time.
  ASSERT_TRUE(tolvane::testing::waitUntil([this] { return restored(); }, kBound));
  EXPECT_EQ(pasteboard().plainText(), "copied before");
  auto items = pasteboard().items();
  ASSERT_EQ(items.size(), 1u);
  // The helper wrote as itself, not as the application it acts for.
  EXPECT_EQ(items.front().owner, helper_->pid());
  ASSERT_TRUE(helper_->waitForLine("Snippet injection finished"));
}

// The caret goes back from the end through the link: written and seen
// changed through accessibility, or with arrow keys where the field ignores
// the written selection.
TEST_F(SnippetInjectionProcessTest, TheCaretIsPlacedInsideTheSnippetAcrossProcesses) {
  struct Case {
    const char* name;
    Conduct::Writes writes;
    std::int64_t offsetFromEnd;
    Completion source;
    std::int64_t caret;
  };
  const std::vector<Case> cases{
      {"the field takes the selection", Conduct::Writes::accepted, 5, Completion::accessibilityPrefixSelection, 11},
      {"the field ignores it: arrow keys", Conduct::Writes::ignored, 3, Completion::hidEventTap, 13},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    pasteboard().setConduct(editor_, 1, {Conduct::PasteRead::atOnce, 0ns, test.writes});
    setField("Dear ", 5);
    auto before = postedKeys().size();
    auto made = payload("Hello world");
    made.cursorOffsetFromEnd = test.offsetFromEnd;
    auto reply = tolvane::testing::waitForValue(startInjection(test.name, made), kBound);
    EXPECT_EQ(reply.status, Status::succeeded) << reply.failureMessage.value_or("");
    EXPECT_TRUE(reply.cursorDidMove);
    EXPECT_EQ(reply.stepCompletionSources.at(Step::moveCursor), test.source);
    EXPECT_EQ(editorText(editor_), "Dear Hello world");
    // The arrow keys go out without a wait for their effect, so the last
    // ones may still be on their way to the world when the reply comes.
    Foundation::CFRange caret{test.caret, 0};
    EXPECT_TRUE(tolvane::testing::waitUntil([&] { return selection() == caret; }, kBound))
        << "the caret is at " << (selection() ? selection()->location : -1);
    std::size_t arrows = 0;
    auto keys = postedKeys();
    for (auto key = keys.begin() + static_cast<std::ptrdiff_t>(before); key != keys.end(); ++key) {
      arrows += key->down && key->code == 123 ? 1 : 0;
    }
    EXPECT_EQ(arrows, test.source == Completion::hidEventTap ? static_cast<std::size_t>(test.offsetFromEnd) : 0u);
  }
}

TEST_F(SnippetInjectionProcessTest, CancellingTheApplicationsCallReachesTheHelperAndReturnsItsReply) {
  // The field reads the paste on the world's time, which stands still
  // until the cancel has reached the helper. The helper waits half a second
  // of its own (real) time for that read: far more than these steps take.
  pasteboard().setConduct(editor_, 1, {Conduct::PasteRead::late, 60ms, Conduct::Writes::accepted});
  pasteboard().copyText("kept");
  setField("", 0);
  auto made = payload("Hello world");
  made.cursorOffsetFromEnd = 5;
  auto call = startInjection("process-2", made);
  ASSERT_TRUE(tolvane::testing::waitUntil([this] { return pasteShortcutPosted(); }, kBound));
  call.cancel();
  // Warm-up, start, cancel.
  ASSERT_TRUE(helper_->waitForLine("XPC Service received a message"));
  ASSERT_TRUE(helper_->waitForLine("XPC Service received a message"));
  ASSERT_TRUE(helper_->waitForLine("XPC Service received a message"));
  runFor(60ms);
  auto reply = tolvane::testing::waitForValue(call, kBound);
  EXPECT_EQ(reply.status, Status::succeeded) << reply.failureMessage.value_or("");
  EXPECT_EQ(reply.cancelState, CancelState::cancelRequestedAfterMutation);
  EXPECT_EQ(reply.stepCompletionSources.at(Step::inject), Completion::pasteboardDataProvider);
  EXPECT_EQ(reply.stepCompletionSources.at(Step::moveCursor), Completion::skipped);
  ASSERT_TRUE(pasted("Hello world"));
  // Cancelled after the paste: the caret stays after the text, and the
  // user's clipboard still comes back.
  EXPECT_EQ(selection(), (Foundation::CFRange{11, 0}));
  EXPECT_EQ(linesHolding("XPC Service received a message"), 3u);
  ASSERT_TRUE(tolvane::testing::waitUntil([this] { return restored(); }, kBound));
  EXPECT_EQ(pasteboard().plainText(), "kept");
}

TEST_F(SnippetInjectionProcessTest, TheUsersClipboardComesBackWhenTheApplicationQuitsMidInjection) {
  // The field reads the paste on the world's time, which stands still: the
  // helper is still waiting for that read (up to two seconds of its own
  // time) when the application quits.
  pasteboard().setConduct(editor_, 1, {Conduct::PasteRead::late, 60ms, Conduct::Writes::accepted});
  pasteboard().copyText("kept");
  setField("", 0);
  auto made = payload("Hello world");
  made.responseTime = tolvane::XPC::SnippetResponseTime::extended;
  auto call = startInjection("process-quit", made);
  ASSERT_TRUE(tolvane::testing::waitUntil([this] { return pasteShortcutPosted(); }, kBound));
  ASSERT_FALSE(restored());
  // The application quits: its session ends, and with it the helper.
  tolvane::testing::runBlocking([client = client_] { return client->stop("quit"); });
  EXPECT_EQ(helper_->exitStatus(), 0);
  // Before it exited, the helper gave back what it borrowed.
  EXPECT_TRUE(restored());
  EXPECT_EQ(pasteboard().plainText(), "kept");
  // The application's call ends with the session, one way or the other.
  try {
    (void)tolvane::testing::waitForValue(call, kBound);
  } catch (...) {  // NOLINT(bugprone-empty-catch): its outcome is not what this test is about
  }
}

}  // namespace
