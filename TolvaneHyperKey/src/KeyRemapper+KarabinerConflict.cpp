/*
 * Finds out whether Karabiner and the Hyper key compete for the same key, in two independent ways.
 * One reads Karabiner's configuration under the home directory and looks for a remap of the key in
 * the profiles that count; whatever cannot be opened, read or parsed counts as no remap. The other
 * compares the table a keyboard already carries with the requested map and logs a warning when
 * they clash. Neither changes a keyboard or the configuration.
 */
#include "TolvaneHyperKey/KeyRemapper.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/json.hpp>

#include <array>
#include <cerrno>

#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// Deeper JSON than this is no configuration.
constexpr unsigned kKarabinerMaximumDepth = 256;

// The file's contents when it is a regular file (never through a link or
// a pipe) of at most the limit.
std::optional<std::string> readKarabinerConfiguration(const std::filesystem::path& path) {
  // O_NOFOLLOW makes the open fail when the last path component is a symbolic link, and O_NONBLOCK
  // keeps the open from waiting for a writer on a pipe.
  const int file = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return std::nullopt;
  struct stat facts {};
  std::optional<std::string> contents;
  // The facts come from the open descriptor, not from the path, so they describe the very file
  // that is read below.
  if (::fstat(file, &facts) == 0 && S_ISREG(facts.st_mode) &&
      facts.st_size <= static_cast<off_t>(KeyRemapper::kMaximumKarabinerConfigurationSize)) {
    std::string data;
    std::array<char, 65536> buffer{};
    bool failed = false;
    // The size is checked again here because the file may grow after fstat. The loop stops once
    // the limit is passed, so the data exceeds it by at most one buffer, 65536 bytes.
    while (data.size() <= KeyRemapper::kMaximumKarabinerConfigurationSize) {
      const ssize_t count = ::read(file, buffer.data(), buffer.size());
      if (count < 0 && errno == EINTR) continue;
      if (count < 0) {
        failed = true;
        break;
      }
      if (count == 0) break;
      data.append(buffer.data(), static_cast<std::size_t>(count));
    }
    // A read error or an oversized file gives nothing, never a part of the contents; a file of
    // exactly the limit is accepted.
    if (!failed && data.size() <= KeyRemapper::kMaximumKarabinerConfigurationSize) contents = std::move(data);
  }
  ::close(file);
  return contents;
}

// An array that counts: every element an object.
const boost::json::array* objectArray(const boost::json::object& object, std::string_view key) {
  // One element that is not an object rejects the whole array, which lets callers use get_object()
  // on the elements unchecked. An empty array is accepted. The pointer leads into the parsed value
  // and lasts only as long as that does.
  const auto* value = object.if_contains(key);
  if (value == nullptr || !value->is_array()) return nullptr;
  for (const auto& element : value->get_array()) {
    if (!element.is_object()) return nullptr;
  }
  return &value->get_array();
}

const boost::json::object* objectMember(const boost::json::object& object, std::string_view key) {
  const auto* value = object.if_contains(key);
  return value != nullptr && value->is_object() ? &value->get_object() : nullptr;
}

// Only an explicit boolean false disables; a missing member or one of another type leaves the rule
// or manipulator enabled.
bool isDisabled(const boost::json::object& object) {
  const auto* enabled = object.if_contains("enabled");
  return enabled != nullptr && enabled->is_bool() && !enabled->get_bool();
}

bool fromKeyCodeIs(const boost::json::object& object, std::string_view code) {
  const auto* from = objectMember(object, "from");
  if (from == nullptr) return false;
  const auto* keyCode = from->if_contains("key_code");
  return keyCode != nullptr && keyCode->is_string() && keyCode->get_string() == code;
}

// Only the source side is compared; where the key is sent plays no part.
bool profileRemaps(const boost::json::object& profile, std::string_view code) {
  // Two shapes are read: an array of entries with a "from" object, and an object whose member
  // names are the source key codes.
  if (const auto* simple = objectArray(profile, "simple_modifications")) {
    for (const auto& entry : *simple) {
      if (fromKeyCodeIs(entry.get_object(), code)) return true;
    }
  } else if (const auto* simple = objectMember(profile, "simple_modifications")) {
    if (simple->contains(code)) return true;
  }
  const auto* complex = objectMember(profile, "complex_modifications");
  if (complex == nullptr) return false;
  const auto* rules = objectArray(*complex, "rules");
  if (rules == nullptr) return false;
  for (const auto& rule : *rules) {
    const auto& ruleObject = rule.get_object();
    // A disabled rule hides its manipulators, even those not disabled themselves.
    if (isDisabled(ruleObject)) continue;
    const auto* manipulators = objectArray(ruleObject, "manipulators");
    if (manipulators == nullptr) continue;
    for (const auto& manipulator : *manipulators) {
      const auto& manipulatorObject = manipulator.get_object();
      if (!isDisabled(manipulatorObject) && fromKeyCodeIs(manipulatorObject, code)) return true;
    }
  }
  return false;
}

bool isSelected(const boost::json::object& profile) {
  const auto* selected = profile.if_contains("selected");
  return selected != nullptr && selected->is_bool() && selected->get_bool();
}

}  // namespace

// A substring match, so text before or after the known name does not matter.
bool KeyRemapper::isKarabinerVirtualKeyboard(std::string_view productName) {
  return productName.find(kKarabinerVirtualKeyboardName) != std::string_view::npos;
}

bool KeyRemapper::karabinerConfigurationRemapsKey(std::optional<HID::Key> key, const std::filesystem::path& home) {
  if (!key) return false;
  const auto code = HID::karabinerKeyCode(*key);
  if (!code) return false;
  auto contents = readKarabinerConfiguration(home / kKarabinerConfigurationPath);
  if (!contents) return false;
  boost::json::parse_options options;
  options.max_depth = kKarabinerMaximumDepth;
  boost::system::error_code error;
  auto value = boost::json::parse(*contents, error, {}, options);
  if (error || !value.is_object()) return false;
  const auto* profiles = objectArray(value.get_object(), "profiles");
  if (profiles == nullptr) return false;
  bool anySelected = false;
  // When a profile is selected, only selected ones count; when none is, all do. A remap in an
  // unselected profile is therefore ignored beside a selected one, but found if no profile is
  // marked.
  for (const auto& profile : *profiles) anySelected = anySelected || isSelected(profile.get_object());
  for (const auto& profile : *profiles) {
    const auto& profileObject = profile.get_object();
    if (anySelected && !isSelected(profileObject)) continue;
    if (profileRemaps(profileObject, *code)) return true;
  }
  return false;
}

std::vector<KeyRemapper::KeyMapping> KeyRemapper::karabinerConflicts(const UsageMap& existingMap,
                                                                     const HyperKey::KeyMap& requested) {
  std::vector<KeyMapping> conflicts;
  for (const auto& [from, to] : existingMap) {
    // The table's values carry the usage page above the usage, as in 0x700000039; the mask leaves
    // 0x39, which compares with the raw key values.
    const KeyMapping mapping{from & 0xFFFF, to & 0xFFFF};
    for (const auto& [source, destination] : requested) {
      const std::uint64_t sourceUsage = HID::rawValue(source);
      const std::uint64_t destinationUsage = HID::rawValue(destination);
      // For a request of 0x39 to 0x6F, an existing 0x39 to 0x29 clashes here and an existing 0x04
      // to 0x39 clashes on the next line. An existing 0x39 to 0x6F is the same remap and no
      // conflict.
      const bool sendsSourceAsOther = mapping.fromUsageID == sourceUsage && mapping.toUsageID != destinationUsage;
      const bool sendsOtherAsSource = mapping.fromUsageID != sourceUsage && mapping.toUsageID == sourceUsage;
      if (sendsSourceAsOther || sendsOtherAsSource) {
        conflicts.push_back(mapping);
        // One clash is enough, so an existing mapping is listed once even if several requested
        // pairs clash with it.
        break;
      }
    }
  }
  return conflicts;
}

std::string KeyRemapper::keyMapText(const HyperKey::KeyMap& keyMap) {
  std::string text;
  for (const auto& [source, destination] : keyMap) {
    if (!text.empty()) text += ", ";
    text += std::string(HID::caseName(source)) + "\u2192" + std::string(HID::caseName(destination));
  }
  return text;
}

void KeyRemapper::warnIfKeyRemapConflictsOnKarabiner(const std::optional<std::string>& productName,
                                                     const UsageMap& existingMap, const HyperKey::KeyMap& requested) {
  if (requested.empty() || !productName || !isKarabinerVirtualKeyboard(*productName)) return;
  const auto conflicts = karabinerConflicts(existingMap, requested);
  if (conflicts.empty()) return;
  std::string listed;
  for (const auto& mapping : conflicts) {
    if (!listed.empty()) listed += ", ";
    // The usages are written in decimal: 0x39 to 0x29 reads 57->41.
    listed += std::to_string(mapping.fromUsageID) + "->" + std::to_string(mapping.toUsageID);
  }
  Log::logger::warning(Log::Domains::HyperKey(), "Potential key remap conflict on Karabiner virtual keyboard", nullptr,
                       false, [&](Log::MessageEvent& message) {
                         message.metadata().set("Product Name", *productName);
                         message.metadata().set("Requested Key Map", keyMapText(requested));
                         message.metadata().set("Conflicting Existing Mappings", listed);
                       });
}

}  // namespace tolvane
