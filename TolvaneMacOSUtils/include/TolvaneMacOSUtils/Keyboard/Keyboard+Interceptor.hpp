#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"

namespace tolvane {

// The one system-wide keyboard event tap of the process. Code that must
// see, swallow or rewrite key events before other applications get them
// registers a handler here; the interceptor keeps one tap for the union of
// the handlers' masks on a thread of its own ("com.tolvane.keyboard-event-
// tap"), runs each event through the chain of handlers, and brings the tap
// back when the system disables it. A namespace: every member is static.
// Registration, installation and the state are main-actor work (checked);
// handlers run on the tap thread.
class Keyboard::Interceptor {
 public:
  // The event kinds a handler asks for.
  class EventMask {
   public:
    std::int64_t rawValue = 0;

    static constexpr EventMask keyDown() { return {1}; }
    static constexpr EventMask keyUp() { return {2}; }
    static constexpr EventMask flagsChanged() { return {4}; }
    static constexpr EventMask systemDefined() { return {8}; }

    constexpr bool isEmpty() const { return rawValue == 0; }
    constexpr bool contains(EventMask other) const { return (rawValue & other.rawValue) == other.rawValue; }
    friend constexpr EventMask operator|(EventMask a, EventMask b) { return {a.rawValue | b.rawValue}; }
    friend constexpr bool operator==(EventMask, EventMask) = default;
    // The members' names in table order joined by " | "; empty for none.
    std::string description() const;
    // The tap's mask: the event-type bits of the members, nothing else.
    ApplicationServices::CGEventMask tapMask() const;
  };

  // A handler's verdict on one event.
  struct EventModification {
    enum class Kind : std::uint8_t { replace, passthrough, drop };
    Kind kind = Kind::passthrough;
    // `replace` only: the event that goes on in place of the incoming one.
    ApplicationServices::CGEventRef event;

    static EventModification replace(ApplicationServices::CGEventRef event) {
      return {Kind::replace, std::move(event)};
    }
    static EventModification passthrough() { return {}; }
    static EventModification drop() { return {Kind::drop, nullptr}; }
  };

  // Called on the tap thread for every event the tap delivers (and the
  // tap-disabled notifications); must be quick and touch only state that
  // is safe from any thread.
  using Handler = std::function<EventModification(const ApplicationServices::CGEventRef& event)>;

  // A client's hold on its handler: the handler stays registered exactly as
  // long as some client holds this object. Released off the main actor,
  // its removal is queued to the main actor and it stays active until then.
  class EventHandlerRegistration {
   public:
    explicit EventHandlerRegistration(Foundation::UUID id) : id_(id) {}
    ~EventHandlerRegistration();
    EventHandlerRegistration(const EventHandlerRegistration&) = delete;
    EventHandlerRegistration& operator=(const EventHandlerRegistration&) = delete;

    const Foundation::UUID& id() const { return id_; }
    // Whether the chain still holds the handler; any thread.
    bool isActive() const;

   private:
    Foundation::UUID id_;
  };

  class SetupError final : public Foundation::ErrorBase<SetupError> {
   public:
    enum class Case : std::uint8_t {
      failedToCreateEventTap,
      failedToCreateRunLoopSource,
      missingAccessibilityPermissions
    };
    SetupError(Case errorCase, EventMask mask) : case_(errorCase), mask_(mask) {}
    Case errorCase() const { return case_; }
    EventMask mask() const { return mask_; }
    std::string typeName() const override { return "TolvaneMacOSUtils.Keyboard.Interceptor.SetupError"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(case_); }
    std::optional<std::string> errorDescription() const override;

   private:
    Case case_;
    EventMask mask_;
  };

  Interceptor() = delete;

  // Makes sure a tap covers `mask` and appends the handler to the chain;
  // throws `SetupError` when a tap must be installed and cannot be.
  static std::shared_ptr<EventHandlerRegistration> addHandler(EventMask mask, Handler handler);
  // The same, with the handler put at the front of the chain.
  static std::shared_ptr<EventHandlerRegistration> insertHandler(EventMask mask, Handler handler);

  // Whether the installed tap is enabled; false without one.
  static bool isEventTapActive();
  // Whether the tap thread's run loop holds the tap's valid source.
  static bool isRunLoopSourceValid();
  // The installed tap's mask; empty without one.
  static EventMask eventsListenedFor();

  // The installed tap's installation id; nothing without one.
  static std::optional<Foundation::UUID> installationID();
  // Sets the clock the restore delays run on (the continuous clock by
  // default; virtual in tests).
  static void setClock(std::shared_ptr<const Clock> clock);
  // How many tap threads are running now; any thread.
  static int runningTapThreads();
  // Runs the reinstallation for `installationID` as the restore path does
  // after its sixth attempt (main actor).
  static void reinstallEventTapAfterRestoreFailure(const Foundation::UUID& installationID);
};

}  // namespace tolvane
