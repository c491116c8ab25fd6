/*
 * Keeps the hot keys that processes register, matches key events against them and posts presses
 * and releases to the owner's executor. A press is found by key code and modifiers and remembered
 * in pressed_ by key code; the release is then found through that memory. References tie
 * registrations_ and pressed_ together, so code that removes a registration must also clear its
 * presses. Statuses queued by failNext() are taken before the normal checks. The public operations
 * on this state must run on the World's queue.
 */
#include "SimulatedDesktop/WorldHotKeys.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <string>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// Registration accepts these modifier bits; a bit outside them gives paramErr.
constexpr std::uint32_t kFamilyBits =
    Carbon::cmdKey | Carbon::shiftKey | Carbon::alphaLock | Carbon::optionKey | Carbon::controlKey;

// Caps lock is a state, not a key held: a hot key fires with it on or off.
constexpr std::uint32_t kMatchedBits = kFamilyBits & ~Carbon::alphaLock;

}  // namespace

WorldHotKeys::WorldHotKeys(World& world) : world_(world) {}

void WorldHotKeys::connect(pid_t pid, boost::asio::any_io_executor executor,
                           std::function<void(const Carbon::HotKeyEvent&)> sink) {
  // Connecting again replaces the process's earlier executor and sink. Events already posted keep
  // the sink they captured.
  World::Access(world_).checkOnQueue();
  connections_[pid] =
      Connection{std::move(executor), std::make_shared<const std::function<void(const Carbon::HotKeyEvent&)>>(sink)};
}

// Takes the oldest queued status for this process and operation, one per call. An empty result
// means nothing is queued and the caller goes on with its normal work.
std::optional<Carbon::OSStatus> WorldHotKeys::takeScripted(pid_t pid, HotKeyOperation operation) {
  auto found = scripted_.find({pid, operation});
  if (found == scripted_.end() || found->second.empty()) return std::nullopt;
  auto status = found->second.front();
  found->second.pop_front();
  return status;
}

Carbon::OSStatus WorldHotKeys::registerHotKey(pid_t pid, std::uint32_t keyCode, std::uint32_t modifiers,
                                              Carbon::EventHotKeyID hotKeyID, std::uint64_t& reference) {
  World::Access(world_).checkOnQueue();
  // Gathers the outcomes in one status, so a failure is journalled in one place and leaves
  // reference untouched.
  auto status = [&]() -> Carbon::OSStatus {
    // A queued status is used up before the arguments are checked, so even a call with a bad key
    // code consumes one.
    if (auto scripted = takeScripted(pid, HotKeyOperation::registration)) return *scripted;
    if (keyCode > 127 || (modifiers & ~kFamilyBits) != 0) return Carbon::paramErr;
    // The search covers the registrations of all processes and ignores caps lock: with cmdKey held
    // by one process, cmdKey | alphaLock on the same key code gives eventHotKeyExistsErr to
    // another.
    auto held = std::any_of(registrations_.begin(), registrations_.end(), [&](const HotKeyRegistration& entry) {
      return entry.keyCode == keyCode && (entry.modifiers & kMatchedBits) == (modifiers & kMatchedBits);
    });
    return held ? Carbon::eventHotKeyExistsErr : Carbon::noErr;
  }();
  if (status != Carbon::noErr) {
    World::Access(world_).record(pid, journal::kHotKeyRegistrationFailed, {{"status", std::to_string(status)}});
    return status;
  }
  reference = nextReference_++;
  registrations_.push_back(HotKeyRegistration{reference, pid, keyCode, modifiers, hotKeyID});
  World::Access(world_).record(pid, journal::kHotKeyRegistered, {{"reference", std::to_string(reference)}});
  return Carbon::noErr;
}

Carbon::OSStatus WorldHotKeys::unregisterHotKey(pid_t pid, std::uint64_t reference) {
  World::Access(world_).checkOnQueue();
  // A scripted status ends the call here, so the registration, its press and the journal stay as
  // they were.
  if (auto scripted = takeScripted(pid, HotKeyOperation::unregistration)) return *scripted;
  // Both reference and owner must match, so a process cannot remove another's hot key by its
  // number.
  auto found = std::find_if(registrations_.begin(), registrations_.end(), [&](const HotKeyRegistration& entry) {
    return entry.reference == reference && entry.owner == pid;
  });
  if (found == registrations_.end()) return Carbon::eventHotKeyInvalidErr;
  registrations_.erase(found);
  // If the key is still down, its later key-up finds no press and route() returns false.
  std::erase_if(pressed_, [reference](const auto& entry) { return entry.second == reference; });
  World::Access(world_).record(pid, journal::kHotKeyUnregistered, {{"reference", std::to_string(reference)}});
  return Carbon::noErr;
}

// Stores no handler: the result is the scripted status, or noErr when none is queued.
Carbon::OSStatus WorldHotKeys::installEventHandler(pid_t pid) {
  World::Access(world_).checkOnQueue();
  auto status = takeScripted(pid, HotKeyOperation::handlerInstallation).value_or(Carbon::noErr);
  if (status != Carbon::noErr)
    World::Access(world_).record(pid, journal::kEventHandlerInstallationFailed, {{"status", std::to_string(status)}});
  return status;
}

// Statuses queue up in order: two calls decide the next two operations of that kind for the
// process.
void WorldHotKeys::failNext(pid_t pid, HotKeyOperation operation, Carbon::OSStatus status) {
  World::Access(world_).checkOnQueue();
  scripted_[{pid, operation}].push_back(status);
}

std::vector<HotKeyRegistration> WorldHotKeys::registrations(std::optional<pid_t> owner) const {
  World::Access(world_).checkOnQueue();
  std::vector<HotKeyRegistration> result;
  for (const auto& entry : registrations_) {
    if (!owner || entry.owner == *owner) result.push_back(entry);
  }
  return result;
}

// Example: 0x100000 | 0x20000 becomes cmdKey | shiftKey. Flags not tested here are dropped.
std::uint32_t WorldHotKeys::carbonModifiers(std::uint64_t eventFlags) {
  std::uint32_t bits = 0;
  if (eventFlags & 0x100000) bits |= Carbon::cmdKey;
  if (eventFlags & 0x20000) bits |= Carbon::shiftKey;
  if (eventFlags & 0x10000) bits |= Carbon::alphaLock;
  if (eventFlags & 0x80000) bits |= Carbon::optionKey;
  if (eventFlags & 0x40000) bits |= Carbon::controlKey;
  return bits;
}

// Without a connection the event is dropped, though route() has already journalled it and still
// claims the key. The sink is posted, not called, and held by shared pointer, so it outlives a
// connection erased before it runs.
void WorldHotKeys::deliver(const HotKeyRegistration& registration, std::uint32_t kind, std::uint64_t eventFlags) {
  auto connection = connections_.find(registration.owner);
  if (connection == connections_.end()) return;
  Carbon::HotKeyEvent event{registration.hotKeyID, kind, eventFlags};
  boost::asio::post(connection->second.executor, [sink = connection->second.sink, event,
                                                  activity = Dispatch::RuntimeActivity::Token()] { (*sink)(event); });
}

// Returns true when a hot key claims the event. frontmost goes to the journal and has no part in
// the match.
bool WorldHotKeys::route(std::optional<pid_t> frontmost, std::uint16_t keyCode, std::uint64_t eventFlags,
                         bool keyDown) {
  World::Access(world_).checkOnQueue();
  std::map<std::string, std::string> fields;
  if (frontmost) fields.emplace("frontmost", std::to_string(*frontmost));
  // Modifiers are ignored on release, since they may be let go first: after command and a key go
  // down, a key-up without the command flag still ends that press.
  if (!keyDown) {
    auto pressed = pressed_.find(keyCode);
    if (pressed == pressed_.end()) return false;
    auto reference = pressed->second;
    pressed_.erase(pressed);
    auto found = std::find_if(registrations_.begin(), registrations_.end(),
                              [reference](const HotKeyRegistration& entry) { return entry.reference == reference; });
    if (found == registrations_.end()) return true;
    World::Access(world_).record(found->owner, journal::kHotKeyReleased, fields);
    deliver(*found, Carbon::kEventHotKeyReleased, eventFlags);
    return true;
  }
  auto modifiers = carbonModifiers(eventFlags) & kMatchedBits;
  auto found = std::find_if(registrations_.begin(), registrations_.end(), [&](const HotKeyRegistration& entry) {
    return entry.keyCode == keyCode && (entry.modifiers & kMatchedBits) == modifiers;
  });
  if (found == registrations_.end()) return false;
  // A repeated key-down stores the reference again and delivers another press; a single key-up
  // then ends it.
  pressed_[keyCode] = found->reference;
  // Kinds and pids only: the key itself never enters the journal.
  World::Access(world_).record(found->owner, journal::kHotKeyPressed, fields);
  deliver(*found, Carbon::kEventHotKeyPressed, eventFlags);
  return true;
}

void WorldHotKeys::processEnded(pid_t pid) {
  World::Access(world_).checkOnQueue();
  // pressed_ holds references, not owners, so the references are collected before the
  // registrations are erased.
  std::set<std::uint64_t> gone;
  for (const auto& entry : registrations_) {
    if (entry.owner == pid) gone.insert(entry.reference);
  }
  std::erase_if(registrations_, [pid](const HotKeyRegistration& entry) { return entry.owner == pid; });
  std::erase_if(pressed_, [&gone](const auto& entry) { return gone.contains(entry.second); });
  connections_.erase(pid);
}

}  // namespace SimulatedDesktop
