/*
 * Keeps a web view's preferences, reaching the private ones by string key. Private Boolean
 * settings go through the key-value table into WKPreferencesAccess, which checks the key and then
 * reads or writes privateSettings_; feature switches go straight into switchedFeatures_, keyed by
 * the feature's text. Both maps hold just what was set, so an unset key can be told from one set
 * to false. copy() carries both to a fresh object.
 */
#include "WebKit/WKPreferences.hpp"

#include <array>
#include <string>
#include <utility>

#include "Foundation/NSException.hpp"
#include "Foundation/NoDestructor.hpp"
#include "WebKitPrivateApi.hpp"

namespace WebKit {

namespace {

// The private Boolean keys, each with the text property that names it.
constexpr std::array<std::string_view, 8> kPrivateKeys = {
    "allowFileAccessFromFileURLs",
    "developerExtrasEnabled",
    "extensibleSSOEnabled",
    "useSystemAppearance",
    "shouldAllowUserInstalledFonts",
    "appNapEnabled",
    "hiddenPageDOMTimerThrottlingEnabled",
    "hiddenPageDOMTimerThrottlingAutoIncreases",
};

// The engine's feature list and experimental features (a small, fixed
// stand-in of the engine's own lists, in its order).
std::vector<_WKFeature> featureList() {
  return {
      {"AsyncOverflowScrollingEnabled", true},
      {"PreferPageRenderingUpdatesNear60FPSEnabled", true},
      {"RequestIdleCallbackEnabled", false},
  };
}

std::vector<_WKFeature> experimentalFeatureList() { return {{"RequestIdleCallbackEnabled", false}}; }

}  // namespace

// Reaches the private settings from the key-value table.
struct WKPreferencesAccess {
  static void set(WKPreferences& preferences, std::string_view key, const std::any& value) {
    requirePrivateKey("WKPreferences", key);
    // any_cast matches the exact type: std::any(true) passes, while std::any(1) holds an int,
    // yields null and raises. This runs before willChangeValueForKey, so a rejected value notifies
    // no observer.
    const auto* flag = std::any_cast<bool>(&value);
    if (flag == nullptr) {
      Foundation::NSException::raise("NSInvalidArgumentException", "Invalid value for the key " + std::string(key));
    }
    preferences.willChangeValueForKey(key);
    preferences.privateSettings_.insert_or_assign(std::string(key), *flag);
    preferences.didChangeValueForKey(key);
  }
  static std::any get(const WKPreferences& preferences, std::string_view key) {
    requirePrivateKey("WKPreferences", key);
    auto value = preferences.privateSetting(key);
    return value ? std::any(*value) : std::any(false);
  }
};

// Maps the feature's text to the two keys known here; any other text, such as that of a feature
// newly added to the list, gives nullopt.
std::optional<_WKFeatureKey> _WKFeature::key() const {
  if (keyText == kPreferPageRenderingUpdatesNear60FPSEnabled) {
    return _WKFeatureKey::preferPagerenderingUpdatesNear60FPSEnabled;
  }
  if (keyText == kAsyncOverflowScrollingEnabled) return _WKFeatureKey::asyncOverflowScrollingEnabled;
  return std::nullopt;
}

WKPreferences::WKPreferences() { privateApi(); }

// nullopt means not set, which lets a caller choose its own default, as WKWebView::pagePort does
// with value_or(false).
std::optional<bool> WKPreferences::privateSetting(std::string_view key) const {
  auto found = privateSettings_.find(key);
  if (found == privateSettings_.end()) return std::nullopt;
  return found->second;
}

std::vector<_WKFeature> WKPreferences::_features() {
  requirePrivateEntry("WKPreferences", kFeatures);
  return featureList();
}

void WKPreferences::_setEnabledForFeature(bool enabled, const _WKFeature& feature) {
  requirePrivateEntry("WKPreferences", kSetEnabledForFeature);
  // Stored by text without a look-up in featureList(); the experimental setters write the same
  // map, so the last call for a name wins.
  switchedFeatures_.insert_or_assign(feature.keyText, enabled);
}

std::vector<_WKFeature> WKPreferences::_experimentalFeatures() {
  requirePrivateEntry("WKPreferences", kExperimentalFeatures);
  return experimentalFeatureList();
}

void WKPreferences::_setEnabledForExperimentalFeature(bool enabled, const _WKFeature& feature) {
  requirePrivateEntry("WKPreferences", kSetEnabledForExperimentalFeature);
  switchedFeatures_.insert_or_assign(feature.keyText, enabled);
}

void WKPreferences::setExperimentalFeatureForKey(bool enabled, std::string_view key) {
  switchedFeatures_.insert_or_assign(std::string(key), enabled);
}

// Names the fields one by one: a setting added to the class must be added here too, or copies fall
// back to its default. The maps are copied by value, so later changes to one object do not touch
// the other.
std::shared_ptr<WKPreferences> WKPreferences::copy() const {
  auto made = std::make_shared<WKPreferences>();
  made->tabFocusesLinks_ = tabFocusesLinks_;
  made->inactiveSchedulingPolicy_ = inactiveSchedulingPolicy_;
  made->javaScriptCanOpenWindowsAutomatically_ = javaScriptCanOpenWindowsAutomatically_;
  made->privateSettings_ = privateSettings_;
  made->switchedFeatures_ = switchedFeatures_;
  return made;
}

const Foundation::KeyValueCodingTable& WKPreferences::keyValueCodingTable() const {
  // Built once, never destroyed, so that no exit-time destructor races a
  // late reader.
  static const Foundation::NoDestructor<Foundation::KeyValueCodingTable> table([] {
    Foundation::KeyValueCodingTable built;
    for (auto key : kPrivateKeys) {
      Foundation::KeyValueCodingTable::Property property{
          [key](const Foundation::NSObject& object) {
            return WKPreferencesAccess::get(static_cast<const WKPreferences&>(object), key);
          },
          [key](Foundation::NSObject& object, const std::any& value) {
            WKPreferencesAccess::set(static_cast<WKPreferences&>(object), key, value);
          }};
      // The text property that names the key ("_appNapEnabled" reads
      // "appNapEnabled").
      Foundation::KeyValueCodingTable::Property name{
          [key](const Foundation::NSObject&) { return std::any(std::string(key)); }, nullptr};
      // Each round makes a new table from the previous one plus two entries: one with getter and
      // setter for the key, and one with a null setter for its underscored name. The 8 keys thus
      // add 16 entries.
      built = Foundation::KeyValueCodingTable(built, {{std::string(key), property}, {"_" + std::string(key), name}});
    }
    return built;
  }());
  return *table;
}

}  // namespace WebKit
