#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace Foundation {

// A four-character code ('oapp') as the 32-bit big-endian value of its four
// ASCII characters.
constexpr std::uint32_t fourCharCode(const char (&code)[5]) {
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) << 24) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 16) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 8) |
         static_cast<std::uint32_t>(static_cast<unsigned char>(code[3]));
}

// The event class of the core events ('aevt'), the quit event's id and
// the attribute that carries the sender's process identifier.
inline constexpr std::uint32_t kCoreEventClass = fourCharCode("aevt");
inline constexpr std::uint32_t kAEQuitApplication = fourCharCode("quit");
// NOLINTNEXTLINE(readability-identifier-naming): the platform's name
inline constexpr std::uint32_t keySenderPIDAttr = fourCharCode("spid");

// An Apple event as the application sees it while handling it: its event
// id, its enumerated parameters (keyword to enumeration code), its event
// class and its 32-bit integer attributes (the sender's pid under
// 'spid'). A value.
struct NSAppleEventDescriptor {
  std::uint32_t eventID = 0;
  std::map<std::uint32_t, std::uint32_t> enumParameters;
  std::uint32_t eventClass = 0;
  std::map<std::uint32_t, std::int32_t> int32Attributes;

  // Returns the enumeration code of the parameter under `keyword`, or
  // nothing when the event has no such parameter.
  std::optional<std::uint32_t> enumCodeValue(std::uint32_t keyword) const {
    auto found = enumParameters.find(keyword);
    if (found == enumParameters.end()) return std::nullopt;
    return found->second;
  }
  // Returns the 32-bit value of the attribute under `keyword`, or nothing
  // when the event has no such attribute.
  std::optional<std::int32_t> int32AttributeValue(std::uint32_t keyword) const {
    auto found = int32Attributes.find(keyword);
    if (found == int32Attributes.end()) return std::nullopt;
    return found->second;
  }
  bool operator==(const NSAppleEventDescriptor&) const = default;
};

// The process's Apple-event manager: which event the application handles
// now. Linux delivers no Apple events; the application's launch handling
// sets the event it was started with (for example the open-application
// event of a login launch) and tests set their own. Safe from any thread.
class NSAppleEventManager {
 public:
  static NSAppleEventManager& shared();

  std::optional<NSAppleEventDescriptor> currentAppleEvent() const {
    std::lock_guard lock(mutex_);
    return current_;
  }
  void setCurrentAppleEvent(std::optional<NSAppleEventDescriptor> event) {
    std::lock_guard lock(mutex_);
    current_ = std::move(event);
  }

 private:
  // Guards only the copy in and out of the event.
  mutable std::mutex mutex_;
  std::optional<NSAppleEventDescriptor> current_;
};

}  // namespace Foundation
