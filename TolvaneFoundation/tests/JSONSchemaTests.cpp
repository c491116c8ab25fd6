/*
 * Checks a JSON schema type from both sides, as a validator of documents and as a value that is
 * itself encoded to and decoded from JSON, together with the JSON reader and writer. Validation
 * cases run through one helper that turns the outcome into text, so a table can compare messages.
 * Coding cases compare exact output, round trips and the kind of decoding error. The last tests
 * set the limits for reader and writer: nesting depth, bare top-level values, and content that
 * JSON can't hold.
 */
#include <gtest/gtest.h>

#include <boost/json/value.hpp>

#include <string>

#include "TolvaneFoundation/JSONSchema.hpp"
#include "TolvaneFoundation/JSONSerialization+String.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKitTesting/CodingFailures.hpp"

using namespace tolvane;

namespace {

JSONSchema numberSchema() { return JSONSchema::Number{}; }

// The error that validating `json` against `schema` fails with, by its text.
std::string failure(const JSONSchema& schema, std::optional<std::string_view> json, bool functionsAsString = false) {
  try {
    schema.validate(json, functionsAsString);
  } catch (const JSONSchemaValidationError& error) {
    return *error.errorDescription();
  }
  // Reached when `validate` returns without throwing, so this word stands for success in the
  // tables. An exception of another type isn't caught here and fails the test.
  return "valid";
}

const JSONSchema kColour = JSONSchema::Enumerated{std::nullopt, {"red", "green"}};
// "a" and "b" are required, while "c" may be absent but must be a string when it is present.
const JSONSchema kPoint = JSONSchema::Object{
    std::nullopt, {{"a", numberSchema()}, {"b", JSONSchema::Boolean{}}, {"c", JSONSchema::String{}}}, {"a", "b"}};
const JSONSchema kNumbers = JSONSchema::Array{std::nullopt, numberSchema()};
const JSONSchema kCallback = JSONSchema::Function{std::nullopt, numberSchema()};

struct ValidationCase {
  // Points to one of the constants in this namespace, which live as long as the program, so the
  // stored cases stay valid.
  const JSONSchema* schema;
  // No value means that there is no document at all; an empty text is expected to give the same
  // error.
  std::optional<std::string> json;
  // Decides how a function schema is checked. When set, the document must be a string holding the
  // function; otherwise it is checked against the schema of the return value, if there is one.
  bool functionsAsString;
  std::string result;
};

class JSONSchemaValidationTest : public ::testing::TestWithParam<ValidationCase> {};

TEST_P(JSONSchemaValidationTest, ReportsTheFirstFailureByItsText) {
  const auto& c = GetParam();
  EXPECT_EQ(failure(*c.schema, c.json, c.functionsAsString), c.result);
}

const JSONSchema kString = JSONSchema::String{};
const JSONSchema kBoolean = JSONSchema::Boolean{};
const JSONSchema kAnyFunction = JSONSchema::Function{};

// Only the first failure is reported: "{}" lacks both "a" and "b", but the message names "a".
// Enumerated values are compared with regard to case, and a value that isn't a string fails on its
// type before the list is consulted. Unlisted properties pass. `true` isn't a number, and neither
// is 1e300, although it is valid JSON.
INSTANTIATE_TEST_SUITE_P(
    Table, JSONSchemaValidationTest,
    ::testing::Values(
        // The nine texts.
        ValidationCase{&kColour, "\"Red\"", false, "\"Red\" isn't part of the enum"},
        ValidationCase{&kPoint, "{}", false, "\"a\" is a required property of the object but is missing"},
        ValidationCase{&kString, std::nullopt, false, "Expected an object but got undefined"},
        ValidationCase{&kString, "{\"a\":", false, "Could not parse the JSON string"},
        ValidationCase{&kString, "42", false, "Expected a String but got something else"},
        ValidationCase{&kNumbers, "[1, \"two\"]", false, "Expected a Number but got something else"},
        ValidationCase{&kPoint, "{\"a\": 1, \"b\": 0}", false, "Expected a Boolean but got something else"},
        ValidationCase{&kPoint, "[]", false, "Expected an Object but got something else"},
        ValidationCase{&kNumbers, "{}", false, "Expected an Array but got something else"},
        // Passing documents and the finer rules.
        ValidationCase{&kString, "", false, "Expected an object but got undefined"},
        ValidationCase{&kString, "\"a fragment\"", false, "valid"}, ValidationCase{&kColour, "\"red\"", false, "valid"},
        ValidationCase{&kColour, "1", false, "Expected a String but got something else"},
        ValidationCase{&kPoint, "{\"a\": 1}", false, "\"b\" is a required property of the object but is missing"},
        ValidationCase{&kPoint, "{\"a\": 1, \"b\": true, \"unlisted\": null}", false, "valid"},
        ValidationCase{&kPoint, "{\"a\": 1, \"b\": true, \"c\": 3}", false, "Expected a String but got something else"},
        ValidationCase{&kNumbers, "[]", false, "valid"}, ValidationCase{&kNumbers, "[1, 2.5]", false, "valid"},
        ValidationCase{&kNumbers, "[true]", false, "Expected a Number but got something else"},
        ValidationCase{&kNumbers, "[1e300]", false, "Expected a Number but got something else"},
        ValidationCase{&kBoolean, "1", false, "Expected a Boolean but got something else"},
        ValidationCase{&kString, "null", false, "Expected a String but got something else"},
        ValidationCase{&kCallback, "\"() => 1\"", false, "Expected a Number but got something else"},
        ValidationCase{&kCallback, "\"() => 1\"", true, "valid"},
        ValidationCase{&kCallback, "3", true, "Expected a String but got something else"},
        ValidationCase{&kAnyFunction, "null", false, "valid"}));

TEST(JSONSchemaErrorTest, BridgesWithTheCaseOrdinal) {
  auto error = JSONSchemaValidationError::missingRequiredProperty("a");
  EXPECT_EQ(error.nsError().domain(), "TolvaneFoundation.JSONSchemaValidationError");
  // The code is the ordinal of the error case, so reordering the cases would change the codes that
  // callers see.
  EXPECT_EQ(error.nsError().code(), 1);
  EXPECT_EQ(error.localizedDescription(), "\"a\" is a required property of the object but is missing");
}

TEST(JSONSchemaCodingTest, EncodesLikeJSONSchema) {
  JSONEncoder encoder;
  // Sorted keys fix the order of the members, so whole texts can be compared.
  encoder.outputFormatting.sortedKeys = true;
  // An enumeration is written as a string type with an "enum" key, and a missing description
  // leaves no key behind. An object, in contrast, writes "required" even when the list is empty.
  EXPECT_EQ(encoder.encode(kColour), "{\"enum\":[\"red\",\"green\"],\"type\":\"string\"}");
  EXPECT_EQ(encoder.encode(JSONSchema(JSONSchema::Object{"A point", {{"x", numberSchema()}}, {}})),
            "{\"description\":\"A point\",\"properties\":{\"x\":{\"type\":\"number\"}},\"required\":[],\"type\":"
            "\"object\"}");
  EXPECT_EQ(encoder.encode(kNumbers), "{\"items\":{\"type\":\"number\"},\"type\":\"array\"}");
  EXPECT_EQ(encoder.encode(kAnyFunction), "{\"type\":\"function\"}");
  EXPECT_EQ(encoder.encode(kCallback), "{\"returns\":{\"type\":\"number\"},\"type\":\"function\"}");
}

TEST(JSONSchemaCodingTest, DecodesEveryKindAndRoundTrips) {
  JSONDecoder decoder;
  EXPECT_EQ(decoder.decode<JSONSchema>("{\"type\":\"string\"}"), kString);
  // The "enum" key alone separates an enumeration from a plain string, as both carry the type
  // "string".
  EXPECT_EQ(decoder.decode<JSONSchema>("{\"type\":\"string\",\"enum\":[\"red\",\"green\"]}"), kColour);
  // Keys the schema doesn't know, such as "extra", are ignored instead of refused.
  auto object = decoder.decode<JSONSchema>(
      "{\"type\":\"object\",\"description\":\"d\",\"properties\":{\"a\":{\"type\":\"number\"}},\"extra\":1}");
  EXPECT_TRUE(object.isObject());
  EXPECT_EQ(object.description(), "d");
  // Absent "required" reads as empty, and is written back as empty.
  EXPECT_EQ(JSONEncoder().encode(object),
            "{\"type\":\"object\",\"properties\":{\"a\":{\"type\":\"number\"}},\"required\":[],\"description\":\"d\"}");
  // Schemas are compared as values after the trip, so the order of the keys in between doesn't
  // matter.
  for (const JSONSchema* schema : {&kColour, &kPoint, &kNumbers, &kCallback, &kAnyFunction, &kBoolean}) {
    EXPECT_EQ(decoder.decode<JSONSchema>(JSONEncoder().encode(*schema)), *schema);
  }
  // Equality takes in the nested return schema and, on the next line, the description.
  EXPECT_NE(kCallback, kAnyFunction);
  EXPECT_NE(JSONSchema(JSONSchema::String{"a"}), JSONSchema(JSONSchema::String{"b"}));
}

TEST(JSONSchemaCodingTest, RefusesUnknownTypesAndMissingKeys) {
  auto unsupported = tolvane::testing::decodingFailure<JSONSchema>("{\"type\":\"integer\"}");
  EXPECT_EQ(unsupported.kind(), DecodingError::Kind::dataCorrupted);
  EXPECT_EQ(unsupported.contextDescription(), "Type \"integer\" is not supported");
  // The path leads to the "type" key itself and not just to the object around it, so a caller can
  // point at the offending value.
  ASSERT_EQ(unsupported.codingPath().size(), 1u);
  EXPECT_EQ(unsupported.codingPath()[0].stringValue(), "type");

  // A missing "type", "items" or "properties" is a missing key, and a "type" that isn't a string
  // is a type mismatch. Corrupt data is reported for a type that is a string but unknown.
  EXPECT_EQ(tolvane::testing::decodingFailure<JSONSchema>("{}").kind(), DecodingError::Kind::keyNotFound);
  EXPECT_EQ(tolvane::testing::decodingFailure<JSONSchema>("{\"type\":\"array\"}").kind(),
            DecodingError::Kind::keyNotFound);
  EXPECT_EQ(tolvane::testing::decodingFailure<JSONSchema>("{\"type\":\"object\"}").kind(),
            DecodingError::Kind::keyNotFound);
  EXPECT_EQ(tolvane::testing::decodingFailure<JSONSchema>("{\"type\":7}").kind(), DecodingError::Kind::typeMismatch);
}

std::string nestedArraySchema(int depth) {
  std::string json;
  // The count starts at 1 because the innermost number schema is a level too: depth 3 gives two
  // arrays around a number. Each array opened here needs one of the depth - 1 closing braces
  // below.
  for (int i = 1; i < depth; ++i) json += "{\"type\":\"array\",\"items\":";
  json += "{\"type\":\"number\"}";
  json += std::string(static_cast<std::size_t>(depth - 1), '}');
  return json;
}

TEST(JSONSchemaCodingTest, ASchemaNested300DeepIsRefusedAsCorruptData) {
  // Too much nesting is reported with the same kind as an unknown type, so callers can handle it
  // as ordinary bad input.
  auto error = tolvane::testing::decodingFailure<JSONSchema>(nestedArraySchema(300));
  EXPECT_EQ(error.kind(), DecodingError::Kind::dataCorrupted);
  // 256 levels are still a schema.
  EXPECT_NO_THROW((void)JSONDecoder().decode<JSONSchema>(nestedArraySchema(256)));
}

std::string nestedArrays(int depth) {
  // The depth equals the number of opening brackets, so 2 gives "[[]]" with an empty innermost
  // array.
  return std::string(static_cast<std::size_t>(depth), '[') + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JSONSerializationTest, ParsesUpTo256LevelsAndFragmentsOnRequest) {
  EXPECT_NO_THROW(JSONSerialization::jsonObject(nestedArrays(256)));
  try {
    JSONSerialization::jsonObject(nestedArrays(257));
    FAIL() << "257 levels were read";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.domain(), "NSCocoaErrorDomain");
    EXPECT_EQ(error.code(), 3840);
  }
  // Without the option the top level must be an array or an object, so a bare string is refused
  // although it is valid JSON.
  EXPECT_THROW(JSONSerialization::jsonObject("\"text\""), Foundation::NSError);
  EXPECT_EQ(JSONSerialization::jsonObject("\"text\"", {.fragmentsAllowed = true}), boost::json::value("text"));
  // A trailing comma is an error, and so is a second document after the first: reading doesn't
  // stop at the first complete value.
  EXPECT_THROW(JSONSerialization::jsonObject("[1,]"), Foundation::NSError);
  EXPECT_THROW(JSONSerialization::jsonObject("[1] [2]"), Foundation::NSError);
  // A document validated against a schema may be as deep as any other.
  EXPECT_EQ(failure(JSONSchema::Function{}, nestedArrays(256)), "valid");
  // A function schema without a return type asks nothing of the document, so this failure can only
  // come from parsing. The parser's error reaches the caller as a validation error.
  EXPECT_EQ(failure(JSONSchema::Function{}, nestedArrays(257)), "Could not parse the JSON string");
}

TEST(JSONSerializationTest, WritesWithTheOptions) {
  boost::json::value object = {{"b", "x/y"}, {"a", 1}};
  // By default members keep the order in which they were inserted and slashes are escaped; each
  // option below changes one of these.
  EXPECT_EQ(JSONSerialization::string(object), "{\"b\":\"x\\/y\",\"a\":1}");
  EXPECT_EQ(JSONSerialization::string(object, {.sortedKeys = true, .withoutEscapingSlashes = true}),
            "{\"a\":1,\"b\":\"x/y\"}");
  // Writing follows the same rule as reading: a bare number needs the fragments option.
  EXPECT_THROW(JSONSerialization::string(boost::json::value(3)), Foundation::NSError);
  EXPECT_EQ(JSONSerialization::string(boost::json::value(3), {.fragmentsAllowed = true}), "3");
  // JSON has no notation for NaN, so it is refused rather than written as null or some other text.
  EXPECT_THROW(JSONSerialization::string(boost::json::array{std::nan("")}), Foundation::NSError);
  try {
    // The byte FF can't occur in UTF-8. Writing it would produce a text that other parsers reject,
    // so an error is raised instead.
    JSONSerialization::string(boost::json::array{std::string("\xff", 1)});
    FAIL() << "invalid UTF-8 was written";
  } catch (const Foundation::NSError& error) {
    EXPECT_EQ(error.code(), 1);
    EXPECT_EQ(error.localizedDescription(), "Invalid JSON data");
  }
  // A key is text too.
  EXPECT_THROW(JSONSerialization::string(boost::json::object{{std::string("k\xC3", 2), 1}}), Foundation::NSError);
}

}  // namespace
