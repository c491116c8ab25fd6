// The capture requests through the registry, with a recording capture tool:
// the argument vectors, the pre-authorisation run and its file, the names of
// capture files and the failures.
#include "TolvaneDesktopApp/WindowManagement/FocusedWindowCapturer.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "SimulatedDesktopTesting/FakeTool.hpp"
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"
#include "WindowManagementFixture.hpp"

namespace tolvane {
namespace {

// The editor has a window that can be focused, while Blank has none and serves the case where an
// application is frontmost without a window to capture.
constexpr const char* kCaptureSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tests" },
    { "bundleIdentifier": "com.example.Editor", "name": "Editor",
      "windows": [ { "title": "Document", "frame": { "x": 100, "y": 200, "width": 600, "height": 400 } } ],
      "tree": { "children": [ { "behaviour": "window", "window": 0 } ] } },
    { "bundleIdentifier": "com.example.Blank", "name": "Blank" }
  ],
  "trusted": [ "self" ]
})";

// What the recording tool does with the file it is given (its last
// argument): writes it, writes only the pre-authorisation file, or fails.
enum class ToolAction { write, writeOnlyPreauthorization, fail };

std::string toolBody(const std::filesystem::path& log, ToolAction action) {
  // Every run's arguments on one line, separated by the unit separator.
  std::string body = "for a in \"$@\"; do printf '%s\\037' \"$a\" >> '" + log.string() + "'; done\nprintf '\\n' >> '" +
                     log.string() + "'\nfor last in \"$@\"; do :; done\n";
  // The pre-authorisation run succeeds under all three actions, so a failure seen by a test comes
  // from the capture run. The failing action exits with 0 for the pre-authorisation file and with
  // 3 for anything else.
  switch (action) {
    case ToolAction::write:
      return body + ": > \"$last\"\n";
    case ToolAction::writeOnlyPreauthorization:
      return body + "case \"$last\" in *preauth.png) : > \"$last\" ;; esac\n";
    case ToolAction::fail:
      return body + "case \"$last\" in *preauth.png) exit 0 ;; esac\necho broken >&2\nexit 3\n";
  }
  return body;
}

// Drives the capture handlers through a request table, as a real request would, while a script
// takes the place of the capture tool. The tool settings and the frontmost history are installed
// globally, so the constructor sets them and the destructor takes them back.
class FocusedWindowCapturerTest : public tolvane::testing::WindowManagementFixture {
 protected:
  FocusedWindowCapturerTest() {
    start(kCaptureSeed);
    editor_ = pidOf("com.example.Editor");
    // Slots other than the capture handlers stay unimplemented, so a request sent to the wrong
    // method fails instead of reaching another handler.
    auto slots = RequestHandlerSlots::notImplemented();
    replaceCaptureHandlers(slots);
    table_ = makeRequestHandlerTable(slots);
    history_ = FrontmostEntityHistory::make(10);
    NSWorkspace::setFrontmostEntityHistory(history_);
    useTool(ToolAction::write);
    // The tool runs for real: a request in flight is outside work.
    addQuiescenceSource("capture", "request", [this] { return static_cast<std::size_t>(inFlight_.load()); });
  }
  // This body runs before the members are destroyed, so the global settings stop naming the script
  // and the folder before those are deleted.
  ~FocusedWindowCapturerTest() override {
    NSWorkspace::setFrontmostEntityHistory(nullptr);
    setCaptureSettings({});
    runUntilIdle();
  }

  // Installs a fresh script and a complete set of settings, so a clock given to an earlier call
  // does not carry over. The log file stays the same, and runs from before and after a change of
  // tool add up.
  void useTool(ToolAction action, std::function<Foundation::Date()> now = {}) {
    tool_ = std::make_unique<SimulatedDesktop::testing::FakeTool>("screencapture", toolBody(log_, action));
    CaptureSettings settings;
    settings.tool = Foundation::URL::fileURL(tool_->path().string());
    settings.folder = folder_.path();
    settings.now = std::move(now);
    setCaptureSettings(settings);
  }
  // Records the application directly in the history, on the main actor, without activating it in
  // the simulated world. The process must be running, as the look-up is dereferenced unchecked.
  void becameFrontmost(pid_t pid) {
    auto app = *AppKit::NSWorkspace::shared().runningApplication(pid);
    runUntilDone(MainActor::startTask([history = history_, app]() -> Async<void> {
      history->applicationBecameFrontmost(app);
      co_return;
    }));
  }
  // Finds the window by its title in the seed; 0 means that no such window exists.
  std::uint32_t editorWindow() {
    return query("window", [](SimulatedDesktop::World& world) {
      for (const auto& window : world.windows()) {
        if (window.title == "Document") return window.number;
      }
      return SimulatedDesktop::WindowNumber{0};
    });
  }

  // Sends one request and waits for it. The reply holds either the encoded result or the message
  // of a request error; an exception of another type goes on to the test.
  Reply capture(std::string_view method, std::string data = "null", IPCComponent source = IPCComponent::backend()) {
    auto entry = table_.at(std::string(method));
    // Raised before the task starts, so the quiescence source never reports idle between the start
    // and the first step of the request.
    ++inFlight_;
    auto task = startTask([entry, data, source, inFlight = &inFlight_]() -> Async<RequestHandlerResult> {
      // The destructor lowers the count on a normal return and on an exception alike; a count left
      // raised would keep the desktop from ever settling.
      struct Done {
        std::atomic<int>* count;
        ~Done() { --*count; }
      } done{inFlight};
      co_return co_await entry(data, source, RequestOptions{});
    });
    try {
      auto result = runUntilDone(task);
      if (!result) return {"<none>", std::nullopt};
      return {JSON::encoder().encodeRef(result->ref()), std::nullopt};
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  // Every run of the tool so far, each its argument vector.
  std::vector<std::vector<std::string>> runs() const {
    std::vector<std::vector<std::string>> all;
    // A log that does not exist reads as no runs, which lets the tests delete it to start counting
    // afresh.
    std::ifstream file(log_);
    std::string line;
    while (std::getline(file, line)) {
      std::vector<std::string> arguments;
      // Each argument is followed by a separator, and getline yields no extra empty piece after
      // the last one: two arguments give exactly two pieces.
      std::stringstream pieces(line);
      std::string piece;
      while (std::getline(pieces, piece, '\037')) arguments.push_back(piece);
      all.push_back(arguments);
    }
    return all;
  }
  std::string inFolder(const std::string& name) const { return (folder_.path() / name).string(); }
  std::string preauthorization() const { return inFolder("tolvane-screenshot-preauth.png"); }
  // An error becomes a marked text instead of a path, so a failed comparison shows the message.
  static std::string pathOf(const Reply& reply) {
    if (!reply.json) return "<error " + reply.error.value_or("") + ">";
    auto value = boost::json::parse(*reply.json);
    return std::string(value.at("filePath").as_string());
  }

  pid_t editor_ = 0;
  RequestHandlerTable table_;
  std::shared_ptr<FrontmostEntityHistory> history_;
  tolvane::testing::TemporaryFolder folder_{"tolvane-captures"};
  tolvane::testing::TemporaryFolder logFolder_{"tolvane-capture-log"};
  // Must be declared after the log folder, from which it is initialised. The log has a folder of
  // its own, apart from the captures.
  std::filesystem::path log_ = logFolder_.path() / "runs";
  std::unique_ptr<SimulatedDesktop::testing::FakeTool> tool_;
  std::atomic<int> inFlight_{0};
};

// 2026-01-01T00:00:00Z plus a fraction.
Foundation::Date at(double fraction) { return Foundation::Date::fromTimeIntervalSince1970(1767225600.0 + fraction); }

TEST_F(FocusedWindowCapturerTest, EachRequestRunsThePreauthorizationThenItsOwnArguments) {
  becameFrontmost(editor_);
  auto window = std::to_string(editorWindow());
  struct Case {
    const char* method;
    const char* data;
    std::vector<std::string> options;
  };
  // The options are those expected before the output path. The focused window is named by its
  // number in the simulated world, the last case by the identifier in the request.
  for (const auto& [method, data, options] : {
           Case{"workspace.captureFocusedWindow", "null", {"-l", window, "-o", "-x"}},
           Case{"workspace.captureScreen", "null", {"-x"}},
           Case{"workspace.captureScreenArea", "null", {"-i"}},
           Case{"workspace.captureWindowById", R"({"windowId":"512"})", {"-l", "512", "-o"}},
       }) {
    SCOPED_TRACE(method);
    // Without this the runs of the previous case would still be in the log and the exact
    // comparison below would fail.
    std::filesystem::remove(log_);
    auto reply = capture(method, data);
    auto path = pathOf(reply);
    EXPECT_EQ(std::filesystem::path(path).parent_path(), folder_.path());
    EXPECT_TRUE(std::filesystem::path(path).filename().string().starts_with("tolvane-screenshot-"));
    auto expected = options;
    expected.push_back(path);
    // Two runs in this order: the pre-authorisation with its fixed file name, then the capture,
    // whose last argument is the path returned to the caller. The first file is gone afterwards
    // and the second remains.
    EXPECT_EQ(runs(), (std::vector<std::vector<std::string>>{{"-x", preauthorization()}, expected}));
    EXPECT_FALSE(std::filesystem::exists(preauthorization()));
    EXPECT_TRUE(std::filesystem::exists(path));
  }
}

TEST_F(FocusedWindowCapturerTest, AreaAndWindowCapturesWithoutAFileFailAfterTheirRun) {
  useTool(ToolAction::writeOnlyPreauthorization);
  // The tool exits with 0 but writes no capture, so the missing file alone makes the request fail,
  // with a message that depends on the kind of capture.
  EXPECT_EQ(capture("workspace.captureScreenArea").error, "Screen area capture was cancelled");
  EXPECT_EQ(capture("workspace.captureWindowById", R"({"windowId":"99"})").error, "Failed to capture window");
  // Two requests with two runs each: the missing file is noticed after the capture run.
  EXPECT_EQ(runs().size(), 4u);
  EXPECT_FALSE(std::filesystem::exists(preauthorization()));
}

TEST_F(FocusedWindowCapturerTest, AWindowIdThatIsNotADecimalNumberFailsBeforeAnyRun) {
  // An identifier must consist of decimal digits and fit in 32 bits: 4294967296 is one more than
  // the largest such value. A sign, a letter, a separator or a leading space is refused, so text
  // such as "-l" never reaches the tool as an argument.
  for (const char* id : {"412_8123", "", "-l", "12a", "4294967296", " 5"}) {
    SCOPED_TRACE(id);
    auto data = std::string(R"({"windowId":")") + id + R"("})";
    EXPECT_EQ(capture("workspace.captureWindowById", data).error, "Failed to capture window");
  }
  // Not even the pre-authorisation ran, so the identifier is checked before it.
  EXPECT_FALSE(tool_->ran());
}

TEST_F(FocusedWindowCapturerTest, TheToolsFailureIsTheRequestsError) {
  useTool(ToolAction::fail);
  // The process error's own failure reason.
  EXPECT_EQ(capture("workspace.captureScreen").error, "Child process terminated in non-zero status");
}

// The two failures come from different steps: first the history has no entry at all, then it has
// one whose application has no focused window. Both are found before the pre-authorisation.
TEST_F(FocusedWindowCapturerTest, WithoutAnEntryOrAFocusedWindowNothingRuns) {
  EXPECT_EQ(capture("workspace.captureFocusedWindow").error, "No frontmost application");
  becameFrontmost(pidOf("com.example.Blank"));
  EXPECT_EQ(capture("workspace.captureFocusedWindow").error, "Cannot get focused window ID");
  EXPECT_FALSE(tool_->ran());
}

TEST_F(FocusedWindowCapturerTest, TheLauncherPagesRequestSkipsOurKeyWindowAndTheBackendsDoesNot) {
  becameFrontmost(editor_);
  // Our process is activated and the desktop settles before the palette becomes key, so that the
  // palette ends up as the newest entry, with the editor behind it. The assertion below guards
  // this order.
  query("menuBar", [](SimulatedDesktop::World& world) { world.activate(selfPid()); });
  runUntilIdle();
  auto palette = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {300, 200}}, "Palette");
  palette->makeKeyAndOrderFront();
  runUntilIdle();
  ASSERT_EQ(history_->entities().back().windowObject(), palette);

  auto fromLauncher =
      capture("workspace.captureFocusedWindow", "null", IPCComponent::frontend(FrontendIdentifier::main));
  ASSERT_TRUE(fromLauncher.json) << fromLauncher.error.value_or("");
  // In the last run index 0 is the -l option and index 1 the window number.
  EXPECT_EQ(runs().back()[1], std::to_string(editorWindow()));
  // The backend's request targets our own key window's application.
  std::filesystem::remove(log_);
  auto fromBackend = capture("workspace.captureFocusedWindow");
  auto captured = runs();
  // Two outcomes are accepted, no run at all or a run for another window; what must not happen is
  // a capture of the editor.
  EXPECT_TRUE(captured.empty() || captured.back()[1] != std::to_string(editorWindow()))
      << fromBackend.error.value_or("");
}

TEST_F(FocusedWindowCapturerTest, TheLauncherAndTheAiChatWindowsAreSkippedAndOtherPagesAreNot) {
  // The services are global, so they are put back by a destructor, which also runs when a failed
  // assertion leaves the test early.
  struct ResetPages {
    ~ResetPages() { setWorkspaceContextServices({}); }
  } resetPages;
  auto editorNumber = std::to_string(editorWindow());
  for (auto page : {FrontendIdentifier::ai, FrontendIdentifier::main, FrontendIdentifier::notes}) {
    SCOPED_TRACE(std::string(rawValue(page)));
    // The editor is recorded anew in each round, so it is the entry behind the page window
    // whatever the previous round left in the history.
    becameFrontmost(editor_);
    query("activate", [](SimulatedDesktop::World& world) { world.activate(selfPid()); });
    runUntilIdle();
    auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {300, 200}}, "Page");
    WorkspaceContextServices pages;
    // Only the page of this round has a window; the others give null and exclude nothing.
    pages.pageWindow = [window, page](FrontendIdentifier asked) { return asked == page ? window : nullptr; };
    setWorkspaceContextServices(pages);
    window->makeKeyAndOrderFront();
    runUntilIdle();
    ASSERT_EQ(history_->entities().back().windowObject(), window);

    std::filesystem::remove(log_);
    // The backend's request: only the page windows are passed over.
    auto reply = capture("workspace.captureFocusedWindow");
    auto captured = runs();
    // The notes window is not passed over, so the editor must not be captured. For the other two
    // pages the request has to look past the window and reach the editor.
    if (page == FrontendIdentifier::notes) {
      EXPECT_TRUE(captured.empty() || captured.back()[1] != editorNumber) << reply.error.value_or("");
    } else {
      ASSERT_TRUE(reply.json) << reply.error.value_or("");
      ASSERT_FALSE(captured.empty());
      EXPECT_EQ(captured.back()[0], "-l");
      EXPECT_EQ(captured.back()[1], editorNumber);
    }
    // Closed before the next round so that this window does not remain the key window.
    window->close();
    runUntilIdle();
  }
}

TEST_F(FocusedWindowCapturerTest, CaptureNamesCutToTheMillisecondAndNeverShareAFile) {
  // The clock stands still, so both requests ask for the same name and the second must find
  // another.
  useTool(ToolAction::write, [] { return at(0.1239); });
  auto first = std::filesystem::path(pathOf(capture("workspace.captureScreen")));
  // The fraction 0.1239 s is 123.9 ms and is cut to 123, not rounded to 124.
  EXPECT_EQ(first.filename(), "tolvane-screenshot-1767225600123.png");
  auto second = std::filesystem::path(pathOf(capture("workspace.captureScreen")));
  // The first capture already exists under the plain name, so the number 1 is added and neither
  // file is overwritten.
  EXPECT_EQ(second.filename(), "tolvane-screenshot-1767225600123-1.png");
  EXPECT_TRUE(std::filesystem::exists(first));
  EXPECT_TRUE(std::filesystem::exists(second));
}

TEST(CaptureFileNameTest, TheNameHoldsWholeMillisecondsOrNothing) {
  // 999.9 ms is cut to 999; rounding would carry into the next second and give 1767225601000.
  EXPECT_EQ(FocusedWindowCapturer::captureFileName(at(0.9999)), "tolvane-screenshot-1767225600999.png");
  EXPECT_EQ(FocusedWindowCapturer::captureFileName(at(0), 2), "tolvane-screenshot-1767225600000-2.png");
  // A time too large for a whole number of milliseconds, or one that is not a number, gives no
  // name; converting such a value to an integer would be undefined behaviour.
  EXPECT_EQ(FocusedWindowCapturer::captureFileName(Foundation::Date::fromTimeIntervalSince1970(1e300)), std::nullopt);
  EXPECT_EQ(FocusedWindowCapturer::captureFileName(
                Foundation::Date::fromTimeIntervalSince1970(std::numeric_limits<double>::quiet_NaN())),
            std::nullopt);
}

}  // namespace
}  // namespace tolvane
