// The keyboards on which the system's keyboard settings map Caps Lock to
// another key: such a mapping conflicts with a Hyper key on Caps Lock.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "CoreFoundation/CFPreferences.hpp"
#include "IOKit/IOHIDEventSystemClient.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeyDiagnosticLogger.hpp"

namespace tolvane {

namespace {

using CoreFoundation::PropertyList;

constexpr std::string_view kGlobalPreferences = ".GlobalPreferences";
constexpr std::string_view kMappingPrefix = "com.apple.keyboard.modifiermapping.";
constexpr std::uint64_t kCapsLock = 0x700000039;

// A number as an unsigned 64-bit value: an integer that is not negative.
// A negative or fractional number is not a key or an identifier, so it is
// not read (never wrapped or cut).
std::optional<std::uint64_t> unsignedValue(const PropertyList& value) {
  const auto* number = value.get<CoreFoundation::Number>();
  if (!number) return std::nullopt;
  if (const auto* unsignedNumber = std::get_if<std::uint64_t>(&number->value)) return *unsignedNumber;
  if (const auto* signedNumber = std::get_if<std::int64_t>(&number->value)) {
    if (*signedNumber >= 0) return static_cast<std::uint64_t>(*signedNumber);
  }
  return std::nullopt;
}

std::string trimmed(const std::string& text) {
  constexpr std::string_view kBlank = " \t\n\r\v\f";
  auto first = text.find_first_not_of(kBlank);
  if (first == std::string::npos) return {};
  auto last = text.find_last_not_of(kBlank);
  return text.substr(first, last - first + 1);
}

// Keyboard identifier ("vendor-product-location" in decimal) to its name.
std::map<std::string, std::string> keyboardNames() {
  std::map<std::string, std::string> names;
  auto client = IOKit::IOHIDEventSystemClientCreateSimpleClient(IOKit::kCFAllocatorDefault);
  auto services = IOKit::IOHIDEventSystemClientCopyServices(client);
  if (!services) return names;
  for (const auto& service : *services) {
    // Generic Desktop, Keyboard.
    if (!IOKit::IOHIDServiceClientConformsTo(service, 1, 6)) continue;
    std::optional<std::uint64_t> numbers[3];
    const char* keys[] = {"VendorID", "ProductID", "LocationID"};
    for (int index = 0; index < 3; ++index) {
      if (auto value = IOKit::IOHIDServiceClientCopyProperty(service, keys[index]))
        numbers[index] = unsignedValue(*value);
    }
    std::string product;
    if (auto value = IOKit::IOHIDServiceClientCopyProperty(service, "Product")) {
      if (const auto* text = value->get<std::string>()) product = trimmed(*text);
    }
    if (!numbers[0] || !numbers[1] || !numbers[2] || product.empty()) continue;
    // A later service with the same identifier replaces an earlier one.
    names.insert_or_assign(fmt::format("{}-{}-{}", *numbers[0], *numbers[1], *numbers[2]), product);
  }
  return names;
}

std::optional<std::uint64_t> decimal(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

// The name of a preference key's keyboard identifier; nothing for "0-0-0".
std::optional<std::string> keyboardName(const std::string& identifier,
                                        const std::map<std::string, std::string>& names) {
  if (identifier == "0-0-0") return std::nullopt;
  if (auto found = names.find(identifier); found != names.end()) return found->second;
  std::vector<std::string_view> pieces;
  std::string_view rest = identifier;
  for (;;) {
    auto dash = rest.find('-');
    pieces.push_back(rest.substr(0, dash));
    if (dash == std::string_view::npos) break;
    rest.remove_prefix(dash + 1);
  }
  std::optional<std::uint64_t> numbers[3];
  if (pieces.size() == 3) {
    for (int index = 0; index < 3; ++index) numbers[index] = decimal(pieces[index]);
  }
  if (pieces.size() != 3 || !numbers[0] || !numbers[1] || !numbers[2]) return "Keyboard " + identifier;
  // The same vendor and product at any location; the smallest of several
  // names.
  auto prefix = fmt::format("{}-{}-", *numbers[0], *numbers[1]);
  std::optional<std::string> smallest;
  for (const auto& [candidate, name] : names) {
    if (!candidate.starts_with(prefix)) continue;
    if (!smallest || name < *smallest) smallest = name;
  }
  if (smallest) return smallest;
  return "Keyboard " + identifier;
}

std::string targetName(std::uint64_t target) {
  if (target == 0 || (target & 0xFFFFFFFFFFFFULL) == 0x700000000ULL) return "No Action";
  switch (target) {
    case 0x700000029:
      return "Escape";
    case 0x700000039:
      return "Caps Lock";
    case 0x7000000E0:
      return "Left Control";
    case 0x7000000E1:
      return "Left Shift";
    case 0x7000000E2:
      return "Left Option";
    case 0x7000000E3:
      return "Left Command";
    case 0x7000000E4:
      return "Right Control";
    case 0x7000000E5:
      return "Right Shift";
    case 0x7000000E6:
      return "Right Option";
    case 0x7000000E7:
      return "Right Command";
    default:
      return fmt::format("Key 0x{:X}", target);
  }
}

}  // namespace

std::vector<std::string> HyperKeyDiagnosticLogger::capsLockModifierMappingConflicts() {
  auto names = keyboardNames();
  auto keys = CoreFoundation::CFPreferencesCopyKeyList(kGlobalPreferences, CoreFoundation::kCFPreferencesCurrentUser,
                                                       CoreFoundation::kCFPreferencesCurrentHost);
  if (!keys) return {};
  std::set<std::string> conflicts;
  for (const auto& key : *keys) {
    if (!key.starts_with(kMappingPrefix)) continue;
    std::string identifier = key.size() > kMappingPrefix.size() ? key.substr(kMappingPrefix.size()) : "0-0-0";
    auto name = keyboardName(identifier, names);
    auto value = CoreFoundation::CFPreferencesCopyValue(
        key, kGlobalPreferences, CoreFoundation::kCFPreferencesCurrentUser, CoreFoundation::kCFPreferencesCurrentHost);
    const auto* mappings = value ? value->get<PropertyList::Array>() : nullptr;
    if (!mappings) continue;
    bool allDictionaries = std::all_of(mappings->begin(), mappings->end(), [](const PropertyList& mapping) {
      return mapping.get<PropertyList::Dictionary>() != nullptr;
    });
    if (!allDictionaries) continue;
    for (const auto& mapping : *mappings) {
      const auto& entries = *mapping.get<PropertyList::Dictionary>();
      auto source = entries.find("HIDKeyboardModifierMappingSrc");
      auto target = entries.find("HIDKeyboardModifierMappingDst");
      if (source == entries.end() || target == entries.end()) continue;
      auto sourceValue = unsignedValue(source->second);
      auto targetValue = unsignedValue(target->second);
      if (!sourceValue || !targetValue) continue;
      if (*sourceValue != kCapsLock || *targetValue == kCapsLock) continue;
      auto text = "Caps Lock -> " + targetName(*targetValue);
      if (name) text += " (" + *name + ")";
      conflicts.insert(std::move(text));
    }
  }
  return {conflicts.begin(), conflicts.end()};
}

}  // namespace tolvane
