#include "TolvaneHyperKey/HID+Types.hpp"

#include <array>
#include <string_view>

namespace tolvane::HID {

namespace {

constexpr std::array<std::string_view, 6> kCaseNames{
    "failedToOpenSystemResource", "failedToCloseSystemResource",       "failedToGetSystemState",
    "failedToSetSystemState",     "missingInputMonitoringPermissions", "exclusiveAccessEnabled",
};

}  // namespace

std::string Error::debugDescription() const {
  std::string text(kCaseNames[static_cast<std::size_t>(case_)]);
  if (case_ <= Case::failedToSetSystemState) text += "(" + std::to_string(code_) + ")";
  return text;
}

std::optional<Error> Error::fromReturnCode(ReturnCode code, Case operationCase) {
  if (code == kIOReturnNotPermitted) return Error(Case::missingInputMonitoringPermissions);
  if (code == kIOReturnExclusiveAccess) return Error(Case::exclusiveAccessEnabled);
  if (code == kIOReturnSuccess) return std::nullopt;
  return Error(operationCase, code);
}

void Error::check(ReturnCode code, Case operationCase) {
  if (auto error = fromReturnCode(code, operationCase)) throw *error;
}

}  // namespace tolvane::HID
