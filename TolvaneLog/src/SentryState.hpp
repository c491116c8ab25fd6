#pragma once

#include "SettingSlot.hpp"
#include "TolvaneLog/SentrySettings.hpp"

namespace tolvane::Log {

// The slot behind `sentryLogs()`: the sinks and traces read it without
// copying the settings.
SettingSlot<const SentrySettings>& sentrySettingsSlot();

}  // namespace tolvane::Log
