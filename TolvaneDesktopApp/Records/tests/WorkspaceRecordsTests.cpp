#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/WindowManagementRequests.hpp"
#include "TolvaneDesktopApp/Records/WorkspaceRequests.hpp"

// The accessibility helper's replies, as the builders receive them.
namespace helper {
using Response = tolvane::XPC::Accessibility::Response;
using WorkspaceSummary = Response::WorkspaceSummary;
using Application = WorkspaceSummary::Application;
using Window = WorkspaceSummary::Window;
using AppContextSummary = Response::WorkspaceAppContextSummary;
using SummaryNode = AppContextSummary::SummaryNode;
using NodeDetail = Response::WorkspaceAppContextNodeDetail;
}  // namespace helper

using namespace tolvane;
using AppKit::testing::FakeWorkspaceService;
using WindowManagement::Bounds;

namespace {

class WorkspaceRecordsTest : public ::testing::Test {
 protected:
  WorkspaceRecordsTest() {
    service_->addRunningApplication(
        {101, Foundation::URL::fileURL("/Applications/Text Edit.app", true), "com.example.text", "TextEdit"});
    service_->addRunningApplication({102, std::nullopt, "com.example.daemon", "Daemon"});
  }
  AppKit::NSWorkspace workspace() const { return AppKit::NSWorkspace(service_); }

  std::shared_ptr<FakeWorkspaceService> service_ = std::make_shared<FakeWorkspaceService>();
};

TEST_F(WorkspaceRecordsTest, TheWorkspaceContextNamesApplicationsByBundlePath) {
  helper::Application text{101, "TextEdit", "com.example.text"};
  // 103 quit between the snapshot and the conversion; 102 has no bundle.
  helper::Application quit{103, "Gone", "com.example.gone"};
  helper::Application daemon{102, "Daemon", "com.example.daemon"};
  helper::WorkspaceSummary summary(
      helper::WorkspaceSummary::FocusedWindow{"notes.txt", "file:///notes.txt", std::nullopt}, text,
      {helper::Window{"101_index_0", 101, "notes.txt", helper::WorkspaceSummary::Position{10, 20.5},
                      helper::WorkspaceSummary::Size{800, 600}, false, false, true, text},
       helper::Window{"103_index_2", 103, std::nullopt, std::nullopt, std::nullopt, true, true, false, quit},
       helper::Window{"102_index_0", 102, "Panel", std::nullopt, std::nullopt, false, false, false, daemon}},
      std::nullopt);
  auto output = WorkspaceContextRequestOutput::make(summary, workspace());
  EXPECT_EQ(
      JSON::encoder().encode(output),
      R"({"focusedWindow":{"title":"notes.txt","documentURL":"file:\/\/\/notes.txt"},)"
      R"("frontmostApplication":{"processId":101,"name":"TextEdit","tolvaneAppId":"\/Applications\/Text Edit.app"},)"
      R"("windows":[{"id":"101_index_0","processId":101,"title":"notes.txt","position":{"x":10,"y":20.5},)"
      R"("size":{"width":800,"height":600},"isMinimized":false,"isFullscreen":false,"isFocused":true,)"
      R"("application":{"processId":101,"name":"TextEdit","tolvaneAppId":"\/Applications\/Text Edit.app"}},)"
      R"({"id":"103_index_2","processId":103,"isMinimized":true,"isFullscreen":true,"isFocused":false,)"
      R"("application":{"processId":103,"name":"Gone"}},)"
      R"({"id":"102_index_0","processId":102,"title":"Panel","isMinimized":false,"isFullscreen":false,)"
      R"("isFocused":false,"application":{"processId":102,"name":"Daemon"}}]})");

  // No windows: an empty list, and what the helper had otherwise.
  helper::WorkspaceSummary empty(helper::WorkspaceSummary::FocusedWindow{}, text, {}, std::nullopt);
  EXPECT_EQ(JSON::encoder().encode(WorkspaceContextRequestOutput::make(empty, workspace())),
            R"({"focusedWindow":{},"frontmostApplication":{"processId":101,"name":"TextEdit",)"
            R"("tolvaneAppId":"\/Applications\/Text Edit.app"},"windows":[]})");
  EXPECT_EQ(JSON::encoder().encode(WorkspaceContextRequestOutput::make(helper::WorkspaceSummary{}, workspace())),
            R"({"windows":[]})");
}

TEST_F(WorkspaceRecordsTest, TheAppContextSummaryKeepsTheTreeAsItCame) {
  helper::SummaryNode root{
      "n0", "AXApplication", "TextEdit", std::nullopt,
      std::vector<helper::SummaryNode>{
          {"n0.0", "AXWindow", "notes.txt", std::nullopt,
           std::vector<helper::SummaryNode>{{"n0.0.0", "AXTextArea", std::nullopt, "Hello...", {}}}},
          {"n0.1", "AXGroup", std::nullopt, std::nullopt, std::vector<helper::SummaryNode>{}}}};
  helper::AppContextSummary summary;
  summary.app = "TextEdit";
  summary.bundleId = "com.example.text";
  summary.focusedWindow = helper::AppContextSummary::FocusedWindow{"notes.txt", std::nullopt, "notes.txt"};
  summary.focusedElement = helper::AppContextSummary::FocusedElement{"focused", "AXTextArea", std::nullopt, "Hello..."};
  summary.selectedText = "Hel";
  summary.root = root;
  EXPECT_EQ(JSON::encoder().encode(WorkspaceAppContextSummaryRequestOutput::make(summary, 101, workspace())),
            R"({"app":"TextEdit","tolvaneAppId":"\/Applications\/Text Edit.app",)"
            R"("focusedWindow":{"title":"notes.txt","fileName":"notes.txt"},)"
            R"("focusedElement":{"id":"focused","role":"AXTextArea","valuePreview":"Hello..."},"selectedText":"Hel",)"
            R"("root":{"id":"n0","role":"AXApplication","title":"TextEdit","children":[)"
            R"({"id":"n0.0","role":"AXWindow","title":"notes.txt","children":[)"
            R"({"id":"n0.0.0","role":"AXTextArea","valuePreview":"Hello..."}]},)"
            R"({"id":"n0.1","role":"AXGroup","children":[]}]}})");
  // The process the handler asked about decides the path, and one that quit has none.
  EXPECT_EQ(JSON::encoder().encode(
                WorkspaceAppContextSummaryRequestOutput::make(helper::AppContextSummary{}, 103, workspace())),
            "{}");
}

TEST_F(WorkspaceRecordsTest, TheNodeDetailIsCopiedRecursively) {
  helper::NodeDetail grandchild;
  grandchild.id = "focused.0.1";
  grandchild.role = "AXStaticText";
  grandchild.value = "42";
  helper::NodeDetail child;
  child.id = "focused.0";
  child.role = "AXGroup";
  child.children = std::vector<helper::NodeDetail>{grandchild};
  helper::NodeDetail last;
  last.id = "focused.1";
  helper::NodeDetail focused;
  focused.id = "focused";
  focused.role = "AXTextField";
  focused.subrole = "AXSearchField";
  focused.title = "Search";
  focused.description = "search box";
  focused.help = "Type to search";
  focused.value = "cats";
  focused.selectedText = "at";
  focused.identifier = "search-1";
  focused.isEnabled = true;
  focused.isFocused = false;
  focused.children = std::vector<helper::NodeDetail>{child, last};
  focused.failure = helper::Response::Failure::operationFailed("ignored failure");
  EXPECT_EQ(
      JSON::encoder().encode(WorkspaceAppContextNodeDetailRequestOutput::make(focused)),
      R"({"id":"focused","role":"AXTextField","subrole":"AXSearchField","title":"Search",)"
      R"("description":"search box","help":"Type to search","value":"cats","selectedText":"at",)"
      R"("identifier":"search-1","isEnabled":true,"isFocused":false,"children":[)"
      R"({"id":"focused.0","role":"AXGroup","children":[{"id":"focused.0.1","role":"AXStaticText","value":"42"}]},)"
      R"({"id":"focused.1"}]})");
}

TEST(WindowManagementRecordsTest, TheLayoutIsPassedThrough) {
  using Input = WindowManagementResolveLayoutBoundsRequestInput;
  Input input{
      {"left-half", AnyCodableValue::string("50%"), AnyCodableValue::object({{"x", AnyCodableValue::number(8)}}), true},
      {1512, 945},
      {800, 600.5}};
  tolvane::testing::expectGoldens({tolvane::testing::golden(
      input, R"({"layout":{"position":"left-half","size":"50%","offset":{"x":8},"ignoreGap":true},)"
             R"("desktopSize":{"width":1512,"height":945},"windowSize":{"width":800,"height":600.5}})")});
}

TEST(WindowManagementRecordsTest, BoundsReadAsARectangleOrFullscreen) {
  using Output = WindowManagementResolveLayoutBoundsRequestOutput;
  struct Case {
    const char* json;
    Bounds expected;
  };
  const std::vector<Case> cases{
      {R"({"bounds":"fullscreen"})", Bounds{Bounds::Fullscreen{}}},
      {R"({"bounds":{}})", Bounds{Bounds::Rect{}}},
      {R"({"bounds":{},"desktopId":"d-1"})", Bounds{Bounds::Rect{}}},
      {R"({"bounds":{"position":{"x":1},"size":{"width":2,"height":3.5}}})",
       Bounds{Bounds::Rect{Bounds::Position{1, std::nullopt}, Bounds::Size{2, 3.5}}}},
  };
  for (const auto& c : cases) EXPECT_EQ(JSON::decoder().decode<Output>(c.json).bounds, c.expected) << c.json;
  EXPECT_EQ(JSON::decoder().decode<Output>(R"({"bounds":{},"desktopId":"d-1"})").desktopId, "d-1");

  auto invalid = tolvane::testing::decodingFailure<Output>(R"({"bounds":"maximized"})");
  EXPECT_EQ(invalid.kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(invalid.contextDescription(), "Invalid bounds value");
  EXPECT_EQ(tolvane::testing::decodeFailure<Output>(R"({"bounds":"maximized"})").path,
            std::vector<std::string>{"bounds"});
  for (const char* json : {R"({"bounds":7})", R"({"bounds":[]})", R"({"bounds":{"position":"top"}})"}) {
    EXPECT_EQ(tolvane::testing::decodingFailure<Output>(json).kind(), DecodingError::Kind::typeMismatch) << json;
  }
  EXPECT_EQ(tolvane::testing::decodingFailure<Output>("{}").kind(), DecodingError::Kind::keyNotFound);
  EXPECT_EQ(tolvane::testing::decodingFailure<Output>(R"({"bounds":{},"desktopId":1})").kind(),
            DecodingError::Kind::typeMismatch);
  // Both forms write back as they were read.
  EXPECT_EQ(JSON::encoder().encode(Bounds{Bounds::Fullscreen{}}), R"("fullscreen")");
  EXPECT_EQ(JSON::encoder().encode(Bounds{Bounds::Rect{std::nullopt, Bounds::Size{2, std::nullopt}}}),
            R"({"size":{"width":2}})");
}

}  // namespace
