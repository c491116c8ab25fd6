#pragma once

#include <any>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Coding/CodingKey.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

// The platform's error domain and codes of coding errors.
inline constexpr const char* NSCocoaErrorDomain = "NSCocoaErrorDomain";
inline constexpr std::int64_t NSCoderReadCorruptError = 4864;
inline constexpr std::int64_t NSCoderValueNotFoundError = 4865;
inline constexpr std::int64_t NSCoderInvalidValueError = 4866;
// The user-info key under which a bridged coding error keeps its coding path.
inline constexpr const char* NSCodingPathErrorKey = "NSCodingPath";

// Where and why a coding failed: the coding path, a debug text and an
// optional underlying error. A coder may give the path unbuilt
// (`CodingPathNode::errorPath`); it is built when first read.
struct CodingErrorContext {
  CodingPath codingPath;
  std::string debugDescription;
  Foundation::AnyError underlyingError;
};

// A failure to decode: type mismatch, value not found, key not found or data
// corrupted, each with its context. Bridges to NSCocoaErrorDomain with the
// platform's codes (4864 for corrupt data and type mismatches, 4865 for
// missing keys and values).
class DecodingError : public Foundation::ErrorBase<DecodingError> {
 public:
  using Context = CodingErrorContext;
  enum class Kind { typeMismatch, valueNotFound, keyNotFound, dataCorrupted };

  static DecodingError typeMismatch(TypeNameInfo type, Context context) {
    return DecodingError(Kind::typeMismatch, std::move(type), std::nullopt, std::move(context));
  }
  static DecodingError valueNotFound(TypeNameInfo type, Context context) {
    return DecodingError(Kind::valueNotFound, std::move(type), std::nullopt, std::move(context));
  }
  static DecodingError keyNotFound(CodingKey key, Context context) {
    return DecodingError(Kind::keyNotFound, std::nullopt, std::move(key), std::move(context));
  }
  static DecodingError dataCorrupted(Context context) {
    return DecodingError(Kind::dataCorrupted, std::nullopt, std::nullopt, std::move(context));
  }

  Kind kind() const { return kind_; }
  const Context& context() const { return context_; }
  const std::vector<CodingKey>& codingPath() const { return context_.codingPath.keys(); }
  const std::string& contextDescription() const { return context_.debugDescription; }
  // The type that a type mismatch or a missing value names.
  const std::optional<TypeNameInfo>& type() const { return type_; }
  // The key that a key-not-found error names.
  const std::optional<CodingKey>& key() const { return key_; }

  std::string typeName() const override { return "Swift.DecodingError"; }
  std::string errorDomain() const override { return NSCocoaErrorDomain; }
  std::int64_t errorCode() const override;
  Foundation::UserInfo errorUserInfo() const override;
  std::optional<std::string> errorDescription() const override;
  // The platform's debug text: keyNotFound(CodingKeys(...), Swift.DecodingError.Context(...)).
  std::string debugDescription() const override;

 private:
  DecodingError(Kind kind, std::optional<TypeNameInfo> type, std::optional<CodingKey> key, Context context)
      : kind_(kind), type_(std::move(type)), key_(std::move(key)), context_(std::move(context)) {}

  Kind kind_;
  std::optional<TypeNameInfo> type_;
  std::optional<CodingKey> key_;
  Context context_;
};

// A failure to encode a value (the platform's only case, invalid value). The
// value is kept as it was given and by its textual description. Bridges to
// NSCocoaErrorDomain code 4866.
class EncodingError : public Foundation::ErrorBase<EncodingError> {
 public:
  using Context = CodingErrorContext;

  static EncodingError invalidValue(std::any value, std::string valueDescription, Context context) {
    return EncodingError(std::move(value), std::move(valueDescription), std::move(context));
  }

  const std::any& value() const { return value_; }
  const std::string& valueDescription() const { return valueDescription_; }
  const Context& context() const { return context_; }
  const std::vector<CodingKey>& codingPath() const { return context_.codingPath.keys(); }
  const std::string& contextDescription() const { return context_.debugDescription; }

  std::string typeName() const override { return "Swift.EncodingError"; }
  std::string errorDomain() const override { return NSCocoaErrorDomain; }
  std::int64_t errorCode() const override { return NSCoderInvalidValueError; }
  Foundation::UserInfo errorUserInfo() const override;
  std::optional<std::string> errorDescription() const override;
  std::string debugDescription() const override;

 private:
  EncodingError(std::any value, std::string valueDescription, Context context)
      : value_(std::move(value)), valueDescription_(std::move(valueDescription)), context_(std::move(context)) {}

  std::any value_;
  std::string valueDescription_;
  Context context_;
};

}  // namespace tolvane
