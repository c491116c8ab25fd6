#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"

#include <utility>

#include "Foundation/FatalError.hpp"

namespace tolvane {

using namespace ApplicationServices;

AXUIElement::Error::Error(Case value) : value_(value) {
  if (value == Case::decodingError || value == Case::encodingError || value == Case::unexpectedError) {
    Foundation::fatalError("This accessibility error case carries a value");
  }
}

AXUIElement::Error AXUIElement::Error::decoding(DecodingError error) {
  return Error(Case::decodingError, Payload(std::move(error)));
}

AXUIElement::Error AXUIElement::Error::encoding(EncodingError error) {
  return Error(Case::encodingError, Payload(std::move(error)));
}

AXUIElement::Error AXUIElement::Error::unexpected(AXError code) { return Error(Case::unexpectedError, Payload(code)); }

std::optional<AXUIElement::Error> AXUIElement::Error::fromAXError(AXError code) {
  switch (code) {
    case kAXErrorSuccess:
      return std::nullopt;
    case kAXErrorAPIDisabled:
      return Error(Case::apiDisabled);
    case kAXErrorIllegalArgument:
      return Error(Case::illegalArgument);
    case kAXErrorInvalidUIElementObserver:
      return Error(Case::invalidObserver);
    case kAXErrorInvalidUIElement:
      return Error(Case::invalidUIElement);
    case kAXErrorCannotComplete:
      return Error(Case::messageFailed);
    case kAXErrorNotEnoughPrecision:
      return Error(Case::notEnoughPrecision);
    case kAXErrorNotificationAlreadyRegistered:
      return Error(Case::notificationAlreadyRegistered);
    case kAXErrorNotificationNotRegistered:
      return Error(Case::notificationNotRegistered);
    case kAXErrorNoValue:
      return Error(Case::noValue);
    case kAXErrorFailure:
      return Error(Case::systemFailure);
    case kAXErrorNotImplemented:
      return Error(Case::unimplemented);
    case kAXErrorActionUnsupported:
      return Error(Case::unsupportedAction);
    case kAXErrorAttributeUnsupported:
      return Error(Case::unsupportedAttribute);
    case kAXErrorParameterizedAttributeUnsupported:
      return Error(Case::unsupportedParameterizedAttribute);
    case kAXErrorNotificationUnsupported:
      return Error(Case::unsupportedNotification);
    default:
      return unexpected(code);
  }
}

void AXUIElement::Error::check(AXError code) {
  if (auto error = fromAXError(code)) throw *error;
}

std::optional<AXError> AXUIElement::Error::unexpectedCode() const {
  if (const auto* code = std::get_if<AXError>(&payload_)) return *code;
  return std::nullopt;
}

}  // namespace tolvane
