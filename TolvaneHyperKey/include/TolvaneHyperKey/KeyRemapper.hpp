#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Foundation/Error.hpp"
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
