/*
 * Simulates the keyboards of the HID system, their key mappings, and the caps lock, screen lock
 * and sleep states. The keyboard list belongs to the world, while this class keeps traits by
 * location id and mappings by registry id, so connecting and disconnecting must keep all three in
 * step. A mapping stored by setProperty is returned unchanged by services, decoded by keyMapping
 * and applied to key codes by mappedKey. Opening a manager and setting caps lock depend on the
 * process's input monitoring permission.
 */
#include "SimulatedDesktop/WorldHIDSystem.hpp"

#include <algorithm>
#include <array>
#include <utility>
#include <variant>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldDistributedNotifications.hpp"
#include "SimulatedDesktop/WorldHIDSystemRequests.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

namespace AS = ApplicationServices;
namespace CF = CoreFoundation;

// In a mapping value the page fills the upper 32 bits and the usage the lower 32, so usage 0x04 on
// this page is 0x700000004.
constexpr std::uint64_t kKeyboardPage = 7;

// Virtual key codes and their HID usages on the keyboard page.
struct KeyUsage {
  AS::CGKeyCode key;
  std::uint32_t usage;
};
// Searched from the front in both directions, so the first match wins if a key or usage is
// repeated. The size must change along with the rows: a size too large would add zero pairs, and
// usage 0 would then find key 0.
constexpr std::array<KeyUsage, 76> kKeyUsages{{
    {0, 0x04},   {11, 0x05},  {8, 0x06},   {2, 0x07},   {14, 0x08},  {3, 0x09},   {5, 0x0A},   {4, 0x0B},   {34, 0x0C},
    {38, 0x0D},  {40, 0x0E},  {37, 0x0F},  {46, 0x10},  {45, 0x11},  {31, 0x12},  {35, 0x13},  {12, 0x14},  {15, 0x15},
    {1, 0x16},   {17, 0x17},  {32, 0x18},  {9, 0x19},   {13, 0x1A},  {7, 0x1B},   {16, 0x1C},  {6, 0x1D},   {18, 0x1E},
    {19, 0x1F},  {20, 0x20},  {21, 0x21},  {23, 0x22},  {22, 0x23},  {26, 0x24},  {28, 0x25},  {25, 0x26},  {29, 0x27},
    {36, 0x28},  {53, 0x29},  {51, 0x2A},  {48, 0x2B},  {49, 0x2C},  {57, 0x39},  {122, 0x3A}, {120, 0x3B}, {99, 0x3C},
    {118, 0x3D}, {96, 0x3E},  {97, 0x3F},  {98, 0x40},  {100, 0x41}, {101, 0x42}, {109, 0x43}, {103, 0x44}, {111, 0x45},
    {105, 0x68}, {107, 0x69}, {113, 0x6A}, {106, 0x6B}, {64, 0x6C},  {79, 0x6D},  {80, 0x6E},  {90, 0x6F},  {124, 0x4F},
    {123, 0x50}, {125, 0x51}, {126, 0x52}, {59, 0xE0},  {56, 0xE1},  {58, 0xE2},  {55, 0xE3},  {62, 0xE4},  {60, 0xE5},
    {61, 0xE6},  {54, 0xE7},  {117, 0x4C}, {115, 0x4A},
}};

// An integer number's value as its 64 bits; nothing for anything else.
std::optional<std::uint64_t> integerOf(const CF::PropertyList& value) {
  const auto* number = value.get<CF::Number>();
  if (number == nullptr) return std::nullopt;
  if (const auto* signedValue = std::get_if<std::int64_t>(&number->value)) {
    // The bits are kept, not the numeric value: -1 becomes 0xFFFFFFFFFFFFFFFF.
    return static_cast<std::uint64_t>(*signedValue);
  }
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) return *unsignedValue;
  return std::nullopt;
}

}  // namespace

// A key missing from the table gives nothing, which mappedKey takes as "leave unchanged" and
// reportKey as "do not report".
std::optional<std::uint32_t> hidUsageOfKeyCode(AS::CGKeyCode key) {
  for (const auto& entry : kKeyUsages) {
    if (entry.key == key) return entry.usage;
  }
  return std::nullopt;
}

std::optional<AS::CGKeyCode> keyCodeOfHIDUsage(std::uint32_t usage) {
  for (const auto& entry : kKeyUsages) {
    if (entry.usage == usage) return entry.key;
  }
  return std::nullopt;
}

// Compares each keyboard with those before it, so the later of two equal ones is blamed: location
// ids 5, 7, 5 give "[2].locationId" and "taken by keyboard 0".
std::optional<HIDKeyboardsSeedFault> hidKeyboardsSeedFault(const std::vector<SeedHIDKeyboard>& keyboards) {
  for (std::size_t index = 0; index < keyboards.size(); ++index) {
    std::string where = "[" + std::to_string(index) + "].locationId";
    if (keyboards[index].locationId == 0) return HIDKeyboardsSeedFault{where, "not between 1 and 4294967295"};
    for (std::size_t earlier = 0; earlier < index; ++earlier) {
      if (keyboards[earlier].locationId == keyboards[index].locationId) {
        return HIDKeyboardsSeedFault{where, "taken by keyboard " + std::to_string(earlier)};
      }
    }
  }
  return std::nullopt;
}

// Expects a list that hidKeyboardsSeedFault has passed: the result of connectKeyboard is dropped
// here, so a repeated location id would be skipped without a word.
void applyHIDKeyboardsSeed(World& world, const std::vector<SeedHIDKeyboard>& keyboards) {
  for (const auto& keyboard : keyboards) {
    // A missing product name becomes an empty string, which services later leaves out of the
    // record.
    HIDKeyboardDescription description{keyboard.vendorId.value_or(0x05AC), keyboard.productId.value_or(0),
                                       keyboard.locationId, keyboard.product.value_or("")};
    world.hidSystem().connectKeyboard(description, {false, keyboard.refusesKeyMapping.value_or(false)});
  }
}

WorldHIDSystem& World::hidSystem() {
  checkOnQueue();
  if (!hidSystem_) hidSystem_ = std::make_unique<WorldHIDSystem>(*this);
  return *hidSystem_;
}

// The first access may come through a const world, so this overload creates the object too. The
// cast is needed because WorldHIDSystem takes a mutable World, and it relies on the world not
// being declared const itself.
const WorldHIDSystem& World::hidSystem() const {
  checkOnQueue();
  if (!hidSystem_) hidSystem_ = std::make_unique<WorldHIDSystem>(const_cast<World&>(*this));
  return *hidSystem_;
}

// Builds a new snapshot on each call, in the order of the world's keyboard list.
std::vector<HIDServiceRecord> WorldHIDSystem::services() const {
  World::Access(world_).checkOnQueue();
  std::vector<HIDServiceRecord> services;
  for (const auto& keyboard : world_.hidKeyboards()) {
    HIDServiceRecord record;
    record.registryId = registryId(keyboard);
    record.vendorId = keyboard.vendorId;
    record.productId = keyboard.productId;
    auto traits = traits_.find(keyboard.locationId);
    // The location id is left out only when the traits ask for it; a keyboard without traits
    // reports it.
    if (traits == traits_.end() || !traits->second.withoutLocationId) record.locationId = keyboard.locationId;
    if (!keyboard.product.empty()) record.product = keyboard.product;
    if (auto mapping = keyMappings_.find(record.registryId); mapping != keyMappings_.end()) {
      record.userKeyMapping = mapping->second;
    }
    services.push_back(std::move(record));
  }
  return services;
}

// The location id is a keyboard's identity here: a second keyboard with the same one is refused,
// with no journal entry. The given traits overwrite any that setTraits stored for this location
// beforehand.
bool WorldHIDSystem::connectKeyboard(const HIDKeyboardDescription& keyboard, HIDKeyboardTraits traits) {
  World::Access(world_).checkOnQueue();
  auto& keyboards = world_.hidKeyboards();
  bool known = std::any_of(keyboards.begin(), keyboards.end(), [&](const HIDKeyboardDescription& other) {
    return other.locationId == keyboard.locationId;
  });
  if (known) return false;
  keyboards.push_back(keyboard);
  traits_[keyboard.locationId] = traits;
  World::Access(world_).record(0, journal::kHIDKeyboardConnected,
                               {{"registryId", std::to_string(registryId(keyboard))}});
  return true;
}

bool WorldHIDSystem::disconnectKeyboard(std::uint32_t locationId) {
  World::Access(world_).checkOnQueue();
  auto& keyboards = world_.hidKeyboards();
  auto found = std::find_if(keyboards.begin(), keyboards.end(),
                            [&](const HIDKeyboardDescription& keyboard) { return keyboard.locationId == locationId; });
  if (found == keyboards.end()) return false;
  // Computed before the erase, which invalidates the iterator.
  auto id = registryId(*found);
  keyboards.erase(found);
  // Mapping and traits go with the keyboard, so one connected later at this location does not
  // inherit them.
  keyMappings_.erase(id);
  traits_.erase(locationId);
  World::Access(world_).record(0, journal::kHIDKeyboardDisconnected, {{"registryId", std::to_string(id)}});
  return true;
}

// The keyboard need not be connected, but connecting one at this location replaces what is stored
// here.
void WorldHIDSystem::setTraits(std::uint32_t locationId, HIDKeyboardTraits traits) {
  World::Access(world_).checkOnQueue();
  traits_[locationId] = traits;
}

// Accepts only "UserKeyMapping", for a connected keyboard whose traits do not refuse it; anything
// else is journaled as refused. The new value replaces the old one whole and its shape is not
// checked: a value that is not an array is stored, journaled with 0 entries, and read by
// keyMapping as no mapping.
bool WorldHIDSystem::setProperty(std::uint64_t id, const std::string& key, const CF::PropertyList& value) {
  World::Access(world_).checkOnQueue();
  const auto& keyboards = world_.hidKeyboards();
  auto found = std::find_if(keyboards.begin(), keyboards.end(),
                            [&](const HIDKeyboardDescription& keyboard) { return registryId(keyboard) == id; });
  bool refuses = found == keyboards.end() || key != "UserKeyMapping";
  // The iterator may be the end of the list when the write is already refused, so it is
  // dereferenced only inside this check.
  if (!refuses) {
    auto traits = traits_.find(found->locationId);
    refuses = traits != traits_.end() && traits->second.refusesKeyMapping;
  }
  if (refuses) {
    World::Access(world_).record(0, journal::kHIDKeyMappingRefused, {{"registryId", std::to_string(id)}});
    return false;
  }
  std::size_t entries =
      value.get<CF::PropertyList::Array>() != nullptr ? value.get<CF::PropertyList::Array>()->size() : 0;
  keyMappings_[id] = value;
  World::Access(world_).record(0, journal::kHIDKeyMappingWritten,
                               {{"entries", std::to_string(entries)}, {"registryId", std::to_string(id)}});
  return true;
}

// Entries that are not dictionaries, lack either key or hold something other than integers are
// skipped, and the rest still count. If a source appears twice, the last entry wins.
std::map<std::uint64_t, std::uint64_t> WorldHIDSystem::keyMapping(std::uint64_t id) const {
  std::map<std::uint64_t, std::uint64_t> mapping;
  auto found = keyMappings_.find(id);
  if (found == keyMappings_.end()) return mapping;
  const auto* entries = found->second.get<CF::PropertyList::Array>();
  if (entries == nullptr) return mapping;
  for (const auto& entry : *entries) {
    const auto* dictionary = entry.get<CF::PropertyList::Dictionary>();
    if (dictionary == nullptr) continue;
    auto source = dictionary->find("HIDKeyboardModifierMappingSrc");
    auto destination = dictionary->find("HIDKeyboardModifierMappingDst");
    if (source == dictionary->end() || destination == dictionary->end()) continue;
    auto from = integerOf(source->second);
    auto to = integerOf(destination->second);
    if (from && to) mapping[*from] = *to;
  }
  return mapping;
}

// Uses the mapping of the first keyboard only, and returns the key itself wherever a step finds
// nothing. For example, key 0 has usage 0x04; a mapping from 0x700000004 to 0x700000005 leads to
// usage 0x05, which is key 11.
AS::CGKeyCode WorldHIDSystem::mappedKey(AS::CGKeyCode key) const {
  const auto& keyboards = world_.hidKeyboards();
  if (keyboards.empty()) return key;
  auto usage = hidUsageOfKeyCode(key);
  if (!usage) return key;
  auto mapping = keyMapping(registryId(keyboards.front()));
  auto found = mapping.find((kKeyboardPage << 32U) | *usage);
  // The destination's page is tested before the cut to 32 bits below, since a usage of another
  // page would otherwise pass for a keyboard usage with the same low bits.
  if (found == mapping.end() || (found->second >> 32U) != kKeyboardPage) return key;
  auto mapped = keyCodeOfHIDUsage(static_cast<std::uint32_t>(found->second & 0xFFFFFFFFU));
  return mapped ? *mapped : key;
}

// Permission is tested first, so a process without it gets kNotPermitted even while another
// process holds exclusive access. The holder itself passes, and 0 means success.
std::int32_t WorldHIDSystem::openManager(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  auto status = world_.permissions().tccStatus(PermissionKey{pid, PermissionKind::inputMonitoring});
  if (status != kTCCAuthorized) return kNotPermitted;
  if (exclusiveHolder_ && *exclusiveHolder_ != pid) return kExclusiveAccess;
  return 0;
}

void WorldHIDSystem::addValueObserver(std::string address) {
  World::Access(world_).checkOnQueue();
  valueObservers_.push_back(std::move(address));
}

// Reports the physical key, before any mapping. Keys without a usage in the table are dropped.
void WorldHIDSystem::reportKey(AS::CGKeyCode physicalKey, bool pressed) {
  World::Access(world_).checkOnQueue();
  auto usage = hidUsageOfKeyCode(physicalKey);
  if (!usage || valueObservers_.empty()) return;
  const auto& callbacks = world_.callbacks();
  // Observers whose address has closed are removed here, just before sending, so the list is only
  // tidied when there is a key to report.
  std::erase_if(valueObservers_, [&](const std::string& address) { return !callbacks->isOpen(address); });
  for (const auto& address : valueObservers_) {
    callbacks->send(address, HIDValueReported{static_cast<std::uint32_t>(kKeyboardPage), *usage, pressed ? 1 : 0});
  }
}

// A refusal leaves the state alone but is journaled under the same kind as a success; the
// "refused" field tells them apart.
bool WorldHIDSystem::setCapsLockState(pid_t pid, bool on) {
  World::Access(world_).checkOnQueue();
  auto status = world_.permissions().tccStatus(PermissionKey{pid, PermissionKind::inputMonitoring});
  if (status != kTCCAuthorized) {
    World::Access(world_).record(pid, journal::kCapsLockStateSet, {{"refused", "notPermitted"}});
    return false;
  }
  capsLock_ = on;
  World::Access(world_).record(pid, journal::kCapsLockStateSet, {{"refused", "no"}});
  return true;
}

// Locking a locked screen returns false and has no effect, so each real change gives one entry and
// one notification. The flag is set first, so whoever reacts to either finds the screen already
// locked.
bool WorldHIDSystem::lockScreen() {
  World::Access(world_).checkOnQueue();
  if (screenLocked_) return false;
  screenLocked_ = true;
  World::Access(world_).record(0, journal::kScreenLocked);
  world_.distributedNotifications().post({0, "com.apple.screenIsLocked", std::nullopt, {}});
  return true;
}

bool WorldHIDSystem::unlockScreen() {
  World::Access(world_).checkOnQueue();
  if (!screenLocked_) return false;
  screenLocked_ = false;
  World::Access(world_).record(0, journal::kScreenUnlocked);
  world_.distributedNotifications().post({0, "com.apple.screenIsUnlocked", std::nullopt, {}});
  return true;
}

// Unlike locking, this posts no distributed notification; the change shows only in the journal.
bool WorldHIDSystem::sleep() {
  World::Access(world_).checkOnQueue();
  if (asleep_) return false;
  asleep_ = true;
  World::Access(world_).record(0, journal::kSystemWillSleep);
  return true;
}

// Leaves the lock state alone: a screen that was locked before sleep is still locked after waking.
bool WorldHIDSystem::wake() {
  World::Access(world_).checkOnQueue();
  if (!asleep_) return false;
  asleep_ = false;
  World::Access(world_).record(0, journal::kSystemDidWake);
  return true;
}

}  // namespace SimulatedDesktop
