#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/Records/AppToggler+Behavior.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The reply of "settings.getInternalExtensionSettings": one built-in
// extension's enabled flag and its extension-specific values. Decoded only.
struct SettingsGetInternalExtensionSettingsRequestOutput {
  // The extension-specific values; every key is optional, and each
  // extension's reply carries the keys that concern it. A present key of the
  // wrong type, or an enumeration text outside its table, fails the reply.
  struct Meta {
    // A rule for quitting an idle application. Decoded only.
    struct AutoQuitRule {
      std::string bundleId;
      long intervalMinutes = 0;
      bool operator==(const AutoQuitRule&) const = default;
    };
    // An application in which snippets do not expand. Coded both ways.
    struct DisabledApplication {
      // The file path of the application bundle.
      std::string tolvaneAppId;
      bool operator==(const DisabledApplication&) const = default;
    };
    // Capitalised texts ("Instant", "Quick", "Default", "Delayed", "Extended").
    enum class ResponseTime : std::uint8_t { instant, quick, default_, delayed, extended };
    // "Immediately", "AfterDelimiterKeeping", "AfterDelimiterDiscarding".
    enum class ExpansionMode : std::uint8_t { immediately, afterDelimiterKeeping, afterDelimiterDiscarding };
    // "None", "Short", "Regular", "Long", "ExtraLong" (`short` and `long` are keywords).
    enum class InjectionDelay : std::uint8_t { none, short_, regular, long_, extraLong };

    // "e:t:applications"
    std::optional<AppToggler::Behavior> hotkeyBehavior;
    std::optional<std::vector<std::string>> userSearchScopes;
    std::optional<std::vector<AutoQuitRule>> autoQuitRules;
    // "e:t:notes"
    std::optional<bool> showMenuBarToggle;
    // "e:t:snippets"
    std::optional<bool> autoExpansionEnabled;
    std::optional<ResponseTime> responseTime;
    std::optional<ExpansionMode> expansionMode;
    std::optional<bool> expandWithinWords;
    std::optional<bool> overrideSystemSnippets;
    std::optional<InjectionDelay> injectionDelay;
    std::optional<std::vector<DisabledApplication>> disabledApplications;
    std::optional<std::string> completionSound;
    // "e:t:window-management"
    std::optional<bool> respectStageManager;

    bool operator==(const Meta&) const = default;
  };

  bool enabled = false;
  // Absent (or null) reads as absent; callers treat it as a `Meta` without keys.
  std::optional<Meta> meta;

  bool operator==(const SettingsGetInternalExtensionSettingsRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(SettingsGetInternalExtensionSettingsRequestOutput::Meta::AutoQuitRule, (),
                      (bundleId, intervalMinutes))
BOOST_DESCRIBE_STRUCT(SettingsGetInternalExtensionSettingsRequestOutput::Meta::DisabledApplication, (), (tolvaneAppId))
BOOST_DESCRIBE_STRUCT(SettingsGetInternalExtensionSettingsRequestOutput::Meta, (),
                      (hotkeyBehavior, userSearchScopes, autoQuitRules, showMenuBarToggle, autoExpansionEnabled,
                       responseTime, expansionMode, expandWithinWords, overrideSystemSnippets, injectionDelay,
                       disabledApplications, completionSound, respectStageManager))
BOOST_DESCRIBE_STRUCT(SettingsGetInternalExtensionSettingsRequestOutput, (), (enabled, meta))

std::string_view rawValue(SettingsGetInternalExtensionSettingsRequestOutput::Meta::ResponseTime value);
std::optional<SettingsGetInternalExtensionSettingsRequestOutput::Meta::ResponseTime> fromRawValue(
    Tag<SettingsGetInternalExtensionSettingsRequestOutput::Meta::ResponseTime>, std::string_view text);
std::string_view rawValue(SettingsGetInternalExtensionSettingsRequestOutput::Meta::ExpansionMode value);
std::optional<SettingsGetInternalExtensionSettingsRequestOutput::Meta::ExpansionMode> fromRawValue(
    Tag<SettingsGetInternalExtensionSettingsRequestOutput::Meta::ExpansionMode>, std::string_view text);
std::string_view rawValue(SettingsGetInternalExtensionSettingsRequestOutput::Meta::InjectionDelay value);
std::optional<SettingsGetInternalExtensionSettingsRequestOutput::Meta::InjectionDelay> fromRawValue(
    Tag<SettingsGetInternalExtensionSettingsRequestOutput::Meta::InjectionDelay>, std::string_view text);

constexpr TypeNameDeclaration codingTypeName(Tag<SettingsGetInternalExtensionSettingsRequestOutput>) {
  return {"TolvaneDesktopApp", "SettingsGetInternalExtensionSettingsRequestOutput"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<SettingsGetInternalExtensionSettingsRequestOutput::Meta>) {
  return {"TolvaneDesktopApp", "SettingsGetInternalExtensionSettingsRequestOutput.Meta"};
}
constexpr TypeNameDeclaration codingTypeName(
    Tag<SettingsGetInternalExtensionSettingsRequestOutput::Meta::AutoQuitRule>) {
  return {"TolvaneDesktopApp", "SettingsGetInternalExtensionSettingsRequestOutput.Meta.AutoQuitRule"};
}
constexpr TypeNameDeclaration codingTypeName(
    Tag<SettingsGetInternalExtensionSettingsRequestOutput::Meta::DisabledApplication>) {
  return {"TolvaneDesktopApp", "SettingsGetInternalExtensionSettingsRequestOutput.Meta.DisabledApplication"};
}
constexpr TypeNameDeclaration codingTypeName(
    Tag<SettingsGetInternalExtensionSettingsRequestOutput::Meta::ResponseTime>) {
  return {"TolvaneDesktopApp", "SettingsGetInternalExtensionSettingsRequestOutput.Meta.ResponseTime"};
}
constexpr TypeNameDeclaration codingTypeName(
    Tag<SettingsGetInternalExtensionSettingsRequestOutput::Meta::ExpansionMode>) {
  return {"TolvaneDesktopApp", "SettingsGetInternalExtensionSettingsRequestOutput.Meta.ExpansionMode"};
}
constexpr TypeNameDeclaration codingTypeName(
    Tag<SettingsGetInternalExtensionSettingsRequestOutput::Meta::InjectionDelay>) {
  return {"TolvaneDesktopApp", "SettingsGetInternalExtensionSettingsRequestOutput.Meta.InjectionDelay"};
}

}  // namespace tolvane
