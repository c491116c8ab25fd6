#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"

namespace tolvane {

// The remapping of physical keys in the keyboards' own tables, as the
// Hyper key implementations use it: apply a key map to every keyboard,
// undo it. Main actor. The implementations take one of these from their
// creator, so that the keyboard side can be swapped (tests hand in a
// recording one).
class KeyRemapper {
 public:
  // A failed remap or reset, with one keyboard's name or several joined
  // with ", "; no text of its own.
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t { failedToRemapKeys, failedToResetKeyMap };
    Error(Case errorCase, std::optional<std::string> keyboardName)
        : case_(errorCase), keyboardName_(std::move(keyboardName)) {}
    Case errorCase() const { return case_; }
    const std::optional<std::string>& keyboardName() const { return keyboardName_; }
    std::string typeName() const override { return "TolvaneHyperKey.KeyRemapper.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }

   private:
    Case case_;
    std::optional<std::string> keyboardName_;
  };

  // A keyboard's table as usage values (page in bits 32 to 63, usage
  // below): source to destination.
  using UsageMap = std::map<std::uint64_t, std::uint64_t>;
  // One entry of a usage map reduced to usage IDs (the low 16 bits).
  struct KeyMapping {
    std::uint64_t fromUsageID = 0;
    std::uint64_t toUsageID = 0;
    friend bool operator==(const KeyMapping&, const KeyMapping&) = default;
  };

  // The product name of the other vendor's virtual keyboard, a substring.
  static constexpr std::string_view kKarabinerVirtualKeyboardName = "Karabiner DriverKit VirtualHIDKeyboard";
  // The configuration file, under the user's home folder.
  static constexpr std::string_view kKarabinerConfigurationPath = ".config/karabiner/karabiner.json";
  // The largest configuration read; a larger one counts as none.
  static constexpr std::size_t kMaximumKarabinerConfigurationSize = std::size_t{16} * 1024 * 1024;

  static bool isKarabinerVirtualKeyboard(std::string_view productName);
  // Whether the vendor's configuration under `home` remaps the key (no for
  // no key, F20, or a file that is missing, not a small regular file, or
  // not the JSON expected). Never fails, logs nothing.
  static bool karabinerConfigurationRemapsKey(std::optional<HID::Key> key, const std::filesystem::path& home);
  // The entries of a keyboard's table that clash with the requested map:
  // the source key sent as something else, or another key sent as the
  // source key.
  static std::vector<KeyMapping> karabinerConflicts(const UsageMap& existingMap, const HyperKey::KeyMap& requested);
  // Logs a warning when the keyboard is the vendor's virtual keyboard and
  // its table clashes with the requested map; nothing else.
  static void warnIfKeyRemapConflictsOnKarabiner(const std::optional<std::string>& productName,
                                                 const UsageMap& existingMap, const HyperKey::KeyMap& requested);
  // A key map as text: "capsLock→f20", entries in source order joined
  // with ", ".
  static std::string keyMapText(const HyperKey::KeyMap& keyMap);

  // --- The keyboards' own tables (KeyRemapper.cpp; main actor) ---------------

  // A key map as usage values: page 7 in the high 32 bits, the key's usage
  // below (Caps Lock 0x700000039).
  static UsageMap usageMap(const HyperKey::KeyMap& keyMap);
  // A "UserKeyMapping" read back: empty for none or a value that is not an
  // array; an entry that is not a dictionary of the two integers is skipped;
  // the later of two entries with one source wins.
  static UsageMap usageMapFromProperty(const std::optional<CoreFoundation::PropertyList>& property);
  // The property value of a usage map (one dictionary of the two integers
  // per entry).
  static CoreFoundation::PropertyList userKeyMappingProperty(const UsageMap& usageMap);

  // Applies the map to every keyboard (merged into what each has), records
  // it, and keeps it on keyboards connected later; throws `Error` only when
  // keyboards exist and none took it.
  static void mapKeysOnKeyboards(const HyperKey::KeyMap& keyMap);
  // Removes the recorded map's source keys from every keyboard and clears
  // the record; returns the map that was recorded (empty when none, then
  // nothing is touched); throws `Error` when a keyboard that carried the
  // remap refused.
  static HyperKey::KeyMap resetKeyMapOnKeyboards();
  // The recorded map, or an empty one.
  static HyperKey::KeyMap activeKeyMap();
  // The location IDs of the keyboards that received the recorded map.
  static std::set<std::int64_t> remappedLocationIDs();
  // The keyboards whose table holds every entry of the recorded map.
  static std::vector<HID::Keyboard> keyboardsWithActiveKeyMap();
  // Each keyboard's name ("<unknown>" without one) with its table;
  // keyboards of one name collapse into the one listed last.
  static std::map<HID::Keyboard, UsageMap> keyboardKeyMaps();

  // The other vendor's virtual keyboards present, and whether its
  // configuration (under `home`) remaps the Hyper key while one is.
  struct KarabinerVirtualKeyboardSnapshot {
    std::vector<std::string> keyboardNames;
    bool hasConflict = false;
  };
  static KarabinerVirtualKeyboardSnapshot karabinerVirtualKeyboardSnapshot(std::optional<HID::Key> hyperKey,
                                                                           const std::filesystem::path& home);
  // The same under the running user's home folder: what the settings'
  // health check asks for.
  static KarabinerVirtualKeyboardSnapshot karabinerVirtualKeyboardSnapshot(std::optional<HID::Key> hyperKey);

  // The remapper over the keyboards' tables, as the implementations take it.
  static std::shared_ptr<KeyRemapper> keyboards();
  // Forgets the record (tests).
  static void resetForTesting();

  virtual ~KeyRemapper() = default;
  // Applies the map to every keyboard; throws `Error` when none could be
  // remapped.
  virtual void mapKeys(const HyperKey::KeyMap& keyMap) = 0;
  // Removes the active map's source keys from every keyboard and returns
  // the map that was active (empty when none was); throws `Error` when a
  // keyboard refused.
  virtual HyperKey::KeyMap resetKeyMap() = 0;
};

}  // namespace tolvane
