/*
 * Checks JSON text against a schema and converts schemas to and from their coded form. Validation
 * parses the text, then visits the schema's cases alongside the parsed value and throws at the
 * first mismatch, so a normal return means it matched. Coding uses the same cases: the "type" text
 * selects the case, and nested schemas go through JSONSchemaBox, which shares an immutable schema.
 * A new case needs a branch in the checker, in the encoder and in decode.
 */
#include "TolvaneFoundation/JSONSchema.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <cmath>
#include <limits>

#include "TolvaneKit/Coding/JSONDecoder.hpp"

namespace tolvane {

namespace {

namespace json = boost::json;
using Kind = JSONSchemaValidationError::Kind;

[[noreturn]] void fail(Kind kind) { throw JSONSchemaValidationError::of(kind); }

// A JSON number counts as a number when a 32-bit float holds it (finite
// after conversion); Booleans are not numbers here.
bool isFloatNumber(const json::value& value) {
  double number;
  switch (value.kind()) {
    case json::kind::int64:
    case json::kind::uint64:
      return true;
    case json::kind::double_:
      number = value.get_double();
      // The bound is about 3.4e38, so 1e39 is a finite double and is still refused.
      return std::isfinite(number) && std::fabs(number) <= std::numeric_limits<float>::max();
    default:
      return false;
  }
}

void check(const JSONSchema& schema, const json::value& value, bool functionsAsString);

// One overload per schema case, chosen by std::visit. It refers to the parsed value without owning
// it, so it must not outlive that value; check makes a new one for each nested value.
struct Checker {
  const json::value& value;
  bool functionsAsString;

  void operator()(const JSONSchema::String&) const {
    if (!value.is_string()) fail(Kind::notAString);
  }
  void operator()(const JSONSchema::Number&) const {
    if (!isFloatNumber(value)) fail(Kind::notANumber);
  }
  void operator()(const JSONSchema::Boolean&) const {
    if (!value.is_bool()) fail(Kind::notABoolean);
  }
  void operator()(const JSONSchema::Enumerated& schema) const {
    if (!value.is_string()) fail(Kind::notAString);
    std::string_view text = value.get_string();
    // The match is exact and case-sensitive, and an empty option list refuses every string.
    for (const auto& option : schema.options) {
      if (option == text) return;
    }
    throw JSONSchemaValidationError::notInEnum(std::string(text));
  }
  void operator()(const JSONSchema::Object& schema) const {
    if (!value.is_object()) fail(Kind::notAnObject);
    const auto& object = value.get_object();
    // Required names are tested before any property value, so a missing name is reported ahead of
    // a mistyped one. A name present with null passes this loop; its property schema, if listed,
    // then judges the null.
    for (const auto& name : schema.required) {
      if (!object.contains(name)) throw JSONSchemaValidationError::missingRequiredProperty(name);
    }
    // Listed properties in name order; names the schema does not list are
    // not tested.
    for (const auto& [name, property] : schema.properties) {
      // An absent property is accepted here, since absence matters only for required names.
      if (const auto* member = object.if_contains(name)) check(*property, *member, functionsAsString);
    }
  }
  void operator()(const JSONSchema::Array& schema) const {
    if (!value.is_array()) fail(Kind::notAnArray);
    for (const auto& element : value.get_array()) check(*schema.itemType, element, functionsAsString);
  }
  // With functions as strings, the value must be a string and the return schema is not consulted.
  // Otherwise the value is checked as the function's result, and with no return schema any value
  // passes.
  void operator()(const JSONSchema::Function& schema) const {
    if (functionsAsString) {
      if (!value.is_string()) fail(Kind::notAString);
      return;
    }
    if (schema.returns) check(**schema.returns, value, false);
  }
};

void check(const JSONSchema& schema, const json::value& value, bool functionsAsString) {
  std::visit(Checker{value, functionsAsString}, schema.value());
}

}  // namespace

JSONSchemaBox::JSONSchemaBox(JSONSchema schema) : schema_(std::make_shared<const JSONSchema>(std::move(schema))) {}

bool JSONSchemaBox::operator==(const JSONSchemaBox& other) const {
  // Boxes that share one schema are equal at once, which spares the deep comparison.
  return schema_ == other.schema_ || *schema_ == *other.schema_;
}

// Every case has a description field. The explicit return type keeps the result a reference into
// the schema instead of a copy, so it is valid only while the schema lives unchanged.
const std::optional<std::string>& JSONSchema::description() const {
  return std::visit([](const auto& schema) -> const std::optional<std::string>& { return schema.description; }, case_);
}

void JSONSchema::validate(std::optional<std::string_view> text, bool withFunctionsAsString) const {
  // Missing and empty text get their own error; text of spaces alone passes this test and fails in
  // the parser.
  if (!text || text->empty()) fail(Kind::emptyObject);
  json::parse_options options;
  options.max_depth = JSONDecoder::kMaximumDepth;
  boost::system::error_code error;
  // Any JSON value may stand at the top level, so a number schema accepts the text 5. This
  // overload reports bad syntax through error instead of throwing, which lets the next line choose
  // the error type.
  json::value parsed = json::parse(*text, error, json::storage_ptr(), options);
  if (error) fail(Kind::notAJSONObject);
  check(*this, parsed, withFunctionsAsString);
}

std::optional<std::string> JSONSchemaValidationError::errorDescription() const {
  switch (kind_) {
    case Kind::notInEnum:
      return "\"" + detail_ + "\" isn't part of the enum";
    case Kind::missingRequiredProperty:
      return "\"" + detail_ + "\" is a required property of the object but is missing";
    case Kind::emptyObject:
      return "Expected an object but got undefined";
    case Kind::notAJSONObject:
      return "Could not parse the JSON string";
    case Kind::notAString:
      return "Expected a String but got something else";
    case Kind::notANumber:
      return "Expected a Number but got something else";
    case Kind::notABoolean:
      return "Expected a Boolean but got something else";
    case Kind::notAnObject:
      return "Expected an Object but got something else";
    case Kind::notAnArray:
      return "Expected an Array but got something else";
  }
  return std::nullopt;
}

namespace {

struct CaseEncoder {
  KeyedEncodingContainer& container;

  void operator()(const JSONSchema::String&) const { container.encode(std::string_view("string"), "type"); }
  void operator()(const JSONSchema::Number&) const { container.encode(std::string_view("number"), "type"); }
  void operator()(const JSONSchema::Boolean&) const { container.encode(std::string_view("boolean"), "type"); }
  void operator()(const JSONSchema::Enumerated& schema) const {
    container.encode(std::string_view("string"), "type");
    container.encode(schema.options, "enum");
  }
  void operator()(const JSONSchema::Object& schema) const {
    container.encode(std::string_view("object"), "type");
    container.encode(schema.properties, "properties");
    container.encode(schema.required, "required");
  }
  void operator()(const JSONSchema::Array& schema) const {
    container.encode(std::string_view("array"), "type");
    container.encode(schema.itemType, "items");
  }
  void operator()(const JSONSchema::Function& schema) const {
    container.encode(std::string_view("function"), "type");
    container.encodeIfPresent(schema.returns, "returns");
  }
};

}  // namespace

void encode(Encoder& encoder, const JSONSchema& schema) {
  auto container = encoder.container();
  std::visit(CaseEncoder{container}, schema.value());
  container.encodeIfPresent(schema.description(), "description");
}

JSONSchema decode(Decoder& decoder, Tag<JSONSchema>) {
  auto container = decoder.container();
  auto description = container.decodeIfPresent<std::string>("description");
  auto type = container.decode<std::string>("type");
  if (type == "string") {
    // The type "string" covers two cases: the presence of "enum", even as an empty list, makes it
    // Enumerated.
    if (auto options = container.decodeIfPresent<std::vector<std::string>>("enum")) {
      return JSONSchema::Enumerated{std::move(description), std::move(*options)};
    }
    return JSONSchema::String{std::move(description)};
  }
  if (type == "number") return JSONSchema::Number{std::move(description)};
  if (type == "boolean") return JSONSchema::Boolean{std::move(description)};
  if (type == "object") {
    auto properties = container.decode<std::map<std::string, JSONSchemaBox>>("properties");
    // A missing "required" reads as an empty list, and encoding the result then writes that empty
    // list out.
    auto required = container.decodeIfPresent<std::vector<std::string>>("required");
    return JSONSchema::Object{std::move(description), std::move(properties),
                              required.value_or(std::vector<std::string>{})};
  }
  if (type == "array") return JSONSchema::Array{std::move(description), container.decode<JSONSchemaBox>("items")};
  if (type == "function") {
    return JSONSchema::Function{std::move(description), container.decodeIfPresent<JSONSchemaBox>("returns")};
  }
  throw dataCorruptedError("type", container, "Type \"" + type + "\" is not supported");
}

// The box adds no level of its own, so a nested schema has the same coded form as a top-level one.
void encode(Encoder& encoder, const JSONSchemaBox& schema) { encode(encoder, *schema); }

JSONSchemaBox decode(Decoder& decoder, Tag<JSONSchemaBox>) { return decode(decoder, Tag<JSONSchema>{}); }

}  // namespace tolvane
