#pragma once

#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/URL.hpp"

namespace Foundation {

class Error;
class NSError;

// A shared, immutable handle of any error: how errors are held as values
// (underlying errors, optional errors, results). Errors never change once
// built, so none can contain itself.
using AnyError = std::shared_ptr<const Error>;

// An object in an error's user info that is none of the plain kinds; shown by
// its description and compared by identity.
struct OpaqueUserInfoObject {
  std::string description;
  std::shared_ptr<const void> object;
  bool operator==(const OpaqueUserInfoObject& other) const { return object == other.object; }
};

struct UserInfoValue;
using UserInfoArray = std::vector<UserInfoValue>;

// A value in an error's user info: a text, a number, an error, a URL, an
// array of such values or an opaque object.
struct UserInfoValue {
  using Storage = std::variant<std::string, std::int64_t, double, AnyError, URL, UserInfoArray, OpaqueUserInfoObject>;
  Storage value;

  UserInfoValue(std::string text) : value(std::move(text)) {}
  UserInfoValue(const char* text) : value(std::string(text)) {}
  UserInfoValue(std::int64_t number) : value(number) {}
  UserInfoValue(int number) : value(static_cast<std::int64_t>(number)) {}
  UserInfoValue(double number) : value(number) {}
  UserInfoValue(AnyError error) : value(std::move(error)) {}
  UserInfoValue(URL url) : value(std::move(url)) {}
  UserInfoValue(UserInfoArray array) : value(std::move(array)) {}
  UserInfoValue(OpaqueUserInfoObject object) : value(std::move(object)) {}

  const std::string* text() const { return std::get_if<std::string>(&value); }
  const AnyError* error() const { return std::get_if<AnyError>(&value); }
  const UserInfoArray* array() const { return std::get_if<UserInfoArray>(&value); }
  bool operator==(const UserInfoValue& other) const;
};

using UserInfo = std::map<std::string, UserInfoValue>;

// The platform's user-info keys.
inline constexpr const char* NSLocalizedDescriptionKey = "NSLocalizedDescription";
inline constexpr const char* NSLocalizedFailureReasonErrorKey = "NSLocalizedFailureReason";
inline constexpr const char* NSLocalizedRecoverySuggestionErrorKey = "NSLocalizedRecoverySuggestion";
inline constexpr const char* NSHelpAnchorErrorKey = "NSHelpAnchor";
inline constexpr const char* NSUnderlyingErrorKey = "NSUnderlyingError";
inline constexpr const char* NSMultipleUnderlyingErrorsKey = "NSMultipleUnderlyingErrorsKey";
inline constexpr const char* NSDebugDescriptionErrorKey = "NSDebugDescription";
inline constexpr const char* NSFilePathErrorKey = "NSFilePath";
inline constexpr const char* NSURLErrorKey = "NSURL";
inline constexpr const char* NSStringEncodingErrorKey = "NSStringEncodingErrorKey";

// The one base of every error the system throws.
//
// Bridging to the platform-error form (`nsError()`) follows the original
// language's rule unless a type overrides it: the domain is the type's
// module-qualified name ("TolvaneKit.TimeoutError"), the code is the case's
// ordinal for enumeration-shaped errors (they override `errorCode()`) and 1
// otherwise, and the localized texts that a type gives land in the user info
// under the platform's keys.
class Error : public std::exception {
 public:
  Error() = default;
  Error(const Error&) {}
  Error& operator=(const Error&) { return *this; }
  ~Error() override = default;

  // The module-qualified type name, in the system's spelling.
  virtual std::string typeName() const = 0;

  virtual std::string errorDomain() const { return typeName(); }
  virtual std::int64_t errorCode() const { return 1; }
  virtual UserInfo errorUserInfo() const { return {}; }

  // The texts of a localized error; none by default.
  virtual std::optional<std::string> errorDescription() const { return std::nullopt; }
  virtual std::optional<std::string> failureReason() const { return std::nullopt; }
  virtual std::optional<std::string> recoverySuggestion() const { return std::nullopt; }
  virtual std::optional<std::string> helpAnchor() const { return std::nullopt; }

  // Returns the text that describing the value gives (its debug text).
  virtual std::string debugDescription() const;

  // Returns the platform-error form of this error.
  virtual NSError nsError() const;

  // Returns the user-facing description of the platform-error form.
  std::string localizedDescription() const;

  // Returns a shared copy of this error, of its dynamic type.
  virtual AnyError clone() const = 0;

  // Throws this error again, as its dynamic type.
  [[noreturn]] virtual void raise() const = 0;

  const char* what() const noexcept override;

 private:
  mutable std::mutex whatMutex_;
  mutable std::optional<std::string> what_;
};

// Implements `clone()` and `raise()` for a concrete error type.
template <class Derived, class Base = Error>
class ErrorBase : public Base {
 public:
  using Base::Base;
  AnyError clone() const override { return std::make_shared<Derived>(static_cast<const Derived&>(*this)); }
  [[noreturn]] void raise() const override { throw static_cast<const Derived&>(*this); }
};

// The platform's error object: a domain, a code and a user info.
class NSError : public ErrorBase<NSError> {
 public:
  NSError(std::string domain, std::int64_t code, UserInfo userInfo = {})
      : domain_(std::move(domain)), code_(code), userInfo_(std::move(userInfo)) {}

  const std::string& domain() const { return domain_; }
  std::int64_t code() const { return code_; }
  const UserInfo& userInfo() const { return userInfo_; }

  // Returns the errors under the underlying-error key, then those under the
  // multiple-underlying-errors key.
  std::vector<AnyError> underlyingErrors() const;

  std::string typeName() const override { return "Foundation.NSError"; }
  std::string errorDomain() const override { return domain_; }
  std::int64_t errorCode() const override { return code_; }
  UserInfo errorUserInfo() const override { return userInfo_; }
  std::string debugDescription() const override;
  NSError nsError() const override { return *this; }

  // The platform's text: the description in the user info; else "The
  // operation couldn’t be completed." with the failure reason or with the
  // domain and code.
  std::string description() const;

  bool operator==(const NSError& other) const {
    return domain_ == other.domain_ && code_ == other.code_ && userInfo_ == other.userInfo_;
  }

 private:
  std::string domain_;
  std::int64_t code_;
  UserInfo userInfo_;
};

// Thrown by an operation that stopped because its task was cancelled.
class CancellationError : public ErrorBase<CancellationError> {
 public:
  std::string typeName() const override { return "Swift.CancellationError"; }
  std::string debugDescription() const override { return "CancellationError()"; }
};

// Returns the error in flight as a shared value: a system error keeps its
// dynamic type; any other exception becomes an `NSError` of the domain
// "Foundation.UnknownException" whose description is its `what()`.
// Must be called from inside a catch block.
AnyError currentError();

// Returns a shared copy of `error`.
inline AnyError makeAnyError(const Error& error) { return error.clone(); }

// Returns the error `pointer` holds, as `currentError()` would.
AnyError errorFrom(std::exception_ptr pointer);

}  // namespace Foundation
