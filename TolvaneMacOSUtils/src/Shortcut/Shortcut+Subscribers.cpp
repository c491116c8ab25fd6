#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscribers.hpp"

#include <unistd.h>

#include <functional>
#include <mutex>
#include <utility>

#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Concurrency/Disposable.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+RawSubscription.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"

namespace tolvane {

namespace {

using Shortcut = Keyboard::Shortcut;
using Subscription = Shortcut::Subscription;
using Error = Subscription::Error;
using Modifiers = Keyboard::Modifiers;

Modifiers tapTarget(const Shortcut& shortcut) {
  if (const auto* single = std::get_if<Shortcut::SingleTapModifiers>(&shortcut.kind())) return single->modifiers;
  if (const auto* twice = std::get_if<Shortcut::DoubleTapModifier>(&shortcut.kind())) return twice->modifiers;
  return Modifiers();
}

// The process-wide clock of new double-tap subscribers, behind its lock:
// tests set it from the test thread. Never destroyed.
struct ClockSlot {
  std::mutex mutex;
  std::shared_ptr<const Clock> clock;
};
ClockSlot& subscribersClockSlot() {
  static Foundation::NoDestructor<ClockSlot> slot;
  return *slot;
}

// A subscription fed by a raw event subscription of its own: `handle` gets
// each raw event and the subscription, weakly. Cancelled for good, it
// cancels the raw subscription, then hands its id to `release`.
std::shared_ptr<Subscription> makeRawFedSubscription(
    const Shortcut& shortcut, Keyboard::Scope scope,
    std::function<bool(const Keyboard::RawEvent&, const std::weak_ptr<Subscription>&)> handle,
    std::function<void(std::uint64_t)> release) {
  auto subscription = Subscription::make(shortcut, scope);
  std::weak_ptr<Subscription> weakSubscription = subscription;
  auto raw = Keyboard::makeRawEventSubscription(
      scope, Keyboard::RawEventOperation::regular,
      [handle = std::move(handle), weakSubscription](const Keyboard::RawEvent& event) {
        return handle(event, weakSubscription);
      });
  subscription->setCancellationHandler(
      [id = subscription->id(), raw = std::move(raw), release = std::move(release)](bool isFinal) {
        if (!isFinal) return;
        raw->cancel();
        release(id);
      });
  return subscription;
}

}  // namespace

// --- Single tap ---------------------------------------------------------------

Keyboard::Shortcut::SingleTapSubscriber::SingleTapSubscriber(Shortcut shortcut) : shortcut_(std::move(shortcut)) {
  if (!std::holds_alternative<SingleTapModifiers>(shortcut_.kind())) throw Error::unsupportedShortcut(shortcut_);
  target_ = tapTarget(shortcut_);
}

std::shared_ptr<Keyboard::Shortcut::Subscription> Keyboard::Shortcut::SingleTapSubscriber::makeSubscription(
    Scope scope) {
  if (!std::holds_alternative<SingleTapModifiers>(shortcut_.kind())) throw Error::unsupportedShortcut(shortcut_);
  std::weak_ptr<SingleTapSubscriber> weakSelf = weak_from_this();
  // The stage is shared: the raw event layer may call a copy of the handler.
  auto subscription = makeRawFedSubscription(
      shortcut_, scope,
      [weakSelf, stage = std::make_shared<Stage>()](const RawEvent& event, const std::weak_ptr<Subscription>& target) {
        auto self = weakSelf.lock();
        return self && self->handleRawEvent(*stage, event, target);
      },
      [weakSelf](std::uint64_t id) {
        if (auto self = weakSelf.lock()) self->release(id);
      });
  subscriptions_.push_back({subscription->id(), subscription, scope});
  return subscription;
}

// The entry goes, and an emptied subscriber leaves the registry.
void Keyboard::Shortcut::SingleTapSubscriber::release(std::uint64_t id) {
  shortcut_subscribers::prune(subscriptions_, id);
  if (isEmpty()) Registry::shared().removeSubscriberIfUnused(shortcut_);
}

void Keyboard::Shortcut::SingleTapSubscriber::adapt(const std::shared_ptr<const Keyboard>& /*selected*/,
                                                    const std::shared_ptr<const Keyboard>& /*ascii*/) {}

bool Keyboard::Shortcut::SingleTapSubscriber::handleRawEvent(Stage& stage, const RawEvent& event,
                                                             const std::weak_ptr<Subscription>& subscription) {
  const Modifiers held = event.modifiers();
  if (!event.keyCodes().empty()) {
    stage.kind = Stage::Kind::invalid;
    return false;
  }
  if (!held.isEmpty()) {
    if (held.trigger(target_) && stage.kind != Stage::Kind::invalid) {
      if (stage.kind == Stage::Kind::idle) didConsumeModifierInCombo_ = false;
      stage = Stage{Stage::Kind::matched, held.directionalTrigger(target_)};
    } else if (held.isSubset(target_) && stage.kind != Stage::Kind::invalid) {
      if (stage.kind == Stage::Kind::idle) didConsumeModifierInCombo_ = false;
    } else {
      stage.kind = Stage::Kind::invalid;
    }
    return false;
  }
  if (stage.kind != Stage::Kind::matched || isPaused_ || didConsumeModifierInCombo_) {
    stage.kind = Stage::Kind::idle;
    return false;
  }
  const Modifiers::Trigger direction = stage.direction;
  stage.kind = Stage::Kind::idle;
  if (!target_.isSelective() && Registry::shared().hasDirectionalSingleTap(shortcut_, direction)) return false;
  auto target = subscription.lock();
  if (!target) return false;
  RawEvent delivered = event;
  delivered.state.modifiers = Modifiers();
  return target->deliver(delivered);
}

// --- Double tap ---------------------------------------------------------------

Keyboard::Shortcut::DoubleTapSubscriber::DoubleTapSubscriber(Shortcut shortcut) : shortcut_(std::move(shortcut)) {
  if (!std::holds_alternative<DoubleTapModifier>(shortcut_.kind())) throw Error::unsupportedShortcut(shortcut_);
  target_ = tapTarget(shortcut_);
  auto& slot = subscribersClockSlot();
  std::lock_guard lock(slot.mutex);
  clock_ = slot.clock ? slot.clock : continuousClock();
}

void Keyboard::Shortcut::DoubleTapSubscriber::setClock(std::shared_ptr<const Clock> clock) {
  auto& slot = subscribersClockSlot();
  std::lock_guard lock(slot.mutex);
  slot.clock = std::move(clock);
}

std::shared_ptr<Keyboard::Shortcut::Subscription> Keyboard::Shortcut::DoubleTapSubscriber::makeSubscription(
    Scope scope) {
  if (!std::holds_alternative<DoubleTapModifier>(shortcut_.kind())) throw Error::unsupportedShortcut(shortcut_);
  std::weak_ptr<DoubleTapSubscriber> weakSelf = weak_from_this();
  // The machine is shared: the raw event layer may call a copy of the handler.
  auto subscription = makeRawFedSubscription(
      shortcut_, scope,
      [weakSelf, machine = std::make_shared<DoubleTapStateMachine>(target_)](
          const RawEvent& event, const std::weak_ptr<Subscription>& target) {
        auto self = weakSelf.lock();
        return self && self->handleRawEvent(*machine, event, target);
      },
      [weakSelf](std::uint64_t id) {
        if (auto self = weakSelf.lock()) self->release(id);
      });
  subscriptions_.push_back({subscription->id(), subscription, scope});
  return subscription;
}

// The entry goes, and an emptied subscriber leaves the registry.
void Keyboard::Shortcut::DoubleTapSubscriber::release(std::uint64_t id) {
  shortcut_subscribers::prune(subscriptions_, id);
  if (isEmpty()) Registry::shared().removeSubscriberIfUnused(shortcut_);
}

void Keyboard::Shortcut::DoubleTapSubscriber::adapt(const std::shared_ptr<const Keyboard>& /*selected*/,
                                                    const std::shared_ptr<const Keyboard>& /*ascii*/) {}

bool Keyboard::Shortcut::DoubleTapSubscriber::handleRawEvent(DoubleTapStateMachine& machine, const RawEvent& event,
                                                             const std::weak_ptr<Subscription>& subscription) {
  if (isPaused_) {
    machine.reset();
    return false;
  }
  if (didConsumeModifierInCombo_) {
    didConsumeModifierInCombo_ = false;
    machine.enterLockout();
  }
  if (!machine.process(event.modifiers(), event.keyCodes(), clock_->now())) return false;
  auto direction = machine.lastTriggerDirection();
  if (!target_.isSelective() && direction && Registry::shared().hasDirectionalDoubleTap(shortcut_, *direction)) {
    return false;
  }
  auto target = subscription.lock();
  return target && target->deliver(event);
}

// --- Key equivalent -----------------------------------------------------------

Keyboard::Shortcut::KeyEquivalentSubscriber::KeyEquivalentSubscriber(Shortcut shortcut, const Keyboard& selected,
                                                                     const Keyboard& ascii)
    : shortcut_(std::move(shortcut)) {
  if (!std::holds_alternative<SingleStepEquivalent>(shortcut_.kind())) throw Error::unsupportedShortcut(shortcut_);
  keyCodes_ = resolveKeyCodes(shortcut_, selected, ascii);
}

Keyboard::Mapping::KeyCodes Keyboard::Shortcut::KeyEquivalentSubscriber::resolveKeyCodes(const Shortcut& shortcut,
                                                                                         const Keyboard& selected,
                                                                                         const Keyboard& ascii) {
  const auto* equivalent = std::get_if<SingleStepEquivalent>(&shortcut.kind());
  if (equivalent == nullptr) return {};
  auto codes = selected.keyCodes(equivalent->equivalent);
  if (!codes.empty()) return codes;
  if (equivalent->fallback && !equivalent->fallback->empty()) {
    codes = ascii.keyCodes(*equivalent->fallback);
    if (!codes.empty()) return codes;
  }
  return ascii.keyCodes(equivalent->equivalent);
}

std::vector<Keyboard::Shortcut> Keyboard::Shortcut::KeyEquivalentSubscriber::keyCodeShortcuts() const {
  const auto& equivalent = std::get<SingleStepEquivalent>(shortcut_.kind());
  std::vector<Shortcut> shortcuts;
  for (std::uint16_t code : keyCodes_) {
    shortcuts.push_back(equivalent.modifiers && !equivalent.modifiers->isEmpty()
                            ? Shortcut::keyCode(*equivalent.modifiers, code)
                            : Shortcut::keyCode(code));
  }
  return shortcuts;
}

void Keyboard::Shortcut::KeyEquivalentSubscriber::installCancellationHandler(
    const std::shared_ptr<Subscription>& subscription, std::shared_ptr<CancellableReference> inner) {
  std::weak_ptr<KeyEquivalentSubscriber> weakSelf = weak_from_this();
  const std::uint64_t id = subscription->id();
  for (std::size_t index = 0; index < subscriptions_.size(); ++index) {
    if (subscriptions_[index].id == id) inner_[index] = Inner{inner, nullptr};
  }
  subscription->setCancellationHandler([weakSelf, id, inner = std::move(inner)](bool isFinal) {
    inner->cancel();
    if (!isFinal) return;
    auto self = weakSelf.lock();
    if (!self) return;
    for (std::size_t index = self->subscriptions_.size(); index-- > 0;) {
      if (self->subscriptions_[index].id == id || self->subscriptions_[index].subscription.expired()) {
        self->subscriptions_.erase(self->subscriptions_.begin() + static_cast<std::ptrdiff_t>(index));
        self->inner_.erase(self->inner_.begin() + static_cast<std::ptrdiff_t>(index));
      }
    }
    if (self->isEmpty()) Registry::shared().removeSubscriberIfUnused(self->shortcut_);
  });
}

std::shared_ptr<Keyboard::Shortcut::Subscription> Keyboard::Shortcut::KeyEquivalentSubscriber::makeSubscription(
    Scope scope) {
  const auto* equivalent = std::get_if<SingleStepEquivalent>(&shortcut_.kind());
  if (equivalent == nullptr) throw Error::unsupportedShortcut(shortcut_);
  if (keyCodes_.empty()) throw Error::keyCodeNotFound(equivalent->equivalent);
  auto subscription = Subscription::make(shortcut_, scope);
  std::vector<std::pair<Shortcut, Scope>> pairs;
  for (auto& code : keyCodeShortcuts()) pairs.emplace_back(std::move(code), scope);
  std::weak_ptr<Subscription> outer = subscription;
  auto inner = Keyboard::subscribeToShortcuts(pairs, [outer](const ShortcutEvent& event) {
    auto target = outer.lock();
    return target && target->deliver(event.raw);
  });
  subscriptions_.push_back({subscription->id(), subscription, scope});
  inner_.push_back({});
  installCancellationHandler(subscription, std::move(inner));
  return subscription;
}

void Keyboard::Shortcut::KeyEquivalentSubscriber::adapt(const std::shared_ptr<const Keyboard>& selected,
                                                        const std::shared_ptr<const Keyboard>& ascii) {
  const auto* equivalent = std::get_if<SingleStepEquivalent>(&shortcut_.kind());
  if (equivalent == nullptr) throw Error::unsupportedShortcut(shortcut_);
  auto codes = resolveKeyCodes(shortcut_, *selected, *ascii);
  if (codes == keyCodes_) return;
  keyCodes_ = codes;
  if (keyCodes_.empty()) {
    // The shortcut's text and its equivalent are characters: they stay out
    // of the log.
    Log::logger::warning(Log::Domains::DesktopUtils{},
                         Log::Message("Keyboard layout change left shortcut with no key codes"), nullptr, false);
  }
  const auto shortcuts = keyCodeShortcuts();
  for (std::size_t index = subscriptions_.size(); index-- > 0;) {
    auto subscription = subscriptions_[index].subscription.lock();
    if (!subscription) {
      subscriptions_.erase(subscriptions_.begin() + static_cast<std::ptrdiff_t>(index));
      inner_.erase(inner_.begin() + static_cast<std::ptrdiff_t>(index));
      continue;
    }
    auto& inner = inner_[index];
    if (inner.cancelledWhileDetached) {
      // Its client ended it while it had no key codes: it is never
      // subscribed again.
      if (*inner.cancelledWhileDetached) {
        subscriptions_.erase(subscriptions_.begin() + static_cast<std::ptrdiff_t>(index));
        inner_.erase(inner_.begin() + static_cast<std::ptrdiff_t>(index));
        continue;
      }
    } else if (subscription->isCancelled()) {
      // Cancelled elsewhere, its handler still to run: that releases it.
      continue;
    }
    // Release the old registrations. Until new ones are in place the
    // subscription holds nothing: its cancellation only notes that the
    // client ended it (it releases nothing and leaves the subscriber in
    // the registry until the next change).
    if (auto old = inner.registrations.lock()) old->cancel();
    inner.registrations.reset();
    auto cancelled = std::make_shared<bool>(false);
    subscription->setCancellationHandler([cancelled](bool isFinal) {
      if (isFinal) *cancelled = true;
    });
    inner.cancelledWhileDetached = cancelled;
    if (shortcuts.empty()) continue;
    const Scope scope = subscriptions_[index].scope;
    std::weak_ptr<Subscription> outer = subscription;
    std::vector<std::shared_ptr<Subscription>> made;
    try {
      for (const auto& code : shortcuts) {
        auto inner = Registry::shared().subscribe(code, scope);
        inner->setEventHandler(Subscription::Callback([outer](const ShortcutEvent& event) {
          auto target = outer.lock();
          return target && target->deliver(event.raw);
        }));
        made.push_back(std::move(inner));
      }
    } catch (const Error& error) {
      for (auto& inner : made) inner->cancel();
      Log::logger::error(Log::Domains::DesktopUtils{},
                         Log::Message("Failed to re-subscribe shortcut after keyboard layout change"), nullptr,
                         std::nullopt, [&error](Log::MessageEvent& event) {
                           // The case only: its values may be key codes.
                           event.metadata().set("Error", std::string(error.caseName()));
                         });
      continue;
    }
    std::shared_ptr<CancellableReference> combined;
    if (made.size() == 1) {
      combined = made.front();
    } else {
      combined = std::make_shared<Disposable>([made]() {
        for (const auto& inner : made) inner->cancel();
      });
    }
    installCancellationHandler(subscription, std::move(combined));
  }
}

// --- Multistep ----------------------------------------------------------------

std::shared_ptr<Keyboard::Shortcut::Subscription> Keyboard::Shortcut::MultistepSubscriber::makeSubscription(
    Scope /*scope*/) {
  throw Error::unsupportedShortcut(shortcut_);
}

void Keyboard::Shortcut::MultistepSubscriber::adapt(const std::shared_ptr<const Keyboard>& /*selected*/,
                                                    const std::shared_ptr<const Keyboard>& /*ascii*/) {
  throw Error::unsupportedShortcut(shortcut_);
}

}  // namespace tolvane
