#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keys.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// Turning a shortcut, or a media key, into synthetic key events and posting
// them, so that the receiver sees what a user would have typed. Single
// taps, double taps and single-step shortcuts can be posted; multistep
// shortcuts cannot. Every failure is raised before anything is posted, so
// a failed call never leaves a key half pressed. Runs on the calling
// thread; nothing is logged (the events carry key codes).
struct Keyboard::Shortcut::Virtualization {
  class Error;

  // How the events are made: the platform's calls, replaceable so that a
  // test can make one creation fail.
  struct EventFactory {
    std::function<ApplicationServices::CGEventSourceRef(ApplicationServices::CGEventSourceStateID)> createSource;
    std::function<ApplicationServices::CGEventRef(const ApplicationServices::CGEventSourceRef&,
                                                  ApplicationServices::CGKeyCode, bool keyDown)>
        createKeyboardEvent;
    std::function<ApplicationServices::CGEventRef(ApplicationServices::CGSystemDefinedData,
                                                  ApplicationServices::CGEventFlags)>
        createSystemDefined;

    // `CGEventSourceCreate`, `CGEventCreateKeyboardEvent`, `CGEventCreateSystemDefined`.
    static EventFactory platform();
  };

  // Where and how one shortcut is posted.
  struct Target {
    // The process the events go to; without one they enter the event stream.
    std::optional<pid_t> pid;
    // The source the events are made on; a new one when absent.
    ApplicationServices::CGEventSourceRef source;
    // Where the events enter the stream without a pid; the annotated
    // session's entry when absent. Ignored with a pid.
    std::optional<ApplicationServices::CGEventTapLocation> tapLocation;
    // Stamped on every event when given (main thread only).
    std::optional<Foundation::CGPoint> location;
  };

  // The keyboards a key equivalent is looked up in; asked only for a key
  // equivalent (the public operation reads `Keyboard::current()`).
  using Keyboards = std::function<Keyboard::Pair()>;

  // The operation behind `Shortcut::virtualize`: trust, the shortcut's
  // kind, the event source and its local-events filter, the events, the
  // location, then every event posted back to back.
  static void post(const Shortcut& shortcut, const Target& target, const Keyboards& keyboards,
                   const EventFactory& factory = EventFactory::platform());

  // The events of a shortcut, in posting order, made on `source`: what
  // `post` posts after its checks. Throws `Error`.
  static std::vector<ApplicationServices::CGEventRef> events(const Shortcut& shortcut,
                                                             const ApplicationServices::CGEventSourceRef& source,
                                                             const Keyboards& keyboards, const EventFactory& factory);

  // Posts a media key as two system-defined events (auxiliary control
  // buttons): key-down, then key-up, at the HID entry; both or neither.
  static void postMediaKey(Keys::Media key, const EventFactory& factory = EventFactory::platform());

  // Posts a key-down and a key-up of `keyCode` with `flags`, made with no
  // event source, at the HID entry; false, posting nothing, when either
  // cannot be made. The symbolic hot keys perform themselves this way.
  static bool postKeyCombination(ApplicationServices::CGKeyCode keyCode, ApplicationServices::CGEventFlags flags,
                                 const EventFactory& factory = EventFactory::platform());
};

// The error of a posting; no message texts. The code is the case's ordinal.
class Keyboard::Shortcut::Virtualization::Error final : public Foundation::ErrorBase<Error> {
 public:
  // Creating a key-down event failed: its key code and the flags it was to
  // carry (absent when the shortcut carries no modifier set).
  struct KeyPressEventCreationFailed {
    std::uint16_t keyCode = 0;
    std::optional<ApplicationServices::CGEventFlags> modifiers;
    bool operator==(const KeyPressEventCreationFailed&) const = default;
  };
  // The same for a key-up event.
  struct KeyReleaseEventCreationFailed {
    std::uint16_t keyCode = 0;
    std::optional<ApplicationServices::CGEventFlags> modifiers;
    bool operator==(const KeyReleaseEventCreationFailed&) const = default;
  };
  // No keyboard of the pair types the equivalent; carries the selected one.
  struct UnsupportedKeyEquivalent {
    std::string keyEquivalent;
    std::shared_ptr<const Keyboard> keyboard;
    bool operator==(const UnsupportedKeyEquivalent& other) const;
  };
  // A multistep shortcut.
  struct UnsupportedShortcut {
    Shortcut shortcut;
    bool operator==(const UnsupportedShortcut&) const = default;
  };
  struct AccessibilityPermissionsNotGranted {
    bool operator==(const AccessibilityPermissionsNotGranted&) const = default;
  };
  struct EventSourceCreationFailed {
    bool operator==(const EventSourceCreationFailed&) const = default;
  };
  struct NoEventsGenerated {
    bool operator==(const NoEventsGenerated&) const = default;
  };
  using Case = std::variant<KeyPressEventCreationFailed, KeyReleaseEventCreationFailed, UnsupportedKeyEquivalent,
                            UnsupportedShortcut, AccessibilityPermissionsNotGranted, EventSourceCreationFailed,
                            NoEventsGenerated>;

  explicit Error(Case value) : value_(std::move(value)) {}

  const Case& value() const { return value_; }
  // The case's payload when it is of that case, else null.
  template <class T>
  const T* as() const {
    return std::get_if<T>(&value_);
  }

  std::string typeName() const override { return "TolvaneMacOSUtils.Keyboard.Shortcut.Virtualization.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_.index()); }

 private:
  Case value_;
};

namespace Keys {
// Posts the media key to the system (`Virtualization::postMediaKey`).
void virtualize(Media key);
}  // namespace Keys

}  // namespace tolvane
