#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <boost/describe/class.hpp>
#include <boost/json.hpp>

#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace sample {

// A record that passes part of its JSON through unchanged.
struct Route {
  std::string path;
  std::optional<tolvane::AnyCodableValue> parameters;
  bool operator==(const Route&) const = default;
};
BOOST_DESCRIBE_STRUCT(Route, (), (path, parameters))

}  // namespace sample

namespace {

using namespace tolvane;
using Value = AnyCodableValue;

Value decoded(const std::string& json) { return JSON::decoder().decode<Value>(json); }
std::string encoded(const Value& value) { return JSON::encoder().encode(value); }

// A JSON tree of `depth` arrays nested in one another around 0, built
// without the parser (whose own limit would refuse it first).
boost::json::value nestedArrays(int depth) {
  boost::json::value value = 0;
  for (int i = 0; i < depth; ++i) {
    boost::json::array array;
    array.push_back(std::move(value));
    value = std::move(array);
  }
  return value;
}

TEST(AnyCodableValueTest, EachJSONKindReadsAsItsOwnCase) {
  struct Case {
    const char* json;
    Value expected;
  };
  const Case cases[] = {
      {"null", Value::null()},
      {"true", Value::boolean(true)},
      {"false", Value::boolean(false)},
      // A number is never a Boolean, a string never a number.
      {"1", Value::number(1)},
      {"0", Value::number(0)},
      {"-2.5", Value::number(-2.5)},
      {R"("1")", Value::string("1")},
      {R"("true")", Value::string("true")},
      {"{}", Value::object({})},
      {"[]", Value::array({})},
      {R"({"a":[{"b":null}],"c":"d"})",
       Value::object({{"a", Value::array({Value::object({{"b", Value::null()}})})}, {"c", Value::string("d")}})},
      {R"([1,"x",false,[]])",
       Value::array({Value::number(1), Value::string("x"), Value::boolean(false), Value::array({})})},
  };
  for (const auto& c : cases) EXPECT_EQ(decoded(c.json), c.expected) << c.json;
}

TEST(AnyCodableValueTest, WritesBackWhatItRead) {
  for (const char* json : {"null", "true", "3", "-0.5", R"("a\/b")", "{}", "[]", R"({"a":[{"b":[1,{}]}],"c":[]})",
                           R"([[[]],{"k":{"l":"m"}}])"}) {
    EXPECT_EQ(encoded(decoded(json)), json);
  }
  // Whole numbers stay equal through a 64-bit float; above 2^53 they round.
  EXPECT_EQ(decoded("3"), Value::number(3));
  EXPECT_EQ(decoded("9007199254740993"), Value::number(9007199254740992.0));
}

TEST(AnyCodableValueTest, AbsentFieldStaysAbsentAndNullIsAValue) {
  EXPECT_EQ(JSON::decoder().decode<sample::Route>(R"({"path":"/x"})").parameters, std::nullopt);
  sample::Route withObject{"/x", Value::object({{"id", Value::number(7)}})};
  EXPECT_EQ(JSON::encoder().encode(withObject), R"({"path":"\/x","parameters":{"id":7}})");
  EXPECT_EQ(JSON::decoder().decode<sample::Route>(JSON::encoder().encode(withObject)), withObject);
}

TEST(AnyCodableValueTest, StopsAtNestingDepth256) {
  // 256 objects and arrays around a value read; one more is refused as
  // corrupt data at the too-deep value.
  EXPECT_NO_THROW((void)JSON::decoder().decodeJSONValue<Value>(nestedArrays(256)));
  try {
    (void)JSON::decoder().decodeJSONValue<Value>(nestedArrays(257));
    FAIL() << "257 levels decoded";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
    EXPECT_EQ(error.contextDescription(), "Unable to decode AnyCodableValue");
    EXPECT_EQ(error.codingPath().size(), 256u);
  }
  // From text, 300 levels are refused as well.
  std::string deep = std::string(300, '[') + std::string(300, ']');
  EXPECT_THROW((void)decoded(deep), DecodingError);
  EXPECT_THROW((void)JSON::decoder().decodeJSONValue<Value>(nestedArrays(300)), DecodingError);
}

TEST(AnyCodableValueTest, ValuesDeepDownBuildNoCodingPath) {
  // Each value below is tried as several kinds before the one that fits;
  // at depth 250 those failed tries must not build the 250-key path.
  const std::string inner = R"([],true,1.5,"a",{"k":null},[[]])";
  std::string text = std::string(250, '[') + inner + std::string(250, ']');
  const auto before = coding_detail::codingPathsBuiltOnThisThread();
  Value value = decoded(text);
  EXPECT_EQ(coding_detail::codingPathsBuiltOnThisThread() - before, 0u);
  const Value* level = &value;
  for (int i = 0; i < 249; ++i) {
    const auto* elements = level->get<Value::Array>();
    ASSERT_TRUE(elements != nullptr && elements->size() == 1) << i;
    level = &elements->front();
  }
  EXPECT_EQ(*level, decoded("[" + inner + "]"));
}

}  // namespace
