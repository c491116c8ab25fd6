#include "TolvaneDesktopApp/Records/SystemRequests.hpp"

#include "TolvaneKit/Values/RawRepresentable.hpp"

namespace tolvane {

namespace {

using Status = SystemSessionStatusUpdateRequestInput::Status;
using ChromeName = SystemGetDisplaysRequestOutput::ChromeName;

constexpr RawTextTable<Status, 4> kStatuses{{{
    {Status::didResignActive, "didResignActive"},
    {Status::didBecomeActive, "didBecomeActive"},
    {Status::willSleep, "willSleep"},
    {Status::didWake, "didWake"},
}}};

constexpr RawTextTable<ChromeName, 2> kChromeNames{{{
    {ChromeName::dock, "dock"},
    {ChromeName::menuBar, "menu-bar"},
}}};

}  // namespace

std::string_view rawValue(Status value) { return kStatuses.text(value); }
std::optional<Status> fromRawValue(Tag<Status>, std::string_view text) { return kStatuses.find(text); }
std::string_view rawValue(ChromeName value) { return kChromeNames.text(value); }
std::optional<ChromeName> fromRawValue(Tag<ChromeName>, std::string_view text) { return kChromeNames.find(text); }

}  // namespace tolvane
