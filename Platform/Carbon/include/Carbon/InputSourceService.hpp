#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Carbon/MacTypes.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace Carbon {

// Which current source a copy asks for.
enum class CurrentInputSource : std::uint8_t {
  keyboard,
  keyboardLayout,
  asciiCapableKeyboard,
  asciiCapableKeyboardLayout,
};

// The four state-changing calls on a source.
enum class InputSourceAction : std::uint8_t { select, deselect, enable, disable };

// The seam behind the text-input-source calls and the keyboard type:
// sources are named by their identifier. Calls come from the main actor
// (the platform's rule for these services). Observers of the two
// `kTISNotify…` names are called on the main actor.
class InputSourceService {
 public:
  virtual ~InputSourceService() = default;

  // The sources that have every property of `properties` with its value:
  // enabled ones only, or every installed one.
  virtual std::vector<std::string> list(const CoreFoundation::PropertyList::Dictionary& properties,
                                        bool includeAllInstalled) = 0;
  // The enabled ASCII-capable sources.
  virtual std::vector<std::string> asciiCapableList() = 0;
  virtual std::optional<std::string> current(CurrentInputSource which) = 0;
  virtual std::optional<std::string> forLanguage(const std::string& language) = 0;
  // A property of a source; nothing when the source lacks it or is unknown.
  virtual std::optional<CoreFoundation::PropertyList> property(const std::string& identifier, std::string_view key) = 0;
  virtual OSStatus perform(InputSourceAction action, const std::string& identifier) = 0;
  // The physical keyboard type (`LMGetKbdType`).
  virtual std::uint8_t keyboardType() = 0;
  // Calls `callback` on the main actor for each notification `name`;
  // returns the observer's number for `removeObserver`.
  virtual std::uint64_t addObserver(std::string name, std::function<void()> callback) = 0;
  virtual void removeObserver(std::uint64_t observer) = 0;
};

// Installs the process's input-source service (replacing one). Without
// one, every call of this family stops the process.
void installInputSourceService(std::shared_ptr<InputSourceService> service);

}  // namespace Carbon
