#pragma once

#include <cstdint>
#include <optional>
#include <variant>

#include "ApplicationServices/AXError.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane {

// The one error every accessibility operation throws: a conversion that
// failed (carrying the coding error), a result code outside the known set
// (carrying it), or one case per known result code, plus the failed set-up
// of a notification stream. It has no text of its own: a reader tells the
// failure by its case and what it carries.
class AXUIElement::Error final : public Foundation::ErrorBase<Error> {
 public:
  enum class Case : std::uint8_t {
    decodingError,
    encodingError,
    unexpectedError,
    apiDisabled,
    illegalArgument,
    invalidObserver,
    invalidUIElement,
    messageFailed,
    notEnoughPrecision,
    notificationAlreadyRegistered,
    notificationNotRegistered,
    noValue,
    systemFailure,
    unimplemented,
    unsupportedAction,
    unsupportedAttribute,
    unsupportedParameterizedAttribute,
    unsupportedNotification,
    notificationRegistrationFailed,
  };

  // A case that carries nothing (neither of the first three).
  explicit Error(Case value);
  static Error decoding(DecodingError error);
  static Error encoding(EncodingError error);
  static Error unexpected(ApplicationServices::AXError code);

  // Converts a result code: nothing for success, one case per known code,
  // `unexpectedError` with the code for any other.
  static std::optional<Error> fromAXError(ApplicationServices::AXError code);
  // Throws what `fromAXError` gives, if anything.
  static void check(ApplicationServices::AXError code);

  Case value() const { return value_; }
  const DecodingError* decodingError() const { return std::get_if<DecodingError>(&payload_); }
  const EncodingError* encodingError() const { return std::get_if<EncodingError>(&payload_); }
  std::optional<ApplicationServices::AXError> unexpectedCode() const;

  std::string typeName() const override { return "TolvaneMacOSUtils.AXUIElement.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }

 private:
  using Payload = std::variant<std::monostate, DecodingError, EncodingError, ApplicationServices::AXError>;
  Error(Case value, Payload payload) : value_(value), payload_(std::move(payload)) {}

  Case value_;
  Payload payload_;
};

}  // namespace tolvane
