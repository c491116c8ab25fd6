/*
 * Answers a settings request with a snapshot of what may keep the Hyper key from working:
 * conflicting applications, Karabiner keyboards, secure input, the state of the active key and a
 * startup failure. The handler first awaits the general settings for the configured key, then runs
 * one gathering pass on the main actor that fills a shared snapshot, and last moves that snapshot
 * into the reply. The helpers read the system only through the functions of the sources record and
 * keep no state between requests.
 */
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "ApplicationServices/CGWindowList.hpp"
#include "SettingsHandlers+MainActor.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/HyperKeySettingsHandlers.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"

namespace tolvane::SettingsHandlers {

namespace {

using Snapshot = SettingsHyperKeyHealthSnapshotRequestOutput;
using Conflict = HyperKey::Environment::ConflictingApplication;

constexpr std::string_view kLoginWindowBundleIdentifier = "com.apple.loginwindow";

// A window entry's integer under `key` within 32 bits; none for a missing
// value, a text, a fraction or one out of range.
std::optional<std::int32_t> windowInteger(const CoreFoundation::PropertyList::Dictionary& window, const char* key) {
  auto found = window.find(key);
  if (found == window.end()) return std::nullopt;
  const auto* number = found->second.get<CoreFoundation::Number>();
  if (!number) return std::nullopt;
  constexpr auto kLow = std::numeric_limits<std::int32_t>::min();
  constexpr auto kHigh = std::numeric_limits<std::int32_t>::max();
  // A signed value is checked against both ends, an unsigned one only against the upper end, and
  // both before the cast, so nothing wraps: 4294967295 gives none and not -1.
  if (const auto* value = std::get_if<std::int64_t>(&number->value)) {
    if (*value < kLow || *value > kHigh) return std::nullopt;
    return static_cast<std::int32_t>(*value);
  }
  if (const auto* value = std::get_if<std::uint64_t>(&number->value)) {
    if (*value > static_cast<std::uint64_t>(kHigh)) return std::nullopt;
    return static_cast<std::int32_t>(*value);
  }
  return std::nullopt;
}

// The owners of the on-screen windows of layer 0; a window without an
// integer layer or owner is skipped.
std::set<std::int32_t> ownersOfNormalWindows(const HyperKeyHealthSources& sources) {
  std::set<std::int32_t> owners;
  auto windows = sources.onScreenWindows();
  // Without a window list the set is empty, so no application is suspected later; the snapshot
  // itself still succeeds.
  if (!windows) return owners;
  for (const auto& entry : *windows) {
    const auto* window = entry.get<CoreFoundation::PropertyList::Dictionary>();
    if (!window) continue;
    auto layer = windowInteger(*window, ApplicationServices::kCGWindowLayer);
    auto owner = windowInteger(*window, ApplicationServices::kCGWindowOwnerPID);
    if (layer && owner && *layer == 0) owners.insert(*owner);
  }
  return owners;
}

void gatherSecureInput(const HyperKeyHealthSources& sources, Snapshot& snapshot) {
  snapshot.secureInputActive = sources.isSecureEventInputEnabled();
  // With secure input off, the process and the suspected applications keep their initial values.
  if (!snapshot.secureInputActive) return;
  if (auto pid = sources.secureInputProcessID()) {
    Snapshot::SecureInputProcess process;
    process.processIdentifier = *pid;
    // The identifier is reported even when no running application is found for it; the name, the
    // bundle identifier and the login window mark then stay as initialised.
    if (auto application = sources.runningApplication(*pid)) {
      process.name = application->localizedName;
      process.bundleIdentifier = application->bundleIdentifier;
      process.isLoginWindow = application->bundleIdentifier == kLoginWindowBundleIdentifier;
    }
    snapshot.secureInputProcess = std::move(process);
  }
  // Suspects are looked for whether or not the holding process is known. The window owners are
  // read once, before the loops, and serve for every candidate.
  const auto owners = ownersOfNormalWindows(sources);
  for (auto bundleIdentifier : kSecureInputSuspectBundleIdentifiers) {
    for (const auto& application : sources.runningApplications(bundleIdentifier)) {
      // A suspect counts only while it owns a window of layer 0 on screen; one that merely runs in
      // the background is left out.
      if (owners.count(application.processIdentifier) == 0) continue;
      snapshot.secureInputSuspectedApps.push_back(
          {application.localizedName, std::string(bundleIdentifier), application.processIdentifier});
    }
  }
}

// The two lists joined, each conflict once (the first of equal ones).
std::vector<Snapshot::ConflictingApplication> conflictingApplications(const HyperKeyHealthSources& sources) {
  auto conflicts = sources.conflictingApplications();
  auto others = sources.otherHyperKeyProcesses();
  conflicts.insert(conflicts.end(), others.begin(), others.end());
  // All four fields make the key: the same application listed once as warning and once as
  // blocking, or under two process identifiers, stays listed twice.
  std::set<std::tuple<std::string, std::optional<std::string>, std::int32_t, Conflict::Severity>> seen;
  std::vector<Snapshot::ConflictingApplication> listed;
  for (auto& conflict : conflicts) {
    // The set takes copies of the texts, which is why the conflict's own texts can be moved out
    // below.
    if (!seen.emplace(conflict.bundleIdentifier, conflict.appName, conflict.processIdentifier, conflict.severity)
             .second) {
      continue;
    }
    // Anything but a warning is reported as blocking.
    listed.push_back({std::move(conflict.bundleIdentifier), std::move(conflict.appName), conflict.processIdentifier,
                      conflict.severity == Conflict::Severity::warning
                          ? Snapshot::ConflictingApplication::Severity::warning
                          : Snapshot::ConflictingApplication::Severity::blocking});
  }
  return listed;
}

// An absent failure and an error of another type both make the cast null, so the result is false
// for them.
bool failedForExclusiveAccess(const Foundation::AnyError& failure) {
  const auto* startup = dynamic_cast<const HyperKey::StartupError*>(failure.get());
  return startup && startup->errorCase() == HyperKey::StartupError::Case::exclusiveDeviceAccessEnabled;
}

// One main-actor turn: the controller cannot change half-way through.
Snapshot gather(const HyperKeyHealthSources& sources, std::optional<HID::Key> configuredKey) {
  Snapshot snapshot;
  snapshot.capsLockModifierMappingConflicts = sources.capsLockModifierMappingConflicts();
  snapshot.conflictingApplications = conflictingApplications(sources);
  auto karabiner = sources.karabinerSnapshot(configuredKey);
  snapshot.karabinerVirtualKeyboards = std::move(karabiner.keyboardNames);
  snapshot.karabinerConflictDetected = karabiner.hasConflict;
  gatherSecureInput(sources, snapshot);
  snapshot.isActive = sources.isActive();
  // With no active key, the key and the four health fields keep their initial values.
  if (snapshot.isActive) {
    // F20 has no key code of the settings: absent, as with nothing active.
    snapshot.activePhysicalKey = hyperKeyCode(sources.activePhysicalKey());
    // Health can be missing even with an active key, so the fields are filled only when it is
    // there.
    if (auto health = sources.activeHealth()) {
      snapshot.keyEventHandlerActive = health->keyEventHandlerActive;
      snapshot.eventTapActive = health->eventTapActive;
      snapshot.runLoopSourceValid = health->runLoopSourceValid;
      snapshot.keyEventListenerMask = health->keyEventListenerMask;
    }
  }
  snapshot.remappedKeyboards = sources.remappedKeyboards();
  snapshot.exclusiveHIDAccessDetected = failedForExclusiveAccess(sources.startupFailure());
  return snapshot;
}

}  // namespace

Async<Snapshot> SettingsHyperKeyHealthSnapshotHandler::handle(IPCComponent /*source*/) {
  // The fetch's failure is the reply; nothing is gathered without it.
  auto fetch = services().fetchGeneralSettings;
  // The function and the operation it returns are held in named locals, so both stay in this frame
  // until the wait ends.
  auto fetching = fetch();
  auto settings = co_await std::move(fetching);
  std::optional<HID::Key> configuredKey;
  // Without a key in the settings the Karabiner check is still made, with no configured key.
  if (settings.hyperKeyCode) configuredKey = physicalKey(*settings.hyperKeyCode);
  // Shared with the main-actor task, which may outlive a cancelled request.
  auto snapshot = std::make_shared<Snapshot>();
  auto gathering = onMainActor([snapshot, configuredKey](const Services& installed) {
    *snapshot = gather(installed.hyperKeyHealth, configuredKey);
  });
  // The snapshot may be read only after this wait, as the main-actor task writes to the same
  // object. A failed wait leaves the handler here, before anything is moved out.
  co_await std::move(gathering);
  co_return std::move(*snapshot);
}

}  // namespace tolvane::SettingsHandlers
