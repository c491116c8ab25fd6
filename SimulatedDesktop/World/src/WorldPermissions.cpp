/*
 * Holds each process's privacy decisions and plays the user who answers permission prompts. A
 * decision is stored per key in the numbers of that kind's own framework, and tccStatus translates
 * it into TCC numbers on the way out. Requests prompt only while the status is still askable, take
 * their answer from a per-kind script or else the policy, and settle through grant or deny. These,
 * like reset and setStatus, end in change, which stores the status and reports a real difference
 * to the change list and the journal. Accessibility is special, because the world's trust flag
 * outranks its stored status.
 */
#include "SimulatedDesktop/WorldPermissions.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// Whose numbers a kind's status is in.
enum class Numbering : std::uint8_t { eventKit, capture, contacts, location, tcc };

struct KindEntry {
  PermissionKind kind;
  std::string_view name;
  std::string_view service;
  Numbering numbering;
};

// One row per kind, searched in both directions, so names and services must each stay unique. The
// array size is written out and has to grow with a new row.
constexpr std::array<KindEntry, 15> kKinds{{
    {PermissionKind::accessibility, "accessibility", "kTCCServiceAccessibility", Numbering::tcc},
    {PermissionKind::automation, "automation", "kTCCServiceAppleEvents", Numbering::tcc},
    {PermissionKind::calendars, "calendars", "kTCCServiceCalendar", Numbering::eventKit},
    {PermissionKind::camera, "camera", "kTCCServiceCamera", Numbering::capture},
    {PermissionKind::contacts, "contacts", "kTCCServiceAddressBook", Numbering::contacts},
    {PermissionKind::desktopFolder, "desktopFolder", "kTCCServiceSystemPolicyDesktopFolder", Numbering::tcc},
    {PermissionKind::documentsFolder, "documentsFolder", "kTCCServiceSystemPolicyDocumentsFolder", Numbering::tcc},
    {PermissionKind::downloadsFolder, "downloadsFolder", "kTCCServiceSystemPolicyDownloadsFolder", Numbering::tcc},
    {PermissionKind::fullDiskAccess, "fullDiskAccess", "kTCCServiceSystemPolicyAllFiles", Numbering::tcc},
    {PermissionKind::inputMonitoring, "inputMonitoring", "kTCCServiceListenEvent", Numbering::tcc},
    {PermissionKind::location, "location", "kTCCServiceLocation", Numbering::location},
    {PermissionKind::microphone, "microphone", "kTCCServiceMicrophone", Numbering::capture},
    {PermissionKind::reminders, "reminders", "kTCCServiceReminders", Numbering::eventKit},
    {PermissionKind::screenCapture, "screenCapture", "kTCCServiceScreenCapture", Numbering::tcc},
    {PermissionKind::speechRecognition, "speechRecognition", "kTCCServiceSpeechRecognition", Numbering::tcc},
}};

// Relies on the kind having a row in kKinds, so a new PermissionKind needs its row before anything
// here is asked about it.
const KindEntry& entry(PermissionKind kind) {
  return *std::find_if(kKinds.begin(), kKinds.end(), [kind](const KindEntry& e) { return e.kind == kind; });
}

// The same number can mean different things: 4 is a grant for contacts and location, but for
// calendars and reminders it is write-only access and does not count as granted.
bool isGrantedStatus(PermissionKind kind, std::int64_t status) {
  switch (entry(kind).numbering) {
    case Numbering::eventKit:
    case Numbering::capture:
      return status == 3;
    case Numbering::contacts:
    case Numbering::location:
      return status == 3 || status == 4;
    case Numbering::tcc:
      return status == kTCCAuthorized;
  }
  return false;
}

// Whether a request asks the user: never decided, or (calendars and
// reminders) write-only, which a request for full access may raise.
bool isAskable(PermissionKind kind, std::int64_t status) {
  if (entry(kind).numbering == Numbering::eventKit && status == 4) return true;
  // In the framework numberings 0 means undecided; TCC has its own constant for that. A denied or
  // restricted status is therefore not askable, and a new request gets the old decision back
  // without a prompt.
  return status == (entry(kind).numbering == Numbering::tcc ? kTCCNotDetermined : 0);
}

}  // namespace

std::string_view rawValue(PermissionKind kind) { return entry(kind).name; }

std::optional<PermissionKind> permissionKindFromRawValue(std::string_view text) {
  for (const auto& e : kKinds) {
    if (e.name == text) return e.kind;
  }
  return std::nullopt;
}

std::string_view tccServiceName(PermissionKind kind) { return entry(kind).service; }

std::optional<PermissionKind> permissionKindFromTCCServiceName(std::string_view service) {
  for (const auto& e : kKinds) {
    if (e.service == service) return e.kind;
  }
  return std::nullopt;
}

std::int64_t WorldPermissions::notDeterminedStatus(PermissionKind kind) {
  return entry(kind).numbering == Numbering::tcc ? kTCCNotDetermined : 0;
}

std::int64_t WorldPermissions::grantedStatus(PermissionKind kind) {
  switch (entry(kind).numbering) {
    case Numbering::location:
      return 4;  // when in use: what a when-in-use request is granted
    case Numbering::tcc:
      return kTCCAuthorized;
    default:
      return 3;
  }
}

std::int64_t WorldPermissions::deniedStatus(PermissionKind kind) {
  return entry(kind).numbering == Numbering::tcc ? kTCCDenied : 2;
}

WorldPermissions::WorldPermissions(World& world) : world_(world), timers_(world) {}

WorldPermissions::~WorldPermissions() = default;

WorldPermissions& World::permissions() {
  checkOnQueue();
  // Made on first use, so a world whose permissions are never asked about carries none.
  if (!permissions_) permissions_ = std::make_unique<WorldPermissions>(*this);
  return *permissions_;
}

const WorldPermissions& World::permissions() const {
  checkOnQueue();
  // Made at first use, also through a const world: it is the world's own part.
  if (!permissions_) permissions_ = std::make_unique<WorldPermissions>(const_cast<World&>(*this));
  return *permissions_;
}

std::int64_t WorldPermissions::status(const PermissionKey& key) const {
  // Trust is the accessibility decision: granted whichever way it was given.
  if (key.kind == PermissionKind::accessibility && world_.isTrusted(key.pid)) return kTCCAuthorized;
  // A key nobody has decided on has no entry and reads as undetermined in its kind's numbering.
  auto found = statuses_.find(key);
  return found == statuses_.end() ? notDeterminedStatus(key.kind) : found->second;
}

// An override changes only what tccStatus reports; status, and with it every request, goes on
// using the stored decision. Passing nullopt removes the override.
void WorldPermissions::setTCCStatusOverride(const PermissionKey& key, std::optional<std::int64_t> status) {
  if (status) {
    tccOverrides_.insert_or_assign(key, *status);
  } else {
    tccOverrides_.erase(key);
  }
}

// Converts the held status to TCC numbers, unless an override is set. Status 4 has to be settled
// by numbering first, because it means different things: for calendars it becomes kTCCDenied, for
// contacts kTCCAuthorized. The values 0 to 3 mean the same in all framework numberings and share
// one switch, so a camera status of 3 becomes kTCCAuthorized.
std::int64_t WorldPermissions::tccStatus(const PermissionKey& key) const {
  if (auto found = tccOverrides_.find(key); found != tccOverrides_.end()) return found->second;
  auto held = status(key);
  switch (entry(key.kind).numbering) {
    case Numbering::tcc:
      return held;
    case Numbering::eventKit:
      // Write-only access is no full access.
      if (held == 4) return kTCCDenied;
      break;
    case Numbering::contacts:
    case Numbering::location:
      if (held == 4) return kTCCAuthorized;
      break;
    case Numbering::capture:
      break;
  }
  switch (held) {
    case 0:
      return kTCCNotDetermined;
    case 1:
      return kTCCRestricted;
    case 2:
      return kTCCDenied;
    case 3:
      return kTCCAuthorized;
    default:
      // A number with no translation passes through unchanged, such as a camera status of 4.
      return held;
  }
}

void WorldPermissions::grant(const PermissionKey& key) {
  if (key.kind == PermissionKind::accessibility) world_.setTrusted(key.pid, true);
  change(key, grantedStatus(key.kind));
}

void WorldPermissions::deny(const PermissionKey& key) {
  // status() looks at trust before the stored value, so without withdrawing trust the key would
  // still read as authorized after the denial.
  if (key.kind == PermissionKind::accessibility) world_.setTrusted(key.pid, false);
  change(key, deniedStatus(key.kind));
}

void WorldPermissions::reset(const PermissionKey& key) {
  if (key.kind == PermissionKind::accessibility) world_.setTrusted(key.pid, false);
  change(key, notDeterminedStatus(key.kind));
}

// The number is stored as given and must be in the kind's own numbering: 3 grants the camera,
// while a TCC kind needs kTCCAuthorized.
void WorldPermissions::setStatus(const PermissionKey& key, std::int64_t status) { change(key, status); }

void WorldPermissions::setPolicy(PermissionAnswer answer) { policy_ = answer; }

// Scripted answers are used up first in, first out, one per prompt of that kind. Once they run
// out, the policy answers.
void WorldPermissions::scriptAnswer(PermissionKind kind, PermissionAnswer answer) { scripted_[kind].push_back(answer); }

std::size_t WorldPermissions::prompts(PermissionKind kind) const {
  return static_cast<std::size_t>(std::count(prompts_.begin(), prompts_.end(), kind));
}

void WorldPermissions::change(const PermissionKey& key, std::int64_t status) {
  // Read before the store below, as it is both the test for a real change and the old value that
  // gets reported.
  auto old = this->status(key);
  statuses_[key] = status;
  // Setting the same status again still stores it, but leaves no change entry, journal event or
  // log line.
  if (old == status) return;
  changes_.push_back({key.pid, key.kind, old, status});
  World::Access(world_).record(key.pid, journal::kPermissionChanged, {{"kind", std::string(rawValue(key.kind))}});
  // Only full disk access also leaves a line in the unified log, and only if the process is a
  // known application with a bundle identifier to name in it.
  if (key.kind != PermissionKind::fullDiskAccess) return;
  auto application = world_.application(key.pid);
  if (!application || !application->bundleIdentifier) return;
  // The line ends in " full" for kTCCAuthorized and in " none" for any other status, so a reset is
  // logged just like a denial.
  world_.unifiedLog().write({std::string(kSettingsSubsystem), std::string(kSettingsProcess),
                             std::string(kSettingsCategory),
                             std::string(kSettingsEntryPrefix) + std::string(tccServiceName(key.kind)) + " " +
                                 *application->bundleIdentifier + (status == kTCCAuthorized ? " full" : " none")});
}

PermissionAnswer WorldPermissions::nextAnswer(PermissionKind kind) {
  auto& queued = scripted_[kind];
  if (queued.empty()) return policy_;
  auto answer = queued.front();
  queued.pop_front();
  return answer;
}

// Asks the user and reports the outcome through decided, which may be empty. When there is nothing
// to ask, decided runs before this returns; otherwise it runs from the timer, so callers must cope
// with both.
void WorldPermissions::request(const PermissionKey& key, std::function<void(bool granted)> decided) {
  if (!isAskable(key.kind, status(key))) {
    if (decided) decided(isGrantedStatus(key.kind, status(key)));
    return;
  }
  prompts_.push_back(key.kind);
  World::Access(world_).record(key.pid, journal::kPermissionPrompt, {{"kind", std::string(rawValue(key.kind))}});
  // The answer is taken when the prompt appears, not when the delay ends, so scripted answers go
  // to prompts in the order of asking even if their delays differ.
  auto answer = nextAnswer(key.kind);
  // The world is held weakly, so a waiting answer does not keep it alive; if it is gone by then,
  // decided is not called.
  timers_.after(answer.delay, [weak = world_.weak_from_this(), key, answer, decided = std::move(decided)] {
    auto world = weak.lock();
    if (!world) return;
    auto& permissions = world->permissions();
    // A decision made meanwhile (in the settings) stands.
    if (isAskable(key.kind, permissions.status(key))) {
      if (answer.grant) {
        permissions.grant(key);
      } else {
        permissions.deny(key);
      }
    }
    // Reports the status that now stands, not the scripted answer. If two camera requests are
    // pending and the first to fire is a denial, the second also reports false, even if its own
    // answer was a grant.
    if (decided) decided(isGrantedStatus(key.kind, permissions.status(key)));
  });
}

// The synchronous form of request: the prompt is recorded and answered within the call, and the
// answer's delay is ignored.
bool WorldPermissions::requestNow(const PermissionKey& key) {
  if (isAskable(key.kind, status(key))) {
    prompts_.push_back(key.kind);
    World::Access(world_).record(key.pid, journal::kPermissionPrompt, {{"kind", std::string(rawValue(key.kind))}});
    auto answer = nextAnswer(key.kind);
    if (answer.grant) {
      grant(key);
    } else {
      deny(key);
    }
  }
  return isGrantedStatus(key.kind, status(key));
}

}  // namespace SimulatedDesktop
