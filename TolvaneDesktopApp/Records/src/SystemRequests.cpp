#include "TolvaneDesktopApp/Records/SystemRequests.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using SessionStatus = SystemSessionStatusUpdateRequestInput::Status;
using ChromeName = SystemGetDisplaysRequestOutput::ChromeName;

constexpr RawTextTable<SessionStatus, 4> kSessionStatuses{{{
    {SessionStatus::didResignActive, "didResignActive"},
    {SessionStatus::didBecomeActive, "didBecomeActive"},
    {SessionStatus::willSleep, "willSleep"},
    {SessionStatus::didWake, "didWake"},
}}};

constexpr RawTextTable<ChromeName, 2> kChromeNames{{{
    {ChromeName::dock, "dock"},
    {ChromeName::menuBar, "menu-bar"},
}}};

}  // namespace

std::string_view rawValue(SessionStatus value) { return kSessionStatuses.text(value); }
std::optional<SessionStatus> fromRawValue(Tag<SessionStatus>, std::string_view text) {
  return kSessionStatuses.find(text);
}
std::string_view rawValue(ChromeName value) { return kChromeNames.text(value); }
std::optional<ChromeName> fromRawValue(Tag<ChromeName>, std::string_view text) { return kChromeNames.find(text); }

}  // namespace tolvane
