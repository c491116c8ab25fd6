// The channel's JSON checks and the top-level reading of frames, held
// against Boost.JSON's documents on the same texts.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <string>

#include "JsonText.hpp"

namespace {

namespace json = boost::json;
using tolvane_host::int64Value;
using tolvane_host::isJson;
using tolvane_host::JsonMembers;
using tolvane_host::stringValue;

bool documentAccepts(std::string_view text) {
  json::error_code error;
  json::parse(text, error);
  return !error;
}

std::string nested(int levels) { return std::string(levels, '[') + std::string(levels, ']'); }

struct CheckCase {
  std::string name;
  std::string text;
  bool accepted;
};

class IsJsonTest : public ::testing::TestWithParam<CheckCase> {};

TEST_P(IsJsonTest, AcceptsWhatADocumentAccepts) {
  const auto& c = GetParam();
  EXPECT_EQ(documentAccepts(c.text), c.accepted);
  EXPECT_EQ(isJson(c.text), c.accepted);
}

INSTANTIATE_TEST_SUITE_P(
    Table, IsJsonTest,
    ::testing::Values(CheckCase{"Object", R"({"a":[1,2.5,"x",true,null]})", true},
                      CheckCase{"WhitespaceAround", " \n{} \t", true}, CheckCase{"Scalar", "-0", true},
                      CheckCase{"Empty", "", false}, CheckCase{"OnlyWhitespace", "  ", false},
                      CheckCase{"Unfinished", R"({"open":)", false}, CheckCase{"TwoValues", "{} {}", false},
                      CheckCase{"TrailingComma", "[1,]", false}, CheckCase{"Comment", "/* c */ 1", false},
                      CheckCase{"InvalidUTF8", "\"\xff\"", false}, CheckCase{"BadEscape", R"("\x")", false},
                      CheckCase{"ThirtyTwoLevels", nested(32), true},
                      CheckCase{"ThirtyThreeLevels", nested(33), false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return info.param.name; });

TEST(JsonMembersTest, GivesEachValueAsItStandsInTheText) {
  std::string text = R"( { "type" : "response", "id":7 ,"data": {"a": "}\"{[", "b": [1, {"c": null}]} , "n":-1.5e3,)"
                     R"("s":"x\\","e":"\\\"","t":true } )";
  ASSERT_TRUE(isJson(text));
  auto members = JsonMembers::of(text);
  ASSERT_TRUE(members);
  EXPECT_EQ(members->raw("type"), R"("response")");
  EXPECT_EQ(members->raw("id"), "7");
  EXPECT_EQ(members->raw("data"), R"({"a": "}\"{[", "b": [1, {"c": null}]})");
  EXPECT_EQ(members->raw("n"), "-1.5e3");
  EXPECT_EQ(members->raw("s"), R"("x\\")");
  EXPECT_EQ(members->raw("e"), R"("\\\"")");
  EXPECT_EQ(members->raw("t"), "true");
  EXPECT_EQ(members->raw("missing"), std::nullopt);
  // Each value read as a document equals the document's member.
  auto document = json::parse(text).as_object();
  for (const auto& [key, value] : document) EXPECT_EQ(json::parse(*members->raw(key)), value) << key;
}

TEST(JsonMembersTest, ReadsKeysAsADocumentDoes) {
  auto repeated = JsonMembers::of(R"({"k":1,"k":2})");
  ASSERT_TRUE(repeated);
  EXPECT_EQ(repeated->raw("k"), "2");
  EXPECT_EQ(json::parse(R"({"k":1,"k":2})").as_object().at("k"), json::value(2));

  auto escaped = JsonMembers::of(R"({"t\u0079pe":"response"})");
  ASSERT_TRUE(escaped);
  EXPECT_EQ(escaped->raw("type"), R"("response")");

  auto empty = JsonMembers::of(" {} ");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->raw("type"), std::nullopt);
  EXPECT_FALSE(JsonMembers::of("[1]"));
  EXPECT_FALSE(JsonMembers::of("\"{}\""));
}

TEST(JsonValueTest, StringsAndIntegersReadAsADocumentReadsThem) {
  EXPECT_EQ(stringValue(R"("response")"), "response");
  EXPECT_EQ(stringValue(R"("a\"b\u00e9")"), "a\"b\u00e9");
  EXPECT_EQ(stringValue("1"), std::nullopt);
  for (std::string text : {"0", "-0", "7", "-12", "9223372036854775807", "-9223372036854775808", "9223372036854775808",
                           "1.0", "1e2", "-1E0", "\"7\"", "true", "null", "[7]"}) {
    auto document = json::parse(text);
    std::optional<std::int64_t> expected;
    if (document.is_int64()) expected = document.get_int64();
    EXPECT_EQ(int64Value(text), expected) << text;
  }
}

}  // namespace
