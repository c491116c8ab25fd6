#pragma once

#include <sys/types.h>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include "Carbon/CarbonEvents.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+DoubleTapStateMachine.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

// The subscribers: one object per distinct shortcut, made and held by the
// shortcut registry, each turning its shortcut into firings handed to
// `Subscription::deliver`. All of them are main-actor objects. A
// subscriber keeps its subscriptions only weakly, keyed by their `id()`;
// a subscription owns what was registered for it through its cancellation
// handler, which captures the subscriber weakly and its own id and scope
// by value.
namespace shortcut_subscribers {

// One subscription as its subscriber lists it.
struct Entry {
  std::uint64_t id = 0;
  std::weak_ptr<Keyboard::Shortcut::Subscription> subscription;
  Keyboard::Scope scope = Keyboard::Scope::local;
};

// Removes the entry `id` and those of released subscriptions, newest first.
void prune(std::vector<Entry>& entries, std::uint64_t id);

}  // namespace shortcut_subscribers

// A single tap of modifiers: fires when the last modifier is released,
// provided the held modifiers triggered the target, nothing outside the
// target was held after that and no key was pressed in between. One raw
// event subscription (and one stage) per subscription.
class Keyboard::Shortcut::SingleTapSubscriber final : public Subscriber,
                                                      public std::enable_shared_from_this<SingleTapSubscriber> {
 public:
  // Throws `unsupportedShortcut` for another kind.
  explicit SingleTapSubscriber(Shortcut shortcut);

  const Shortcut& shortcut() const override { return shortcut_; }
  bool isEmpty() const override { return subscriptions_.empty(); }
  std::shared_ptr<Subscription> makeSubscription(Scope scope) override;
  void adapt(const std::shared_ptr<const Keyboard>& selected, const std::shared_ptr<const Keyboard>& ascii) override;
  void setPaused(bool paused) override { isPaused_ = paused; }
  void setDidConsumeModifierInCombo() override { didConsumeModifierInCombo_ = true; }

  bool isPaused() const { return isPaused_; }
  bool didConsumeModifierInCombo() const { return didConsumeModifierInCombo_; }

 private:
  struct Stage {
    enum class Kind : std::uint8_t { matched, idle, invalid };
    Kind kind = Kind::idle;
    Modifiers::Trigger direction = Modifiers::Trigger::any;
  };
  bool handleRawEvent(Stage& stage, const RawEvent& event, const std::weak_ptr<Subscription>& subscription);
  void release(std::uint64_t id);

  Shortcut shortcut_;
  Modifiers target_;
  bool isPaused_ = false;
  bool didConsumeModifierInCombo_ = false;
  std::vector<shortcut_subscribers::Entry> subscriptions_;
};

// A double tap of one modifier: one `DoubleTapStateMachine` and one raw
// event subscription per subscription, timed on the clock given at
// creation (the continuous clock unless `setClock` chose another).
class Keyboard::Shortcut::DoubleTapSubscriber final : public Subscriber,
                                                      public std::enable_shared_from_this<DoubleTapSubscriber> {
 public:
  // Throws `unsupportedShortcut` for another kind.
  explicit DoubleTapSubscriber(Shortcut shortcut);

  // The clock the subscribers made from now on time taps with (tests: the
  // virtual continuous clock); none restores the continuous clock.
  static void setClock(std::shared_ptr<const Clock> clock);

  const Shortcut& shortcut() const override { return shortcut_; }
  bool isEmpty() const override { return subscriptions_.empty(); }
  std::shared_ptr<Subscription> makeSubscription(Scope scope) override;
  void adapt(const std::shared_ptr<const Keyboard>& selected, const std::shared_ptr<const Keyboard>& ascii) override;
  void setPaused(bool paused) override { isPaused_ = paused; }
  void setDidConsumeModifierInCombo() override { didConsumeModifierInCombo_ = true; }

  bool isPaused() const { return isPaused_; }
  bool didConsumeModifierInCombo() const { return didConsumeModifierInCombo_; }

 private:
  bool handleRawEvent(DoubleTapStateMachine& machine, const RawEvent& event,
                      const std::weak_ptr<Subscription>& subscription);
  void release(std::uint64_t id);

  Shortcut shortcut_;
  Modifiers target_;
  std::shared_ptr<const Clock> clock_;
  bool isPaused_ = false;
  bool didConsumeModifierInCombo_ = false;
  std::vector<shortcut_subscribers::Entry> subscriptions_;
};

// A key equivalent: subscribes, through the registry, the key-code
// shortcuts of the keys that type it (selected keyboard first, then the
// fallback and the equivalent on the ASCII-capable keyboard), and
// re-subscribes them when a layout change moves them.
class Keyboard::Shortcut::KeyEquivalentSubscriber final : public Subscriber,
                                                          public std::enable_shared_from_this<KeyEquivalentSubscriber> {
 public:
  // Throws `unsupportedShortcut` for another kind.
  KeyEquivalentSubscriber(Shortcut shortcut, const Keyboard& selected, const Keyboard& ascii);

  const Shortcut& shortcut() const override { return shortcut_; }
  bool isEmpty() const override { return subscriptions_.empty(); }
  std::shared_ptr<Subscription> makeSubscription(Scope scope) override;
  void adapt(const std::shared_ptr<const Keyboard>& selected, const std::shared_ptr<const Keyboard>& ascii) override;
  void setPaused(bool /*paused*/) override {}

  const Keyboard::Mapping::KeyCodes& keyCodes() const { return keyCodes_; }
  // The key codes that type the equivalent under a keyboard pair.
  static Keyboard::Mapping::KeyCodes resolveKeyCodes(const Shortcut& shortcut, const Keyboard& selected,
                                                     const Keyboard& ascii);

 private:
  struct Inner {
    // What the subscription's cancellation handler releases.
    std::weak_ptr<CancellableReference> registrations;
    // Set while a layout change left the subscription without key codes
    // (or its re-subscription failed): true once its client cancelled it.
    std::shared_ptr<bool> cancelledWhileDetached;
  };
  std::vector<Shortcut> keyCodeShortcuts() const;
  void installCancellationHandler(const std::shared_ptr<Subscription>& subscription,
                                  std::shared_ptr<CancellableReference> inner);

  Shortcut shortcut_;
  Keyboard::Mapping::KeyCodes keyCodes_;
  std::vector<shortcut_subscribers::Entry> subscriptions_;
  std::vector<Inner> inner_;  // beside `subscriptions_`, same order
};

// One key by its virtual key code. A global subscription of a side-less
// shortcut is served by a Carbon hot key (signature "THKI", a number from
// the process-wide counter) with its own event handler; a local one by a
// raw event subscription; a shortcut naming a side subscribes its side-less
// form and filters each press by the sides held, replaying a press of the
// other side to the process with the typing focus.
class Keyboard::Shortcut::KeyCodeSubscriber final : public Subscriber,
                                                    public std::enable_shared_from_this<KeyCodeSubscriber> {
 public:
  struct Observing {
    Carbon::EventHotKeyID id;
    Carbon::EventHotKeyRef hotKey;
    Carbon::EventHandlerRef handler;
    bool operator==(const Observing&) const = default;
  };
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  struct Paused {
    bool operator==(const Paused&) const = default;
  };
  using Monitor = std::variant<Observing, Idle, Paused>;

  static constexpr Carbon::OSType kHotKeySignature = Carbon::fourCharCode("THKI");

  // Throws `unsupportedShortcut` for another kind.
  explicit KeyCodeSubscriber(Shortcut shortcut);
  // Unregisters a hot key still registered (on the main thread).
  ~KeyCodeSubscriber() override;

  const Shortcut& shortcut() const override { return shortcut_; }
  bool isEmpty() const override { return local_.empty() && global_.empty(); }
  std::shared_ptr<Subscription> makeSubscription(Scope scope) override;
  void adapt(const std::shared_ptr<const Keyboard>& selected, const std::shared_ptr<const Keyboard>& ascii) override;
  void setPaused(bool paused) override;

  const Monitor& monitor() const { return monitor_; }
  // The Carbon modifier mask of a modifier set: families only.
  static std::uint32_t carbonModifiers(std::optional<Modifiers> modifiers);
  // Seeds the process-wide hot-key counter (tests); otherwise it is seeded
  // at random by the first registration.
  static void setNextHotKeyIDForTesting(std::uint32_t next);

 private:
  static Observing registerCarbonHotKey(std::uint16_t keyCode, std::optional<Modifiers> modifiers,
                                        const std::weak_ptr<KeyCodeSubscriber>& subscriber);
  bool handleCarbonHotKey(Carbon::EventHotKeyID id, const Carbon::EventRef& event);
  bool handleRawEvent(const RawEvent& event, const std::shared_ptr<Subscription>& subscription) const;
  // A press the side-less inner subscription received: delivered when the
  // sides held agree, else replayed to the typing focus (unless a sibling
  // side-specific shortcut takes it).
  static bool filterDirectionalEvent(const std::weak_ptr<Subscription>& outer, std::uint16_t keyCode, Modifiers wanted,
                                     const Shortcut& shortcut, const RawEvent& event);
  void removeEntry(std::uint64_t id, Scope scope);
  static void unregister(const Observing& observing, const char* handlerMessage, const char* hotKeyMessage,
                         const char* stage);

  Shortcut shortcut_;
  std::uint16_t keyCode_ = 0;
  std::optional<Modifiers> modifiers_;
  Monitor monitor_ = Idle{};
  std::vector<shortcut_subscribers::Entry> local_;
  std::vector<shortcut_subscribers::Entry> global_;
};

// A multistep shortcut: never served (the registry refuses it first).
class Keyboard::Shortcut::MultistepSubscriber final : public Subscriber {
 public:
  explicit MultistepSubscriber(Shortcut shortcut) : shortcut_(std::move(shortcut)) {}

  const Shortcut& shortcut() const override { return shortcut_; }
  bool isEmpty() const override { return true; }
  std::shared_ptr<Subscription> makeSubscription(Scope scope) override;
  void adapt(const std::shared_ptr<const Keyboard>& selected, const std::shared_ptr<const Keyboard>& ascii) override;
  void setPaused(bool /*paused*/) override {}

 private:
  Shortcut shortcut_;
};

// Posts a normalised key-code shortcut to process `pid` as a keystroke
// (the replay of a press that belonged to no side-specific subscription);
// throws what the posting throws. Main actor.
void replayShortcut(const Keyboard::Shortcut& shortcut, pid_t pid);
// Replaces how `replayShortcut` posts (tests); none restores the default.
void setShortcutReplayForTesting(std::function<void(const Keyboard::Shortcut&, pid_t)> replay);

}  // namespace tolvane
