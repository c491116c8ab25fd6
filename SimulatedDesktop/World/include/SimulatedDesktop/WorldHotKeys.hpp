#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "Carbon/HotKeyService.hpp"

namespace SimulatedDesktop {

class World;

// One global hot key held by a process.
struct HotKeyRegistration {
  std::uint64_t reference = 0;
  pid_t owner = 0;
  std::uint32_t keyCode = 0;
  // The family bits (`Carbon::cmdKey` …).
  std::uint32_t modifiers = 0;
  Carbon::EventHotKeyID hotKeyID;
  bool operator==(const HotKeyRegistration&) const = default;
};

// The calls whose status a test may script.
enum class HotKeyOperation : std::uint8_t { registration, unregistration, handlerInstallation };

// The world's global hot keys: registrations (key code, family bits) per
// process, the statuses tests script, and the hot-key stage of key routing.
// Part of the world: every member runs on the world's queue.
class WorldHotKeys {
 public:
  explicit WorldHotKeys(World& world);
  WorldHotKeys(const WorldHotKeys&) = delete;
  WorldHotKeys& operator=(const WorldHotKeys&) = delete;

  // Where process `pid`'s hot-key events go: posted to `executor` (its main
  // actor), in order. A later call replaces it.
  void connect(pid_t pid, boost::asio::any_io_executor executor, std::function<void(const Carbon::HotKeyEvent&)> sink);

  // Registers a key for `pid`: a scripted status first; a key code above
  // 127 or modifiers beyond the five family bits is `paramErr`; a key and
  // family set held already (by any process) is `eventHotKeyExistsErr`.
  // Sets `reference` on success.
  Carbon::OSStatus registerHotKey(pid_t pid, std::uint32_t keyCode, std::uint32_t modifiers,
                                  Carbon::EventHotKeyID hotKeyID, std::uint64_t& reference);
  // Ends a registration of `pid`; another process's or an unknown one is
  // `eventHotKeyInvalidErr`.
  Carbon::OSStatus unregisterHotKey(pid_t pid, std::uint64_t reference);
  // The status of `pid`'s next handler installation: a scripted one, else
  // `noErr`.
  Carbon::OSStatus installEventHandler(pid_t pid);
  // The next call of `operation` by `pid` fails with `status`.
  void failNext(pid_t pid, HotKeyOperation operation, Carbon::OSStatus status);

  // The registrations, oldest first (of one process, or all).
  std::vector<HotKeyRegistration> registrations(std::optional<pid_t> owner = std::nullopt) const;

  // The hot-key stage of key routing: a key-down whose key code and
  // modifier families (caps lock aside) match a registration is consumed
  // and its owner gets the pressed event; the key-up of a key pressed so
  // is consumed and gets the released event. Returns whether the key was
  // consumed. `frontmost` is journaled; hot keys reach their owner
  // wherever the focus is.
  bool route(std::optional<pid_t> frontmost, std::uint16_t keyCode, std::uint64_t eventFlags, bool keyDown);

  // The family bits of an event's flags word (`CGEventFlags`).
  static std::uint32_t carbonModifiers(std::uint64_t eventFlags);

  // The process ended: its registrations and connection go.
  void processEnded(pid_t pid);

 private:
  struct Connection {
    boost::asio::any_io_executor executor;
    std::shared_ptr<const std::function<void(const Carbon::HotKeyEvent&)>> sink;
  };
  std::optional<Carbon::OSStatus> takeScripted(pid_t pid, HotKeyOperation operation);
  void deliver(const HotKeyRegistration& registration, std::uint32_t kind, std::uint64_t eventFlags);

  World& world_;
  std::vector<HotKeyRegistration> registrations_;
  std::uint64_t nextReference_ = 1;
  std::map<pid_t, Connection> connections_;
  std::map<std::pair<pid_t, HotKeyOperation>, std::deque<Carbon::OSStatus>> scripted_;
  // Pressed hot keys by key code: their release is consumed too.
  std::map<std::uint16_t, std::uint64_t> pressed_;
};

}  // namespace SimulatedDesktop
