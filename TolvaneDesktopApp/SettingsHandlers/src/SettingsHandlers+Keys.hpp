#pragma once

#include <string>

#include "Foundation/URL.hpp"

#include "TolvaneFoundation/Defaults.hpp"

// The user defaults the settings handlers write or read.
namespace tolvane::SettingsHandlers::keys {

inline const Defaults::Key<bool> kAlwaysShowWelcomeWindowOnStart{"tolvane_AlwaysShowWelcomeWindowOnStart"};
inline const Defaults::Key<bool> kWebKitRenderUpdatesNear60Fps{"tolvane_WebKitRenderUpdatesNear60Fps"};
inline const Defaults::Key<bool> kShowWindowsImmediately{"tolvane_ShowWindowsImmediately"};
inline const Defaults::Key<std::string> kWindowCacheMode{"tolvane_WindowCacheMode_v2"};
inline const Defaults::Key<std::string> kApiEnvironment{"tolvane_apiEnvironment"};
// The dictation service reads it when a dictation asks for the custom host.
inline const Defaults::Key<Foundation::URL> kApiCustomDictationURL{"tolvane_apiCustomDictationURL"};
inline const Defaults::Key<bool> kHyperKeySecureInputMode{"tolvane_HyperKeySecureInputMode"};
inline const Defaults::Key<bool> kEnablePerformanceLogs{"tolvane_enablePerformanceLogs"};

}  // namespace tolvane::SettingsHandlers::keys
