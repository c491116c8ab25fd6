#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Navigation.hpp"

#include <array>

namespace tolvane::XPC {

namespace {
using NavigationActionFailure = Accessibility::Response::Navigation::ActionResult::Failure;
constexpr std::array<std::string_view, 4> kCases = {"accessibilityPermissionMissing", "windowNotFound",
                                                    "closeButtonNotFound", "actionFailed"};
}  // namespace

std::optional<std::string> NavigationActionFailure::errorDescription() const {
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

std::string NavigationActionFailure::debugDescription() const {
  std::string name(caseName(kCases, kind_));
  return kind_ == Kind::actionFailed ? name + "(description: \"" + description_ + "\")" : name;
}

void encode(Encoder& encoder, const NavigationActionFailure& failure) {
  auto container = encoder.container();
  auto nested = container.nestedContainer(CodingKeyRef(caseName(kCases, failure.kind())));
  if (failure.kind() == NavigationActionFailure::Kind::actionFailed)
    nested.encode(failure.description(), CodingKeyRef("description"));
}

NavigationActionFailure decode(Decoder& decoder, Tag<NavigationActionFailure>) {
  auto container = decoder.container();
  auto key =
      singleCaseKey(container, {kCases[0], kCases[1], kCases[2], kCases[3]}, typeNameInfo<NavigationActionFailure>());
  auto nested = container.nestedContainer(CodingKeyRef(key));
  switch (*caseNamed<NavigationActionFailure::Kind>(kCases, key)) {
    case NavigationActionFailure::Kind::accessibilityPermissionMissing:
      return NavigationActionFailure::accessibilityPermissionMissing();
    case NavigationActionFailure::Kind::windowNotFound:
      return NavigationActionFailure::windowNotFound();
    case NavigationActionFailure::Kind::closeButtonNotFound:
      return NavigationActionFailure::closeButtonNotFound();
    case NavigationActionFailure::Kind::actionFailed:
      break;
  }
  return NavigationActionFailure::actionFailed(nested.decode<std::string>(CodingKeyRef("description")));
}

}  // namespace tolvane::XPC
