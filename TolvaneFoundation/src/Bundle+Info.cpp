#include "TolvaneFoundation/Bundle+Info.hpp"

#include <vector>

#include "CoreFoundation/CFBundle.hpp"
#include "CoreFoundation/PropertyListSerialization.hpp"
#include "CoreServices/Metadata.hpp"
#include "Foundation/BoundedFileRead.hpp"
#include "Foundation/Locale.hpp"
#include "TolvaneFoundation/FileManager+Volume.hpp"
#include "TolvaneKit/Concurrency/JointSequence.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace Foundation {

namespace {

using CoreFoundation::PropertyList;

std::optional<std::string> nonEmpty(std::optional<std::string> text) {
  if (!text || text->empty()) return std::nullopt;
  return text;
}

// The extension as the platform's paths compute it: the text after the last
// "." of the last component, unless that dot starts the component.
std::string_view pathExtension(std::string_view text) {
  std::string_view component = text.substr(text.rfind('/') == std::string_view::npos ? 0 : text.rfind('/') + 1);
  auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {};
  return component.substr(dot + 1);
}

// The string table ("InfoPlist.loctable"): localisations to dictionaries of
// Info.plist keys. Nothing when it is missing or unreadable.
std::optional<PropertyList::Dictionary> stringTable(const Bundle& bundle) {
  auto path = bundle.pathForResource("InfoPlist", "loctable");
  if (!path) return std::nullopt;
  // A bundle is any folder on disk: only a regular file is read.
  constexpr std::size_t kLargestStringTable = std::size_t{16} * 1024 * 1024;
  auto file = Foundation::readBoundedFile(*path, kLargestStringTable, Foundation::FileLinks::follow);
  if (!file) return std::nullopt;
  auto list = CoreFoundation::propertyListFromData(Data(file.bytes.data(), file.bytes.size()));
  if (!list) return std::nullopt;
  auto* table = list->get<PropertyList::Dictionary>();
  if (!table) return std::nullopt;
  return std::move(*table);
}

// Looks a name up in the string table, visiting `localizations` in order:
// the first non-empty "CFBundleDisplayName" wins; otherwise the first
// "CFBundleName" met (even empty). Nothing when neither is found, or when
// either key holds something other than text (which fails the whole look-up).
std::optional<std::string> nameInTable(const PropertyList::Dictionary& table,
                                       tolvane::JointSequence<std::string> localizations) {
  std::optional<std::string> fallback;
  while (auto localization = localizations.next()) {
    auto entry = table.find(*localization);
    if (entry == table.end()) continue;
    const auto* keys = entry->second.get<PropertyList::Dictionary>();
    if (!keys) continue;
    if (auto it = keys->find("CFBundleDisplayName"); it != keys->end()) {
      const std::string* display = it->second.get<std::string>();
      if (!display) return std::nullopt;
      if (!display->empty()) return *display;
    }
    if (fallback) continue;
    if (auto it = keys->find("CFBundleName"); it != keys->end()) {
      const std::string* name = it->second.get<std::string>();
      if (!name) return std::nullopt;
      fallback = *name;
    }
  }
  return fallback;
}

std::optional<std::string> localizedNameInTable(const PropertyList::Dictionary& table) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : table) keys.push_back(key);
  auto localizations = Bundle::preferredLocalizations(keys, Locale::preferredLanguages());
  return nameInTable(table, tolvane::JointSequence<std::string>(std::move(localizations), nullptr));
}

std::optional<std::string> englishNameInTable(const PropertyList::Dictionary& table) {
  // The "en_" keys are gathered only when the fixed candidates are used up.
  tolvane::JointSequence<std::string> candidates({"en", "en_US", "en_GB"}, [&table] {
    std::vector<std::string> keys;
    for (const auto& [key, value] : table) {
      if (key.starts_with("en_")) keys.push_back(key);
    }
    return keys;
  });
  return nameInTable(table, std::move(candidates));
}

}  // namespace

std::optional<std::string> displayName(const Bundle& bundle) {
  return nonEmpty(bundle.stringForInfoDictionaryKey("CFBundleDisplayName"));
}

std::string bundleName(const Bundle& bundle) {
  if (auto name = nonEmpty(bundle.stringForInfoDictionaryKey("CFBundleName"))) return *name;
  return canonicalName(bundle);
}

std::string canonicalName(const Bundle& bundle) {
  std::string_view path = tolvane::trimmingTrailingSlash(bundle.bundlePath());
  std::string_view name = path.substr(path.rfind('/') == std::string_view::npos ? 0 : path.rfind('/') + 1);
  auto extension = pathExtension(name);
  if (!extension.empty()) name.remove_suffix(extension.size() + 1);
  return std::string(name);
}

std::string localizedInfoPlistName(const Bundle& bundle) {
  if (auto table = stringTable(bundle)) {
    if (auto name = localizedNameInTable(*table)) return *name;
  }
  // The bundle keeps both lists' text values as it read them, so neither
  // list is decoded again here.
  for (const char* key : {"CFBundleDisplayName", "CFBundleName"}) {
    if (auto name = nonEmpty(bundle.localizedStringForInfoDictionaryKey(key))) return *name;
    if (auto name = nonEmpty(bundle.stringForInfoDictionaryKey(key))) return *name;
  }
  return canonicalName(bundle);
}

std::optional<std::string> enInfoPlistName(const Bundle& bundle) {
  if (auto table = stringTable(bundle)) {
    if (auto name = englishNameInTable(*table)) return name;
  }
  if (auto name = displayName(bundle)) return name;
  return nonEmpty(bundle.stringForInfoDictionaryKey("CFBundleName"));
}

std::string preferredDisplayName(const Bundle& bundle) {
  auto indexed = CoreServices::MDItemCopyAttribute(bundle.bundlePath(), CoreServices::kMDItemDisplayName);
  const auto* text = indexed ? indexed->get<std::string>() : nullptr;
  return preferredDisplayName(bundle, text ? std::optional<std::string>(*text) : std::nullopt);
}

std::string preferredDisplayName(const Bundle& bundle, const std::optional<std::string>& indexedName) {
  // The search index's name is the one the system shows.
  if (indexedName) {
    auto name = removingBundleExtensions(*indexedName);
    if (!name.empty()) return name;
  }
  std::string canonical = canonicalName(bundle);
  if (canonical.find("Creator Studio") != std::string::npos) {
    auto info = CoreFoundation::CFBundleGetInfoDictionary(bundle);
    auto it = info.find("CFBundleAlternateNames");
    const auto* names = it == info.end() ? nullptr : it->second.get<PropertyList::Array>();
    bool allTexts = names && !names->empty();
    for (const auto& name : names ? *names : PropertyList::Array()) allTexts = allTexts && name.get<std::string>();
    if (allTexts) return removingBundleExtensions(*names->front().get<std::string>());
  }
  std::string localized = localizedInfoPlistName(bundle);
  return removingBundleExtensions(bundleName(bundle) != localized ? localized : canonical);
}

std::string removingBundleExtensions(std::string_view name) {
  std::string result(name);
  for (std::string_view extension : {"app", "appex", "prefPane"}) {
    if (pathExtension(result) == extension && extension.size() < result.size()) {
      result.resize(result.size() - extension.size() - 1);
    }
  }
  return result;
}

std::string sanitizedPath(const Bundle& bundle) {
  // An absolute path's folder URL is the path escaped, with a "/" added, and
  // its path reads back as exactly that: the URL need not be written and
  // parsed to get it.
  const std::string& path = bundle.bundlePath();
  if (path.starts_with('/')) {
    std::string folder = path;
    if (folder.back() != '/') folder.push_back('/');
    return std::string(tolvane::trimmingTrailingSlash(folder));
  }
  return std::string(tolvane::trimmingTrailingSlash(bundle.bundleURL().path()));
}

std::optional<std::string> versionString(const Bundle& bundle) {
  return bundle.stringForInfoDictionaryKey("CFBundleShortVersionString");
}
std::optional<std::string> buildNumberString(const Bundle& bundle) {
  return bundle.stringForInfoDictionaryKey("CFBundleVersion");
}
std::optional<std::string> sdkName(const Bundle& bundle) { return bundle.stringForInfoDictionaryKey("DTSDKName"); }

std::optional<tolvane::Version> version(const Bundle& bundle) {
  auto text = versionString(bundle);
  return text ? tolvane::Version::from(*text) : std::nullopt;
}
std::optional<tolvane::BuildNumber> buildNumber(const Bundle& bundle) {
  auto text = buildNumberString(bundle);
  return text ? tolvane::BuildNumber::from(std::string_view(*text)) : std::nullopt;
}

bool isRunningTranslocated(const Bundle& bundle) {
  return tolvane::FileManager::isTranslocatedPath(bundle.bundleURL().path());
}

bool isRunningOnReadOnlyVolume(const Bundle& bundle) {
  return tolvane::FileManager::isOnReadOnlyVolume(bundle.bundlePath());
}

bool allowsXAppleSystemPreferencesURLScheme(const Bundle& bundle) {
  auto attributes = CoreFoundation::CFBundleGetValueForInfoDictionaryKey(bundle, "EXAppExtensionAttributes");
  const auto* extension = attributes ? attributes->get<PropertyList::Dictionary>() : nullptr;
  if (!extension) return false;
  auto settings = extension->find("SettingsExtensionAttributes");
  const auto* settingsAttributes =
      settings == extension->end() ? nullptr : settings->second.get<PropertyList::Dictionary>();
  if (!settingsAttributes) return false;
  auto flag = settingsAttributes->find("allowsXAppleSystemPreferencesURLScheme");
  const bool* allows = flag == settingsAttributes->end() ? nullptr : flag->second.get<bool>();
  return allows && *allows;
}

}  // namespace Foundation
