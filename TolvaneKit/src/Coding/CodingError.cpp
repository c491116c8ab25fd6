#include "TolvaneKit/Coding/CodingError.hpp"

#include <fmt/format.h>

namespace tolvane {

namespace {

// Writes a text as the platform's debug text of a string: quoted, with
// quotes and backslashes escaped.
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  out += '"';
  return out;
}

std::string describeContext(const CodingErrorContext& context, std::string_view owner) {
  std::string path = "[";
  const auto& keys = context.codingPath.keys();
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i > 0) path += ", ";
    path += keys[i].debugDescription();
  }
  path += "]";
  std::string underlying =
      context.underlyingError ? "Optional(" + context.underlyingError->debugDescription() + ")" : "nil";
  return fmt::format("{}.Context(codingPath: {}, debugDescription: {}, underlyingError: {})", owner, path,
                     quoted(context.debugDescription), underlying);
}

Foundation::UserInfo contextUserInfo(const CodingErrorContext& context) {
  Foundation::UserInfo info;
  Foundation::UserInfoArray path;
  for (const auto& key : context.codingPath.keys()) path.emplace_back(key.stringValue());
  info.emplace(NSCodingPathErrorKey, std::move(path));
  info.emplace(Foundation::NSDebugDescriptionErrorKey, context.debugDescription);
  if (context.underlyingError) info.emplace(Foundation::NSUnderlyingErrorKey, context.underlyingError);
  return info;
}

}  // namespace

std::int64_t DecodingError::errorCode() const {
  switch (kind_) {
    case Kind::keyNotFound:
    case Kind::valueNotFound:
      return NSCoderValueNotFoundError;
    case Kind::typeMismatch:
    case Kind::dataCorrupted:
      break;
  }
  return NSCoderReadCorruptError;
}

Foundation::UserInfo DecodingError::errorUserInfo() const { return contextUserInfo(context_); }

std::optional<std::string> DecodingError::errorDescription() const {
  if (errorCode() == NSCoderValueNotFoundError) return "The data couldn\u2019t be read because it is missing.";
  return "The data couldn\u2019t be read because it isn\u2019t in the correct format.";
}

std::string DecodingError::debugDescription() const {
  std::string context = describeContext(context_, "Swift.DecodingError");
  switch (kind_) {
    case Kind::typeMismatch:
      return fmt::format("typeMismatch({}, {})", type_->qualifiedName, context);
    case Kind::valueNotFound:
      return fmt::format("valueNotFound({}, {})", type_->qualifiedName, context);
    case Kind::keyNotFound:
      return fmt::format("keyNotFound({}, {})", key_->debugDescription(), context);
    case Kind::dataCorrupted:
      break;
  }
  return fmt::format("dataCorrupted({})", context);
}

Foundation::UserInfo EncodingError::errorUserInfo() const { return contextUserInfo(context_); }

std::optional<std::string> EncodingError::errorDescription() const {
  return "The data couldn\u2019t be written because it isn\u2019t in the correct format.";
}

std::string EncodingError::debugDescription() const {
  return fmt::format("invalidValue({}, {})", valueDescription_, describeContext(context_, "Swift.EncodingError"));
}

}  // namespace tolvane
