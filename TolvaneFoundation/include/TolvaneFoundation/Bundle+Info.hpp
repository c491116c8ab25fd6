#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Bundle.hpp"
#include "TolvaneKit/Build/BuildNumber.hpp"
#include "TolvaneKit/Build/Version.hpp"

// What a bundle is called, where it lies, which version and build it carries
// and how it was launched. Each function reads the bundle afresh (its kept
// information property lists, its string table from disk) and never throws;
// a value that is missing or is not text counts as absent, and an empty
// "CFBundleDisplayName" or "CFBundleName" counts as absent where a name is
// looked up. Safe from any thread.
namespace Foundation {

// "CFBundleDisplayName", when it is non-empty text.
std::optional<std::string> displayName(const Bundle& bundle);
// "CFBundleName" when it is non-empty text, else `canonicalName`.
std::string bundleName(const Bundle& bundle);
// The bundle folder's name without its extension ("Notes.app" gives "Notes").
std::string canonicalName(const Bundle& bundle);

// The name in the user's language, the first of: the string table
// ("Resources/InfoPlist.loctable") for the user's preferred localisations;
// "CFBundleDisplayName" of the localised, then of the plain information
// list; "CFBundleName" of the localised, then of the plain list;
// `canonicalName`. The user's languages are `Locale::preferredLanguages()`.
std::string localizedInfoPlistName(const Bundle& bundle);

// The English name, the first of: the string table's "en", "en_US",
// "en_GB", then any "en_…" entry; "CFBundleDisplayName"; "CFBundleName";
// else nothing.
std::optional<std::string> enInfoPlistName(const Bundle& bundle);

// The name to show: the search index's display name of the bundle path
// ("kMDItemDisplayName") when it is text that is not empty once the bundle
// extensions are removed; else, when `canonicalName` contains "Creator
// Studio" and "CFBundleAlternateNames" is a non-empty list of texts, its
// first entry; otherwise `localizedInfoPlistName` when it differs from
// `bundleName`, else `canonicalName`; in every case with the bundle
// extensions removed.
std::string preferredDisplayName(const Bundle& bundle);
// The same rule with the index's display name already at hand (a metadata
// query's result carries it), so the index is not asked again: `indexedName`
// is that name when the index holds it as text, nothing otherwise.
std::string preferredDisplayName(const Bundle& bundle, const std::optional<std::string>& indexedName);

// Removes, in this order, the extensions "app", "appex" and "prefPane":
// each only when it is the text's path extension exactly (case matters) and
// shorter than the text ("Safari.app" gives "Safari", "Tool.App" and "app"
// stay unchanged).
std::string removingBundleExtensions(std::string_view name);

// The bundle's file-system path, not percent-encoded, one trailing "/"
// removed.
std::string sanitizedPath(const Bundle& bundle);

// "CFBundleShortVersionString", "CFBundleVersion" and "DTSDKName" when they
// are text (empty texts included).
std::optional<std::string> versionString(const Bundle& bundle);
std::optional<std::string> buildNumberString(const Bundle& bundle);
std::optional<std::string> sdkName(const Bundle& bundle);
// Those texts read as a version and a build number; nothing when absent or
// unreadable ("1.2" has no version).
std::optional<tolvane::Version> version(const Bundle& bundle);
std::optional<tolvane::BuildNumber> buildNumber(const Bundle& bundle);

// Whether the bundle runs from a translocated copy (a path component that is
// exactly "AppTranslocation").
bool isRunningTranslocated(const Bundle& bundle);
// Whether the bundle lies on a read-only volume; false when unknown.
bool isRunningOnReadOnlyVolume(const Bundle& bundle);

// Whether the settings extension accepts the system-settings URL scheme:
// "EXAppExtensionAttributes" (localised value first) is a dictionary whose
// "SettingsExtensionAttributes" is a dictionary whose
// "allowsXAppleSystemPreferencesURLScheme" is a Boolean, which is the
// answer; false when any step is missing or of another kind.
bool allowsXAppleSystemPreferencesURLScheme(const Bundle& bundle);

}  // namespace Foundation
