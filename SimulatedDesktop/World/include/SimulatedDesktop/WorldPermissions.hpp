#pragma once

#include <sys/types.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldTimers.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace SimulatedDesktop {

class World;

// The privacy permissions the world keeps per process, by the names its
// controls, steps and journal use.
enum class PermissionKind : std::uint8_t {
  accessibility,
  automation,
  calendars,
  camera,
  contacts,
  desktopFolder,
  documentsFolder,
  downloadsFolder,
  fullDiskAccess,
  inputMonitoring,
  location,
  microphone,
  reminders,
  screenCapture,
  speechRecognition,
};

std::string_view rawValue(PermissionKind kind);
std::optional<PermissionKind> permissionKindFromRawValue(std::string_view text);
// The privacy service name of the kind ("kTCCServiceCalendar", …).
std::string_view tccServiceName(PermissionKind kind);
std::optional<PermissionKind> permissionKindFromTCCServiceName(std::string_view service);

// The privacy decision's own numbers (the bridge's preflight).
inline constexpr std::int64_t kTCCAuthorized = 0;
inline constexpr std::int64_t kTCCDenied = 1;
inline constexpr std::int64_t kTCCNotDetermined = 2;
inline constexpr std::int64_t kTCCRestricted = 3;

// The unified-log line the settings application writes when a full disk
// access decision changes.
inline constexpr std::string_view kSettingsSubsystem = "com.apple.Settings";
inline constexpr std::string_view kSettingsProcess = "SecurityPrivacyExtension";
inline constexpr std::string_view kSettingsCategory = "framework";
inline constexpr std::string_view kSettingsEntryPrefix = "loadAuthorizationStates(for:) new entry: ";

// Which permission of which process: automation is kept per target bundle
// (`target`), every other kind has none.
struct PermissionKey {
  pid_t pid = 0;
  PermissionKind kind = PermissionKind::calendars;
  std::string target = {};
  auto operator<=>(const PermissionKey&) const = default;
};

// How the user answers a prompt: allow or refuse, after `delay` on the
// world's continuous clock.
struct PermissionAnswer {
  bool grant = true;
  tolvane::Duration delay{0};
  bool operator==(const PermissionAnswer&) const = default;
};

// One change of a status: the kind, the process and the numbers before and
// after (no target, no data of the permission's own).
struct PermissionChange {
  pid_t pid = 0;
  PermissionKind kind = PermissionKind::calendars;
  std::int64_t oldStatus = 0;
  std::int64_t newStatus = 0;
  bool operator==(const PermissionChange&) const = default;
};

// The world's privacy decisions (`SimulatedPermissions`): per process and
// kind a status in the numbers of the framework that owns it (calendars and
// reminders 0–4, camera and microphone 0–3, contacts 0–4, location 0–4,
// the rest the privacy decision's 0–3), never decided at first. A prompt
// is shown only for a status that was never decided (or write-only
// calendars and reminders, which ask for full access), answered by the next
// scripted answer of its kind, else by the policy (allow unless set); the
// answer's status is the kind's "granted" or "denied". Every change is
// journaled ("permissionChanged" with the kind) and kept in `changes()`;
// every prompt is journaled ("permissionPrompt" with the kind). A change of
// full disk access also writes the settings application's unified-log line
// ("…new entry: kTCCServiceSystemPolicyAllFiles <bundle id> full", or
// "none" for anything but a grant). Accessibility follows the process's
// trust both ways. Part of the `World`, on its queue; reached through
// `World::permissions`.
class WorldPermissions {
 public:
  explicit WorldPermissions(World& world);
  ~WorldPermissions();
  WorldPermissions(const WorldPermissions&) = delete;
  WorldPermissions& operator=(const WorldPermissions&) = delete;

  // Controls: the user decides in the settings (grant, deny), the decision
  // is reset to undecided, or a grant is taken back (revoke: denied).
  void grant(const PermissionKey& key);
  void deny(const PermissionKey& key);
  void reset(const PermissionKey& key);
  void revoke(const PermissionKey& key) { deny(key); }
  // Holds a raw status (write-only calendars, limited contacts, a number
  // the platform does not know).
  void setStatus(const PermissionKey& key, std::int64_t status);
  // The privacy decision's own answer for the key (0–3) apart from the
  // framework's status, as when the calendar framework still reports a
  // decision the privacy database has already changed; none ends it.
  void setTCCStatusOverride(const PermissionKey& key, std::optional<std::int64_t> status);
  // How prompts are answered when nothing is scripted.
  void setPolicy(PermissionAnswer answer);
  PermissionAnswer policy() const { return policy_; }
  // Answers the next prompt of `kind` (before the policy).
  void scriptAnswer(PermissionKind kind, PermissionAnswer answer);

  // The status in the kind's own numbers.
  std::int64_t status(const PermissionKey& key) const;
  // The status as the privacy decision reads it (0–3, or a raw number held
  // for a kind of that numbering).
  std::int64_t tccStatus(const PermissionKey& key) const;
  // Asks the user when the status was never decided: `decided` runs on the
  // world's queue with whether it is granted once answered (after the
  // answer's delay), or at once with the held decision when there is
  // nothing to ask.
  void request(const PermissionKey& key, std::function<void(bool granted)> decided);
  // The synchronous form for the calls that block their caller: a prompt is
  // answered at once (a scripted delay is journaled, not waited for).
  bool requestNow(const PermissionKey& key);

  const std::vector<PermissionChange>& changes() const { return changes_; }
  // How many prompts were shown, of every kind or of one.
  std::size_t prompts() const { return prompts_.size(); }
  std::size_t prompts(PermissionKind kind) const;

  // The numbers of a kind: never decided, granted, denied.
  static std::int64_t notDeterminedStatus(PermissionKind kind);
  static std::int64_t grantedStatus(PermissionKind kind);
  static std::int64_t deniedStatus(PermissionKind kind);

 private:
  void change(const PermissionKey& key, std::int64_t status);
  PermissionAnswer nextAnswer(PermissionKind kind);

  World& world_;
  // Everything below: on the world's queue.
  std::map<PermissionKey, std::int64_t> statuses_;
  std::map<PermissionKey, std::int64_t> tccOverrides_;
  PermissionAnswer policy_;
  std::map<PermissionKind, std::deque<PermissionAnswer>> scripted_;
  std::vector<PermissionChange> changes_;
  std::vector<PermissionKind> prompts_;
  WorldTimers timers_;
};

}  // namespace SimulatedDesktop
