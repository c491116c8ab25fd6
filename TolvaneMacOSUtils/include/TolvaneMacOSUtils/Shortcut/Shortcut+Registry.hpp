#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+SubscriberFactory.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// One pause of the registered shortcuts: they stay paused until every
// request taken is cancelled or released. Its handler (the registry's
// release step) is taken out under the request's own lock and runs once,
// outside it; any thread. Equal and hashed by identity.
class Keyboard::Shortcut::PauseRequest final : public CancellableReference {
 public:
  // Gets the request's `id()`; never the request, which may be gone.
  using Handler = std::function<void(std::uint64_t id)>;

  explicit PauseRequest(Handler handler);
  // Cancels first: a released request ends its pause too.
  ~PauseRequest() override;

  // A number no other request of this process has.
  std::uint64_t id() const { return id_; }
  void cancel() override;
  bool isCancelled() const;

 private:
  const std::uint64_t id_;
  mutable std::mutex mutex_;
  Handler handler_;
};

// The registry of every shortcut the process reacts to: one subscriber per
// distinct shortcut, shared by all its subscriptions, so that a global hot
// key is registered once. It makes the subscribers (through its factory),
// hands them the keyboard pair (`KeyboardLayouts`) and its changes, pauses
// and resumes them, answers their questions about each other and drops
// them when their last subscription is gone. Main actor (checked at each
// entry); one shared instance kept for the process. Only
// `Shortcut::areShortcutsPaused()` is read elsewhere.
class Keyboard::Shortcut::Registry {
 public:
  // Makes the subscriber of a shortcut for the current keyboard pair, or
  // throws `Subscription::Error`.
  using SubscriberFactory = std::function<std::shared_ptr<Subscriber>(const Shortcut& shortcut,
                                                                      const std::shared_ptr<const Keyboard>& selected,
                                                                      const std::shared_ptr<const Keyboard>& ascii)>;
  // A layout observer as `Keyboard::subscribeToSelection` hands it out.
  using LayoutObserver = CancellableReference;

  // The shared registry, made on first use with `makeSubscriber`. Making it
  // makes the keyboard pair: a missing source or ASCII keyboard stops the
  // process, naming it.
  static Registry& shared();
  // Replaces the shared registry with one using `factory` (tests: each has
  // a world and subscribers of its own); the keyboard pair is made anew.
  static void resetForTesting(SubscriberFactory factory);
  // Ends the shared registry and the keyboard pair; the next use makes new
  // ones with `makeSubscriber`.
  static void resetForTesting();

  explicit Registry(SubscriberFactory factory);
  ~Registry();
  Registry(const Registry&) = delete;
  Registry& operator=(const Registry&) = delete;

  // A new subscription of `shortcut` in `scope`, without event handler,
  // from its stored subscriber or a new one (stored only once its first
  // subscription is made). Throws `Subscription::Error`: multistep
  // shortcuts always `unsupportedShortcut`.
  std::shared_ptr<Subscription> subscribe(const Shortcut& shortcut, Scope scope);
  // Pauses the subscribers when no other request lives; throws the first
  // `Subscription::Error` of a subscriber that could not pause (every
  // subscriber resumed then).
  std::shared_ptr<PauseRequest> requestPause();
  // Brings the keyboard pair up to date and adapts the subscribers; true
  // when the pair changed.
  bool didChangeKeyboardLayout();
  // Drops the subscriber of `shortcut` when it has no subscription left.
  void removeSubscriberIfUnused(const Shortcut& shortcut);

  // Whether a sided variant of this sided key-code shortcut is registered
  // (⌘⏴K asks about ⌘⏵K).
  bool hasSiblingDirectionalShortcut(const Shortcut& shortcut) const;
  // Whether a sided double tap (single tap) of the same families as this
  // side-less one is registered, on `direction`'s side (any side for `any`).
  bool hasDirectionalDoubleTap(const Shortcut& shortcut, Modifiers::Trigger direction) const;
  bool hasDirectionalSingleTap(const Shortcut& shortcut, Modifiers::Trigger direction) const;
  // Tells the tap subscribers whose modifiers `modifiers` equals or
  // triggers that a hot key consumed them.
  void markSingleTapModifierConsumedInCombo(Modifiers modifiers);
  void markDoubleTapModifierConsumedInCombo(Modifiers modifiers);

  // The keyboards of the selected and of the ASCII-capable layout.
  Keyboard::Pair keyboard() const;
  // A main-actor callback run after each adaptation to a new layout, while
  // the returned reference is held.
  std::shared_ptr<LayoutObserver> addLayoutObserver(std::function<void()> changes);

  // For tests and the subscribers' tests.
  std::size_t subscriberCount() const { return subscribers_.size(); }
  std::shared_ptr<Subscriber> subscriber(const Shortcut& shortcut) const;
  std::size_t livePauseRequestCount() const;

 private:
  struct PauseEntry {
    std::uint64_t id = 0;
    std::weak_ptr<PauseRequest> request;
  };

  // Ends the pause of request `id` (gone or not).
  void release(std::uint64_t id);
  bool hasDirectionalTap(const Shortcut& shortcut, Modifiers::Trigger direction, bool doubleTap) const;
  void adaptSubscribers(const Keyboard::Pair& pair);
  std::vector<std::shared_ptr<Subscriber>> snapshot() const;

  SubscriberFactory factory_;
  std::unordered_map<Shortcut, std::shared_ptr<Subscriber>> subscribers_;
  std::vector<PauseEntry> pauseRequests_;
  // Whether the subscribers were last told to pause.
  bool subscribersPaused_ = false;
};

}  // namespace tolvane
