#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"

namespace CoreFoundation {

// The preference domains of other programs ("com.apple.symbolichotkeys",
// "com.apple.HIToolbox"), as the user-defaults stand-in keeps them: each
// domain is a suite of its own in a folder named after the domain
// ("$XDG_CONFIG_HOME/<domain>/<domain>.plist"), shared by every program of
// the user, as the platform's per-user preferences are. Only the current
// user's values for any host exist here; another user or host has no
// values and takes no writes. Any thread.
inline constexpr std::string_view kCFPreferencesCurrentUser = "kCFPreferencesCurrentUser";
inline constexpr std::string_view kCFPreferencesAnyUser = "kCFPreferencesAnyUser";
inline constexpr std::string_view kCFPreferencesAnyHost = "kCFPreferencesAnyHost";
inline constexpr std::string_view kCFPreferencesCurrentHost = "kCFPreferencesCurrentHost";

// The value of `key` in the domain, or nothing (also for a domain name that
// is not one safe path component).
std::optional<PropertyList> CFPreferencesCopyValue(std::string_view key, std::string_view applicationID,
                                                   std::string_view userName, std::string_view hostName);
// Stores `value` under `key` in the domain; an empty value removes the key.
void CFPreferencesSetValue(std::string_view key, std::optional<PropertyList> value, std::string_view applicationID,
                           std::string_view userName, std::string_view hostName);
// The keys of the domain for the user and host, or nothing (another user
// or host, or a domain that cannot be used).
std::optional<std::vector<std::string>> CFPreferencesCopyKeyList(std::string_view applicationID,
                                                                 std::string_view userName, std::string_view hostName);
// Reads the domain's file again; false when it cannot be used or a write
// failed since the last synchronisation.
bool CFPreferencesAppSynchronize(std::string_view applicationID);

// The application forms: the current user's values for any host.
std::optional<PropertyList> CFPreferencesCopyAppValue(std::string_view key, std::string_view applicationID);
void CFPreferencesSetAppValue(std::string_view key, std::optional<PropertyList> value, std::string_view applicationID);

}  // namespace CoreFoundation
