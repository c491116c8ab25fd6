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

// An Apple event as the application sees it while handling it: its event
// id and its enumerated parameters (keyword to enumeration code). A value.
struct NSAppleEventDescriptor {
  std::uint32_t eventID = 0;
  std::map<std::uint32_t, std::uint32_t> enumParameters;

  // Returns the enumeration code of the parameter under `keyword`, or
  // nothing when the event has no such parameter.
  std::optional<std::uint32_t> enumCodeValue(std::uint32_t keyword) const {
    auto found = enumParameters.find(keyword);
    if (found == enumParameters.end()) return std::nullopt;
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
