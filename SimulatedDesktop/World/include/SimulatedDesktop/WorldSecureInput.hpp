#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Dispatch/DispatchQueue.hpp"

namespace SimulatedDesktop {

class World;

// The window server's notification types of secure input.
inline constexpr std::uint32_t kSecureInputEnabledNotifyType = 752;
inline constexpr std::uint32_t kSecureInputDisabledNotifyType = 753;

// Names one registered window-server notification callback as its caller
// gave it: the callback, the type and the caller's user data, each as a
// number. The world never calls through them; the one who registers hands
// it a function that does.
struct NotifyProcKey {
  std::uintptr_t proc = 0;
  std::uint32_t type = 0;
  std::uintptr_t userData = 0;
  auto operator<=>(const NotifyProcKey&) const = default;
};

// Secure keyboard entry on the world: which processes have it on, the
// window-server notification callbacks registered for its changes, and the
// console-user record of the I/O Registry that names its owner. Part of the
// `World`, on its queue (checked); reached through `World::secureInputState`.
//
// Secure input is on while any process holds it. Each call that changes
// what one process holds is one notification: 752 when a process turns it
// on, 753 when one turns it off, so a second process turning it on notifies
// 752 again while the state stays on. Callbacks run off the world's queue,
// on a serial queue of their own ("com.tolvane.simulated-desktop.window-
// server-notifications"), in the order of the changes.
class WorldSecureInput {
 public:
  explicit WorldSecureInput(World& world);

  bool enabled() const { return !owners_.empty(); }
  // The process that turned secure input on most recently and still holds it.
  std::optional<pid_t> owner() const;

  // Turns secure input on or off for `pid` (a control: what a password
  // field of that process does). A call that changes nothing notifies
  // nothing. Journaled "secureInput" with "enabled".
  void set(bool on, pid_t pid);
  // A process that ends lets go of secure input (notified as turning it off).
  void processEnded(pid_t pid);

  // Registers a callback for `key.type`: `fire(type)` runs on the
  // notification queue at each notification of that type. Returns 0, or
  // the status scripted by `failNextRegistration`, which registers nothing.
  // A second registration under the same key replaces the first.
  std::int32_t registerNotifyProc(NotifyProcKey key, std::function<void(std::uint32_t)> fire);
  // Removes the callback; 0, or `kCGErrorIllegalArgument` for a key not
  // registered. A notification already queued for it still runs.
  std::int32_t removeNotifyProc(const NotifyProcKey& key);
  // The next registration for `type` fails with `status` (not 0).
  void failNextRegistration(std::uint32_t type, std::int32_t status);
  // How many callbacks are registered for `type`.
  std::size_t registeredNotifyProcs(std::uint32_t type) const;

  // The "IOConsoleUsers" property of the registry's "IOResources": one
  // dictionary for the console session ("kCGSSessionUserIDKey",
  // "kCGSSessionOnConsoleKey"), with "kCGSSessionSecureInputPID" (the owner)
  // while secure input is on.
  CoreFoundation::PropertyList consoleUsers() const;

 private:
  void notify(std::uint32_t type);

  World& world_;
  // Everything below: on the world's queue.
  std::vector<pid_t> owners_;  // in the order they turned it on
  std::map<NotifyProcKey, std::shared_ptr<const std::function<void(std::uint32_t)>>> procs_;
  std::map<std::uint32_t, std::deque<std::int32_t>> failures_;
  Dispatch::DispatchQueue notifications_;
};

}  // namespace SimulatedDesktop
