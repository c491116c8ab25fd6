#include "TolvaneMacOSAccessibility/Router.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "HelperWorldTest.hpp"
#include "SimulatedDesktop/World.hpp"
#include "TolvaneMacOSAccessibility/Service.hpp"
#include "TolvaneMacOSAccessibility/SnippetInjectionCoordinator.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+WebsiteBlocking.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace {

using tolvane::MacOSAccessibility::Router;
using tolvane::MacOSAccessibility::Service;
namespace XPCA = tolvane::XPC;
using Request = tolvane::XPC::Accessibility::Request;
using Response = tolvane::XPC::Accessibility::Response;

class RouterTest : public HelperWorldTest {
 protected:
  RouterTest() {
    service_ =
        std::make_shared<Service>("com.tolvane-m.macos.accessibility", [this](int code) { exits_.push_back(code); });
    router_ = std::make_shared<Router>(service_, std::nullopt);
  }
  template <class Message>
  std::optional<std::string> send(const Message& message, bool expectsReply = true) {
    return router_->handleIncomingRequest(
        ::XPC::XPCReceivedMessage(XPCA::messageEncoder().encode(message), expectsReply, false, nullptr));
  }
  std::optional<std::string> sendText(std::string payload) {
    return router_->handleIncomingRequest(::XPC::XPCReceivedMessage(std::move(payload), true, false, nullptr));
  }
  template <class Reply>
  static Reply decoded(const std::optional<std::string>& payload) {
    return XPCA::messageDecoder().decode<Reply>(payload.value());
  }
  // The text of the first record holding `part` (its metadata included).
  std::string recordWith(const std::string& part) {
    for (const auto& record : logging_.systemLog().records()) {
      if (record.text.find(part) != std::string::npos) return record.text;
    }
    return {};
  }
  std::size_t count(const std::string& text) {
    std::size_t n = 0;
    for (const auto& record : logging_.systemLog().records()) n += record.text.find(text) != std::string::npos;
    return n;
  }

  std::vector<int> exits_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Router> router_;
};

TEST_F(RouterTest, EachRequestReachesItsWorker) {
  auto bare = launch({.bundleIdentifier = "com.example.Bare", .localizedName = "Bare"});
  auto menu = decoded<Response::AppMenuBar>(send(Request::AppMenuBar(bare, false)));
  ASSERT_TRUE(menu.failure);
  EXPECT_EQ(*menu.failure,
            Response::Failure::elementNotFound("The requested accessibility element could not be found."));
  EXPECT_NE(router_->menuBarWorker(), nullptr);
  EXPECT_EQ(count("Failed to get menu bar"), 1u);

  EXPECT_EQ(router_->navigationWorker(), nullptr);
  auto list = decoded<Response::Navigation::WindowList>(
      send(Request::GetAllWindows(std::vector<Request::GetAllWindows::Window>{})));
  EXPECT_FALSE(list.failure);
  EXPECT_NE(router_->navigationWorker(), nullptr);

  // The workspace rows reach their worker and map its failure.
  auto summary = decoded<Response::WorkspaceSummary>(send(Request::WorkspaceSummary{}));
  EXPECT_FALSE(summary.failure);
  setTrusted(false);
  summary = decoded<Response::WorkspaceSummary>(send(Request::WorkspaceSummary{}));
  EXPECT_EQ(summary.failure, Response::Failure::accessibilityPermissionMissing());
  EXPECT_EQ(count("Failed to get workspace summary"), 1u);
  auto detail = decoded<Response::WorkspaceAppContextNodeDetail>(send(Request::WorkspaceAppContextNodeDetail(7, "n0")));
  EXPECT_EQ(detail.id, "n0");
  EXPECT_NE(router_->workspaceWorker(), nullptr);
  EXPECT_EQ(count("Failed to get app context node detail"), 1u);
}

// Which worker a request makes; each row a request of the table.
TEST_F(RouterTest, EachRowMakesItsWorker) {
  enum class Made { menuBar, navigation, workspace, websiteBlocking };
  struct Row {
    std::string name;
    std::function<void()> send;
    Made made;
  };
  std::vector<Row> rows{
      {"AppMenuBar", [this] { send(Request::AppMenuBar(1, true)); }, Made::menuBar},
      {"ObserveMenuBarChange", [this] { send(Request::ObserveMenuBarChange{}); }, Made::menuBar},
      {"PressMenuItem", [this] { send(Request::PressMenuItem(std::vector<std::string>{"File"})); }, Made::menuBar},
      {"GetAllWindows", [this] { send(Request::GetAllWindows(std::vector<Request::GetAllWindows::Window>{})); },
       Made::navigation},
      {"WorkspaceSummary", [this] { send(Request::WorkspaceSummary{}); }, Made::workspace},
      {"WorkspaceAppContextSummary", [this] { send(Request::WorkspaceAppContextSummary(3)); }, Made::workspace},
      {"WorkspaceAppContextNodeDetail", [this] { send(Request::WorkspaceAppContextNodeDetail(3, "n0")); },
       Made::workspace},
      {"StartWebsiteBlocking", [this] { send(Request::StartWebsiteBlocking{}); }, Made::websiteBlocking},
      {"RestoreWebsiteInBrowser",
       [this] { send(Request::RestoreWebsiteInBrowser(Foundation::URL::fileURL("/"), "com.apple.Safari")); },
       Made::websiteBlocking},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    router_ = std::make_shared<Router>(service_, std::nullopt);
    row.send();
    EXPECT_EQ(router_->menuBarWorker() != nullptr, row.made == Made::menuBar);
    EXPECT_EQ(router_->navigationWorker() != nullptr, row.made == Made::navigation);
    EXPECT_EQ(router_->workspaceWorker() != nullptr, row.made == Made::workspace);
    EXPECT_EQ(router_->websiteBlockingWorker() != nullptr, row.made == Made::websiteBlocking);
    runUntilIdle();
  }
}

TEST_F(RouterTest, APressReachesTheMenuBarOwnersItem) {
  HelperWorldTest::Description item;
  item.behaviour = Behaviour::menuItem;
  item.attributes["AXTitle"] = std::string("File");
  HelperWorldTest::Description bar;
  bar.role = "AXMenuBar";
  bar.children.push_back(item);
  HelperWorldTest::Description root;
  root.children.push_back(bar);
  auto pid = launch({.bundleIdentifier = "com.example.Editor", .localizedName = "Editor", .tree = root});
  query("activate", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
  auto file = element(pid, "AXMenuItem", std::string("File"));
  EXPECT_FALSE(send(Request::PressMenuItem(std::vector<std::string>{"File"}), false));
  auto pressed = query("journal", [pid, file](SimulatedDesktop::World& world) {
    for (const auto& event : world.journal()) {
      if (event.pid == pid && event.kind == "axPerformAction" &&
          event.fields.at("element") == std::to_string(file.element)) {
        return true;
      }
    }
    return false;
  });
  EXPECT_TRUE(pressed);
  EXPECT_FALSE(send(Request::PressMenuItem(std::vector<std::string>{"Nope"}), false));
  EXPECT_EQ(count("Failed to press menu item"), 1u);
}

TEST_F(RouterTest, TheGeneralErrorMapping) {
  using Failure = Response::Failure;
  using Error = tolvane::MacOSAccessibility::AppMenuBarWorker::Error;
  EXPECT_EQ(Router::failure(Failure::operationFailed("x")), Failure::operationFailed("x"));
  EXPECT_EQ(Router::failure(Error(Error::Kind::accessibilityElementNotFound)),
            Failure::elementNotFound("The requested accessibility element could not be found."));
  EXPECT_EQ(Router::failure(Error(Error::Kind::accessibilityPermissionMissing)),
            Failure::accessibilityPermissionMissing());
  auto other = Router::failure(::XPC::XPCRichError::invalid("gone"));
  ASSERT_TRUE(std::holds_alternative<Failure::OperationFailed>(other.value()));
  EXPECT_NE(std::get<Failure::OperationFailed>(other.value()).description.find("gone"), std::string::npos);
}

TEST_F(RouterTest, WindowActionsBeforeAnyWindowListDoNothingAndSucceed) {
  auto pid = launch({.bundleIdentifier = "com.example.Editor", .localizedName = "Editor"});
  auto id = std::to_string(pid) + "_1";
  for (auto reply :
       {send(Request::SwitchToWindow(id, std::nullopt)), send(Request::CloseWindow(id, std::nullopt)),
        send(Request::MinimizeWindow(id, std::nullopt)), send(Request::ToggleFullscreen(id, std::nullopt))}) {
    EXPECT_FALSE(decoded<Response::Navigation::ActionResult>(reply).failure);
  }
  EXPECT_EQ(router_->navigationWorker(), nullptr);
  send(Request::GetAllWindows(std::vector<Request::GetAllWindows::Window>{}));
  auto result = decoded<Response::Navigation::ActionResult>(send(Request::CloseWindow(id, std::nullopt)));
  EXPECT_EQ(result.failure, Response::Navigation::ActionResult::Failure::windowNotFound());
  EXPECT_EQ(count("Failed to close window"), 1u);
  auto failed = recordWith("Failed to close window");
  EXPECT_NE(failed.find("WindowID"), std::string::npos) << failed;
  EXPECT_NE(failed.find(id), std::string::npos) << failed;
}

TEST_F(RouterTest, UnknownAndOneWayMessagesGetNoReply) {
  EXPECT_FALSE(sendText(R"({"id":"Nonsense"})"));
  EXPECT_FALSE(sendText("not json"));
  EXPECT_EQ(count("Cannot process unknown message"), 2u);

  Request::StartSnippetInjection start;
  start.operationId = "op-1";
  EXPECT_FALSE(send(start, false));
  EXPECT_EQ(count("Snippet injection request did not expect a reply"), 1u);
  auto snippet = recordWith("Snippet injection request did not expect a reply");
  EXPECT_NE(snippet.find("Operation ID"), std::string::npos) << snippet;
  EXPECT_NE(snippet.find("op-1"), std::string::npos) << snippet;

  EXPECT_FALSE(send(Request::StopWebsiteBlocking{}));
  EXPECT_EQ(router_->websiteBlockingWorker(), nullptr);
  EXPECT_FALSE(send(Request::WarmUp(std::nullopt)));
  EXPECT_EQ(count("XPC Service received a message"), 5u);
}

// The id alone picks the handler: the fields may come in any order around it.
TEST_F(RouterTest, AMessageIsDispatchedByItsId) {
  auto menu = decoded<Response::AppMenuBar>(sendText(R"({"useCache":false,"pid":0,"id":"AppMenuBar"})"));
  EXPECT_EQ(menu.failure,
            Response::Failure::elementNotFound("The requested accessibility element could not be found."));
  EXPECT_NE(router_->menuBarWorker(), nullptr);
  auto list = decoded<Response::Navigation::WindowList>(sendText(R"({"windows":[],"id":"GetAllWindows"})"));
  EXPECT_FALSE(list.failure);
  EXPECT_NE(router_->navigationWorker(), nullptr);
  auto detail = decoded<Response::WorkspaceAppContextNodeDetail>(
      sendText(R"({"nodeId":"n3","pid":0,"id":"WorkspaceAppContextNodeDetail"})"));
  EXPECT_EQ(detail.id, "n3");
  EXPECT_FALSE(sendText(R"({"id":"StopWebsiteBlocking"})"));
  EXPECT_EQ(count("Cannot process unknown message"), 0u);
  // Ids compare exactly.
  EXPECT_FALSE(sendText(R"({"id":"getAllWindows","windows":[]})"));
  EXPECT_EQ(count("Cannot process unknown message"), 1u);
}

// A known id whose fields do not decode: one debug record naming the id and
// the failing field's coding path, then the unknown message's record and no
// reply, as for any message the helper cannot process.
TEST_F(RouterTest, AKnownIdWithBadFieldsIsAnsweredAsUnknown) {
  struct Case {
    std::string payload;
    std::string id;
    std::string path;
  };
  std::vector<Case> cases{
      {R"({"id":"AppMenuBar","pid":"seven","useCache":true})", "AppMenuBar", "pid"},
      {R"({"id":"CloseWindow","bounds":null})", "CloseWindow", ""},
      {R"({"id":"PressMenuItem","path":["File",3]})", "PressMenuItem", "path.Index 1"},
  };
  std::size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.payload);
    EXPECT_FALSE(sendText(c.payload));
    ++seen;
    EXPECT_EQ(count("Cannot process unknown message"), seen);
    EXPECT_EQ(count("Cannot decode the fields of a message"), seen);
    std::string record;
    for (const auto& each : logging_.systemLog().records()) {
      if (each.text.find("Cannot decode the fields of a message") == std::string::npos) continue;
      EXPECT_EQ(each.type, tolvane::Log::SystemLogType::debug);
      record = each.text;
    }
    EXPECT_NE(record.find("\tMessage ID: " + c.id + "\n"), std::string::npos) << record;
    EXPECT_NE(record.find("\tCoding path: " + c.path + "\n"), std::string::npos) << record;
  }
  // Nothing was handled.
  EXPECT_EQ(router_->menuBarWorker(), nullptr);
  EXPECT_EQ(router_->navigationWorker(), nullptr);
}

TEST_F(RouterTest, SnippetInjectionStartsFromTheMainQueueAndCancelsMakeTheWorker) {
  using tolvane::MacOSAccessibility::SnippetInjectionCoordinator;
  // No application has the focus: the injection ends at once without a target.
  EXPECT_FALSE(send(Request::CancelSnippetInjection("nobody")));
  EXPECT_NE(router_->snippetInjectionWorker(), nullptr);
  Request::StartSnippetInjection start;
  start.operationId = "op-2";
  // Answered later, not by the call.
  EXPECT_FALSE(send(start));
  EXPECT_EQ(count("Snippet injection finished"), 0u);
  runUntilIdle();
  EXPECT_EQ(count("Snippet injection finished"), 1u);
  auto finished = recordWith("Snippet injection finished");
  EXPECT_NE(finished.find("missingTarget"), std::string::npos) << finished;
  EXPECT_NE(finished.find("op-2"), std::string::npos) << finished;
  EXPECT_EQ(SnippetInjectionCoordinator::shared().filedOperationCount(), 0u);
  // The session's end flags what is filed and lets the worker go.
  router_->handleCancellation(::XPC::XPCRichError::invalid("done"));
  EXPECT_EQ(router_->snippetInjectionWorker(), nullptr);
  EXPECT_EQ(exits_, std::vector<int>{0});
}

TEST_F(RouterTest, WebsiteBlockingWorkerLivesFromStartToStop) {
  send(Request::StartWebsiteBlocking{});
  EXPECT_NE(router_->websiteBlockingWorker(), nullptr);
  send(Request::StopWebsiteBlocking{});
  EXPECT_EQ(router_->websiteBlockingWorker(), nullptr);
  send(Request::RestoreWebsiteInBrowser(Foundation::URL::fileURL("/"), "com.apple.Safari"));
  EXPECT_NE(router_->websiteBlockingWorker(), nullptr);
  runUntilIdle();
}

TEST_F(RouterTest, CancellationReleasesTheWorkersAndTearsDownWithZero) {
  send(Request::GetAllWindows(std::vector<Request::GetAllWindows::Window>{}));
  send(Request::ObserveMenuBarChange{});
  router_->handleCancellation(::XPC::XPCRichError::invalid("gone"));
  EXPECT_EQ(router_->navigationWorker(), nullptr);
  EXPECT_EQ(router_->menuBarWorker(), nullptr);
  EXPECT_EQ(exits_, std::vector<int>{0});
  EXPECT_EQ(count("Received a cancellation"), 1u);
  EXPECT_EQ(count("Tearing down XPC Service"), 1u);
}

}  // namespace
