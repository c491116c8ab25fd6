// Where the application index looks for bundles, which it accepts, how a
// bundle becomes an index entry and when one on disk is complete.
#include "TolvaneDesktopApp/BackendHost/FileSystemWatchdog.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "CoreFoundation/CFBundle.hpp"
#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/BoundedFileRead.hpp"
#include "Foundation/Locale.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/BackendHost/Environment.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneMacOSUtils/SystemInfo.hpp"

namespace tolvane {

namespace {

using CoreFoundation::PropertyList;
using FileSystem::RootEntry;
using FileSystem::RootScope;

// Info.plist files are small; anything larger is not a bundle's.
constexpr std::size_t kMaximumInfoPlistSize = std::size_t{16} * 1024 * 1024;

// Outside text used as one file name: not empty, no "/" or NUL, not "." or
// "..". Anything else names nothing.
bool isSafeComponent(std::string_view name) {
  // Names from a property list are joined to bundle paths, so one such as "../x" would lead out of
  // the folder, and a NUL would cut the path short in C calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The extension of a path's last component, as the platform's paths compute
// it (after the last "." that does not start the component).
std::string extensionOf(std::string_view path) {
  // "/Applications/Foo.app/" gives "app"; "Foo" and ".hidden" give an empty string.
  path = trimmingTrailingSlash(path);
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return "";
  return std::string(name.substr(dot + 1));
}

// The last component of a path without its extension.
std::string fileNameWithoutExtension(std::string_view path) {
  // Only the last extension goes: "My.Tool.app" gives "My.Tool", and ".hidden" stays whole.
  path = trimmingTrailingSlash(path);
  auto slash = path.rfind('/');
  auto name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(name);
  return std::string(name.substr(0, dot));
}

std::string lastComponent(std::string_view path) {
  path = trimmingTrailingSlash(path);
  auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Null when the key is missing or its value is not a string. The pointer reaches into the
// dictionary and must not outlive it.
const std::string* textFor(const PropertyList::Dictionary& dictionary, std::string_view key) {
  auto found = dictionary.find(std::string(key));
  return found == dictionary.end() ? nullptr : found->second.get<std::string>();
}

// Reads a property-list file as a dictionary; nothing when it is missing,
// too large, unreadable or of another kind.
std::optional<PropertyList::Dictionary> readDictionary(const std::filesystem::path& path) {
  // The lists lie in the user's folders: only a regular file is read.
  auto file = Foundation::readBoundedFile(path.string(), kMaximumInfoPlistSize, Foundation::FileLinks::follow);
  if (!file) return std::nullopt;
  auto list = CoreFoundation::propertyListFromData(Foundation::Data(file.bytes.data(), file.bytes.size()));
  if (!list) return std::nullopt;
  auto* dictionary = list->get<PropertyList::Dictionary>();
  if (!dictionary) return std::nullopt;
  return std::move(*dictionary);
}

// The bundle's string from table "<table>.strings" in its localisation
// folders, for the user's languages first, then English and "Base";
// `defaultValue` when no table has the key.
std::string localizedString(const Foundation::Bundle& bundle, std::string_view key, std::string_view defaultValue,
                            std::string_view table) {
  const std::filesystem::path resources = std::filesystem::path(bundle.bundlePath()) / "Contents" / "Resources";
  std::vector<std::string> available;
  std::error_code error;
  // With the error_code overloads a missing or unreadable folder ends the loop instead of
  // throwing, and the fallbacks below are still tried.
  for (std::filesystem::directory_iterator it(resources, error), end; !error && it != end; it.increment(error)) {
    auto name = it->path().filename().string();
    // The size test skips a folder named just ".lproj"; "de.lproj" gives "de".
    if (name.size() > 6 && name.ends_with(".lproj")) available.push_back(name.substr(0, name.size() - 6));
  }
  auto order = Foundation::Bundle::preferredLocalizations(available, Foundation::Locale::preferredLanguages());
  // Added without a look at what is available or already in the list; a missing or repeated folder
  // costs just one more lookup.
  for (const char* fallback : {"en", "Base"}) order.emplace_back(fallback);
  for (const auto& localization : order) {
    auto strings = readDictionary(resources / (localization + ".lproj") / (std::string(table) + ".strings"));
    // A missing table and a table without the key both move on to the next language.
    if (!strings) continue;
    if (const auto* text = textFor(*strings, key)) return *text;
  }
  return std::string(defaultValue);
}

// The path goes through underRoot(), so a root prefix moves the scope; homeScope() starts from the
// home directory and ignores the prefix.
RootScope absoluteScope(const FileSystemWatchdog::Context& context, std::string_view path, std::int64_t depth,
                        RootEntry kind, std::function<bool(const Foundation::Bundle&)> filter = {}) {
  return RootScope::fromPath(context.underRoot(path), Foundation::URL::DirectoryHint::isDirectory, depth, {kind},
                             std::move(filter));
}

RootScope homeScope(const FileSystemWatchdog::Context& context, std::string_view relative, std::int64_t depth,
                    RootEntry kind, std::function<bool(const Foundation::Bundle&)> filter = {}) {
  auto url = Foundation::URL::fileURL(context.homeDirectory, true).appending(relative);
  return RootScope(std::move(url), depth, {kind}, std::move(filter));
}

}  // namespace

std::string FileSystemWatchdog::Context::underRoot(std::string_view absolutePath) const {
  // With the prefix "/mnt/mac/", "/Applications" becomes "/mnt/mac/Applications". The argument
  // must start with "/", as no separator is added.
  auto prefix = trimmingTrailingSlash(rootPrefix);
  if (prefix.empty() || prefix == "/") return std::string(absolutePath);
  return std::string(prefix) + std::string(absolutePath);
}

FileSystemWatchdog::Context FileSystemWatchdog::Context::current() {
  Context context;
  // Read once per watchdog, before other threads could change the
  // environment.
  const char* root = std::getenv("TOLVANE_SEARCH_ROOT");  // NOLINT(concurrency-mt-unsafe)
  // An unset, empty or relative value leaves rootPrefix as it was.
  if (root != nullptr && root[0] == '/') context.rootPrefix = FileManager::resolvingSymlinks(root);
  // The leading :: picks the application's Environment; the plain name would mean the watchdog's
  // nested type here.
  context.homeDirectory = ::tolvane::Environment::current().homeDirectory.string();
  context.ownBundleIdentifier = ReverseDNS::current().rawValue();
  context.flavor = currentBuildFlavor();
  // Stored as a function, so the battery is asked about when a name needs it, not when the context
  // is made.
  context.hasBattery = [] { return SystemInfo::hasBattery(); };
  return context;
}

// The built-in scopes that watchForChanges() watches together with the user's folders. They also
// come first in a full update, so a folder the user lists again keeps the depth and filter given
// here.
FileSystemWatchdog::Scopes FileSystemWatchdog::userRootScopes(const Context& context) {
  // The filter captures the context by value because the returned scopes outlive this call.
  auto indexable = [context](const Foundation::Bundle& bundle) { return isIndexableApplication(bundle, context); };
  return {
      homeScope(context, "Applications", 3, RootEntry::application, indexable),
      homeScope(context, "Applications (Parallels)", 3, RootEntry::application, indexable),
      absoluteScope(context, "/Applications", 3, RootEntry::application, indexable),
      absoluteScope(context, "/Library/PreferencePanes", 1, RootEntry::preferencePane),
      homeScope(context, "Library/PreferencePanes", 1, RootEntry::preferencePane),
  };
}

// Searched by full updates but not watched, so a change in these folders shows at the next full
// update.
FileSystemWatchdog::Scopes FileSystemWatchdog::systemRootScopes(const Context& context) {
  auto settings = [context](const Foundation::Bundle& bundle) { return isSettingsExtension(bundle, context); };
  // CoreServices is narrowed to Finder.app by isFinder, while its Applications subfolder is a
  // scope of its own without a filter.
  return {
      absoluteScope(context, "/System/Applications", 2, RootEntry::application),
      absoluteScope(context, "/System/Applications/System Settings.app/Contents/PlugIns", 1,
                    RootEntry::applicationExtension, settings),
      absoluteScope(context, "/System/Library/CoreServices", 1, RootEntry::application, isFinder),
      absoluteScope(context, "/System/Library/CoreServices/Applications", 1, RootEntry::application),
      absoluteScope(context, "/System/Library/ExtensionKit/Extensions", 1, RootEntry::applicationExtension, settings),
      absoluteScope(context, "/System/Cryptexes/App/System/Applications", 1, RootEntry::application),
      absoluteScope(context, "/System/Cryptexes/App/System/Library/CoreServices", 1, RootEntry::applicationExtension,
                    settings),
  };
}

// Turns the user's folders into scopes of depth 1, in the order given. The observer compares old
// and new lists position by position, so the same folders in another order restart the refresh.
// Paths are used without the root prefix.
FileSystemWatchdog::Scopes FileSystemWatchdog::makeUserSearchScopes(const std::vector<std::string>& paths,
                                                                    const Context& context) {
  auto indexable = [context](const Foundation::Bundle& bundle) { return isIndexableApplication(bundle, context); };
  Scopes scopes;
  scopes.reserve(paths.size());
  for (const auto& path : paths) {
    scopes.push_back(
        RootScope::fromPath(path, Foundation::URL::DirectoryHint::isDirectory, 1, {RootEntry::application}, indexable));
  }
  return scopes;
}

bool FileSystemWatchdog::isIndexableApplication(const Foundation::Bundle& bundle, const Context& context) {
  auto identifier = bundle.bundleIdentifier();
  // A bundle without an identifier cannot be matched against the exclusions below and is let in.
  if (!identifier) return true;
  if (*identifier == context.ownBundleIdentifier) return false;
  // These two identifiers are refused in production builds alone.
  if (context.flavor == BuildFlavor::production &&
      (*identifier == "com.tolvane-m.macos.internal" || *identifier == "com.tolvane-m.macos.development")) {
    return false;
  }
  return true;
}

bool FileSystemWatchdog::isSettingsExtension(const Foundation::Bundle& bundle, const Context& context) {
  // This one extension is left out by its path, compared as exact text with the root prefix
  // applied.
  if (bundle.bundlePath() ==
      context.underRoot("/System/Library/ExtensionKit/Extensions/HomePrivacySettingsExtension.appex")) {
    return false;
  }
  if (extensionOf(bundle.bundlePath()) != "appex") return false;
  // info has to stay alive to the end of the method: dictionary and point reach into it.
  auto info = CoreFoundation::CFBundleGetInfoDictionary(bundle);
  auto attributes = info.find("EXAppExtensionAttributes");
  const auto* dictionary = attributes == info.end() ? nullptr : attributes->second.get<PropertyList::Dictionary>();
  if (dictionary == nullptr) return false;
  const auto* point = textFor(*dictionary, "EXExtensionPointIdentifier");
  return point != nullptr && *point == "com.apple.Settings.extension.ui";
}

bool FileSystemWatchdog::isFinder(const Foundation::Bundle& bundle) {
  return lastComponent(bundle.bundlePath()) == "Finder.app";
}

// Keyed by the extension's English Info.plist name, with functions as values so that a name can
// depend on the bundle's tables or on the context. extensionName() and extensionLocalizedName()
// both look here, so an overridden pane gets its two names from the same function.
const std::map<std::string, FileSystemWatchdog::NameOverride, std::less<>>&
FileSystemWatchdog::settingsNameOverrides() {
  // Never destroyed: discovery on pool threads may still read it during exit.
  static const Foundation::NoDestructor<std::map<std::string, NameOverride, std::less<>>> table({
      {"FollowUps", [](const Foundation::Bundle&, const Context&) { return std::string("Follow Ups"); }},
      {"HeadphoneSettingsExtension",
       [](const Foundation::Bundle&, const Context&) { return std::string("Headphones, Airpods, Beats"); }},
      {"PowerPreferences",
       [](const Foundation::Bundle& bundle, const Context& context) {
         // Calling an empty std::function throws, so it is tested first; a context without
         // hasBattery counts as having no battery.
         bool battery = context.hasBattery && context.hasBattery();
         return localizedString(bundle, battery ? "BATTERY_PREF_TITLE" : "ENERGY_SAVER_PREF_TITLE", "Energy",
                                "Localizable");
       }},
      {"Control Center",
       [](const Foundation::Bundle& bundle, const Context&) {
         return localizedString(bundle, "MENUBAR_SIDEBAR_TITLE", "Control Center", "Localizable");
       }},
      {"SpotlightPreferenceExtension",
       [](const Foundation::Bundle&, const Context&) { return std::string("Spotlight"); }},
  });
  return *table;
}

// Without an English name there is no value, and makeIndexEntry() falls back to the file name.
std::optional<std::string> FileSystemWatchdog::extensionName(const Foundation::Bundle& bundle, const Context& context) {
  auto english = Foundation::enInfoPlistName(bundle);
  if (english) {
    const auto& overrides = settingsNameOverrides();
    if (auto found = overrides.find(*english); found != overrides.end()) return found->second(bundle, context);
  }
  return english;
}

// Differs from extensionName() in its fallback: without an override it gives the localised
// Info.plist name, not the English one.
std::string FileSystemWatchdog::extensionLocalizedName(const Foundation::Bundle& bundle, const Context& context) {
  if (auto english = Foundation::enInfoPlistName(bundle)) {
    const auto& overrides = settingsNameOverrides();
    if (auto found = overrides.find(*english); found != overrides.end()) return found->second(bundle, context);
  }
  return Foundation::localizedInfoPlistName(bundle);
}

// Builds the entry sent to the backend, for the full update and the watcher alike. url is where
// the bundle was found; path, when given, replaces it as the entry's path and id. The watcher
// passes the path its event reported, the full update passes none.
FileSystemWatchdog::IndexEntry FileSystemWatchdog::makeIndexEntry(const Foundation::URL& url,
                                                                  const Foundation::Bundle& bundle, RootEntry kind,
                                                                  std::optional<std::string> path,
                                                                  const Context& context) {
  std::string entryPath = path ? std::move(*path) : url.path();
  // collectChanges() names deletions by paths without a trailing slash, so the id has to lose it
  // too, or a deletion would not match its entry.
  if (!entryPath.empty() && entryPath.back() == '/') entryPath.pop_back();

  IndexEntry entry;
  std::optional<std::string> name;
  std::optional<std::string> localizedName;
  switch (kind) {
    case RootEntry::application:
      entry.contentType = IndexEntry::ContentType::application();
      break;
    case RootEntry::applicationExtension:
      entry.contentType = IndexEntry::ContentType::settingsPane();
      name = extensionName(bundle, context);
      localizedName = extensionLocalizedName(bundle, context);
      break;
    case RootEntry::preferencePane:
      entry.contentType = IndexEntry::ContentType::settingsPane();
      break;
  }
  // Applications and preference panes have no name yet and take it from the file:
  // /Applications/Notes.app gives "Notes".
  entry.name = name ? std::move(*name) : fileNameWithoutExtension(url.path());
  if (!localizedName) localizedName = Foundation::preferredDisplayName(bundle);
  // A bundle reached through a link (or reported elsewhere) is shown by the
  // name it has where it was found. A directory's URL with or without its
  // trailing "/" names the same item.
  if (trimmingTrailingSlash(bundle.bundleURL().path()) != trimmingTrailingSlash(url.path())) {
    localizedName = fileNameWithoutExtension(url.path());
  }
  entry.localizedName = std::move(localizedName);
  entry.bundleName = bundle.localizedStringForInfoDictionaryKey("CFBundleName");
  if (!entry.bundleName) entry.bundleName = bundle.stringForInfoDictionaryKey("CFBundleName");
  entry.applicationId = bundle.bundleIdentifier();
  entry.path = entryPath;
  // entryPath is moved from here, so the copy into path must come first.
  entry.tolvaneAppId = std::move(entryPath);
  return entry;
}

// Tells whether the files a bundle's Info.plist names are in place. collectChanges() skips a
// bundle that fails and waits for a later event, so a half-copied one is not indexed early.
bool FileSystemWatchdog::isCompleteBundle(const Foundation::URL& url) {
  const std::filesystem::path bundle = std::string(trimmingTrailingSlash(url.path()));
  auto info = readDictionary(bundle / "Contents" / "Info.plist");
  if (!info) return false;
  const auto* executable = textFor(*info, "CFBundleExecutable");
  if (executable == nullptr || textFor(*info, "CFBundleIdentifier") == nullptr) return false;
  // Joined with /, an absolute name would replace the whole path, and ".." would leave the MacOS
  // folder.
  if (!isSafeComponent(*executable)) return false;
  struct stat status {};
  // Existence is enough; size and permissions are not looked at.
  if (::stat((bundle / "Contents" / "MacOS" / *executable).c_str(), &status) != 0) return false;
  return hasReadyIcon(url, *info);
}

// The icon keys are tried in a fixed order and the first that applies decides. CFBundleIconName
// settles it alone: without a filled Assets.car the bundle is not ready, even if CFBundleIconFile
// names a good file.
bool FileSystemWatchdog::hasReadyIcon(const Foundation::URL& url, const PropertyList::Dictionary& info) {
  const std::filesystem::path resources =
      std::filesystem::path(std::string(trimmingTrailingSlash(url.path()))) / "Contents" / "Resources";
  if (textFor(info, "CFBundleIconName") != nullptr) return isNonEmptyFile((resources / "Assets.car").string());
  if (const auto* iconFile = textFor(info, "CFBundleIconFile"); iconFile != nullptr && !iconFile->empty()) {
    // An icon name that is not one file name names no file.
    if (!isSafeComponent(*iconFile)) return false;
    // The plist may leave the extension out: "AppIcon" is tried as it stands, then as
    // "AppIcon.icns".
    if (isNonEmptyFile((resources / *iconFile).string())) return true;
    return isNonEmptyFile((resources / (*iconFile + ".icns")).string());
  }
  if (const auto* paneIcon = textFor(info, "NSPrefPaneIconFile")) {
    // An empty pane icon names nothing to wait for.
    if (paneIcon->empty()) return true;
    return isSafeComponent(*paneIcon) && isNonEmptyFile((resources / *paneIcon).string());
  }
  // No icon is declared, so none can be missing.
  return true;
}

bool FileSystemWatchdog::isNonEmptyFile(const std::string& path) {
  struct stat status {};
  // A file that cannot be examined counts as not ready, like one of zero bytes, which may still be
  // waiting for its contents.
  if (::stat(path.c_str(), &status) != 0) return false;
  return status.st_size > 0;
}

}  // namespace tolvane
