#pragma once

#include <cstdint>
#include <memory>
#include <optional>

namespace ApplicationServices {

// The error code of a window-server call: 0 is success.
using CGError = std::int32_t;
inline constexpr CGError kCGErrorSuccess = 0;
inline constexpr CGError kCGErrorFailure = 1000;
inline constexpr CGError kCGErrorIllegalArgument = 1001;

// The number of an entry of the system's symbolic hot key table.
using CGSSymbolicHotKey = std::uint32_t;

// The value of one symbolic hot key: the character it types (0 when it
// names a key only), the virtual key code and the modifier flags (the
// device-independent event-flag bits).
struct CGSSymbolicHotKeyValue {
  std::uint16_t keyEquivalent = 0;
  std::uint16_t virtualKeyCode = 0;
  std::uint32_t modifierFlags = 0;
  bool operator==(const CGSSymbolicHotKeyValue&) const = default;
};

// The seam behind the three symbolic hot key calls: the simulated desktop
// answers from its world's table; tests may install a double. Any thread;
// answers at once.
class SymbolicHotKeyService {
 public:
  virtual ~SymbolicHotKeyService() = default;
  // Fills `value` and returns success, or returns the error code (the
  // simulated table: `kCGErrorIllegalArgument` for an unknown entry).
  virtual CGError value(CGSSymbolicHotKey hotKey, CGSSymbolicHotKeyValue& value) const = 0;
  virtual bool isEnabled(CGSSymbolicHotKey hotKey) const = 0;
  virtual CGError setEnabled(CGSSymbolicHotKey hotKey, bool enabled) const = 0;
};

// Installs the service every later call asks (replacing the one before);
// an empty pointer removes it. Any thread.
void installSymbolicHotKeyService(std::shared_ptr<const SymbolicHotKeyService> service);

// The private calls, by the platform's names. Without a service there is
// no table: reads fail with `kCGErrorFailure`, and nothing is enabled.
CGError CGSGetSymbolicHotKeyValue(CGSSymbolicHotKey hotKey, std::uint16_t* keyEquivalent, std::uint16_t* virtualKeyCode,
                                  std::uint32_t* modifierFlags);
bool CGSIsSymbolicHotKeyEnabled(CGSSymbolicHotKey hotKey);
CGError CGSSetSymbolicHotKeyEnabled(CGSSymbolicHotKey hotKey, bool enabled);

}  // namespace ApplicationServices
