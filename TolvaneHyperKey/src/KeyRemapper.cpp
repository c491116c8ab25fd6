/*
 * Puts the Hyper key's map into the "UserKeyMapping" property of the connected keyboards and takes
 * it out again. A single record holds the active map, the location IDs that took it and two
 * monitor tasks; it has no lock, so its users must stay on the main actor. Mapping writes to the
 * keyboards first and stores the record after, then the monitors remap keyboards that connect and
 * forget those that leave. Resetting removes the map's sources and clears the record. The tables
 * are read afresh from the keyboards, so entries for other keys survive both ways.
 */
#include "TolvaneHyperKey/KeyRemapper.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "Foundation/NoDestructor.hpp"
#include "Foundation/SystemFacts.hpp"
#include "IOKit/IOHIDEventSystemClient.hpp"
#include "TolvaneHyperKey/HID+SystemCient.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

namespace CF = CoreFoundation;

// The usage page, 7, sits in the upper 32 bits and the key's usage in the lower ones: usage 0x39
// becomes 0x700000039.
constexpr std::uint64_t kKeyboardPage = 0x700000000ULL;
constexpr const char* kSource = "HIDKeyboardModifierMappingSrc";
constexpr const char* kDestination = "HIDKeyboardModifierMappingDst";
// Stands for a missing product name in error texts and in the keyboard tables.
constexpr const char* kUnknown = "<unknown>";

// The one record of the active remap; main actor.
struct ActiveRemap {
  HyperKey::KeyMap keyMap;
  // A set, so two services that report the same location ID count once.
  std::set<std::int64_t> remappedLocationIDs;
  // Both monitors stay empty when the process has no main queue to run them on.
  std::optional<AnyTask> deviceConnectedMonitor;
  std::optional<AnyTask> deviceRemovedMonitor;
};

// The reference is to the one shared slot, not to a copy: after storeRecord, a reference taken
// earlier shows the new contents.
std::optional<ActiveRemap>& record() {
  // Main actor only; never destroyed (a monitor may still run at exit).
  static Foundation::NoDestructor<std::optional<ActiveRemap>> active;
  return *active;
}

// Replaces the record; the old one (and its monitors) goes after.
void storeRecord(std::optional<ActiveRemap> next) { auto previous = std::exchange(record(), std::move(next)); }

// A negative signed number keeps its bit pattern, so -1 comes out as 0xFFFFFFFFFFFFFFFF. A number
// held as neither 64-bit type gives nothing.
std::optional<std::uint64_t> integerOf(const CF::PropertyList& value) {
  const auto* number = value.get<CF::Number>();
  if (number == nullptr) return std::nullopt;
  if (const auto* signedValue = std::get_if<std::int64_t>(&number->value)) {
    return static_cast<std::uint64_t>(*signedValue);
  }
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) return *unsignedValue;
  return std::nullopt;
}

std::optional<std::string> productOf(const IOKit::IOHIDServiceClientRef& service) {
  auto value = IOKit::IOHIDServiceClientCopyProperty(service, "Product");
  if (!value) return std::nullopt;
  if (const auto* text = value->get<std::string>()) return *text;
  return std::nullopt;
}

// The cast undoes the one in integerOf, so a negative location ID comes back unchanged.
std::optional<std::int64_t> locationIDOf(const IOKit::IOHIDServiceClientRef& service) {
  auto value = IOKit::IOHIDServiceClientCopyProperty(service, "LocationID");
  if (!value) return std::nullopt;
  auto integer = integerOf(*value);
  if (!integer) return std::nullopt;
  return static_cast<std::int64_t>(*integer);
}

std::optional<std::uint64_t> registryIDOf(const IOKit::IOHIDServiceClientRef& service) {
  auto value = IOKit::IOHIDServiceClientGetRegistryID(service);
  if (!value) return std::nullopt;
  return integerOf(*value);
}

// Reads the table from the service on each call, without a cache; a missing property gives an
// empty table.
KeyRemapper::UsageMap existingMapOf(const IOKit::IOHIDServiceClientRef& service) {
  return KeyRemapper::usageMapFromProperty(IOKit::IOHIDServiceClientCopyProperty(service, "UserKeyMapping"));
}

std::vector<IOKit::IOHIDServiceClientRef> keyboardsOf(const IOKit::IOHIDEventSystemClientRef& client) {
  std::vector<IOKit::IOHIDServiceClientRef> keyboards;
  for (auto& service :
       IOKit::IOHIDEventSystemClientCopyServices(client).value_or(std::vector<IOKit::IOHIDServiceClientRef>{})) {
    // Page 1 with usage 6 is the keyboard usage of the HID standard, so mice and other services
    // are left out. A client without a service list gives no keyboards rather than an error.
    if (IOKit::IOHIDServiceClientConformsTo(service, 1, 6)) keyboards.push_back(std::move(service));
  }
  return keyboards;
}

// A subset test: further entries in the table do not matter, but a different destination for a
// requested source fails it. An empty request is held by every table, so callers must rule that
// case out if it means something else.
bool holdsEveryEntry(const KeyRemapper::UsageMap& table, const KeyRemapper::UsageMap& requested) {
  return std::all_of(requested.begin(), requested.end(), [&](const auto& entry) {
    auto found = table.find(entry.first);
    return found != table.end() && found->second == entry.second;
  });
}

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
  return text;
}

// The opening bracket is already in the text, hence the comparison with 1. No IDs give "[]", two
// give "[1, 2]".
std::string locationText(const std::set<std::int64_t>& ids) {
  std::string text = "[";
  for (auto id : ids) text += (text.size() > 1 ? ", " : "") + std::to_string(id);
  return text + "]";
}

// One keyboard: merges the map into its table and returns its location ID.
std::int64_t mapKeysOnKeyboard(const HyperKey::KeyMap& keyMap, const IOKit::IOHIDServiceClientRef& service) {
  auto existing = existingMapOf(service);
  auto product = productOf(service);
  KeyRemapper::warnIfKeyRemapConflictsOnKarabiner(product, existing, keyMap);
  auto merged = existing;
  // A requested pair replaces an existing entry for the same source, and the rest stay. With 0x04
  // to 0x05 and 0x39 to 0x29 in the table, a request of 0x39 to 0x6F leaves the first and changes
  // the second.
  for (const auto& [source, destination] : KeyRemapper::usageMap(keyMap)) merged[source] = destination;
  auto location = locationIDOf(service);
  // Checked before the write, so a keyboard that the record could not track by its ID is left
  // unchanged.
  if (!location) {
    auto registryID = registryIDOf(service);
    Log::logger::warning(Log::Domains::HyperKey(), "Failed to remap keys for keyboard. Missing location ID.", nullptr,
                         false, [registryID, product](Log::MessageEvent& event) {
                           if (registryID) {
                             event.metadata().set("Registry ID", *registryID);
                           } else {
                             event.metadata().set("Registry ID", "N/A");
                           }
                           event.metadata().set("Name", product.value_or("N/A"));
                         });
    throw KeyRemapper::Error(KeyRemapper::Error::Case::failedToRemapKeys, product);
  }
  // The property is set as a whole, which is why the merged table is written and not just the
  // requested pairs.
  if (!IOKit::IOHIDServiceClientSetProperty(service, "UserKeyMapping", KeyRemapper::userKeyMappingProperty(merged))) {
    Log::logger::warning(Log::Domains::HyperKey(), "Failed to remap keys for keyboard", nullptr, false,
                         [location, product](Log::MessageEvent& event) {
                           event.metadata().set("ID", *location);
                           if (product) event.metadata().set("Name", *product);
                         });
    throw KeyRemapper::Error(KeyRemapper::Error::Case::failedToRemapKeys, product);
  }
  Log::logger::debug(Log::Domains::HyperKey(), "Remapped keys for keyboard", nullptr, false,
                     [location, product](Log::MessageEvent& event) {
                       event.metadata().set("Device", product.value_or(std::to_string(*location)));
                     });
  return *location;
}

// Removes the map's sources from every keyboard; clears the record.
void resetKeyMapFrom(const HyperKey::KeyMap& keyMap) {
  // The keyboards are listed anew, so the reset reaches those connected now, whether or not their
  // IDs are in the record.
  auto client = IOKit::IOHIDEventSystemClientCreateSimpleClient(IOKit::kCFAllocatorDefault);
  const auto requested = KeyRemapper::usageMap(keyMap);
  std::vector<std::string> failed;
  for (const auto& service : keyboardsOf(client)) {
    auto existing = existingMapOf(service);
    auto cleaned = existing;
    // Entries are removed by source alone, whatever their destination is by now.
    for (const auto& entry : requested) cleaned.erase(entry.first);
    if (IOKit::IOHIDServiceClientSetProperty(service, "UserKeyMapping", KeyRemapper::userKeyMappingProperty(cleaned))) {
      continue;
    }
    // Worked out from the table read before the failed write. A single requested pair in it means
    // the remap is still on this keyboard, which makes the refusal a failure; a keyboard without
    // one had nothing to remove and is only logged.
    bool carried = std::any_of(requested.begin(), requested.end(), [&](const auto& entry) {
      auto found = existing.find(entry.first);
      return found != existing.end() && found->second == entry.second;
    });
    auto product = productOf(service);
    auto location = locationIDOf(service);
    auto metadata = [product, location](Log::MessageEvent& event) {
      event.metadata().set("Name", product.value_or("N/A"));
      if (location) {
        event.metadata().set("ID", *location);
      } else {
        event.metadata().set("ID", "N/A");
      }
    };
    if (carried) {
      failed.push_back(product.value_or(kUnknown));
      Log::logger::warning(Log::Domains::HyperKey(), "Failed to reset key map for remapped keyboard", nullptr, false,
                           metadata);
    } else {
      Log::logger::info(Log::Domains::HyperKey(), "Skipped key map reset for keyboard without our remap", nullptr,
                        false, metadata);
    }
  }
  // Cleared before the throw, so even a reset that fails on some keyboards ends the active map,
  // and the monitors' handlers find no record to work with.
  storeRecord(std::nullopt);
  if (!failed.empty()) throw KeyRemapper::Error(KeyRemapper::Error::Case::failedToResetKeyMap, joined(failed));
}

// Every keyboard of `client`: the location IDs that took the map.
std::set<std::int64_t> mapKeysOnAllKeyboards(const HyperKey::KeyMap& keyMap,
                                             const IOKit::IOHIDEventSystemClientRef& client) {
  auto keyboards = keyboardsOf(client);
  std::set<std::int64_t> remapped;
  std::vector<std::string> failed;
  for (const auto& service : keyboards) {
    // Caught for each keyboard, so one that refuses does not keep the map from the others.
    try {
      remapped.insert(mapKeysOnKeyboard(keyMap, service));
    } catch (const KeyRemapper::Error&) {
      failed.push_back(productOf(service).value_or(kUnknown));
    }
  }
  // Having no keyboards is no failure: the result is an empty set, and one that connects later can
  // still take the map. Only keyboards that all refused lead to the error.
  if (!keyboards.empty() && remapped.empty()) {
    try {
      // This also clears the record, so an earlier active map is forgotten when the new one fails
      // everywhere.
      resetKeyMapFrom(keyMap);
    } catch (const KeyRemapper::Error&) {
      // The remap failed everywhere; the reset's own failure adds nothing.
    }
    Log::logger::error(Log::Domains::HyperKey(), "Failed to map keys on all keyboards", nullptr, std::nullopt,
                       [text = joined(failed)](Log::MessageEvent& event) { event.metadata().set("Keyboards", text); });
    throw KeyRemapper::Error(KeyRemapper::Error::Case::failedToRemapKeys, joined(failed));
  }
  // A partial success is kept. With two keyboards of which one refuses, the refusal is logged and
  // the other's ID is returned.
  if (!failed.empty()) {
    Log::logger::warning(Log::Domains::HyperKey(), "Skipped keyboards that could not be remapped", nullptr, false,
                         [text = joined(failed), count = remapped.size()](Log::MessageEvent& event) {
                           event.metadata().set("Skipped", text);
                           event.metadata().set("Remapped Count", static_cast<std::uint64_t>(count));
                         });
  }
  return remapped;
}

void handleDeviceConnected(const HID::Device& device, const IOKit::IOHIDServiceClientRef& service) {
  auto& active = record();
  if (!active) return;
  const auto requested = KeyRemapper::usageMap(active->keyMap);
  auto name = device.name ? *device.name : std::to_string(device.locationID);
  // Both conditions are needed. A known ID whose table lost the map, as after a quick reconnect,
  // is written again; a table that already matches under an unknown ID is written too, so that the
  // ID gets into the record.
  if (active->remappedLocationIDs.contains(device.locationID) && holdsEveryEntry(existingMapOf(service), requested)) {
    Log::logger::debug(Log::Domains::HyperKey(), "Skipping remap for keyboard with matching key map", nullptr, false,
                       [name, location = device.locationID](Log::MessageEvent& event) {
                         event.metadata().set("Device", name);
                         event.metadata().set("Location ID", location);
                       });
    return;
  }
  Log::logger::info(Log::Domains::HyperKey(), "Remapping keys for keyboard...", nullptr, false,
                    [name, keys = KeyRemapper::keyMapText(active->keyMap)](Log::MessageEvent& event) {
                      event.metadata().set("Device", name);
                      event.metadata().set("Keys", keys);
                    });
  // No suspension between reading the record and storing it again.
  auto location = mapKeysOnKeyboard(active->keyMap, service);
  // Reached only if the keyboard took the map; a failure throws past this line and leaves the IDs
  // as they were.
  if (record()) record()->remappedLocationIDs.insert(location);
}

void handleDeviceRemoved(const HID::Device& device) {
  auto& active = record();
  if (!active) return;
  // Erasing an unknown ID does nothing. The key map stays active even when the last ID goes, ready
  // for the next keyboard.
  active->remappedLocationIDs.erase(device.locationID);
  Log::logger::debug(Log::Domains::HyperKey(), "Handled removal of device", nullptr, false,
                     [device, remaining = locationText(active->remappedLocationIDs)](Log::MessageEvent& event) {
                       event.metadata().set("Device", device.name ? *device.name : std::to_string(device.locationID));
                       event.metadata().set("Remaining IDs", remaining);
                     });
}

AnyTask makeDeviceConnectedMonitor() {
  // The lambda is a coroutine and captures nothing; captures would belong to the lambda object and
  // not to the coroutine's frame, and could be gone after a suspension.
  return AnyTask(MainActor::startTask([]() -> Async<void> {
    auto matches = HID::SystemClient::deviceMatching();
    while (true) {
      auto next = co_await matches.next();
      if (!next) break;
      // The try stands inside the loop, so a keyboard that cannot be remapped is logged and the
      // monitor goes on to the next one.
      try {
        handleDeviceConnected(next->device, next->service);
      } catch (const Foundation::Error& error) {
        Log::logger::error(Log::Domains::HyperKey(), "Failed to remap keys on device connected", error.clone());
      }
    }
  }));
}

AnyTask makeDeviceRemovedMonitor() {
  return AnyTask(MainActor::startTask([]() -> Async<void> {
    auto removals = HID::SystemClient::deviceRemoval();
    while (true) {
      auto next = co_await removals.next();
      // The task ends when the stream of removals does.
      if (!next) break;
      handleDeviceRemoved(*next);
    }
  }));
}

// The remapper the implementations take: the keyboards' tables.
class KeyboardsKeyRemapper final : public KeyRemapper {
 public:
  // The object holds no state of its own: all instances work on the same record through the static
  // functions.
  void mapKeys(const HyperKey::KeyMap& keyMap) override { mapKeysOnKeyboards(keyMap); }
  HyperKey::KeyMap resetKeyMap() override { return resetKeyMapOnKeyboards(); }
};

}  // namespace

KeyRemapper::UsageMap KeyRemapper::usageMap(const HyperKey::KeyMap& keyMap) {
  UsageMap usages;
  for (const auto& [source, destination] : keyMap) {
    // Both sides get the page: 0x39 to 0x6F becomes 0x700000039 to 0x70000006F.
    usages[kKeyboardPage | HID::rawValue(source)] = kKeyboardPage | HID::rawValue(destination);
  }
  return usages;
}

KeyRemapper::UsageMap KeyRemapper::usageMapFromProperty(const std::optional<CF::PropertyList>& property) {
  UsageMap usages;
  if (!property) return usages;
  const auto* entries = property->get<CF::PropertyList::Array>();
  if (entries == nullptr) return usages;
  for (const auto& entry : *entries) {
    const auto* dictionary = entry.get<CF::PropertyList::Dictionary>();
    if (dictionary == nullptr) continue;
    // Every member must be an integer, not just the two used here; one that is not drops the
    // entry. This also makes the dereferences below valid.
    bool integers = std::all_of(dictionary->begin(), dictionary->end(),
                                [](const auto& member) { return integerOf(member.second).has_value(); });
    auto source = dictionary->find(kSource);
    auto destination = dictionary->find(kDestination);
    if (!integers || source == dictionary->end() || destination == dictionary->end()) continue;
    // If two entries name the same source, the later one wins.
    usages[*integerOf(source->second)] = *integerOf(destination->second);
  }
  return usages;
}

// The reverse of usageMapFromProperty. An empty map gives an empty array, which is what a reset
// writes when no other entries remain.
CF::PropertyList KeyRemapper::userKeyMappingProperty(const UsageMap& usages) {
  CF::PropertyList::Array entries;
  for (const auto& [source, destination] : usages) {
    entries.emplace_back(CF::PropertyList::Dictionary{{kSource, CF::Number::uint64(source)},
                                                      {kDestination, CF::Number::uint64(destination)}});
  }
  return entries;
}

void KeyRemapper::mapKeysOnKeyboards(const HyperKey::KeyMap& keyMap) {
  auto client = IOKit::IOHIDEventSystemClientCreateSimpleClient(IOKit::kCFAllocatorDefault);
  // Throws when all keyboards refused, before the new record or its monitors exist.
  auto remapped = mapKeysOnAllKeyboards(keyMap, client);
  ActiveRemap next{keyMap, std::move(remapped), std::nullopt, std::nullopt};
  // Without a main queue the map still applies to the keyboards present, but those connected later
  // are not remapped.
  if (Dispatch::DispatchQueue::hasMain()) {
    next.deviceConnectedMonitor = makeDeviceConnectedMonitor();
    next.deviceRemovedMonitor = makeDeviceRemovedMonitor();
  }
  storeRecord(std::move(next));
  Log::logger::info(Log::Domains::HyperKey(), "Remapped keys", nullptr, false,
                    [text = keyMapText(keyMap)](Log::MessageEvent& event) { event.metadata().set("Key Map", text); });
}

HyperKey::KeyMap KeyRemapper::resetKeyMapOnKeyboards() {
  if (!record()) return {};
  // A copy, because resetKeyMapFrom clears the record that holds the original. If the reset
  // throws, the caller does not get the map back.
  auto keyMap = record()->keyMap;
  resetKeyMapFrom(keyMap);
  Log::logger::info(Log::Domains::HyperKey(), "Reset key map");
  return keyMap;
}

HyperKey::KeyMap KeyRemapper::activeKeyMap() { return record() ? record()->keyMap : HyperKey::KeyMap{}; }

std::set<std::int64_t> KeyRemapper::remappedLocationIDs() {
  return record() ? record()->remappedLocationIDs : std::set<std::int64_t>{};
}

std::map<HID::Keyboard, KeyRemapper::UsageMap> KeyRemapper::keyboardKeyMaps() {
  auto client = IOKit::IOHIDEventSystemClientCreateSimpleClient(IOKit::kCFAllocatorDefault);
  std::map<HID::Keyboard, UsageMap> tables;
  for (const auto& service : keyboardsOf(client)) {
    // The tables are keyed by product name, so of two keyboards with the same name, or both
    // without one, the later replaces the earlier.
    tables.insert_or_assign(HID::Keyboard{productOf(service).value_or(kUnknown)}, existingMapOf(service));
  }
  return tables;
}

std::vector<HID::Keyboard> KeyRemapper::keyboardsWithActiveKeyMap() {
  const auto requested = usageMap(activeKeyMap());
  // Without this check an empty request would match every table, and all keyboards would be listed
  // although no map is active.
  if (requested.empty()) return {};
  std::vector<HID::Keyboard> keyboards;
  for (const auto& [keyboard, table] : keyboardKeyMaps()) {
    if (holdsEveryEntry(table, requested)) keyboards.push_back(keyboard);
  }
  return keyboards;
}

KeyRemapper::KarabinerVirtualKeyboardSnapshot KeyRemapper::karabinerVirtualKeyboardSnapshot(
    std::optional<HID::Key> hyperKey, const std::filesystem::path& home) {
  KarabinerVirtualKeyboardSnapshot snapshot;
  for (const auto& [keyboard, table] : keyboardKeyMaps()) {
    if (isKarabinerVirtualKeyboard(keyboard.name)) snapshot.keyboardNames.push_back(keyboard.name);
  }
  // The configuration is read only when a virtual keyboard is present, so a remap in the file
  // alone is no conflict.
  snapshot.hasConflict = !snapshot.keyboardNames.empty() && karabinerConfigurationRemapsKey(hyperKey, home);
  return snapshot;
}

KeyRemapper::KarabinerVirtualKeyboardSnapshot KeyRemapper::karabinerVirtualKeyboardSnapshot(
    std::optional<HID::Key> hyperKey) {
  return karabinerVirtualKeyboardSnapshot(hyperKey, std::filesystem::path(Foundation::homeDirectoryForCurrentUser()));
}

std::shared_ptr<KeyRemapper> KeyRemapper::keyboards() { return std::make_shared<KeyboardsKeyRemapper>(); }

// Forgets the active map without touching the tables of the keyboards.
void KeyRemapper::resetForTesting() { storeRecord(std::nullopt); }

}  // namespace tolvane
