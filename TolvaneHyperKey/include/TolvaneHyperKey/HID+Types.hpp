#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "Foundation/Error.hpp"

namespace tolvane::HID {

// A key transition on the keyboard page: the key went down or up.
struct KeyEvent {
  enum class Kind : std::uint8_t { keyDown, keyUp };
  Kind kind = Kind::keyDown;
  std::uint32_t usageID = 0;

  static KeyEvent keyDown(std::uint32_t usageID) { return {Kind::keyDown, usageID}; }
  static KeyEvent keyUp(std::uint32_t usageID) { return {Kind::keyUp, usageID}; }
  friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};

// One element value as the HID manager reports it (for a key: non-zero
// while pressed, zero when released).
struct Value {
  std::uint32_t usagePage = 0;
  std::uint32_t usage = 0;
  std::int64_t integerValue = 0;
  friend bool operator==(const Value&, const Value&) = default;
};

// A keyboard service as the event system client reports it: its
// "LocationID" (which names the physical keyboard across matching and
// removal) and its "Product", when that is text.
struct Device {
  std::int64_t locationID = 0;
  std::optional<std::string> name;
  friend bool operator==(const Device&, const Device&) = default;
};

// A keyboard known by name; equal and hashed by the name.
struct Keyboard {
  std::string name;
  friend bool operator==(const Keyboard&, const Keyboard&) = default;
  friend auto operator<=>(const Keyboard&, const Keyboard&) = default;
};

// A kernel return code of the HID layer.
using ReturnCode = std::int32_t;
inline constexpr ReturnCode kIOReturnSuccess = 0;
inline constexpr ReturnCode kIOReturnNotPermitted = static_cast<ReturnCode>(0xE00002E2U);
inline constexpr ReturnCode kIOReturnExclusiveAccess = static_cast<ReturnCode>(0xE00002C5U);

// The failures of the HID layer. The first four cases carry the return
// code of the call that failed; the error has no text of its own (the key
// implementations translate it for the user).
class Error final : public Foundation::ErrorBase<Error> {
 public:
  enum class Case : std::uint8_t {
    failedToOpenSystemResource,
    failedToCloseSystemResource,
    failedToGetSystemState,
    failedToSetSystemState,
    missingInputMonitoringPermissions,
    exclusiveAccessEnabled,
  };

  explicit Error(Case errorCase, ReturnCode code = 0) : case_(errorCase), code_(code) {}

  Case errorCase() const { return case_; }
  // The return code of the four coded cases; 0 for the other two.
  ReturnCode code() const { return code_; }
  std::string typeName() const override { return "TolvaneHyperKey.HID.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }
  std::string debugDescription() const override;

  // The error of a failed call, tested in this order: not permitted is the
  // missing permission, exclusive access the held device, zero success
  // (nothing), any other code the operation's own case with that code.
  static std::optional<Error> fromReturnCode(ReturnCode code, Case operationCase);
  // Throws the error of a failed call; returns on success.
  static void check(ReturnCode code, Case operationCase);

 private:
  Case case_;
  ReturnCode code_;
};

}  // namespace tolvane::HID

template <>
struct std::hash<tolvane::HID::Keyboard> {
  std::size_t operator()(const tolvane::HID::Keyboard& keyboard) const noexcept {
    return std::hash<std::string>{}(keyboard.name);
  }
};
