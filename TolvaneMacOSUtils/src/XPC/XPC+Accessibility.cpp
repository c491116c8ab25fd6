#include "TolvaneMacOSUtils/XPC/XPC+Accessibility.hpp"

namespace tolvane::XPC {

namespace {
using Failure = Accessibility::Response::Failure;
constexpr std::string_view kPermission = "accessibilityPermissionMissing";
constexpr std::string_view kNotFound = "elementNotFound";
constexpr std::string_view kFailed = "operationFailed";
}  // namespace

std::optional<std::string> Failure::errorDescription() const {
  if (std::holds_alternative<AccessibilityPermissionMissing>(value_)) {
    return "The application does not have accessibility permissions granted.";
  }
  if (const auto* notFound = std::get_if<ElementNotFound>(&value_)) return notFound->description;
  return std::get<OperationFailed>(value_).description;
}

std::string Failure::debugDescription() const {
  if (std::holds_alternative<AccessibilityPermissionMissing>(value_)) return std::string(kPermission);
  if (const auto* notFound = std::get_if<ElementNotFound>(&value_)) {
    return std::string(kNotFound) + "(description: \"" + notFound->description + "\")";
  }
  return std::string(kFailed) + "(description: \"" + std::get<OperationFailed>(value_).description + "\")";
}

void encode(Encoder& encoder, const Failure& failure) {
  auto container = encoder.container();
  if (std::holds_alternative<Failure::AccessibilityPermissionMissing>(failure.value())) {
    container.nestedContainer(CodingKeyRef(kPermission));
  } else if (const auto* notFound = std::get_if<Failure::ElementNotFound>(&failure.value())) {
    container.nestedContainer(CodingKeyRef(kNotFound)).encode(notFound->description, CodingKeyRef("description"));
  } else {
    container.nestedContainer(CodingKeyRef(kFailed))
        .encode(std::get<Failure::OperationFailed>(failure.value()).description, CodingKeyRef("description"));
  }
}

Failure decode(Decoder& decoder, Tag<Failure>) {
  auto container = decoder.container();
  auto key = singleCaseKey(container, {kPermission, kNotFound, kFailed}, typeNameInfo<Failure>());
  auto nested = container.nestedContainer(CodingKeyRef(key));
  if (key == kPermission) return Failure::accessibilityPermissionMissing();
  auto description = nested.decode<std::string>(CodingKeyRef("description"));
  return key == kNotFound ? Failure::elementNotFound(std::move(description))
                          : Failure::operationFailed(std::move(description));
}

}  // namespace tolvane::XPC
