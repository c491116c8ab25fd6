/*
 * Pins the JSON of the workspace requests and replies and the limits of decoding them. Requests
 * are checked for their id and fields, replies for what they leave out when they fail or when an
 * optional is empty. Trees of nodes are then built by hand as text to find where nesting stops
 * being accepted. Comparisons are mostly made on encoded text, so key order and the difference
 * between an absent and an empty value count as part of the format.
 */
#include <gtest/gtest.h>

#include <string>

#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Workspace.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"

namespace {

using tolvane::DecodingError;
using Request = tolvane::XPC::Accessibility::Request;
using Response = tolvane::XPC::Accessibility::Response;
using tolvane::testing::decodingFailure;

template <class T>
std::string encoded(const T& value) {
  // Goes through the encoder the messages themselves use, so the strings compared below are what a
  // session would send.
  return tolvane::XPC::messageEncoder().encode(value);
}
template <class T>
T decoded(const std::string& json) {
  // T appears only in the return type, so callers have to name it. A decoding error leaves as an
  // exception.
  return tolvane::XPC::messageDecoder().decode<T>(json);
}

TEST(XPCAccessibilityWorkspaceTest, RequestsCarryTheirIdAndFields) {
  EXPECT_EQ(encoded(Request::WorkspaceSummary()), R"({"id":"WorkspaceSummary"})");
  EXPECT_EQ(encoded(Request::WorkspaceAppContextSummary(812)), R"({"id":"WorkspaceAppContextSummary","pid":812})");
  std::string detail = encoded(Request::WorkspaceAppContextNodeDetail(812, "n0.2.0"));
  EXPECT_EQ(detail, R"({"id":"WorkspaceAppContextNodeDetail","pid":812,"nodeId":"n0.2.0"})");
  EXPECT_EQ(decoded<Request::WorkspaceAppContextNodeDetail>(detail).nodeId, "n0.2.0");
  // The detail JSON also holds the pid that the summary request needs, so nothing but the id can
  // make this decoding fail.
  EXPECT_EQ(decodingFailure<Request::WorkspaceAppContextSummary>(detail).contextDescription(), "Unexpected message ID");
  EXPECT_EQ(Request::WorkspaceAppContextNodeDetail::focusedNodeId, "focused");
}

TEST(XPCAccessibilityWorkspaceTest, FailedRepliesCarryNothingElse) {
  auto missing = Response::Failure::accessibilityPermissionMissing();
  // A failed window summary still writes its empty window list, whereas a failed app context
  // summary has no key besides the failure.
  EXPECT_EQ(encoded(Response::WorkspaceSummary(missing)),
            R"({"windows":[],"failure":{"accessibilityPermissionMissing":{}}})");
  EXPECT_EQ(encoded(Response::WorkspaceAppContextSummary(missing)),
            R"({"failure":{"accessibilityPermissionMissing":{}}})");
  // A failure case with a payload nests it under the case name; the case without one above writes
  // an empty object there.
  auto notFound =
      Response::Failure::elementNotFound("Node with ID 'n0.9' was not found in the current accessibility snapshot.");
  EXPECT_EQ(encoded(Response::WorkspaceAppContextNodeDetail("n0.9", notFound)),
            R"({"id":"n0.9","failure":{"elementNotFound":{"description":"Node with ID 'n0.9' was not found in the )"
            R"(current accessibility snapshot."}}})");
}

TEST(XPCAccessibilityWorkspaceTest, SummariesRoundTripInTableOrder) {
  using Summary = Response::WorkspaceSummary;
  Summary::Application app{812, "Notes", "com.example.notes"};
  // The three flags are positional and come out as isMinimized, isFullscreen and isFocused. Only
  // the last is true here, so swapping it with either of the others would change the JSON.
  Summary::Window window{"812_index_0", 812,  "Todo", Summary::Position{10, 20}, Summary::Size{300, 200}, false,
                         false,         true, app};
  // The two empty optionals, one inside the focused window and the failure at the end, must not
  // appear in the expected text.
  Summary summary(Summary::FocusedWindow{"Todo", std::nullopt, "todo.txt"}, app, {window}, std::nullopt);
  std::string json = encoded(summary);
  EXPECT_EQ(json, R"({"focusedWindow":{"title":"Todo","fileName":"todo.txt"},"frontmostApplication":)"
                  R"({"processId":812,"name":"Notes","bundleId":"com.example.notes"},"windows":[{"id":"812_index_0",)"
                  R"("processId":812,"title":"Todo","position":{"x":10,"y":20},"size":{"width":300,"height":200},)"
                  R"("isMinimized":false,"isFullscreen":false,"isFocused":true,"application":{"processId":812,)"
                  R"("name":"Notes","bundleId":"com.example.notes"}}]})");
  // Encoding the decoded value again and comparing text shows that no field was dropped on the way
  // in.
  EXPECT_EQ(encoded(decoded<Summary>(json)), json);

  using Context = Response::WorkspaceAppContextSummary;
  std::string context = R"({"app":"Notes","focusedElement":{"id":"focused","role":"AXTextArea"},)"
                        R"("root":{"id":"n0","role":"AXApplication","children":[{"id":"n0.0","children":[]}]}})";
  auto back = decoded<Context>(context);
  // The lines below dereference both optionals, so the test has to stop here if either is absent.
  ASSERT_TRUE(back.root && back.root->children);
  // An empty list is kept as given, though the service never sends one.
  ASSERT_TRUE((*back.root->children)[0].children);
  EXPECT_TRUE((*back.root->children)[0].children->empty());
  // The focused element has no children key and n0.0 has an empty list. Both must survive the
  // round trip as they were, so absent and empty stay distinct.
  EXPECT_EQ(encoded(back), context);

  using Detail = Response::WorkspaceAppContextNodeDetail;
  Detail leaf;
  leaf.id = "focused.0";
  // Only the leaf sets this flag. It must be written as false there and be missing from its
  // parent, where it was left unset.
  leaf.isEnabled = false;
  Detail top;
  top.id = "focused";
  top.role = "AXTextField";
  top.value = "42";
  top.children = std::vector<Detail>{leaf};
  EXPECT_EQ(encoded(top),
            R"({"id":"focused","role":"AXTextField","value":"42","children":[{"id":"focused.0","isEnabled":false}]})");
  // Absent and false are different answers.
  EXPECT_FALSE(decoded<Detail>(R"({"id":"n0"})").isEnabled);
  // Comparing the optional itself with false passes only if it holds false; an empty optional
  // would not be equal.
  EXPECT_EQ(decoded<Detail>(R"({"id":"n0","isEnabled":false})").isEnabled, false);
  // The missing id is in a child, not in the outer node, so one bad child fails the whole reply
  // instead of being skipped.
  EXPECT_EQ(decodingFailure<Detail>(R"({"id":"n0","children":[{"role":"AXButton"}]})").kind(),
            DecodingError::Kind::keyNotFound);
}

// A chain of `depth` nested nodes under a summary's root.
std::string nestedNodes(int depth) {
  std::string json;
  // Each round opens an object and an array, and the second loop closes both. A depth of 1 gives a
  // root n whose only child is the leaf.
  for (int i = 0; i < depth; ++i) json += R"({"id":"n","children":[)";
  json += R"({"id":"leaf"})";
  for (int i = 0; i < depth; ++i) json += "]}";
  return R"({"root":)" + json + "}";
}

TEST(XPCAccessibilityWorkspaceTest, DeepTreesStopDecodingAtTheDepthLimit) {
  // A node and its child list are two levels of the coding; the reply one.
  EXPECT_NO_THROW(decoded<Response::WorkspaceAppContextSummary>(nestedNodes(127)));
  // With 127 nodes the reply, 2 x 127 levels and the leaf object make 256 levels, which still
  // decode. One more node makes 258, which do not.
  EXPECT_EQ(decodingFailure<Response::WorkspaceAppContextSummary>(nestedNodes(128)).kind(),
            DecodingError::Kind::dataCorrupted);
  // This reply is itself a node, so there is no root wrapper. 300 nodes and the leaf make 601
  // levels, far past the depth refused above, and must end in a decoding error, not in exhausted
  // stack.
  std::string details;
  for (int i = 0; i < 300; ++i) details += R"({"id":"n","children":[)";
  details += R"({"id":"leaf"})";
  for (int i = 0; i < 300; ++i) details += "]}";
  EXPECT_EQ(decodingFailure<Response::WorkspaceAppContextNodeDetail>(details).kind(),
            DecodingError::Kind::dataCorrupted);
}

}  // namespace
