#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane {

// The window server's notification types of secure input, by raw value.
// Registration follows the order of `kAllSecureInputNotifyTypes`.
enum class SecureInputNotifyType : std::uint32_t { enabled = 752, disabled = 753 };
inline constexpr SecureInputNotifyType kAllSecureInputNotifyTypes[] = {SecureInputNotifyType::enabled,
                                                                       SecureInputNotifyType::disabled};
constexpr std::uint32_t rawValue(SecureInputNotifyType type) { return static_cast<std::uint32_t>(type); }
// The type of a raw value; nothing for any value but 752 and 753.
std::optional<SecureInputNotifyType> secureInputNotifyTypeFromRawValue(std::uint32_t rawValue);

// Whether secure keyboard entry is on, as a sequence: each iteration
// (`makeAsyncIterator`) registers with the window server on its own and gets
// its own stream, whose first element is the state at that moment and each
// later element the state read at a notification (also when it equals the
// one before). When nothing can be registered the stream ends at once
// without elements, after one warning; it is never an error. The stream
// ends only when its consumer stops, which removes the registration.
//
// The window server calls back on any thread. It is handed a token, never
// an address: the callback looks the token up in a lock-guarded table of
// living observers, so a call that arrives after the registration ended
// finds nothing. Stateless; any thread.
class SecureInputStateNotifications {
 public:
  using Element = bool;

  SecureInputStateNotifications() = default;

  AsyncStream<bool> makeAsyncIterator() const;

  class Observer;
};

// The process-id look-ups of the window server and the I/O Registry.
namespace SkyLight {

// The process that owns the typing focus, or nothing (also when the
// window-server framework or its function is missing). Loads and closes the
// framework on every call.
std::optional<std::int32_t> typingFocusProcessID();
// The process that turned secure input on, from the registry's console
// users, or nothing.
std::optional<std::int32_t> secureInputProcessID();

// The window-server framework is tried at its two system paths, then at
// this one when set: where a program or a test keeps its stand-in. Any
// thread; nothing clears the two system paths.
void setFallbackFrameworkPath(std::optional<std::string> path);

}  // namespace SkyLight

}  // namespace tolvane
