#pragma once

#include <sys/types.h>

#include <boost/describe.hpp>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "SimulatedDesktop/WorldAccessibilitySeed.hpp"
#include "SimulatedDesktop/WorldCalendars.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldDictionaries.hpp"
#include "SimulatedDesktop/WorldHIDSystem.hpp"
#include "SimulatedDesktop/WorldKeyboardSeed.hpp"
#include "SimulatedDesktop/WorldLocation.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldSystemChanges.hpp"
#include "TolvaneKit/Coding/CodingKey.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace SimulatedDesktop {

class World;
struct WorldStep;

// The records of a world's seed: the described fields of one JSON object,
// read through the project's JSON coder. Absent optional fields take the
// world's defaults.

struct SeedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};
BOOST_DESCRIBE_STRUCT(SeedRect, (), (x, y, width, height))

// The user's answer to an area selection of the screen: a rectangle, or
// the text "cancel" (nothing here).
struct SeedAreaSelection {
  std::optional<SeedRect> rect;
};

struct SeedSize {
  double width = 0;
  double height = 0;
};
BOOST_DESCRIBE_STRUCT(SeedSize, (), (width, height))

struct SeedScreen {
  SeedRect frame;
  std::optional<SeedRect> visibleFrame;
  std::optional<double> scale;
  // 1 to 16; 1 when absent.
  std::optional<std::int64_t> spaces;
  // The safe area's top inset (a camera housing), 0 to the frame's height.
  std::optional<double> safeAreaTop;
  // The display's name ("Display <number>" when absent).
  std::optional<std::string> name;
  // A camera housing in the top edge's middle: the safe area's top is 32
  // unless given, and the screen has its two auxiliary top areas.
  std::optional<bool> cameraHousing;
  // Refreshes a second, 1 to 1,000 (60 when absent); the desktop picture's
  // path (none when absent; the world never opens it).
  std::optional<double> refreshRate;
  std::optional<std::string> desktopPicture;
};
BOOST_DESCRIBE_STRUCT(SeedScreen, (),
                      (frame, visibleFrame, scale, spaces, safeAreaTop, name, cameraHousing, refreshRate,
                       desktopPicture))

// One entry of the system's symbolic hot key table: its number, its key
// code (0 to 65535) and its device-independent modifier flags.
struct SeedSymbolicHotKey {
  std::int64_t identifier = 0;
  std::int64_t keyCode = 0;
  std::int64_t modifierFlags = 0;
  std::optional<bool> enabled;
};
BOOST_DESCRIBE_STRUCT(SeedSymbolicHotKey, (), (identifier, keyCode, modifierFlags, enabled))

// The window server's policies and facts.
struct SeedWindowServer {
  // When applications hear that their windows show or stop showing:
  // "immediate" (when absent), "delay" or "never".
  std::optional<std::string> occlusion;
  // The delay of "delay", in seconds, 0 to 60.
  std::optional<double> occlusionDelay;
  // The platform's version, "<major>.<minor>" ("26.0" when absent).
  std::optional<std::string> platformVersion;
  // Entries of the symbolic hot key table (empty when absent).
  std::optional<std::vector<SeedSymbolicHotKey>> symbolicHotKeys;
};
BOOST_DESCRIBE_STRUCT(SeedWindowServer, (), (occlusion, occlusionDelay, platformVersion, symbolicHotKeys))

struct SeedWindow {
  std::string title;
  SeedRect frame;
  std::optional<std::int64_t> level;
  std::optional<double> alpha;
  std::optional<bool> opaque;
  std::optional<bool> orderedIn;
  // A space id (spaces are numbered from 1 over the screens in order).
  std::optional<std::int64_t> space;
  std::optional<bool> allSpaces;
  // The size limits its application sets (finite, not negative, the
  // smallest not above the largest).
  std::optional<SeedSize> minSize;
  std::optional<SeedSize> maxSize;
};
BOOST_DESCRIBE_STRUCT(SeedWindow, (),
                      (title, frame, level, alpha, opaque, orderedIn, space, allSpaces, minSize, maxSize))

// A browser's tab: its address, its title, whether it is the active one.
struct SeedTab {
  std::string url;
  std::string title;
  std::optional<bool> active;
};
BOOST_DESCRIBE_STRUCT(SeedTab, (), (url, title, active))

// What an application takes when something is dropped on its windows: the
// pasteboard types it reads and the folder for promised files (relative to
// the world's root folder as a bundle path is; absent: no promises).
struct SeedDropTarget {
  std::vector<std::string> types;
  std::optional<std::string> folder;
};
BOOST_DESCRIBE_STRUCT(SeedDropTarget, (), (types, folder))

struct SeedApplication {
  // The application itself: registered with the process's real pid.
  std::optional<bool> self;
  std::optional<std::string> bundleIdentifier;
  // Relative to the world's root folder when it has one (a leading "/" is
  // the root's); no "." or ".." component.
  std::optional<std::string> bundlePath;
  std::string name;
  // Further keys of the bundle's Info.plist, beside the identifier, the
  // name and the package type the world writes.
  std::optional<std::map<std::string, SeedValue>> infoPlist;
  std::optional<ActivationPolicy> activationPolicy;
  // False: installed but not running. True when absent.
  std::optional<bool> running;
  std::optional<std::vector<SeedWindow>> windows;
  // Its accessibility element tree (the application element).
  std::optional<SeedElement> tree;
  // Tabs make it a web browser (`WorldBrowsers`): at most one active, the
  // first when none is.
  std::optional<std::vector<SeedTab>> tabs;
  // When the search index last saw it used, an ISO 8601 time
  // ("2024-05-01T12:00:00Z"); absent: never used. Needs a bundle path.
  std::optional<std::string> lastUsed;
  // Makes its windows a drop target (`WorldScreens::setDropTarget`).
  std::optional<SeedDropTarget> dropTarget;
};
BOOST_DESCRIBE_STRUCT(SeedApplication, (),
                      (self, bundleIdentifier, bundlePath, name, infoPlist, activationPolicy, running, windows, tree,
                       tabs, lastUsed, dropTarget))

struct SeedAlerts {
  std::optional<AlertPolicy> policy;
  // Scripted answers, in order, before the policy.
  std::optional<std::vector<std::int64_t>> answers;
};
BOOST_DESCRIBE_STRUCT(SeedAlerts, (), (policy, answers))

// --- Default applications ---
// The default application of a URL scheme: the running application with
// the bundle identifier takes the scheme's URLs.
struct SeedDefaultApplication {
  // A URL scheme: a letter, then letters, digits, "+", "-" or ".".
  std::string scheme;
  std::string bundleIdentifier;
};
BOOST_DESCRIBE_STRUCT(SeedDefaultApplication, (), (scheme, bundleIdentifier))

struct WorldSeed {
  std::optional<std::vector<SeedScreen>> screens;
  std::optional<std::vector<SeedApplication>> applications;
  // "self" or a bundle identifier of a running application of the seed.
  std::optional<std::string> frontmost;
  // Processes granted accessibility trust: "self" or bundle identifiers.
  std::optional<std::vector<std::string>> trusted;
  std::optional<SeedAlerts> alerts;
  // Timed steps, run in order once the seed is applied (WorldStep.hpp).
  std::optional<std::vector<WorldStep>> steps;
  // The default applications of URL schemes.
  std::optional<std::vector<SeedDefaultApplication>> defaultApplications;
  // The keyboard: input sources and their layouts (WorldKeyboardSeed.hpp).
  std::optional<SeedKeyboard> keyboard;
  std::optional<SeedWindowServer> windowServer;
  // The user's global defaults ("AppleInterfaceStyle": "Dark", …): each a
  // value with a property-list file form (no null) under a non-empty key.
  std::optional<std::map<std::string, SeedValue>> globalDefaults;
  // The application's own defaults ("tolvane_OnboardingCompleted": true,
  // …), under the same rule; the program keeps a value it has already.
  std::optional<std::map<std::string, SeedValue>> applicationDefaults;
  // The values management forces on the application ("RequiredSignInDomain":
  // "example.com", …), under the same rule: its standard defaults report
  // them as forced, over its own.
  std::optional<std::map<std::string, SeedValue>> managedDefaults;
  // The contacts store's contacts (WorldContacts.hpp).
  std::optional<std::vector<SeedContact>> contacts;
  // The user's order of contacts: 2 by given name (unless set), 3 by family name.
  std::optional<std::int64_t> contactsSortOrder;
  // The position location requests get, and the gazetteer geocoding
  // searches (WorldLocation.hpp).
  std::optional<SeedLocation> location;
  std::optional<std::vector<PlaceRecord>> places;
  // The sharing services the system offers, in its order: a title and the
  // kinds of items each takes ("url", "text", "image").
  std::optional<std::vector<SharingServiceRecord>> sharingServices;
  // What the user picks when asked to select an area of the screen
  // (`WorldCaptures`); "cancel" when absent.
  std::optional<SeedAreaSelection> screenAreaSelection;
  // The calendar store's accounts, calendars, events and reminders
  // (WorldCalendars.hpp).
  std::optional<SeedCalendars> calendars;
  // The network path (WorldSystemChanges.hpp); a satisfied Wi-Fi path when
  // absent.
  std::optional<NetworkPathRecord> network;
  // The keyboards the HID event system lists, in order (WorldHIDSystem.hpp).
  std::optional<std::vector<SeedHIDKeyboard>> hidKeyboards;
  // Processes granted Input Monitoring: "self" or bundle identifiers of
  // running applications of the seed.
  std::optional<std::vector<std::string>> inputMonitoring;
  // The user-notification centre's authorization of processes ("self" or
  // a bundle identifier of a running application of the seed): "notDetermined",
  // "denied", "authorized", "provisional" or "ephemeral"
  // (WorldNotifications.hpp).
  std::optional<std::map<std::string, std::string>> notifications;
  // The enabled dictionaries, in the system's order, and the spell
  // checker's words (WorldDictionaries.hpp).
  std::optional<std::vector<DictionaryRecord>> dictionaries;
  std::optional<std::vector<std::string>> spellingWords;
};
BOOST_DESCRIBE_STRUCT(WorldSeed, (),
                      (screens, applications, frontmost, trusted, alerts, steps, defaultApplications, keyboard,
                       windowServer, globalDefaults, applicationDefaults, managedDefaults, contacts, contactsSortOrder,
                       location, places, sharingServices, screenAreaSelection, calendars, network, hidKeyboards,
                       inputMonitoring, notifications, dictionaries, spellingWords))

constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedSymbolicHotKey>) {
  return {"SimulatedDesktop", "SeedSymbolicHotKey"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedWindowServer>) {
  return {"SimulatedDesktop", "SeedWindowServer"};
}
// Reads "<major>.<minor>" (each 0 to 999); nothing for any other text.
std::optional<Foundation::OperatingSystemVersion> platformVersionFromText(std::string_view text);
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedTab>) { return {"SimulatedDesktop", "SeedTab"}; }
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedRect>) {
  return {"SimulatedDesktop", "SeedRect"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedSize>) {
  return {"SimulatedDesktop", "SeedSize"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedScreen>) {
  return {"SimulatedDesktop", "SeedScreen"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedWindow>) {
  return {"SimulatedDesktop", "SeedWindow"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedApplication>) {
  return {"SimulatedDesktop", "SeedApplication"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedAlerts>) {
  return {"SimulatedDesktop", "SeedAlerts"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedDefaultApplication>) {
  return {"SimulatedDesktop", "SeedDefaultApplication"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedContact>) {
  return {"SimulatedDesktop", "SeedContact"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<WorldSeed>) {
  return {"SimulatedDesktop", "WorldSeed"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<ActivationPolicy>) {
  return {"SimulatedDesktop", "ActivationPolicy"};
}
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<AlertPolicy>) {
  return {"SimulatedDesktop", "AlertPolicy"};
}
inline std::optional<ActivationPolicy> fromRawValue(tolvane::Tag<ActivationPolicy>, std::string_view text) {
  return activationPolicyFromRawValue(text);
}
// Returns "firstButton" or "none".
std::string_view rawValue(AlertPolicy policy);
std::optional<AlertPolicy> fromRawValue(tolvane::Tag<AlertPolicy>, std::string_view text);

// A seed that cannot be read or makes no sense: the message says where.
class WorldSeedError : public Foundation::ErrorBase<WorldSeedError> {
 public:
  explicit WorldSeedError(std::string message) : message_(std::move(message)) {}
  std::string typeName() const override { return "SimulatedDesktop.WorldSeedError"; }
  std::optional<std::string> errorDescription() const override { return message_; }
  const std::string& message() const { return message_; }

 private:
  std::string message_;
};

// The process that runs the world's "self" application.
struct SelfProcess {
  pid_t pid = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundlePath;
};

// Reads a seed from JSON text and checks it (ranges, the frontmost
// application, spaces); throws `WorldSeedError` naming `source` and the
// coding path of the fault.
WorldSeed decodeWorldSeed(std::string_view json, std::string_view source = "(text)");
// A coding path as "applications[1].windows[0].frame"; "(top level)" when empty.
std::string codingPathText(const std::vector<tolvane::CodingKey>& path);
// Whether the decoder's level is an object; asking leaves the level as it
// was, so another kind may be read from it next.
bool seedLevelIsObject(tolvane::Decoder& decoder);
// What is wrong with a seed's rectangle (not finite, a negative size), or nothing.
std::optional<std::string> seedRectFault(const SeedRect& rect);
// Reads a rectangle object or "cancel"; anything else is a decoding error.
SeedAreaSelection decode(tolvane::Decoder& decoder, tolvane::Tag<SeedAreaSelection>);
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<SeedAreaSelection>) {
  return {"SimulatedDesktop", "SeedAreaSelection"};
}
// The area selection's fault (a rectangle not finite or without area), or none.
std::optional<std::string> seedAreaSelectionFault(const SeedAreaSelection& selection);
// What is wrong with a running application's windows or element tree: the
// faulty field below the application (".windows[0].frame") and what; the
// windows' spaces are checked among `spaces` when given.
struct SeedFault {
  std::string where;
  std::string what;
};
std::optional<SeedFault> seedApplicationContentFault(const SeedApplication& application,
                                                     std::optional<std::int64_t> spaces);
// Reads a seed file (at most 16 MiB) as `decodeWorldSeed` does.
WorldSeed loadWorldSeed(const std::filesystem::path& path);
// The default world's text (SimulatedDesktop/worlds/default.json, built in).
std::string_view defaultWorldSeedText();

// Seeds `world`; runs on the world's queue. The seed is checked whole first
// (as `decodeWorldSeed` checks it, and against the world: the application
// itself must not be there yet); a refused seed throws `WorldSeedError`
// naming `source` and the field, leaving the world as it was. An accepted
// seed is applied whole.
void applySeed(World& world, const WorldSeed& seed, const SelfProcess& self, std::string_view source = "(applied)");
// Starts one application of a seed that is checked already (or installs
// it, when it is not running): the application itself registers with the
// process's pid and identity. Returns its pid, nothing for an installed
// one. A step's launch uses it too.
std::optional<pid_t> applySeedApplication(World& world, const SeedApplication& application, const SelfProcess& self);
// Where a seed's bundle path lies in `world`: under its root folder when it
// has one, else as given.
std::string worldBundlePath(const World& world, std::string_view seedPath);
// Makes a simulated application's bundle a real folder under the world's
// root folder: "<bundle>/Contents/Info.plist" with its identifier, name,
// package type "APPL" and the seed's further keys, written whole. Nothing
// without a root folder, a bundle path or for the application itself;
// throws `WorldSeedError` naming `source` when the disk refuses.
void materializeSeedBundle(const World& world, const SeedApplication& application, std::string_view source);

}  // namespace SimulatedDesktop

// The steps' records use the seed's, so they follow them.
#include "SimulatedDesktop/WorldStep.hpp"  // IWYU pragma: export
