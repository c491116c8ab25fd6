/*
 * Reads a JSON description of a simulated desktop, checks it, and builds up a world from it.
 * Loading reads the file, decoding turns it into a WorldSeed, and validation refuses it with an
 * error that names the faulty field. Applying repeats the checks, adds those that depend on the
 * target world, writes bundle files to disk, and only then changes the world: screens, then
 * applications with their windows, then what refers to applications by name, and the scripted
 * steps last. The applying code dereferences optionals and looks up names untested, so it depends
 * on the checks made before it.
 */
#include "SimulatedDesktop/WorldSeed.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldBrowsers.hpp"
#include "SimulatedDesktop/WorldCaptures.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktop/WorldNotifications.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Text/ISO8601.hpp"

namespace SimulatedDesktop {

namespace {

// 16 shifted left by 20 bits is 16,777,216 bytes, the 16 MiB quoted in loadWorldSeed's message;
// the two change together.
constexpr std::size_t kMaximumSeedSize = std::size_t{16} << 20U;
// The message in validate spells out this bound, so it has to change with it.
constexpr std::int64_t kMaximumSpaces = 16;

// Joins the source, the place in the seed and the reason into one message. It never returns, so
// code after a check that calls it may rely on the condition just tested.
[[noreturn]] void fail(std::string_view source, const std::string& where, const std::string& what) {
  throw WorldSeedError("The world seed " + std::string(source) + " is not valid: " + where + ": " + what);
}

// A rectangle of zero width or height passes, because seedRectFault refuses only negative sizes
// and numbers that are not finite.
void checkRect(std::string_view source, const std::string& where, const SeedRect& rect) {
  if (auto what = seedRectFault(rect)) fail(source, where, *what);
}

Foundation::CGRect rectOf(const SeedRect& rect) { return {{rect.x, rect.y}, {rect.width, rect.height}}; }

// Checks a seed's defaults (`field`: "globalDefaults",
// "applicationDefaults" or "managedDefaults"): each a value with a file
// form under a key.
void checkSeedDefaults(const std::optional<std::map<std::string, SeedValue>>& defaults, const std::string& field,
                       std::string_view source) {
  // Absent defaults become an empty map, and the range-based loop keeps that temporary alive until
  // it ends.
  for (const auto& [key, value] : defaults.value_or(std::map<std::string, SeedValue>{})) {
    if (key.empty()) fail(source, field, "an empty key");
    // The program's defaults keep it in a file: a value without a file form
    // would never arrive.
    if (!CoreFoundation::propertyListData(
            CoreFoundation::PropertyList(CoreFoundation::PropertyList::Dictionary{{key, value.value}}),
            CoreFoundation::PropertyListFormat::binary)) {
      fail(source, field + "." + key, "no property-list value (null or an accessibility value)");
    }
  }
}

// A seed's bundle path stays inside the world's root folder: no "." or
// ".." component, nothing empty between slashes but a leading one.
bool isSeedBundlePath(std::string_view path) {
  // "/" alone would name the root folder itself, and an embedded NUL would cut the path short once
  // it is passed on as a C string.
  if (path.empty() || path == "/" || path.find('\0') != std::string_view::npos) return false;
  std::size_t start = path.front() == '/' ? 1 : 0;
  // The comparison includes the end, so a trailing slash counts as one more, empty component: for
  // "a/" the second pass has start 2 and size 2, and the path is refused. "/a/b" skips its leading
  // slash and yields "a" and "b". After the last component start is one past the size, which ends
  // the loop.
  while (start <= path.size()) {
    auto end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    auto component = path.substr(start, end - start);
    if (component.empty() || component == "." || component == "..") return false;
    start = end + 1;
  }
  return true;
}

// Writes `bytes` to `path` whole: a private temporary file beside it, then
// renamed over it. False when the disk refuses.
bool writeSeedBundleFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  auto temporary = path;
  // += extends the file name itself, so Info.plist becomes Info.plist.partial in the same folder,
  // and the rename stays within one file system.
  temporary += ".partial";
  // O_TRUNC empties a temporary file left by an earlier run, O_NOFOLLOW makes the open fail on a
  // symbolic link at that name, and 0600 limits the file to its owner.
  int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  std::size_t written = 0;
  // write may take fewer bytes than it is offered, so the loop goes on from what was accepted. An
  // interrupted call is repeated. Another failure, or a result of 0, ends the loop with `written`
  // short of the size, and the file then does not count as whole.
  while (written < bytes.size()) {
    ssize_t put = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    written += static_cast<std::size_t>(put);
  }
  bool whole = written == bytes.size();
  // close can report a write error that shows up late, so its result counts too before the file is
  // renamed into place.
  if (::close(fd) != 0) whole = false;
  if (!whole || ::rename(temporary.c_str(), path.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// The running application a seed names: "self" for the application
// itself, else the first running simulated application with that bundle
// identifier (as steps find it in the world). The application itself is
// named "self" only: the process's own identity replaces the seed's.
const SeedApplication* namedApplication(const WorldSeed& seed, std::string_view name) {
  if (!seed.applications) return nullptr;
  // Over the seed's own list: the result points into it.
  for (const auto& app : *seed.applications) {
    if (app.self.value_or(false)) {
      if (name == "self") return &app;
    } else if (app.running.value_or(true) && app.bundleIdentifier == name) {
      return &app;
    }
  }
  return nullptr;
}

// Why a name in `frontmost` or `trusted` names no running application.
std::string unnamedWhy(const WorldSeed& seed, std::string_view name) {
  // Meant for a name that namedApplication did not find: that is not checked again here, and the
  // general text at the end is the fallback.
  if (seed.applications) {
    for (const auto& app : *seed.applications) {
      if (app.self.value_or(false) && app.bundleIdentifier == name) {
        return "names the application itself by a bundle identifier; it is named \"self\"";
      }
    }
  }
  if (name == "self") return "\"self\" without the application itself";
  return "names no running application of the seed";
}

// A letter, then letters, digits, "+", "-" or "." (the URL syntax).
bool isURLScheme(std::string_view scheme) {
  // Letters are compared as ASCII ranges, so unlike std::isalpha the result does not depend on the
  // locale.
  auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (scheme.empty() || !isLetter(scheme.front())) return false;
  return std::all_of(scheme.begin(), scheme.end(),
                     [&](char c) { return isLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; });
}

void validateWindowServer(const SeedWindowServer& server, std::string_view source) {
  if (server.occlusion && *server.occlusion != "immediate" && *server.occlusion != "delay" &&
      *server.occlusion != "never") {
    fail(source, "windowServer.occlusion", "not \"immediate\", \"delay\" or \"never\"");
  }
  if (server.occlusionDelay) {
    // NaN compares false with both bounds and would pass the range check, so finiteness is tested
    // on its own.
    if (!std::isfinite(*server.occlusionDelay) || *server.occlusionDelay < 0 || *server.occlusionDelay > 60) {
      fail(source, "windowServer.occlusionDelay", "not between 0 and 60 seconds");
    }
    // Compared as optionals, so a delay without a policy is refused just like one with another
    // policy. The reverse is allowed: "delay" without a number is applied as 0 seconds.
    if (server.occlusion != std::optional<std::string>("delay")) {
      fail(source, "windowServer.occlusionDelay", "only for the occlusion policy \"delay\"");
    }
  }
  if (server.platformVersion && !platformVersionFromText(*server.platformVersion)) {
    fail(source, "windowServer.platformVersion", "not \"<major>.<minor>\"");
  }
  const auto hotKeys = server.symbolicHotKeys.value_or(std::vector<SeedSymbolicHotKey>{});
  for (std::size_t index = 0; index < hotKeys.size(); ++index) {
    const auto where = "windowServer.symbolicHotKeys[" + std::to_string(index) + "]";
    const auto& hotKey = hotKeys[index];
    // applySeed narrows these three numbers with static_cast, which would wrap without a word: a
    // key code of 65536 would become 0.
    if (hotKey.identifier < 0 || hotKey.identifier > std::numeric_limits<std::uint32_t>::max()) {
      fail(source, where + ".identifier", "not a 32-bit unsigned number");
    }
    if (hotKey.keyCode < 0 || hotKey.keyCode > std::numeric_limits<std::uint16_t>::max()) {
      fail(source, where + ".keyCode", "not a key code");
    }
    if (hotKey.modifierFlags < 0 || hotKey.modifierFlags > std::numeric_limits<std::uint32_t>::max()) {
      fail(source, where + ".modifierFlags", "not a 32-bit unsigned number");
    }
  }
}

// Checks the seed by itself, without a world, and stops at the first fault by throwing. Screens
// have to be handled before applications, because the windows are checked against the number of
// spaces counted there.
void validate(const WorldSeed& seed, std::string_view source) {
  if (seed.windowServer) validateWindowServer(*seed.windowServer, source);
  if (seed.screenAreaSelection) {
    if (auto what = seedAreaSelectionFault(*seed.screenAreaSelection)) fail(source, "screenAreaSelection", *what);
  }
  // Sums the spaces of all screens, with a screen that gives no number counting as one. One screen
  // with 2 and one without a number make 3, so a window may name space 1, 2 or 3, and 4 is
  // refused. Without screens the sum is 0 and no window may name a space.
  std::int64_t spaceCount = 0;
  if (seed.screens) {
    for (std::size_t index = 0; index < seed.screens->size(); ++index) {
      const auto& screen = (*seed.screens)[index];
      std::string where = "screens[" + std::to_string(index) + "]";
      checkRect(source, where + ".frame", screen.frame);
      if (screen.visibleFrame) checkRect(source, where + ".visibleFrame", *screen.visibleFrame);
      if (screen.scale && (!std::isfinite(*screen.scale) || *screen.scale <= 0)) {
        fail(source, where + ".scale", "not a positive number");
      }
      auto spaces = screen.spaces.value_or(1);
      if (spaces < 1 || spaces > kMaximumSpaces) fail(source, where + ".spaces", "not between 1 and 16");
      // The frame has passed its own check by now, so its height is finite and can serve as the
      // upper bound.
      if (screen.safeAreaTop && (!std::isfinite(*screen.safeAreaTop) || *screen.safeAreaTop < 0 ||
                                 *screen.safeAreaTop > screen.frame.height)) {
        fail(source, where + ".safeAreaTop", "not between 0 and the frame's height");
      }
      if (screen.refreshRate &&
          (!std::isfinite(*screen.refreshRate) || *screen.refreshRate < 1 || *screen.refreshRate > 1000)) {
        fail(source, where + ".refreshRate", "not between 1 and 1000");
      }
      spaceCount += spaces;
    }
  }
  bool hasSelf = false;
  if (seed.applications) {
    for (std::size_t index = 0; index < seed.applications->size(); ++index) {
      const auto& app = (*seed.applications)[index];
      std::string where = "applications[" + std::to_string(index) + "]";
      if (app.self.value_or(false)) {
        if (hasSelf) fail(source, where + ".self", "a second application claims to be the application itself");
        hasSelf = true;
        if (!app.running.value_or(true)) fail(source, where + ".running", "the application itself runs");
      } else if (!app.bundleIdentifier) {
        fail(source, where + ".bundleIdentifier", "missing for a simulated application");
      } else if (*app.bundleIdentifier == "self") {
        fail(source, where + ".bundleIdentifier", "\"self\" names the application itself");
      }
      // An application that is not running is only installed, so it has no process that could own
      // windows, a tree, tabs or a drop target; an empty window list is still accepted. Installing
      // dereferences both the identifier and the path, so both are required.
      if (!app.running.value_or(true)) {
        if (!app.bundlePath || !app.bundleIdentifier) {
          fail(source, where, "an installed application needs a bundle identifier and a bundle path");
        }
        if (app.windows && !app.windows->empty()) fail(source, where + ".windows", "an application not running");
      }
      if (app.tree && !app.running.value_or(true)) fail(source, where + ".tree", "an application not running");
      if (app.tabs && !app.running.value_or(true)) fail(source, where + ".tabs", "an application not running");
      if (app.dropTarget && !app.running.value_or(true)) {
        fail(source, where + ".dropTarget", "an application not running");
      }
      if (app.dropTarget && app.self.value_or(false)) {
        fail(source, where + ".dropTarget", "the application itself takes no drops here");
      }
      if (app.lastUsed) {
        if (!app.bundlePath) fail(source, where + ".lastUsed", "an application without a bundle path");
        if (!tolvane::iso8601::parse(*app.lastUsed)) fail(source, where + ".lastUsed", "not an ISO 8601 time");
      }
      // The fault's place starts with a dot and is appended directly, giving for example
      // "applications[2].windows[0].frame".
      if (auto fault = seedApplicationContentFault(app, spaceCount)) fail(source, where + fault->where, fault->what);
    }
  }
  if (seed.frontmost) {
    const auto* app = namedApplication(seed, *seed.frontmost);
    if (!app) fail(source, "frontmost", unnamedWhy(seed, *seed.frontmost));
    // The world refuses to activate a prohibited application.
    if (app->activationPolicy == ActivationPolicy::prohibited) {
      fail(source, "frontmost", "a prohibited application is never frontmost");
    }
  }
  const auto trusted = seed.trusted.value_or(std::vector<std::string>{});
  for (std::size_t index = 0; index < trusted.size(); ++index) {
    // applySeed finds these names with pids.at, which throws for an unknown key, so each must lead
    // to a running application here. The same holds for the names in the two checks that follow.
    if (!namedApplication(seed, trusted[index])) {
      fail(source, "trusted[" + std::to_string(index) + "]", unnamedWhy(seed, trusted[index]));
    }
  }
  const auto monitoring = seed.inputMonitoring.value_or(std::vector<std::string>{});
  for (std::size_t index = 0; index < monitoring.size(); ++index) {
    if (!namedApplication(seed, monitoring[index])) {
      fail(source, "inputMonitoring[" + std::to_string(index) + "]", unnamedWhy(seed, monitoring[index]));
    }
  }
  for (const auto& [name, status] : seed.notifications.value_or(std::map<std::string, std::string>{})) {
    if (!namedApplication(seed, name)) fail(source, "notifications." + name, unnamedWhy(seed, name));
    if (!notificationAuthorizationFromName(status)) {
      fail(source, "notifications." + name, "not an authorization status");
    }
  }
  // --- Default applications ---
  const auto defaults = seed.defaultApplications.value_or(std::vector<SeedDefaultApplication>{});
  for (std::size_t index = 0; index < defaults.size(); ++index) {
    std::string where = "defaultApplications[" + std::to_string(index) + "]";
    if (!isURLScheme(defaults[index].scheme)) fail(source, where + ".scheme", "not a URL scheme");
    if (defaults[index].bundleIdentifier.empty()) fail(source, where + ".bundleIdentifier", "empty");
  }
  if (seed.keyboard) {
    if (auto fault = keyboardSeedFault(*seed.keyboard)) fail(source, "keyboard" + fault->where, fault->what);
  }
  if (seed.contacts) {
    if (auto fault = contactsSeedFault(*seed.contacts)) fail(source, "contacts" + fault->where, fault->what);
  }
  if (seed.contactsSortOrder) {
    if (auto fault = contactsSortOrderSeedFault(*seed.contactsSortOrder)) fail(source, "contactsSortOrder", *fault);
  }
  if (seed.location) {
    if (auto fault = locationSeedFault(*seed.location)) fail(source, "location" + fault->where, fault->what);
  }
  if (seed.places) {
    if (auto fault = placesSeedFault(*seed.places)) fail(source, "places" + fault->where, fault->what);
  }
  if (seed.dictionaries || seed.spellingWords) {
    // Both lists go into one check, with an absent one passed as empty, so either of them alone is
    // enough to run it.
    if (auto fault = dictionariesSeedFault(seed.dictionaries.value_or(std::vector<DictionaryRecord>{}),
                                           seed.spellingWords.value_or(std::vector<std::string>{}))) {
      fail(source, fault->where, fault->what);
    }
  }
  if (seed.calendars) {
    if (auto fault = calendarsSeedFault(*seed.calendars)) fail(source, "calendars." + fault->where, fault->what);
  }
  if (seed.network) {
    if (auto fault = networkPathFault(*seed.network)) fail(source, "network." + fault->where, fault->what);
  }
  if (seed.hidKeyboards) {
    if (auto fault = hidKeyboardsSeedFault(*seed.hidKeyboards))
      fail(source, "hidKeyboards" + fault->where, fault->what);
  }
  // value_or returns a temporary; binding it to a const reference keeps it alive to the end of the
  // function.
  const auto& sharing = seed.sharingServices.value_or(std::vector<SharingServiceRecord>{});
  for (std::size_t index = 0; index < sharing.size(); ++index) {
    std::string where = "sharingServices[" + std::to_string(index) + "]";
    if (sharing[index].title.empty()) fail(source, where + ".title", "empty");
    if (sharing[index].name && sharing[index].name->empty()) fail(source, where + ".name", "empty");
    if (const auto& icon = sharing[index].icon) {
      if (icon->size < 1 || icon->size > 256) fail(source, where + ".icon.size", "not 1 to 256");
      if (icon->color.size() != 4) fail(source, where + ".icon.color", "not four channels");
      for (auto channel : icon->color) {
        if (channel < 0 || channel > 255) fail(source, where + ".icon.color", "a channel outside 0 to 255");
      }
    }
    for (std::size_t kind = 0; kind < sharing[index].kinds.size(); ++kind) {
      const auto& name = sharing[index].kinds[kind];
      if (name != "url" && name != "text" && name != "image") {
        fail(source, where + ".kinds[" + std::to_string(kind) + "]", "not \"url\", \"text\" or \"image\"");
      }
    }
  }
  // --- Global and the application's own defaults ---
  checkSeedDefaults(seed.globalDefaults, "globalDefaults", source);
  checkSeedDefaults(seed.applicationDefaults, "applicationDefaults", source);
  checkSeedDefaults(seed.managedDefaults, "managedDefaults", source);
}

// Checks what a seed needs of the world it goes into: the process that is
// the application itself is a real one, not there yet.
void checkAgainstWorld(const World& world, const WorldSeed& seed, const SelfProcess& self, std::string_view source) {
  const auto applications = seed.applications.value_or(std::vector<SeedApplication>{});
  for (std::size_t index = 0; index < applications.size(); ++index) {
    if (!applications[index].self.value_or(false)) continue;
    std::string where = "applications[" + std::to_string(index) + "].self";
    // Applies only to an entry marked as the application itself; a seed without one is accepted
    // whatever `self` holds. Ids from 1 to one below kFirstSimulatedPid pass.
    if (self.pid <= 0 || self.pid >= kFirstSimulatedPid) {
      fail(source, where, "the process id " + std::to_string(self.pid) + " is not one of a real process");
    }
    if (world.application(self.pid)) {
      fail(source, where, "the process " + std::to_string(self.pid) + " is in the world already");
    }
  }
  if (seed.keyboard && !world.inputSources().sources().empty()) {
    fail(source, "keyboard", "the world has input sources already");
  }
}

}  // namespace

// Accepts exactly two parts of one to three digits. "14.2" gives major 14, minor 2 and a patch of
// 0. "14.2.1" is split at its first dot, so "2.1" reaches the digit check and is refused there for
// its own dot. "14." fails because its second part is empty.
std::optional<Foundation::OperatingSystemVersion> platformVersionFromText(std::string_view text) {
  auto dot = text.find('.');
  if (dot == std::string_view::npos) return std::nullopt;
  auto number = [](std::string_view digits) -> std::optional<std::int64_t> {
    // With at most three digits the value stays at or below 999, so the multiplication cannot
    // overflow.
    if (digits.empty() || digits.size() > 3) return std::nullopt;
    std::int64_t value = 0;
    for (char digit : digits) {
      if (digit < '0' || digit > '9') return std::nullopt;
      value = value * 10 + (digit - '0');
    }
    return value;
  };
  auto major = number(text.substr(0, dot));
  auto minor = number(text.substr(dot + 1));
  if (!major || !minor) return std::nullopt;
  return Foundation::OperatingSystemVersion{*major, *minor, 0};
}

std::string_view rawValue(AlertPolicy policy) { return policy == AlertPolicy::firstButton ? "firstButton" : "none"; }

// Matches exactly the names rawValue writes, including their case; other text gives nullopt.
std::optional<AlertPolicy> fromRawValue(tolvane::Tag<AlertPolicy>, std::string_view text) {
  if (text == "firstButton") return AlertPolicy::firstButton;
  if (text == "none") return AlertPolicy::none;
  return std::nullopt;
}

// Decoder errors are rethrown through `fail` with the coding path as the place, so they read like
// validation faults. The steps are checked last, on a seed that has already passed validate.
WorldSeed decodeWorldSeed(std::string_view json, std::string_view source) {
  WorldSeed seed;
  try {
    seed = tolvane::JSONDecoder().decode<WorldSeed>(json);
  } catch (const tolvane::DecodingError& error) {
    fail(source, codingPathText(error.codingPath()), error.contextDescription());
  }
  validate(seed, source);
  checkSeedSteps(seed, source);
  return seed;
}

WorldSeed loadWorldSeed(const std::filesystem::path& path) {
  std::string source = path.string();
  // O_NOFOLLOW makes the open fail when the last part of the path is a symbolic link, and
  // O_CLOEXEC closes the descriptor in programs this process goes on to execute.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) throw WorldSeedError("The world seed " + source + " cannot be read: " + std::strerror(errno));
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    // Tested after each block, so the text exceeds the limit by at most one buffer before it is
    // refused; exactly 16 MiB is still accepted. The throw would skip the close after the loop, so
    // the descriptor is closed here first.
    if (text.size() > kMaximumSeedSize) {
      ::close(fd);
      throw WorldSeedError("The world seed " + source + " is larger than 16 MiB");
    }
  }
  ::close(fd);
  return decodeWorldSeed(text, source);
}

std::string worldBundlePath(const World& world, std::string_view seedPath) {
  const auto& root = world.rootFolder();
  if (!root) return std::string(seedPath);
  // relative_path drops the leading slash; without that, joining an absolute path would replace
  // the root. With the root /tmp/w, "/Applications/Editor.app" becomes
  // "/tmp/w/Applications/Editor.app". A world without a root folder keeps the path as the seed
  // spells it.
  return (*root / std::filesystem::path(seedPath).relative_path()).lexically_normal().string();
}

void materializeSeedBundle(const World& world, const SeedApplication& app, std::string_view source) {
  // There is nothing to write without a root folder or a bundle path, and the application itself
  // has its bundle outside the world.
  if (!world.rootFolder() || !app.bundlePath || app.self.value_or(false)) return;
  CoreFoundation::PropertyList::Dictionary info;
  // The seed's entries go in first and the identity after them, so the identity wins: with a
  // CFBundleName of "Other" on an application named "Editor", the file says "Editor".
  for (const auto& [key, value] : app.infoPlist.value_or(std::map<std::string, SeedValue>{})) {
    info.insert_or_assign(key, value.value);
  }
  if (app.bundleIdentifier)
    info.insert_or_assign("CFBundleIdentifier", CoreFoundation::PropertyList(*app.bundleIdentifier));
  info.insert_or_assign("CFBundleName", CoreFoundation::PropertyList(app.name));
  info.insert_or_assign("CFBundlePackageType", CoreFoundation::PropertyList(std::string("APPL")));
  auto bytes = CoreFoundation::propertyListData(CoreFoundation::PropertyList(std::move(info)),
                                                CoreFoundation::PropertyListFormat::xml);
  std::filesystem::path contents = std::filesystem::path(worldBundlePath(world, *app.bundlePath)) / "Contents";
  // The overload with an error code does not throw on a file system error, so a failed folder, a
  // failed serialization and a failed write all end in the same seed error below. A folder that
  // already exists is no error.
  std::error_code error;
  std::filesystem::create_directories(contents, error);
  if (!bytes || error || !writeSeedBundleFile(contents / "Info.plist", bytes->bytes())) {
    fail(source, "bundlePath", "the bundle " + *app.bundlePath + " cannot be written under the world's root folder");
  }
}

namespace {

// The search index's last use of the seeded bundle (checked by `validate`).
void indexSeedApplication(World& world, const SeedApplication& app, const std::optional<std::string>& bundlePath) {
  if (!app.lastUsed || !bundlePath) return;
  auto date = tolvane::iso8601::parse(*app.lastUsed);
  if (!date) return;
  // The entry is keyed by the path the application has in the world, not by the seed's spelling,
  // so the two agree when a root folder is prefixed.
  world.launchServices().setIndexEntry(*bundlePath, {date->timeIntervalSinceReferenceDate(), std::nullopt});
}

}  // namespace

// Brings one application into the world and returns its process id, or nullopt for one that is
// only installed. It relies on an application that has passed validation, since an installed one
// has its identifier and path dereferenced untested. The process comes first because windows, tabs
// and the drop target are all tied to its id.
std::optional<pid_t> applySeedApplication(World& world, const SeedApplication& app, const SelfProcess& self) {
  ApplicationDescription description;
  description.bundleIdentifier = app.bundleIdentifier;
  // The application itself is a real process: its bundle is where it is,
  // not one of the world's.
  if (app.bundlePath) {
    description.bundlePath = app.self.value_or(false) ? *app.bundlePath : worldBundlePath(world, *app.bundlePath);
  }
  description.localizedName = app.name;
  description.activationPolicy = app.activationPolicy.value_or(ActivationPolicy::regular);
  // The window count is the same one seedApplicationContentFault passed when it checked the tree,
  // so both calls work from the same input.
  if (app.tree) description.tree = elementTree(*app.tree, app.windows.value_or(std::vector<SeedWindow>{}).size()).tree;
  pid_t pid = 0;
  if (app.self.value_or(false)) {
    // What is known about the real process replaces the seed's identity; a value it lacks leaves
    // the seed's in place.
    if (self.bundleIdentifier) description.bundleIdentifier = self.bundleIdentifier;
    if (self.bundlePath) description.bundlePath = self.bundlePath;
    world.registerProcess(self.pid, description);
    world.setApplicationItself(self.pid);
    pid = self.pid;
  } else if (!app.running.value_or(true)) {
    world.install(
        InstalledApplication{*app.bundleIdentifier, *description.bundlePath, app.name, description.activationPolicy});
    indexSeedApplication(world, app, description.bundlePath);
    return std::nullopt;
  } else {
    pid = world.launch(description);
  }
  indexSeedApplication(world, app, description.bundlePath);
  for (const auto& window : app.windows.value_or(std::vector<SeedWindow>{})) {
    WindowDescription windowDescription;
    windowDescription.owner = pid;
    // The level was checked to fit into 32 bits, so the cast keeps its value.
    windowDescription.level = static_cast<std::int32_t>(window.level.value_or(0));
    windowDescription.frame = rectOf(window.frame);
    windowDescription.alpha = window.alpha.value_or(1);
    windowDescription.opaque = window.opaque.value_or(true);
    windowDescription.title = window.title;
    windowDescription.orderedIn = window.orderedIn.value_or(true);
    if (window.space) windowDescription.space = static_cast<SpaceID>(*window.space);
    windowDescription.allSpaces = window.allSpaces.value_or(false);
    if (window.minSize) windowDescription.minSize = Foundation::CGSize{window.minSize->width, window.minSize->height};
    if (window.maxSize) windowDescription.maxSize = Foundation::CGSize{window.maxSize->width, window.maxSize->height};
    world.createWindow(windowDescription);
  }
  if (app.tabs) {
    std::vector<BrowserTab> tabs;
    for (const auto& tab : *app.tabs) tabs.push_back({tab.url, tab.title, tab.active.value_or(false)});
    world.browsers().setTabs(pid, std::move(tabs));
  }
  if (app.dropTarget) {
    const auto& folder = app.dropTarget->folder;
    // The folder is mapped like a bundle path and so lies below the root folder if there is one; a
    // target without a folder gets an empty path.
    world.screenState().setDropTarget(
        pid, DropTarget{app.dropTarget->types, folder ? worldBundlePath(world, *folder) : std::string()});
  }
  return pid;
}

void applySeed(World& world, const WorldSeed& seed, const SelfProcess& self, std::string_view source) {
  // Checked whole before anything changes, with the same checks decoding
  // makes (a seed may be built in code), and against the world: a refused
  // seed leaves the world as it was; an accepted one cannot fail below.
  validate(seed, source);
  checkSeedSteps(seed, source);
  checkAgainstWorld(world, seed, self, source);
  // The disk is the one thing that may still refuse: before the world changes.
  for (const auto& app : seed.applications.value_or(std::vector<SeedApplication>{})) {
    materializeSeedBundle(world, app, source);
  }
  // Screens go in before the applications, so that the spaces a window may name are there when the
  // window is created.
  for (const auto& screen : seed.screens.value_or(std::vector<SeedScreen>{})) {
    ScreenDescription description;
    description.frame = rectOf(screen.frame);
    if (screen.visibleFrame) description.visibleFrame = rectOf(*screen.visibleFrame);
    description.scale = screen.scale.value_or(2);
    description.spaces = static_cast<int>(screen.spaces.value_or(1));
    description.cameraHousing = screen.cameraHousing.value_or(false);
    // cameraHousing must be set before this: a screen that gives no safe area gets
    // kCameraHousingDepth if it has a housing and 0 if it has none.
    description.safeAreaInsets.top = screen.safeAreaTop.value_or(description.cameraHousing ? kCameraHousingDepth : 0);
    description.name = screen.name;
    description.refreshRate = screen.refreshRate.value_or(60);
    description.desktopPicture = screen.desktopPicture.value_or("");
    world.addScreen(description);
  }
  if (seed.screenAreaSelection && seed.screenAreaSelection->rect) {
    world.captures().setScreenAreaSelection(rectOf(*seed.screenAreaSelection->rect));
  }
  if (seed.windowServer) {
    const auto& server = *seed.windowServer;
    // An absent policy and "immediate" both make no call here and leave the world's policy as it
    // is.
    if (server.occlusion == std::optional<std::string>("never")) {
      world.screenState().setOcclusionPolicy(OcclusionPolicy{OcclusionPolicy::Kind::never, {}});
    } else if (server.occlusion == std::optional<std::string>("delay")) {
      // Checked above: finite, 0 to 60 seconds.
      auto nanoseconds = static_cast<std::int64_t>(std::llround(server.occlusionDelay.value_or(0) * 1e9));
      world.screenState().setOcclusionPolicy(
          OcclusionPolicy{OcclusionPolicy::Kind::delay, tolvane::Duration(nanoseconds)});
    }
    // Dereferenced untested because validate has already parsed the same text.
    if (server.platformVersion) world.spaces().setPlatformVersion(*platformVersionFromText(*server.platformVersion));
    // Checked above: each number is in its range.
    for (const auto& hotKey : server.symbolicHotKeys.value_or(std::vector<SeedSymbolicHotKey>{})) {
      world.symbolicHotKeys().set(
          static_cast<ApplicationServices::CGSSymbolicHotKey>(hotKey.identifier),
          SymbolicHotKeyEntry{hotKey.enabled.value_or(true), 0xFFFF, static_cast<std::uint16_t>(hotKey.keyCode),
                              static_cast<std::uint32_t>(hotKey.modifierFlags)});
    }
  }
  // The names `frontmost` and `trusted` use, as `namedApplication` finds them.
  std::map<std::string, pid_t> pids;
  for (const auto& app : seed.applications.value_or(std::vector<SeedApplication>{})) {
    auto pid = applySeedApplication(world, app, self);
    // An application that is only installed has no process id and gets no entry; validation has
    // refused names that match nothing else.
    if (!pid) continue;
    if (app.self.value_or(false)) {
      pids.emplace("self", *pid);
    } else {
      // emplace keeps the first entry for a repeated identifier, as namedApplication does, so a
      // name leads to the same application that was checked.
      pids.emplace(*app.bundleIdentifier, *pid);
    }
  }
  for (const auto& name : seed.trusted.value_or(std::vector<std::string>{})) world.setTrusted(pids.at(name), true);
  for (const auto& name : seed.inputMonitoring.value_or(std::vector<std::string>{})) {
    world.permissions().grant({pids.at(name), PermissionKind::inputMonitoring});
  }
  for (const auto& [name, status] : seed.notifications.value_or(std::map<std::string, std::string>{})) {
    world.notifications().setAuthorization(pids.at(name), *notificationAuthorizationFromName(status));
  }
  if (seed.alerts) {
    world.setAlertPolicy(seed.alerts->policy.value_or(AlertPolicy::none));
    for (auto answer : seed.alerts->answers.value_or(std::vector<std::int64_t>{})) world.scriptAlertAnswer(answer);
  }
  for (const auto& entry : seed.defaultApplications.value_or(std::vector<SeedDefaultApplication>{})) {
    world.defaultApplications().setDefaultApplication(entry.scheme, entry.bundleIdentifier);
  }
  if (seed.keyboard) applyKeyboardSeed(world, *seed.keyboard);
  if (seed.contacts) applyContactsSeed(world, *seed.contacts);
  if (seed.contactsSortOrder) world.contacts().setUserSortOrder(*seed.contactsSortOrder);
  if (seed.location || seed.places) applyLocationSeed(world, seed.location, seed.places);
  if (seed.dictionaries || seed.spellingWords) applyDictionariesSeed(world, seed.dictionaries, seed.spellingWords);
  if (seed.calendars) applyCalendarsSeed(world, *seed.calendars);
  if (seed.network) world.systemChanges().seedNetworkPath(*seed.network);
  if (seed.hidKeyboards) applyHIDKeyboardsSeed(world, *seed.hidKeyboards);
  if (seed.sharingServices) world.applicationLayer().setSharingServices(*seed.sharingServices);
  // The setter receives the whole dictionary at once. Absent defaults make no call, while an empty
  // map is still passed on; the next two blocks work the same way.
  if (seed.globalDefaults) {
    CoreFoundation::PropertyList::Dictionary values;
    for (const auto& [key, value] : *seed.globalDefaults) values.insert_or_assign(key, value.value);
    world.setGlobalDefaults(std::move(values));
  }
  if (seed.applicationDefaults) {
    CoreFoundation::PropertyList::Dictionary values;
    for (const auto& [key, value] : *seed.applicationDefaults) values.insert_or_assign(key, value.value);
    world.setApplicationDefaults(std::move(values));
  }
  if (seed.managedDefaults) {
    CoreFoundation::PropertyList::Dictionary values;
    for (const auto& [key, value] : *seed.managedDefaults) values.insert_or_assign(key, value.value);
    world.setManagedDefaults(std::move(values));
  }
  // Activation waits until all applications are launched and have their windows. The steps come
  // after it and start from the finished world.
  if (seed.frontmost) world.activate(pids.at(*seed.frontmost));
  if (seed.steps) runWorldSteps(world, *seed.steps, self);
}

// Puts dots between keys and brackets around indices: applications, 0 and name give
// "applications[0].name". The first key gets no dot, and an empty path becomes "(top level)" so
// that a message still names a place.
std::string codingPathText(const std::vector<tolvane::CodingKey>& path) {
  std::string text;
  for (const auto& key : path) {
    if (key.intValue()) {
      text += "[" + std::to_string(*key.intValue()) + "]";
    } else {
      if (!text.empty()) text += ".";
      text += key.stringValue();
    }
  }
  return text.empty() ? "(top level)" : text;
}

// Asks for a keyed container and takes the decoding error as a no. The error ends here, so the
// caller can go on to read the same level in another form.
bool seedLevelIsObject(tolvane::Decoder& decoder) {
  try {
    (void)decoder.container();
    return true;
  } catch (const tolvane::DecodingError&) {
    return false;
  }
}

SeedAreaSelection decode(tolvane::Decoder& decoder, tolvane::Tag<SeedAreaSelection>) {
  // An object is a rectangle.
  if (seedLevelIsObject(decoder)) {
    auto container = decoder.container();
    return SeedAreaSelection{SeedRect{container.decode<double>("x"), container.decode<double>("y"),
                                      container.decode<double>("width"), container.decode<double>("height")}};
  }
  auto& single = decoder.singleValueContainer();
  // Only the exact text "cancel" is accepted, and it is represented by a selection that holds no
  // rectangle.
  if (single.decode(tolvane::Tag<std::string>{}) != "cancel") {
    throw tolvane::DecodingError::dataCorrupted({decoder.codingPath(), "not a rectangle or \"cancel\"", nullptr});
  }
  return SeedAreaSelection{};
}

// A selection without a rectangle has no fault. A rectangle is held to more than seedRectFault
// asks: 0 by 100 passes there but is refused here as empty.
std::optional<std::string> seedAreaSelectionFault(const SeedAreaSelection& selection) {
  if (!selection.rect) return std::nullopt;
  if (auto what = seedRectFault(*selection.rect)) return what;
  if (selection.rect->width <= 0 || selection.rect->height <= 0) return "an empty rectangle";
  return std::nullopt;
}

std::optional<std::string> seedRectFault(const SeedRect& rect) {
  for (double value : {rect.x, rect.y, rect.width, rect.height}) {
    if (!std::isfinite(value)) return "not a finite number";
  }
  if (rect.width < 0 || rect.height < 0) return "a negative size";
  return std::nullopt;
}

// Returns the first fault instead of throwing, with a place that begins with a dot for the caller
// to append to its own. When `spaces` is absent, a window's space has no upper bound to meet, but
// it must still be at least 1.
std::optional<SeedFault> seedApplicationContentFault(const SeedApplication& application,
                                                     std::optional<std::int64_t> spaces) {
  if (application.bundlePath && !isSeedBundlePath(*application.bundlePath)) {
    return SeedFault{".bundlePath", "not a path inside the world's root folder"};
  }
  if (application.dropTarget && application.dropTarget->folder && !isSeedBundlePath(*application.dropTarget->folder)) {
    return SeedFault{".dropTarget.folder", "not a path inside the world's root folder"};
  }
  for (const auto& [key, value] : application.infoPlist.value_or(std::map<std::string, SeedValue>{})) {
    if (key.empty()) return SeedFault{".infoPlist", "an empty key"};
    // Written into the bundle's file: a value without a file form would
    // never arrive.
    if (!CoreFoundation::propertyListData(
            CoreFoundation::PropertyList(CoreFoundation::PropertyList::Dictionary{{key, value.value}}),
            CoreFoundation::PropertyListFormat::xml)) {
      return SeedFault{".infoPlist." + key, "no property-list value (null or an accessibility value)"};
    }
  }
  if (application.tabs) {
    if (application.self.value_or(false)) return SeedFault{".tabs", "the application itself is no web browser"};
    bool active = false;
    for (std::size_t index = 0; index < application.tabs->size(); ++index) {
      // A tab without the mark counts as inactive, and having no active tab is accepted. With tabs
      // 0 and 2 both active, the fault is reported at ".tabs[2].active".
      if (!(*application.tabs)[index].active.value_or(false)) continue;
      if (active) return SeedFault{".tabs[" + std::to_string(index) + "].active", "a second active tab"};
      active = true;
    }
  }
  const auto windows = application.windows.value_or(std::vector<SeedWindow>{});
  for (std::size_t index = 0; index < windows.size(); ++index) {
    const auto& window = windows[index];
    const auto where = ".windows[" + std::to_string(index) + "]";
    if (auto what = seedRectFault(window.frame)) return SeedFault{where + ".frame", *what};
    if (window.level && (*window.level < std::numeric_limits<std::int32_t>::min() ||
                         *window.level > std::numeric_limits<std::int32_t>::max())) {
      return SeedFault{where + ".level", "out of the range of a window level"};
    }
    if (window.alpha && (!std::isfinite(*window.alpha) || *window.alpha < 0 || *window.alpha > 1)) {
      return SeedFault{where + ".alpha", "not between 0 and 1"};
    }
    if (window.space && (*window.space < 1 || (spaces && *window.space > *spaces))) {
      return SeedFault{where + ".space", "no such space"};
    }
    auto badSize = [](const std::optional<SeedSize>& size) {
      return size &&
             (!std::isfinite(size->width) || !std::isfinite(size->height) || size->width < 0 || size->height < 0);
    };
    if (badSize(window.minSize)) return SeedFault{where + ".minSize", "not a finite size"};
    if (badSize(window.maxSize)) return SeedFault{where + ".maxSize", "not a finite size"};
    // Each dimension is compared on its own: a minimum of 100 by 50 against a maximum of 200 by 40
    // is refused for its height alone. Equal sizes pass.
    if (window.minSize && window.maxSize &&
        (window.minSize->width > window.maxSize->width || window.minSize->height > window.maxSize->height)) {
      return SeedFault{where + ".minSize", "larger than the maximum size"};
    }
  }
  if (application.tree) {
    // The tree is built here only to learn whether it can be; applySeedApplication builds it again
    // for the world and does not look at the fault fields.
    auto tree = elementTree(*application.tree, windows.size());
    if (!tree.tree) return SeedFault{"." + tree.where, tree.what};
  }
  return std::nullopt;
}

}  // namespace SimulatedDesktop
