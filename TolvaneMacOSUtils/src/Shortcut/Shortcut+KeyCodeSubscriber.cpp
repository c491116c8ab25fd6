#include <unistd.h>

#include <mutex>
#include <random>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+RawSubscription.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscribers.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Virtualization.hpp"

namespace tolvane {

namespace {

using Shortcut = Keyboard::Shortcut;
using Subscription = Shortcut::Subscription;
using Error = Subscription::Error;
using Modifiers = Keyboard::Modifiers;

// The process-wide hot-key number: seeded at random by the first
// registration, then counting up and wrapping. Trivially destructible, so
// nothing of it is torn down at exit.
struct HotKeyCounter {
  std::mutex mutex;
  std::optional<std::uint32_t> next;
};
HotKeyCounter& hotKeyCounter() {
  static HotKeyCounter counter;
  return counter;
}

std::uint32_t takeHotKeyNumber() {
  auto& counter = hotKeyCounter();
  std::lock_guard lock(counter.mutex);
  if (!counter.next) counter.next = std::random_device{}();
  const std::uint32_t number = *counter.next;
  *counter.next = number + 1U;  // unsigned: wraps to 0
  return number;
}

// How replays are posted; none is the default posting.
struct ReplaySlot {
  std::mutex mutex;
  std::function<void(const Shortcut&, pid_t)> replay;
};
ReplaySlot& replaySlot() {
  static Foundation::NoDestructor<ReplaySlot> slot;
  return *slot;
}

void logUnregistration(const char* message, const char* kind, const char* stage) {
  Log::logger::error(Log::Domains::DesktopUtils{}, Log::Message(message), nullptr,
                     Log::Submission({"macos-utils", "keyboard", "shortcut", "global", "hotkey", kind, stage}));
}

}  // namespace

void shortcut_subscribers::prune(std::vector<Entry>& entries, std::uint64_t id) {
  for (std::size_t index = entries.size(); index-- > 0;) {
    if (entries[index].id == id || entries[index].subscription.expired()) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
    }
  }
}

void replayShortcut(const Keyboard::Shortcut& shortcut, pid_t pid) {
  std::function<void(const Shortcut&, pid_t)> replay;
  {
    auto& slot = replaySlot();
    std::lock_guard lock(slot.mutex);
    replay = slot.replay;
  }
  if (replay) {
    replay(shortcut, pid);
    return;
  }
  // The keystroke as a user would type it, to that process only.
  shortcut.virtualize(pid);
}

void setShortcutReplayForTesting(std::function<void(const Keyboard::Shortcut&, pid_t)> replay) {
  auto& slot = replaySlot();
  std::lock_guard lock(slot.mutex);
  slot.replay = std::move(replay);
}

Keyboard::Shortcut::KeyCodeSubscriber::KeyCodeSubscriber(Shortcut shortcut) : shortcut_(std::move(shortcut)) {
  const auto* code = std::get_if<SingleStepCode>(&shortcut_.kind());
  if (code == nullptr) throw Error::unsupportedShortcut(shortcut_);
  keyCode_ = code->code;
  modifiers_ = code->modifiers;
}

Keyboard::Shortcut::KeyCodeSubscriber::~KeyCodeSubscriber() {
  const auto* observing = std::get_if<Observing>(&monitor_);
  if (observing == nullptr) return;
  // The Carbon calls belong to the main actor; the registry (the only
  // owner) releases subscribers there.
  unregister(*observing, "Unexpected failure deiniting global hotkey event handler",
             "Unexpected failure deiniting global carbon hotkey", "deinit");
}

void Keyboard::Shortcut::KeyCodeSubscriber::setNextHotKeyIDForTesting(std::uint32_t next) {
  auto& counter = hotKeyCounter();
  std::lock_guard lock(counter.mutex);
  counter.next = next;
}

std::uint32_t Keyboard::Shortcut::KeyCodeSubscriber::carbonModifiers(std::optional<Modifiers> modifiers) {
  if (!modifiers) return 0;
  const std::uint16_t raw = modifiers->rawValue();
  std::uint32_t bits = 0;
  if ((raw & 0x0001) != 0) bits |= Carbon::cmdKey;
  if ((raw & 0x0008) != 0) bits |= Carbon::optionKey;
  if ((raw & 0x0040) != 0) bits |= Carbon::controlKey;
  if ((raw & 0x0200) != 0) bits |= Carbon::shiftKey;
  if ((raw & 0x1000) != 0) bits |= Carbon::alphaLock;
  if ((raw & 0x2000) != 0) bits |= 0x20000U;
  return bits;
}

void Keyboard::Shortcut::KeyCodeSubscriber::unregister(const Observing& observing, const char* handlerMessage,
                                                       const char* hotKeyMessage, const char* stage) {
  if (Carbon::RemoveEventHandler(observing.handler) != Carbon::noErr) logUnregistration(handlerMessage, "event", stage);
  if (Carbon::UnregisterEventHotKey(observing.hotKey) != Carbon::noErr) {
    logUnregistration(hotKeyMessage, "carbon", stage);
  }
}

Keyboard::Shortcut::KeyCodeSubscriber::Observing Keyboard::Shortcut::KeyCodeSubscriber::registerCarbonHotKey(
    std::uint16_t keyCode, std::optional<Modifiers> modifiers, const std::weak_ptr<KeyCodeSubscriber>& subscriber) {
  const Carbon::EventHotKeyID id{kHotKeySignature, takeHotKeyNumber()};
  const auto target = Carbon::GetApplicationEventTarget();
  Carbon::EventHotKeyRef hotKey;
  if (Carbon::RegisterEventHotKey(keyCode, carbonModifiers(modifiers), id, target, 0, &hotKey) != Carbon::noErr ||
      !hotKey) {
    throw Error::carbonRegistrationFailed(keyCode, modifiers);
  }
  // The handler names its subscriber weakly: a press after the subscriber
  // is gone passes on.
  auto handler = [subscriber](const Carbon::EventHandlerCallRef& next, const Carbon::EventRef& event) {
    Carbon::EventHotKeyID pressed;
    auto self = subscriber.lock();
    if (!event || !self ||
        Carbon::GetEventParameter(event, Carbon::kEventParamDirectObject, Carbon::typeEventHotKeyID, &pressed) !=
            Carbon::noErr) {
      return Carbon::CallNextEventHandler(next, event);
    }
    Dispatch::preconditionMainThread("The hot-key handler");
    return self->handleCarbonHotKey(pressed, event) ? Carbon::noErr : Carbon::CallNextEventHandler(next, event);
  };
  Carbon::EventHandlerRef handlerRef;
  if (Carbon::InstallEventHandler(target, handler, {{Carbon::kEventClassKeyboard, Carbon::kEventHotKeyPressed}},
                                  &handlerRef) != Carbon::noErr ||
      !handlerRef) {
    Carbon::UnregisterEventHotKey(hotKey);
    throw Error::carbonEventHandlerInstallationFailed(keyCode, modifiers);
  }
  return Observing{id, hotKey, handlerRef};
}

bool Keyboard::Shortcut::KeyCodeSubscriber::handleCarbonHotKey(Carbon::EventHotKeyID id,
                                                               const Carbon::EventRef& event) {
  const auto* observing = std::get_if<Observing>(&monitor_);
  if (observing == nullptr || observing->id != id) return false;
  auto cgEvent = Carbon::CopyEventCGEvent(event);
  if (!cgEvent) return false;
  const Modifiers held(ApplicationServices::CGEventGetFlags(cgEvent));
  auto& registry = Registry::shared();
  registry.markSingleTapModifierConsumedInCombo(held);
  registry.markDoubleTapModifierConsumedInCombo(held);
  auto application = AppKit::NSApplication::shared();
  const bool background = !application || (!application->isActive() && !application->keyWindow());
  RawEvent raw(RawEvent::State({keyCode_}, held), background ? Scope::global : Scope::local);
  bool consumed = false;
  // Every live entry gets it, newest first; entries are copied first, as a
  // handler may subscribe or cancel.
  auto deliverTo = [&raw, &consumed](std::vector<shortcut_subscribers::Entry>& entries) {
    std::vector<std::shared_ptr<Subscription>> live;
    for (std::size_t index = entries.size(); index-- > 0;) {
      if (auto subscription = entries[index].subscription.lock()) {
        live.push_back(std::move(subscription));
      } else {
        entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(index));
      }
    }
    for (const auto& subscription : live) consumed = subscription->deliver(raw) || consumed;
  };
  deliverTo(global_);
  if (!background) {
    raw.scope = Scope::local;
    deliverTo(local_);
  }
  return consumed;
}

bool Keyboard::Shortcut::KeyCodeSubscriber::handleRawEvent(const RawEvent& event,
                                                           const std::shared_ptr<Subscription>& subscription) const {
  if (std::holds_alternative<Paused>(monitor_)) return false;
  if (event.keyCodes().count(keyCode_) == 0) return false;
  if (modifiers_ ? !event.modifiers().trigger(*modifiers_) : !event.modifiers().isEmpty()) return false;
  return subscription->deliver(event);
}

void Keyboard::Shortcut::KeyCodeSubscriber::removeEntry(std::uint64_t id, Scope scope) {
  shortcut_subscribers::prune(scope == Scope::global ? global_ : local_, id);
  if (!isEmpty()) return;
  if (const auto* observing = std::get_if<Observing>(&monitor_)) {
    const Observing registered = *observing;
    monitor_ = Idle{};
    unregister(registered, "Unexpected failure removing global hotkey event handler",
               "Unexpected failure deregistering global carbon hotkey", "remove");
  }
  Registry::shared().removeSubscriberIfUnused(shortcut_);
}

std::shared_ptr<Keyboard::Shortcut::Subscription> Keyboard::Shortcut::KeyCodeSubscriber::makeSubscription(Scope scope) {
  if (!std::holds_alternative<SingleStepCode>(shortcut_.kind())) throw Error::unsupportedShortcut(shortcut_);
  auto subscription = Subscription::make(shortcut_, scope);
  const std::uint64_t id = subscription->id();
  std::weak_ptr<KeyCodeSubscriber> weakSelf = weak_from_this();
  std::weak_ptr<Subscription> weakSubscription = subscription;

  if (modifiers_ && modifiers_->isSelective()) {
    auto inner = Registry::shared().subscribe(shortcut_.normalized(), scope);
    const std::uint16_t keyCode = keyCode_;
    const Modifiers wanted = *modifiers_;
    const Shortcut shortcut = shortcut_;
    inner->setEventHandler(
        Subscription::Callback([weakSubscription, keyCode, wanted, shortcut](const ShortcutEvent& event) {
          return filterDirectionalEvent(weakSubscription, keyCode, wanted, shortcut, event.raw);
        }));
    subscription->setCancellationHandler([weakSelf, id, scope, inner](bool isFinal) {
      inner->cancel();
      if (!isFinal) return;
      if (auto self = weakSelf.lock()) self->removeEntry(id, scope);
    });
  } else if (scope == Scope::global) {
    if (std::holds_alternative<Idle>(monitor_)) monitor_ = registerCarbonHotKey(keyCode_, modifiers_, weakSelf);
    subscription->setCancellationHandler([weakSelf, id, scope](bool isFinal) {
      if (!isFinal) return;
      if (auto self = weakSelf.lock()) self->removeEntry(id, scope);
    });
  } else {
    auto raw = Keyboard::makeRawEventSubscription(Scope::local, RawEventOperation::regular,
                                                  [weakSelf, weakSubscription](const RawEvent& event) {
                                                    auto self = weakSelf.lock();
                                                    auto target = weakSubscription.lock();
                                                    return self && target && self->handleRawEvent(event, target);
                                                  });
    subscription->setCancellationHandler([weakSelf, id, scope, raw](bool isFinal) {
      raw->cancel();
      if (!isFinal) return;
      if (auto self = weakSelf.lock()) self->removeEntry(id, scope);
    });
  }
  (scope == Scope::global ? global_ : local_).push_back({id, subscription, scope});
  return subscription;
}

bool Keyboard::Shortcut::KeyCodeSubscriber::filterDirectionalEvent(const std::weak_ptr<Subscription>& outer,
                                                                   std::uint16_t keyCode, Modifiers wanted,
                                                                   const Shortcut& shortcut, const RawEvent& event) {
  auto subscription = outer.lock();
  if (!subscription) return false;
  const Modifiers held = event.modifiers();
  if (held == wanted) return subscription->deliver(event);
  if (held.normalized() == wanted.normalized()) {
    bool sidesAgree = true;
    for (std::uint16_t sides : {0x0006, 0x0030, 0x0180, 0x0C00}) {
      const std::uint16_t named = wanted.rawValue() & sides;
      if (named != 0 && (held.rawValue() & sides) != named) sidesAgree = false;
    }
    if (sidesAgree) return subscription->deliver(event);
  }
  auto& registry = Registry::shared();
  if (registry.hasSiblingDirectionalShortcut(shortcut)) return false;
  std::shared_ptr<PauseRequest> pause;
  try {
    pause = registry.requestPause();
    const Shortcut replay =
        Shortcut::keyCode(held.normalized().isEmpty() ? wanted.normalized() : held.normalized(), keyCode);
    auto focus = SkyLight::typingFocusProcessID();
    if (!focus) {
      pause->cancel();
      return false;
    }
    const pid_t target = event.scope == Scope::local ? ::getpid() : static_cast<pid_t>(*focus);
    replayShortcut(replay, target);
    pause->cancel();
  } catch (const Foundation::Error& error) {
    if (pause) pause->cancel();
    Log::logger::error(Log::Domains::DesktopUtils{},
                       Log::Message("Failed to replay directional hotkey mismatch for carbon global shortcut"),
                       error.clone(), std::nullopt, [wanted](Log::MessageEvent& record) {
                         // The key code stays out of the log: modifiers only.
                         record.metadata().set("Modifiers", wanted.description());
                       });
  }
  return false;
}

void Keyboard::Shortcut::KeyCodeSubscriber::adapt(const std::shared_ptr<const Keyboard>& /*selected*/,
                                                  const std::shared_ptr<const Keyboard>& /*ascii*/) {}

void Keyboard::Shortcut::KeyCodeSubscriber::setPaused(bool paused) {
  if (std::holds_alternative<Paused>(monitor_)) {
    if (paused) return;
    if (!std::holds_alternative<SingleStepCode>(shortcut_.kind())) throw Error::unsupportedShortcut(shortcut_);
    // A failed registration stays paused: the next resume tries again.
    monitor_ = registerCarbonHotKey(keyCode_, modifiers_, weak_from_this());
    return;
  }
  const auto* observing = std::get_if<Observing>(&monitor_);
  if (observing == nullptr || !paused) return;
  std::vector<Error> failures;
  if (auto status = Carbon::RemoveEventHandler(observing->handler); status != Carbon::noErr) {
    failures.push_back(Error::carbonEventHandlerRemovalFailed(status));
  }
  if (auto status = Carbon::UnregisterEventHotKey(observing->hotKey); status != Carbon::noErr) {
    failures.push_back(Error::carbonDeregistrationFailed(status));
  }
  if (!failures.empty()) throw Error::carbonCancellationFailed(shortcut_, std::move(failures));
  monitor_ = Paused{};
}

}  // namespace tolvane
