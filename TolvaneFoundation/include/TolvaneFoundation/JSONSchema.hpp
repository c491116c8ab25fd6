#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

class JSONSchema;
struct JSONSchemaString;
struct JSONSchemaNumber;
struct JSONSchemaBoolean;
struct JSONSchemaEnumerated;
struct JSONSchemaObject;
struct JSONSchemaArray;
struct JSONSchemaFunction;

// One of the cases of a schema.
template <class C>
concept JSONSchemaCase = std::is_same_v<C, JSONSchemaString> || std::is_same_v<C, JSONSchemaNumber> ||
    std::is_same_v<C, JSONSchemaBoolean> || std::is_same_v<C, JSONSchemaEnumerated> ||
    std::is_same_v<C, JSONSchemaObject> || std::is_same_v<C, JSONSchemaArray> || std::is_same_v<C, JSONSchemaFunction>;

// A schema held by value behind a shared, never-changed pointer, so that the
// recursive cases stay small and cheap to copy. Compares by the schema.
class JSONSchemaBox {
 public:
  JSONSchemaBox(JSONSchema schema);
  template <JSONSchemaCase C>
  JSONSchemaBox(C schema);
  const JSONSchema& operator*() const { return *schema_; }
  const JSONSchema* operator->() const { return schema_.get(); }
  bool operator==(const JSONSchemaBox& other) const;

 private:
  std::shared_ptr<const JSONSchema> schema_;
};

// The cases of a schema; each carries an optional description.
struct JSONSchemaString {
  std::optional<std::string> description;
  bool operator==(const JSONSchemaString&) const = default;
};
struct JSONSchemaNumber {
  std::optional<std::string> description;
  bool operator==(const JSONSchemaNumber&) const = default;
};
struct JSONSchemaBoolean {
  std::optional<std::string> description;
  bool operator==(const JSONSchemaBoolean&) const = default;
};
// A string that must be one of `options` (coded as "type" "string" with "enum").
struct JSONSchemaEnumerated {
  std::optional<std::string> description;
  std::vector<std::string> options;
  bool operator==(const JSONSchemaEnumerated&) const = default;
};
struct JSONSchemaObject {
  std::optional<std::string> description;
  std::map<std::string, JSONSchemaBox> properties;
  std::vector<std::string> required;
  bool operator==(const JSONSchemaObject&) const = default;
};
struct JSONSchemaArray {
  std::optional<std::string> description;
  JSONSchemaBox itemType;
  bool operator==(const JSONSchemaArray&) const = default;
};
// A value that is either a string (functions written as text) or what
// `returns` describes (any value without it).
struct JSONSchemaFunction {
  std::optional<std::string> description;
  std::optional<JSONSchemaBox> returns;
  bool operator==(const JSONSchemaFunction&) const = default;
};

// The expected shape of a JSON value: a small closed set of kinds. Coded to
// and from JSON in a form close to JSON Schema ("type", "properties",
// "required", "items", "enum", "description"), plus the kind "function" with
// its optional "returns" schema. Decoding goes through the coding framework,
// so a document nested deeper than the JSON decoder's limit (256) is refused
// as corrupt data.
class JSONSchema {
 public:
  using String = JSONSchemaString;
  using Number = JSONSchemaNumber;
  using Boolean = JSONSchemaBoolean;
  using Enumerated = JSONSchemaEnumerated;
  using Object = JSONSchemaObject;
  using Array = JSONSchemaArray;
  using Function = JSONSchemaFunction;
  using Case = std::variant<String, Number, Boolean, Enumerated, Object, Array, Function>;

  template <class C>
  requires std::is_constructible_v<Case, C> JSONSchema(C value) : case_(std::move(value)) {}

  const Case& value() const { return case_; }
  const std::optional<std::string>& description() const;
  bool isObject() const { return std::holds_alternative<Object>(case_); }

  // Checks JSON text (top-level fragments allowed; nesting deeper than 256
  // levels is not JSON here) against the schema and throws the first
  // failure as a `JSONSchemaValidationError`. With `withFunctionsAsString`,
  // function values must be strings.
  void validate(std::optional<std::string_view> json, bool withFunctionsAsString) const;

  bool operator==(const JSONSchema&) const = default;

 private:
  Case case_;
};

template <JSONSchemaCase C>
JSONSchemaBox::JSONSchemaBox(C schema) : JSONSchemaBox(JSONSchema(std::move(schema))) {}

void encode(Encoder& encoder, const JSONSchema& schema);
JSONSchema decode(Decoder& decoder, Tag<JSONSchema>);
void encode(Encoder& encoder, const JSONSchemaBox& schema);
JSONSchemaBox decode(Decoder& decoder, Tag<JSONSchemaBox>);
constexpr TypeNameDeclaration codingTypeName(Tag<JSONSchema>) { return {"TolvaneFoundation", "JSONSchema"}; }
constexpr TypeNameDeclaration codingTypeName(Tag<JSONSchemaBox>) { return {"TolvaneFoundation", "JSONSchema"}; }

// Why a value does not match a schema.
class JSONSchemaValidationError : public Foundation::ErrorBase<JSONSchemaValidationError> {
 public:
  enum class Kind {
    notInEnum,
    missingRequiredProperty,
    emptyObject,
    notAJSONObject,
    notAString,
    notANumber,
    notABoolean,
    notAnObject,
    notAnArray,
  };

  static JSONSchemaValidationError notInEnum(std::string value) { return {Kind::notInEnum, std::move(value)}; }
  static JSONSchemaValidationError missingRequiredProperty(std::string name) {
    return {Kind::missingRequiredProperty, std::move(name)};
  }
  static JSONSchemaValidationError of(Kind kind) { return {kind, {}}; }

  Kind kind() const { return kind_; }
  // The offending value (`notInEnum`) or the missing name
  // (`missingRequiredProperty`); empty otherwise.
  const std::string& detail() const { return detail_; }

  std::string typeName() const override { return "TolvaneFoundation.JSONSchemaValidationError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }
  std::optional<std::string> errorDescription() const override;

  bool operator==(const JSONSchemaValidationError& other) const {
    return kind_ == other.kind_ && detail_ == other.detail_;
  }

 private:
  JSONSchemaValidationError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {}
  Kind kind_;
  std::string detail_;
};

}  // namespace tolvane
