#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"

#include <array>

namespace tolvane::XPC {

namespace {
using Failure = Accessibility::Response::Navigation::ActionResult::Failure;
constexpr std::array<std::string_view, 4> kCases = {"accessibilityPermissionMissing", "windowNotFound",
                                                    "closeButtonNotFound", "actionFailed"};
}  // namespace

std::optional<std::string> Failure::errorDescription() const {
  switch (kind_) {
    case Kind::accessibilityPermissionMissing:
      return "The application does not have accessibility permissions granted.";
    case Kind::windowNotFound:
      return "The window was not found.";
    case Kind::closeButtonNotFound:
      return "The window has no close button.";
    case Kind::actionFailed:
      return description_;
  }
  return std::nullopt;
}

std::string Failure::debugDescription() const {
  std::string name(caseName(kCases, kind_));
  return kind_ == Kind::actionFailed ? name + "(description: \"" + description_ + "\")" : name;
}

void encode(Encoder& encoder, const Failure& failure) {
  auto container = encoder.container();
  auto nested = container.nestedContainer(CodingKeyRef(caseName(kCases, failure.kind())));
  if (failure.kind() == Failure::Kind::actionFailed) nested.encode(failure.description(), CodingKeyRef("description"));
}

Failure decode(Decoder& decoder, Tag<Failure>) {
  auto container = decoder.container();
  auto key = singleCaseKey(container, {kCases[0], kCases[1], kCases[2], kCases[3]}, typeNameInfo<Failure>());
  auto nested = container.nestedContainer(CodingKeyRef(key));
  switch (*caseNamed<Failure::Kind>(kCases, key)) {
    case Failure::Kind::accessibilityPermissionMissing:
      return Failure::accessibilityPermissionMissing();
    case Failure::Kind::windowNotFound:
      return Failure::windowNotFound();
    case Failure::Kind::closeButtonNotFound:
      return Failure::closeButtonNotFound();
    case Failure::Kind::actionFailed:
      break;
  }
  return Failure::actionFailed(nested.decode<std::string>(CodingKeyRef("description")));
}

}  // namespace tolvane::XPC
