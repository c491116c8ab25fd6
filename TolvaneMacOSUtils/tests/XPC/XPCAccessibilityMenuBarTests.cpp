#include <gtest/gtest.h>

#include <string>

#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+MenuBar.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCMessageCoding.hpp"

namespace {

using namespace tolvane;
using Request = tolvane::XPC::Accessibility::Request;
using Response = tolvane::XPC::Accessibility::Response;
using tolvane::testing::decodingFailure;

TEST(XPCMessageConventionsTest, IdentifiableMessagesWriteTheirIdFirstAndCheckIt) {
  EXPECT_EQ(encoded(Request::AppMenuBar(42, false)), R"({"id":"AppMenuBar","pid":42,"useCache":false})");
  EXPECT_EQ(encoded(Request::ObserveMenuBarChange()), R"({"id":"ObserveMenuBarChange"})");
  EXPECT_EQ(encoded(Request::PressMenuItem({"File", "Save"})), R"({"id":"PressMenuItem","path":["File","Save"]})");

  auto wrongId = decodingFailure<Request::AppMenuBar>(R"({"id":"PressMenuItem","pid":1,"path":["A"]})");
  EXPECT_EQ(wrongId.kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(wrongId.contextDescription(), "Unexpected message ID");
  ASSERT_EQ(wrongId.codingPath().size(), 1u);
  EXPECT_EQ(wrongId.codingPath()[0].stringValue(), "id");
  EXPECT_EQ(decoded<Request::PressMenuItem>(R"({"id":"PressMenuItem","pid":1,"path":["A"]})").path,
            std::vector<std::string>{"A"});

  EXPECT_EQ(decodingFailure<Request::ObserveMenuBarChange>(R"({"pid":1})").kind(), DecodingError::Kind::keyNotFound);
  // Unknown keys are ignored.
  EXPECT_NO_THROW(decoded<Request::ObserveMenuBarChange>(R"({"id":"ObserveMenuBarChange","extra":[1,2]})"));
}

TEST(XPCAccessibilityMenuBarTest, UseCacheReadsAsTrueUnlessItIsFalse) {
  struct Case {
    const char* json;
    bool useCache;
  };
  for (const auto& item :
       {Case{R"({"id":"AppMenuBar","pid":7})", true}, Case{R"({"id":"AppMenuBar","pid":7,"useCache":null})", true},
        Case{R"({"id":"AppMenuBar","pid":7,"useCache":"no"})", true},
        Case{R"({"id":"AppMenuBar","pid":7,"useCache":true})", true},
        Case{R"({"id":"AppMenuBar","pid":7,"useCache":false})", false}}) {
    auto request = decoded<Request::AppMenuBar>(item.json);
    EXPECT_EQ(request.pid, 7) << item.json;
    EXPECT_EQ(request.useCache, item.useCache) << item.json;
  }
  EXPECT_EQ(decodingFailure<Request::AppMenuBar>(R"({"id":"AppMenuBar","useCache":true})").kind(),
            DecodingError::Kind::keyNotFound);
}

TEST(XPCAccessibilityMenuBarTest, RepliesKeepTheirKeyOrderAndLeaveOutAbsentFields) {
  Response::AppMenuBar::Item plain{"i1", {"File", "Open"}, "Open", true, false, true, {}, {}, {}, {}, {}};
  EXPECT_EQ(encoded(plain),
            R"({"id":"i1","path":["File","Open"],"title":"Open","isEnabled":true,"isHidden":false,"isChecked":true})");
  Response::AppMenuBar::Item full{"i2",
                                  {"File"},
                                  "Recent",
                                  true,
                                  true,
                                  false,
                                  "g",
                                  "o",
                                  31,
                                  1048576u,
                                  std::vector<Response::AppMenuBar::Item>{plain}};
  Response::AppMenuBar reply({{"m1", "File", {full}}}, std::nullopt);
  std::string json = encoded(reply);
  EXPECT_EQ(json, R"({"menus":[{"id":"m1","title":"File","items":[{"id":"i2","path":["File"],"title":"Recent",)"
                  R"("isEnabled":true,"isHidden":true,"isChecked":false,"glyph":"g","character":"o","keyCode":31,)"
                  R"("modifiersMask":1048576,"children":[{"id":"i1","path":["File","Open"],"title":"Open",)"
                  R"("isEnabled":true,"isHidden":false,"isChecked":true}]}]}]})");
  EXPECT_EQ(encoded(decoded<Response::AppMenuBar>(json)), json);

  EXPECT_EQ(encoded(Response::AppMenuBar(Response::Failure::accessibilityPermissionMissing())),
            R"({"menus":[],"failure":{"accessibilityPermissionMissing":{}}})");
}

TEST(XPCAccessibilityMenuBarTest, FailuresDecodeFromExactlyOneCaseKey) {
  struct Case {
    const char* json;
    Response::Failure expected;
    const char* description;
  };
  for (const auto& item :
       {Case{R"({"operationFailed":{"description":"boom"}})", Response::Failure::operationFailed("boom"), "boom"},
        Case{R"({"elementNotFound":{"description":""}})", Response::Failure::elementNotFound(""), ""},
        Case{R"({"accessibilityPermissionMissing":{},"unknown":1})",
             Response::Failure::accessibilityPermissionMissing(),
             "The application does not have accessibility permissions granted."}}) {
    auto failure = decoded<Response::Failure>(item.json);
    EXPECT_EQ(failure, item.expected) << item.json;
    EXPECT_EQ(failure.errorDescription(), item.description) << item.json;
    EXPECT_EQ(encoded(failure).find("unknown"), std::string::npos);
  }
  for (const char* json : {"{}", R"({"elementNotFound":{"description":"a"},"operationFailed":{"description":"b"}})",
                           R"({"somethingElse":{}})"}) {
    auto error = decodingFailure<Response::Failure>(json);
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << json;
    EXPECT_EQ(error.contextDescription(), "Invalid number of keys found, expected one.") << json;
  }
  EXPECT_EQ(decodingFailure<Response::Failure>(R"({"operationFailed":{}})").kind(), DecodingError::Kind::keyNotFound);
}

// An item whose submenus nest `depth` levels.
std::string nestedItems(int depth) {
  std::string json;
  for (int i = 0; i < depth; ++i)
    json += R"({"id":"i","path":[],"title":"t","isEnabled":true,"isHidden":false,"isChecked":false,"children":[)";
  json += R"({"id":"leaf","path":[],"title":"t","isEnabled":true,"isHidden":false,"isChecked":false})";
  for (int i = 0; i < depth; ++i) json += "]}";
  return R"({"menus":[{"id":"m","title":"M","items":[)" + json + "]}]}";
}

TEST(XPCAccessibilityMenuBarTest, ARecursiveReplyStopsDecodingAtTheDepthLimit) {
  // Each level of items is two levels of the coding (an object in a list);
  // the reply, its menu list, the menu and its item list take four.
  EXPECT_NO_THROW(decoded<Response::AppMenuBar>(nestedItems(125)));
  EXPECT_EQ(decodingFailure<Response::AppMenuBar>(nestedItems(126)).kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(decodingFailure<Response::AppMenuBar>(nestedItems(300)).kind(), DecodingError::Kind::dataCorrupted);
}

}  // namespace
