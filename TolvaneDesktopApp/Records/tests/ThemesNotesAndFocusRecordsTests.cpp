#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/FocusRequests.hpp"
#include "TolvaneDesktopApp/Records/NotesRequests.hpp"
#include "TolvaneDesktopApp/Records/SystemNotificationsRequests.hpp"
#include "TolvaneDesktopApp/Records/ThemesRequests.hpp"
#include "TolvaneDesktopApp/Records/UserDefaultsRequests.hpp"

using namespace tolvane;
using tolvane::testing::expectGoldens;
using tolvane::testing::golden;

namespace {

using Value = UserDefaultsGetRequestOutput;

Value array(Value::Array elements) { return Value{std::move(elements)}; }

// `depth` arrays nested in one another around 1, built without the JSON
// parser (whose own limit would refuse deep text first).
boost::json::value nestedArrays(int depth) {
  boost::json::value value = 1;
  for (int i = 0; i < depth; ++i) {
    boost::json::array outer;
    outer.push_back(std::move(value));
    value = std::move(outer);
  }
  return value;
}

TEST(ThemesNotesAndFocusRecordsTest, GoldenJSON) {
  using Appearance = ThemesGetByIdRequestOutput::Appearance;
  expectGoldens({
      golden(ThemesGetByIdRequestInput{}, "{}"),
      golden(ThemesGetByIdRequestInput{"bundled-tolvane-dark"}, R"({"id":"bundled-tolvane-dark"})"),
      golden(ThemesGetByIdRequestOutput{Appearance::light, "#ffffff", "#f0f0f0"},
             R"({"appearance":"light","background":"#ffffff","backgroundSecondary":"#f0f0f0"})"),
      golden(SystemNotificationsNotificationClickedRequestInput{"n-1"}, R"({"id":"n-1"})"),
      golden(NotesGetWindowDataRequestInput{}, "{}"),
      golden(NotesGetWindowDataRequestInput{"note-1"}, R"({"noteId":"note-1"})"),
      golden(NotesNavigateToNoteRequestInput{"note-1", std::nullopt}, R"({"noteId":"note-1"})"),
      golden(NotesNavigateToNoteRequestInput{"note-1",
                                             AnyCodableValue::object({{"pinned", AnyCodableValue::boolean(true)}})},
             R"({"noteId":"note-1","windowData":{"pinned":true}})"),
      golden(FocusAppActivityEventRequestInput{"Safari"}, R"({"app":"Safari"})"),
      golden(FocusWebsiteActivityEventRequestInput{"example.com"}, R"({"website":"example.com"})"),
  });
}

TEST(ThemesNotesAndFocusRecordsTest, ThemeAppearanceIsLowerCase) {
  auto failure = tolvane::testing::decodeFailure<ThemesGetByIdRequestOutput>(
      R"({"appearance":"Light","background":"#fff","backgroundSecondary":"#eee"})");
  EXPECT_EQ(failure.path, std::vector<std::string>{"appearance"});
  EXPECT_EQ(
      tolvane::testing::decodingFailure<ThemesGetByIdRequestOutput>(R"({"appearance":"dark","background":"#fff"})")
          .kind(),
      DecodingError::Kind::keyNotFound);
}

TEST(ThemesNotesAndFocusRecordsTest, FocusEventsNeedTheirKey) {
  EXPECT_EQ(tolvane::testing::decodingFailure<FocusAppActivityEventRequestInput>("{}").kind(),
            DecodingError::Kind::keyNotFound);
  EXPECT_EQ(tolvane::testing::decodingFailure<FocusWebsiteActivityEventRequestInput>(R"({"website":null})").kind(),
            DecodingError::Kind::valueNotFound);
}

TEST(UserDefaultsRecordsTest, TheInputIsABareString) {
  EXPECT_EQ(JSON::encoder().encode(UserDefaultsGetRequestInput::keepWindowVisibleOnResignKey),
            R"("KeepWindowVisibleOnResignKey")");
}

TEST(UserDefaultsRecordsTest, ValuesReadAsTheFirstCaseThatFits) {
  struct Case {
    const char* json;
    Value expected;
  };
  const std::vector<Case> cases{
      {"3", Value{3L}},        {"-3", Value{-3L}},
      {"3.0", Value{3L}},      {"3.5", Value{3.5}},
      {"1e300", Value{1e300}}, {"true", Value{true}},
      {"false", Value{false}}, {R"("3")", Value{std::string("3")}},
      {"[]", array({})},       {R"([1,"a",[true]])", array({Value{1L}, Value{std::string("a")}, array({Value{true}})})},
  };
  for (const auto& c : cases) EXPECT_EQ(JSON::decoder().decode<Value>(c.json), c.expected) << c.json;
}

TEST(UserDefaultsRecordsTest, ValuesThatFitNoCaseFail) {
  for (const char* json : {"{}", R"({"a":1})", "[1,null]", R"([[{}]])"}) {
    auto error = tolvane::testing::decodingFailure<Value>(json);
    EXPECT_EQ(error.kind(), DecodingError::Kind::typeMismatch) << json;
    EXPECT_EQ(error.contextDescription(), "Unable to decode UserDefaultsGetRequestOutput") << json;
    EXPECT_TRUE(error.codingPath().empty()) << json;
  }
  // As a reply, null is no value; as an array element, it fails the whole.
  EXPECT_EQ(JSON::decoder().decode<std::optional<Value>>("null"), std::nullopt);
  EXPECT_THROW((void)JSON::decoder().decode<std::optional<Value>>("[null]"), DecodingError);
}

TEST(UserDefaultsRecordsTest, StopsAtNestingDepth256) {
  auto decoded = JSON::decoder().decodeJSONValue<Value>(nestedArrays(256));
  int depth = 0;
  const Value* level = &decoded;
  while (const auto* elements = std::get_if<Value::Array>(&level->value)) {
    ASSERT_EQ(elements->size(), 1u);
    level = &elements->front();
    ++depth;
  }
  EXPECT_EQ(depth, 256);
  EXPECT_EQ(level->value, Value::Storage(1L));

  for (int levels : {257, 300}) {
    auto error = [&] {
      try {
        (void)JSON::decoder().decodeJSONValue<Value>(nestedArrays(levels));
      } catch (const DecodingError& caught) {
        return std::optional<DecodingError>(caught);
      }
      return std::optional<DecodingError>();
    }();
    ASSERT_TRUE(error) << levels << " levels decoded";
    EXPECT_EQ(error->contextDescription(), "Unable to decode UserDefaultsGetRequestOutput");
  }
  std::string deepText = std::string(300, '[') + "1" + std::string(300, ']');
  EXPECT_THROW((void)JSON::decoder().decode<Value>(deepText), DecodingError);
}

}  // namespace
