#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Raw.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// One firing of a shortcut: the shortcut and the held keys that made it.
struct Keyboard::ShortcutEvent {
  Shortcut shortcut;
  RawEvent raw;
  bool operator==(const ShortcutEvent&) const = default;
};

// One client's hold on one shortcut in one scope. The subscriber that
// serves the shortcut makes it and sets its cancellation handler before
// returning it; the observation operation sets its event handler before the
// client sees it; the subscriber hands each firing to `deliver` on the main
// actor. Owned by the client (or the stream or handle an observation
// operation returned); subscribers hold it only weakly. Both handlers sit
// behind the object's own lock, never held while a handler runs, so
// `cancel()` and `isCancelled()` work from any thread. The cancellation
// handler always runs on the main actor, once.
class Keyboard::Shortcut::Subscription final : public CancellableReference,
                                               public std::enable_shared_from_this<Subscription> {
 public:
  class Error;

  using Continuation = AsyncStream<Event>::Continuation;
  // A main-actor callback of a firing; true when the client handled it.
  using Callback = ShortcutHandler;
  // The stream form or the callback form.
  using EventHandler = std::variant<Continuation, Callback>;
  // Run on the main actor when the subscription ends (`isFinal` true) or
  // when its subscriber moves the registrations behind it (false). It
  // never gets the subscription: a subscription released off the main
  // thread is gone by the time the handler runs, so the subscriber's
  // handler captures what it needs (`id()`, the scope) by value.
  using CancellationHandler = std::function<void(bool isFinal)>;

  // What changes after creation, behind the lock.
  struct State {
    CancellationHandler cancellationHandler;
    std::optional<EventHandler> eventHandler;
  };

  // A new subscription without handlers (`isCancelled()` until the
  // subscriber sets its cancellation handler). Subscribers only.
  static std::shared_ptr<Subscription> make(Shortcut shortcut, Scope scope);
  Subscription(Shortcut shortcut, Scope scope);
  // Cancels first: on the main thread the handler runs before the object
  // is gone; elsewhere it runs later on the main actor without it.
  ~Subscription() override;

  const Shortcut& shortcut() const { return shortcut_; }
  Scope scope() const { return scope_; }
  // A number no other subscription of this process has; subscribers key
  // their entries by it.
  std::uint64_t id() const { return id_; }

  // Each replaces (and releases) the handler set before, under the lock.
  void setCancellationHandler(CancellationHandler handler);
  void setEventHandler(EventHandler handler);

  // Ends the subscription: takes the cancellation handler out and clears
  // the event handler under the lock, then runs the handler with `isFinal`
  // true on the main actor (at once on the main thread, else in a
  // main-actor task that keeps the subscription alive until it has run).
  // Later calls do nothing more. Any thread.
  void cancel() override;
  // True without a cancellation handler: before the subscriber set it and
  // after the first `cancel()`. Any thread.
  bool isCancelled() const;

  // Hands a firing to the event handler: the callback's answer; true for
  // the stream form, read or not; false without a handler (not set yet, or
  // cancelled). Main actor.
  bool deliver(const RawEvent& raw);

  // Equal when the shortcuts and the scopes are equal (the identity of the
  // object takes no part; `CancellableReference::operator==` compares that).
  bool operator==(const Subscription& other) const { return shortcut_ == other.shortcut_ && scope_ == other.scope_; }

 private:
  const Shortcut shortcut_;
  const Scope scope_;
  const std::uint64_t id_;
  mutable std::mutex mutex_;
  State state_;
};

// The error of every shortcut operation: a case with its values and no
// text of its own. Thrown.
class Keyboard::Shortcut::Subscription::Error final : public Foundation::ErrorBase<Error> {
 public:
  // The system refused the global hot key.
  struct CarbonRegistrationFailed {
    std::uint16_t keyCode = 0;
    std::optional<Modifiers> modifiers;
    bool operator==(const CarbonRegistrationFailed&) const = default;
  };
  // An entry of `CarbonCancellationFailed`: unregistering the hot key failed.
  struct CarbonDeregistrationFailed {
    std::int32_t status = 0;
    bool operator==(const CarbonDeregistrationFailed&) const = default;
  };
  // The hot-key event handler could not be installed.
  struct CarbonEventHandlerInstallationFailed {
    std::uint16_t keyCode = 0;
    std::optional<Modifiers> modifiers;
    bool operator==(const CarbonEventHandlerInstallationFailed&) const = default;
  };
  // An entry of `CarbonCancellationFailed`: removing the handler failed.
  struct CarbonEventHandlerRemovalFailed {
    std::int32_t status = 0;
    bool operator==(const CarbonEventHandlerRemovalFailed&) const = default;
  };
  // Unregistering a hot key for a pause met the failures listed.
  struct CarbonCancellationFailed {
    Shortcut shortcut;
    std::vector<Error> underlying;
    bool operator==(const CarbonCancellationFailed& other) const;
  };
  struct LocalMonitorFailed {
    Shortcut shortcut;
    bool operator==(const LocalMonitorFailed&) const = default;
  };
  struct GlobalMonitorFailed {
    Shortcut shortcut;
    bool operator==(const GlobalMonitorFailed&) const = default;
  };
  // No key of the keyboard pair types the equivalent.
  struct KeyCodeNotFound {
    std::string equivalent;
    bool operator==(const KeyCodeNotFound&) const = default;
  };
  // A multistep shortcut, or a subscriber asked to serve another kind.
  struct UnsupportedShortcut {
    Shortcut shortcut;
    bool operator==(const UnsupportedShortcut&) const = default;
  };

  using Case = std::variant<CarbonRegistrationFailed, CarbonDeregistrationFailed, CarbonEventHandlerInstallationFailed,
                            CarbonEventHandlerRemovalFailed, CarbonCancellationFailed, LocalMonitorFailed,
                            GlobalMonitorFailed, KeyCodeNotFound, UnsupportedShortcut>;

  // NOLINTNEXTLINE(google-explicit-constructor): a case is the error
  Error(Case value);

  // The case factories, named as the cases.
  static Error carbonRegistrationFailed(std::uint16_t keyCode, std::optional<Modifiers> modifiers);
  static Error carbonDeregistrationFailed(std::int32_t status);
  static Error carbonEventHandlerInstallationFailed(std::uint16_t keyCode, std::optional<Modifiers> modifiers);
  static Error carbonEventHandlerRemovalFailed(std::int32_t status);
  static Error carbonCancellationFailed(Shortcut shortcut, std::vector<Error> underlying);
  static Error localMonitorFailed(Shortcut shortcut);
  static Error globalMonitorFailed(Shortcut shortcut);
  static Error keyCodeNotFound(std::string equivalent);
  static Error unsupportedShortcut(Shortcut shortcut);

  const Case& value() const { return *value_; }
  template <class C>
  const C* get() const {
    return std::get_if<C>(value_.get());
  }

  std::string typeName() const override { return "TolvaneMacOSUtils.Keyboard.Shortcut.Subscription.Error"; }
  // The case's ordinal, in the order declared.
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_->index()); }
  // The case's name and values, for tests and reports (never key texts in
  // logs: a log names the case only, through `caseName`).
  std::string debugDescription() const override;
  // The case's name ("carbonRegistrationFailed", …).
  std::string_view caseName() const;

  bool operator==(const Error& other) const { return *value_ == *other.value_; }

 private:
  // Shared: the case may hold further errors, and errors are immutable.
  std::shared_ptr<const Case> value_;
};

// The protocol of the objects that serve one shortcut each and make its
// subscriptions: one per distinct shortcut, held by the registry (and only
// there) by this protocol. Main actor; every operation may call back into
// the registry (subscribe, `removeSubscriberIfUnused`).
class Keyboard::Shortcut::Subscriber {
 public:
  virtual ~Subscriber() = default;

  // The shortcut served, fixed at creation.
  virtual const Shortcut& shortcut() const = 0;
  // True without subscription entries (entries of released subscriptions
  // count until pruned).
  virtual bool isEmpty() const = 0;
  // Makes, registers and returns one subscription with its cancellation
  // handler set; throws `Subscription::Error`.
  virtual std::shared_ptr<Subscription> makeSubscription(Scope scope) = 0;
  // Takes the newly selected and the ASCII-capable keyboard after a layout
  // change; throws `Subscription::Error`.
  virtual void adapt(const std::shared_ptr<const Keyboard>& selected, const std::shared_ptr<const Keyboard>& ascii) = 0;
  // Pauses (true) or resumes (false); throws `Subscription::Error`.
  virtual void setPaused(bool paused) = 0;
  // Tap subscribers: a hot key consumed the modifier, so the next release
  // does not fire. Others ignore it.
  virtual void setDidConsumeModifierInCombo() {}
};

}  // namespace tolvane
