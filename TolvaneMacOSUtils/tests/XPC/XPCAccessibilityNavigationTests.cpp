#include <gtest/gtest.h>

#include <string>

#include "TolvaneKitTesting/CodingFailures.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCMessageCoding.hpp"

namespace {

using tolvane::DecodingError;
using Request = tolvane::XPC::Accessibility::Request;
using Navigation = tolvane::XPC::Accessibility::Response::Navigation;
using Failure = Navigation::ActionResult::Failure;
using tolvane::testing::decodingFailure;

TEST(XPCAccessibilityNavigationTest, WindowActionsNameTheWindowAndCodeBoundsAsTwoLists) {
  EXPECT_EQ(encoded(Request::SwitchToWindow("123_456", std::nullopt)),
            R"({"id":"SwitchToWindow","windowId":"123_456"})");
  Foundation::CGRect bounds{{10, 20}, {300, 200}};
  std::string json = encoded(Request::CloseWindow("1_2", bounds));
  EXPECT_EQ(json, R"({"id":"CloseWindow","windowId":"1_2","bounds":[[10,20],[300,200]]})");
  EXPECT_EQ(decoded<Request::CloseWindow>(json).bounds, bounds);

  std::string minimize = encoded(Request::MinimizeWindow("1_2", std::nullopt));
  EXPECT_EQ(decodingFailure<Request::ToggleFullscreen>(minimize).contextDescription(), "Unexpected message ID");
  EXPECT_EQ(decoded<Request::MinimizeWindow>(minimize).windowId, "1_2");
}

TEST(XPCAccessibilityNavigationTest, ListingRecordsLeaveOutWhatTheyLack) {
  Request::GetAllWindows::Window numberOnly;
  numberOnly.id = 77;
  EXPECT_EQ(encoded(numberOnly), R"({"id":77})");
  EXPECT_EQ(encoded(Request::GetAllWindows(std::vector<Request::GetAllWindows::Window>{})),
            R"({"id":"GetAllWindows","windows":[]})");
  EXPECT_TRUE(decoded<Request::GetAllWindows>(R"({"id":"GetAllWindows","windows":[]})").windows.empty());

  Request::GetAllWindows::Window full{9, 812, 0, "Doc", Foundation::CGRect{{1.5, 2}, {3, 4}}};
  std::string fullJson = encoded(Request::GetAllWindows({full}));
  EXPECT_EQ(fullJson, R"({"id":"GetAllWindows","windows":[{"id":9,"processIdentifier":812,"layer":0,"name":"Doc",)"
                      R"("bounds":[[1.5,2],[3,4]]}]})");
  EXPECT_EQ(encoded(decoded<Request::GetAllWindows>(fullJson)), fullJson);

  Navigation::Application plain{"/Applications/A.app", "A", "/Applications/A.app", {}, {}};
  EXPECT_EQ(encoded(plain), R"({"tolvaneAppId":"\/Applications\/A.app","name":"A","path":"\/Applications\/A.app"})");
  Navigation::WindowList list{{Navigation::Window{"812_9", 9, 812, "Doc", plain, false, true}}, std::nullopt};
  std::string listJson = encoded(list);
  EXPECT_EQ(listJson, R"({"windows":[{"id":"812_9","windowId":9,"processId":812,"title":"Doc","application":)"
                      R"({"tolvaneAppId":"\/Applications\/A.app","name":"A","path":"\/Applications\/A.app"},)"
                      R"("isMinimized":false,"isFullscreen":true}]})");
  EXPECT_EQ(encoded(decoded<Navigation::WindowList>(listJson)), listJson);

  EXPECT_EQ(decodingFailure<Navigation::Window>(
                R"({"id":"1_2","windowId":2,"processId":1,"title":"","isMinimized":false,"isFullscreen":false})")
                .kind(),
            DecodingError::Kind::keyNotFound);
  EXPECT_EQ(decodingFailure<Navigation::WindowList>(R"({"failure":{"windowNotFound":{}}})").kind(),
            DecodingError::Kind::keyNotFound);
}

TEST(XPCAccessibilityNavigationTest, ActionResultsCarryTheirFailureUnderOneCaseKey) {
  EXPECT_EQ(encoded(Navigation::ActionResult(std::nullopt)), "{}");
  EXPECT_FALSE(decoded<Navigation::ActionResult>("{}").failure);

  struct Case {
    Failure failure;
    const char* json;
    const char* description;
  };
  for (const auto& item :
       {Case{Failure::accessibilityPermissionMissing(), R"({"failure":{"accessibilityPermissionMissing":{}}})",
             "The application does not have accessibility permissions granted."},
        Case{Failure::windowNotFound(), R"({"failure":{"windowNotFound":{}}})", "The window was not found."},
        Case{Failure::closeButtonNotFound(), R"({"failure":{"closeButtonNotFound":{}}})",
             "The window has no close button."},
        Case{Failure::actionFailed("stuck"), R"({"failure":{"actionFailed":{"description":"stuck"}}})", "stuck"}}) {
    EXPECT_EQ(encoded(Navigation::ActionResult(item.failure)), item.json);
    auto decodedFailure = decoded<Navigation::ActionResult>(item.json).failure;
    ASSERT_TRUE(decodedFailure) << item.json;
    EXPECT_EQ(*decodedFailure, item.failure);
    EXPECT_EQ(decodedFailure->errorDescription(), item.description);
  }
  auto error = decodingFailure<Failure>(R"({"windowNotFound":{},"actionFailed":{"description":"x"}})");
  EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch);
  EXPECT_EQ(error.contextDescription(), "Invalid number of keys found, expected one.");
  EXPECT_EQ(decodingFailure<Failure>(R"({"actionFailed":{}})").kind(), DecodingError::Kind::keyNotFound);
}

}  // namespace
