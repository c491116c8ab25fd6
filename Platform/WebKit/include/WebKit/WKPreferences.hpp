#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/NSObject.hpp"

namespace WebKit {

// Whether an inactive web view's page keeps running (the platform's values).
enum class WKInactiveSchedulingPolicy : std::int64_t { suspend = 0, throttle = 1, none = 2 };

// The feature keys the system switches through the private feature list.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the engine's private class name
enum class _WKFeatureKey { preferPagerenderingUpdatesNear60FPSEnabled, asyncOverflowScrollingEnabled };
inline constexpr std::string_view kPreferPageRenderingUpdatesNear60FPSEnabled =
    "PreferPageRenderingUpdatesNear60FPSEnabled";
inline constexpr std::string_view kAsyncOverflowScrollingEnabled = "AsyncOverflowScrollingEnabled";

// One entry of the engine's private feature list ("_WKFeature"): its key
// text and default. A plain value.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the engine's private class name
struct _WKFeature {
  std::string keyText;
  bool defaultValue = false;

  // The key as the system names it; nothing for keys it does not switch.
  std::optional<_WKFeatureKey> key() const;
  bool operator==(const _WKFeature&) const = default;
};

// A web view's preferences: the public settings, and the private settings
// reached by key-value coding on undocumented keys. Each private key is an
// entry of the private-interface registry ("WKPreferences.<key>"); a key
// switched off there raises "NSUnknownKeyException" when written, as on an
// engine that lacks it. Private features go through the private calls
// below, also registry entries. Main thread only.
class WKPreferences : public Foundation::NSObject {
 public:
  WKPreferences();
  std::string className() const override { return "WKPreferences"; }

  // --- Public settings ----------------------------------------------------
  bool tabFocusesLinks() const { return tabFocusesLinks_; }
  void setTabFocusesLinks(bool value) { tabFocusesLinks_ = value; }
  WKInactiveSchedulingPolicy inactiveSchedulingPolicy() const { return inactiveSchedulingPolicy_; }
  void setInactiveSchedulingPolicy(WKInactiveSchedulingPolicy value) { inactiveSchedulingPolicy_ = value; }
  bool javaScriptCanOpenWindowsAutomatically() const { return javaScriptCanOpenWindowsAutomatically_; }
  void setJavaScriptCanOpenWindowsAutomatically(bool value) { javaScriptCanOpenWindowsAutomatically_ = value; }

  // --- Private keys (written by key) ---------------------------------------
  // The key texts the system reads through key paths of the receiver.
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static constexpr Foundation::KeyPath<WKPreferences, std::string> _allowFileAccessFromFileURLs{
      "_allowFileAccessFromFileURLs"};
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static constexpr Foundation::KeyPath<WKPreferences, std::string> _developerExtrasEnabled{"_developerExtrasEnabled"};
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static constexpr Foundation::KeyPath<WKPreferences, std::string> _extensibleSSOEnabled{"_extensibleSSOEnabled"};
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static constexpr Foundation::KeyPath<WKPreferences, std::string> _useSystemAppearance{"_useSystemAppearance"};
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static constexpr Foundation::KeyPath<WKPreferences, std::string> _shouldAllowUserInstalledFonts{
      "_shouldAllowUserInstalledFonts"};
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static constexpr Foundation::KeyPath<WKPreferences, std::string> _appNapEnabled{"_appNapEnabled"};
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static constexpr Foundation::KeyPath<WKPreferences, std::string> _hiddenPageDOMTimerThrottlingEnabled{
      "_hiddenPageDOMTimerThrottlingEnabled"};
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static constexpr Foundation::KeyPath<WKPreferences, std::string> _hiddenPageDOMTimerThrottlingAutoIncreases{
      "_hiddenPageDOMTimerThrottlingAutoIncreases"};

  // The private keys written so far and their values (what the engine
  // would run with), for tests and the web content backend.
  const std::map<std::string, bool, std::less<>>& privateSettings() const { return privateSettings_; }
  std::optional<bool> privateSetting(std::string_view key) const;

  // --- Private features ------------------------------------------------------
  // `+[WKPreferences _features]`: the feature list in the engine's order.
  // Raises "unrecognized selector" when the registry switches it off.
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static std::vector<_WKFeature> _features();
  // `-[WKPreferences _setEnabled:forFeature:]`.
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  void _setEnabledForFeature(bool enabled, const _WKFeature& feature);
  // `+[WKPreferences _experimentalFeatures]` and
  // `-[WKPreferences _setEnabled:forExperimentalFeature:]`.
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  static std::vector<_WKFeature> _experimentalFeatures();
  // NOLINTNEXTLINE(readability-identifier-naming): the engine's private name
  void _setEnabledForExperimentalFeature(bool enabled, const _WKFeature& feature);
  // What the C interface's experimental-feature switch does
  // (`WKPreferencesSetExperimentalFeatureForKey`): records the key's state.
  void setExperimentalFeatureForKey(bool enabled, std::string_view key);
  // The features switched so far, by key text.
  const std::map<std::string, bool, std::less<>>& switchedFeatures() const { return switchedFeatures_; }

  // A copy with the same settings (the configuration's copy shares its
  // preferences; this is for callers that want their own).
  std::shared_ptr<WKPreferences> copy() const;

 protected:
  const Foundation::KeyValueCodingTable& keyValueCodingTable() const override;

 private:
  friend struct WKPreferencesAccess;
  bool tabFocusesLinks_ = false;
  WKInactiveSchedulingPolicy inactiveSchedulingPolicy_ = WKInactiveSchedulingPolicy::suspend;
  bool javaScriptCanOpenWindowsAutomatically_ = false;
  std::map<std::string, bool, std::less<>> privateSettings_;
  std::map<std::string, bool, std::less<>> switchedFeatures_;
};

}  // namespace WebKit
