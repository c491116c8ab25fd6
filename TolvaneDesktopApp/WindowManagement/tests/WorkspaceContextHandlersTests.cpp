// The workspace context requests through the registry: the process picked
// from the frontmost history or the menu-bar owner, and the helper's
// replies with the bundle path in place of the bundle identifier.
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

using namespace tolvane;
using Response = tolvane::XPC::Accessibility::Response;

namespace {

// Runs the handlers through a real request table against a simulated desktop. Fake services log
// the pid they are asked about in `asked_`, so a test can tell which process a handler picked as
// well as what it replied.
class WorkspaceContextHandlersTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  WorkspaceContextHandlersTest() {
    seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}]})");
    // Our own process is registered in the world before the workspace is installed for its pid, so
    // that the workspace can find it there.
    query("self", [](SimulatedDesktop::World& world) {
      world.registerProcess(selfPid(), {.bundleIdentifier = "com.tolvane-m.macos",
                                        .bundlePath = "/Applications/Tolvane.app",
                                        .localizedName = "Tolvane"});
    });
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), selfPid()));
    table_ = makeRequestHandlerTable(slots());
    WorkspaceContextServices services;
    // Each service captures its own copy of the shared pointer, so the log stays valid as long as
    // a service holds it, without tying the service to the fixture.
    services.workspaceSummary = [asked = asked_]() -> Async<Response::WorkspaceSummary> {
      // This request names no process, so -1 marks it in the log.
      asked->push_back(-1);
      Response::WorkspaceSummary summary;
      summary.frontmostApplication =
          Response::WorkspaceSummary::Application{editorPid(), "Editor", "com.example.Editor"};
      Response::WorkspaceSummary::Window window;
      window.id = std::to_string(editorPid()) + "_index_0";
      window.processId = editorPid();
      window.application = *summary.frontmostApplication;
      summary.windows.push_back(window);
      co_return summary;
    };
    services.appContextSummary = [asked = asked_](std::int32_t pid) -> Async<Response::WorkspaceAppContextSummary> {
      asked->push_back(pid);
      Response::WorkspaceAppContextSummary summary;
      summary.app = "Editor";
      // The service supplies a bundle identifier. The handler must replace it with the bundle
      // path, so this text must not show up in a reply.
      summary.bundleId = "com.example.Editor";
      summary.root = Response::WorkspaceAppContextSummary::SummaryNode{"n0", "AXApplication", std::nullopt,
                                                                       std::nullopt, std::nullopt};
      co_return summary;
    };
    services.focusedElementDetail = [asked =
                                         asked_](std::int32_t pid) -> Async<Response::WorkspaceAppContextNodeDetail> {
      asked->push_back(pid);
      Response::WorkspaceAppContextNodeDetail detail;
      detail.id = "focused";
      detail.role = "AXTextField";
      // The list is present but empty, which is why the reply contains "children":[] and does not
      // drop the key.
      detail.children = std::vector<Response::WorkspaceAppContextNodeDetail>{};
      co_return detail;
    };
    setWorkspaceContextServices(services);
    history_ = FrontmostEntityHistory::make(10);
    NSWorkspace::setFrontmostEntityHistory(history_);
    runUntilIdle();
  }
  // The history and the services are set process-wide, so they are cleared here to keep one test's
  // state out of the next. The final run lets work still queued finish before the base fixture
  // goes.
  ~WorkspaceContextHandlersTest() override {
    NSWorkspace::setFrontmostEntityHistory(nullptr);
    history_.reset();
    setWorkspaceContextServices({});
    runUntilIdle();
  }

  // Begins with a table whose slots answer "not implemented" and swaps in the workspace context
  // handlers, so any other method still gives that answer.
  static RequestHandlerSlots slots() {
    auto slots = RequestHandlerSlots::notImplemented();
    replaceWorkspaceContextHandlers(slots);
    return slots;
  }
  // Static storage lets the service lambdas read the pid when they are called, although they are
  // made before the editor is launched. The value outlasts a test, so `launchEditor` must run
  // before a reply that contains it is compared.
  static pid_t& editorPidSlot() {
    static pid_t pid = 0;
    return pid;
  }
  static pid_t editorPid() { return editorPidSlot(); }

  pid_t launchEditor() {
    editorPidSlot() = launch({.bundleIdentifier = "com.example.Editor",
                              .bundlePath = "/Applications/Editor.app",
                              .localizedName = "Editor"});
    return editorPid();
  }
  // The newest frontmost application in the history.
  void becameFrontmost(pid_t pid) {
    auto app = *AppKit::NSWorkspace::shared().runningApplication(pid);
    runUntilDone(MainActor::startTask([history = history_, app]() -> Async<void> {
      history->applicationBecameFrontmost(app);
      co_return;
    }));
  }
  // Changes the active process in the world, whereas `becameFrontmost` adds a history entry. Tests
  // use the two to make both sources disagree.
  void ownMenuBar(pid_t pid) {
    query("menuBar", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
  }

  struct Reply {
    std::optional<std::string> json;
    std::optional<std::string> error;
  };
  // Sends the request the way a sender would and drives the loop until the handler is done. Only
  // `RequestHandlerError` becomes a reply, so another exception fails the test, as does a method
  // name absent from the table.
  Reply call(std::string_view method, std::string data, IPCComponent source = IPCComponent::backend()) {
    auto entry = table_.at(std::string(method));
    auto task = startTask([entry, data, source]() -> Async<RequestHandlerResult> {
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

  RequestHandlerTable table_;
  std::shared_ptr<std::vector<std::int32_t>> asked_ = std::make_shared<std::vector<std::int32_t>>();
  std::shared_ptr<FrontmostEntityHistory> history_;
};

}  // namespace

TEST_F(WorkspaceContextHandlersTest, TheHandlersTakeTheirSlotsAndNothingElseChanges) {
  // Replacing handlers must overwrite existing slots. A misspelled method name would add an entry
  // and change this count.
  EXPECT_EQ(table_.size(), 249u);
  EXPECT_EQ(table_.at("workspace.getWorkspaceContext"), &handleRequest<WorkspaceGetWorkspaceContextHandler>);
  EXPECT_EQ(table_.at("workspace.getFrontmostAppContext"), &handleRequest<WorkspaceGetFrontmostAppContextHandler>);
  EXPECT_EQ(table_.at("workspace.getFocusedElementContext"), &handleRequest<WorkspaceGetFocusedElementContextHandler>);
  EXPECT_EQ(call("workspace.captureScreen", "null").error, "Handler not implemented");
}

TEST_F(WorkspaceContextHandlersTest, TheNewestEntryIsDescribedWithItsBundlePath) {
  auto editor = launchEditor();
  auto other = launch({.bundleIdentifier = "com.example.Other", .localizedName = "Other"});
  becameFrontmost(other);
  becameFrontmost(editor);
  // An empty list, an absent key, null and a list of other pages must all pick the same process
  // here, since the newest entry is the editor and not one of our windows.
  for (const char* data : {R"({"excludedIdentifiers":[]})", R"({})", R"({"excludedIdentifiers":null})",
                           R"({"excludedIdentifiers":["ai","hud","quickLook"]})"}) {
    SCOPED_TRACE(data);
    asked_->clear();
    auto reply = call("workspace.getFrontmostAppContext", data, IPCComponent::frontend(FrontendIdentifier::main));
    ASSERT_TRUE(reply.json) << reply.error.value_or("");
    EXPECT_EQ(*asked_, std::vector<std::int32_t>{editor});
    EXPECT_EQ(
        *reply.json,
        R"({"app":"Editor","tolvaneAppId":"\/Applications\/Editor.app","root":{"id":"n0","role":"AXApplication"}})");
  }
  auto detail = call("workspace.getFocusedElementContext", "{}");
  EXPECT_EQ(detail.json, R"({"id":"focused","role":"AXTextField","children":[]})");
  // The log still holds the pid from the last loop pass, so just the newest entry is compared.
  EXPECT_EQ(asked_->back(), editor);
}

TEST_F(WorkspaceContextHandlersTest, WithoutHistoryTheMenuBarOwnerIsDescribed) {
  auto editor = launchEditor();
  ownMenuBar(editor);
  auto reply = call("workspace.getFrontmostAppContext", "{}");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  EXPECT_EQ(*asked_, std::vector<std::int32_t>{editor});
}

TEST_F(WorkspaceContextHandlersTest, WithNothingButOurOwnMenuBarThereIsNoApplication) {
  ownMenuBar(selfPid());
  for (const char* method : {"workspace.getFrontmostAppContext", "workspace.getFocusedElementContext"}) {
    SCOPED_TRACE(method);
    auto reply = call(method, "{}");
    EXPECT_FALSE(reply.json);
    // Our own process is not accepted as menu-bar owner. The handler fails before it asks a
    // service, which the empty log confirms below.
    EXPECT_EQ(reply.error,
              "The operation couldn’t be completed. (TolvaneDesktopApp.WorkspaceContextHandler.Error error 1.)");
  }
  EXPECT_TRUE(asked_->empty());
}

TEST_F(WorkspaceContextHandlersTest, AnUnknownPageNameFailsTheDecoding) {
  auto reply = call("workspace.getFrontmostAppContext", R"({"excludedIdentifiers":["nowhere"]})");
  // One unknown name fails the whole request. It is not dropped from the list, and no process is
  // looked up.
  EXPECT_EQ(reply.error, "Failed to decode request");
  EXPECT_TRUE(asked_->empty());
}

TEST_F(WorkspaceContextHandlersTest, TheWorkspaceReplyNamesApplicationsByBundlePath) {
  launchEditor();
  auto reply = call("workspace.getWorkspaceContext", "null");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  // The same application object is expected twice, as the frontmost application and inside the
  // window, so the path must replace the identifier in both places.
  const std::string app = R"({"processId":)" + std::to_string(editorPid()) +
                          R"(,"name":"Editor","tolvaneAppId":"\/Applications\/Editor.app"})";
  EXPECT_EQ(*reply.json, R"({"frontmostApplication":)" + app + R"(,"windows":[{"id":")" + std::to_string(editorPid()) +
                             R"(_index_0","processId":)" + std::to_string(editorPid()) +
                             R"(,"isMinimized":false,"isFullscreen":false,"isFocused":false,"application":)" + app +
                             "}]}");
}

TEST_F(WorkspaceContextHandlersTest, WithoutExcludedIdentifiersOurKeyWindowIsSkippedForEverySenderButTheLauncherPage) {
  installApplication();
  auto editor = launchEditor();
  becameFrontmost(editor);
  // Then one of our own windows takes the key: it is the newest entry.
  ownMenuBar(selfPid());
  // Lets the activation settle first, so the palette's entry is added after it and becomes the
  // newest one.
  runUntilIdle();
  auto palette = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {300, 200}}, "Palette");
  palette->makeKeyAndOrderFront();
  runUntilIdle();
  // These assertions pin down the starting point: the palette has the key and is the newest entry,
  // with the editor older. Without that, the backend case could pass with nothing skipped.
  ASSERT_EQ(AppKit::NSApplication::shared()->keyWindow(), palette);
  ASSERT_FALSE(history_->entities().empty());
  ASSERT_EQ(history_->entities().back().windowObject(), palette);

  struct Case {
    IPCComponent sender;
    pid_t described;
  };
  // With no excluded list in the request, the sender decides. The main page gets our own process,
  // while the backend and the ai page get the editor, the older entry behind the skipped palette.
  for (const auto& [sender, described] : {
           Case{IPCComponent::backend(), editor},
           Case{IPCComponent::frontend(FrontendIdentifier::ai), editor},
           Case{IPCComponent::frontend(FrontendIdentifier::main), selfPid()},
       }) {
    SCOPED_TRACE(sender.rawValue());
    asked_->clear();
    auto reply = call("workspace.getFrontmostAppContext", "{}", sender);
    ASSERT_TRUE(reply.json) << reply.error.value_or("");
    EXPECT_EQ(*asked_, std::vector<std::int32_t>{described});
  }
}

TEST_F(WorkspaceContextHandlersTest, TheNewestHistoryEntryWinsOverTheMenuBarOwner) {
  auto editor = launchEditor();
  auto other = launch({.bundleIdentifier = "com.example.Other", .localizedName = "Other"});
  ownMenuBar(other);
  // Lets the effects of the activation arrive before the editor is recorded, so the editor's entry
  // stays the newest.
  runUntilIdle();
  becameFrontmost(editor);
  // The two sources now name different processes, so the logged pid shows which one the handler
  // followed.
  ASSERT_EQ(AppKit::NSWorkspace::shared().menuBarOwningApplication()->processIdentifier, other);
  ASSERT_EQ(history_->entities().back().app.processIdentifier, editor);
  for (const char* method : {"workspace.getFrontmostAppContext", "workspace.getFocusedElementContext"}) {
    SCOPED_TRACE(method);
    asked_->clear();
    auto reply = call(method, "{}");
    ASSERT_TRUE(reply.json) << reply.error.value_or("");
    EXPECT_EQ(*asked_, std::vector<std::int32_t>{editor});
  }
}
