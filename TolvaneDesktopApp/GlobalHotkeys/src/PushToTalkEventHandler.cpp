#include "TolvaneDesktopApp/GlobalHotkeys/PushToTalkEventHandler.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"

namespace tolvane {

namespace {

namespace AS = ApplicationServices;
using Modifiers = Keyboard::Modifiers;
using Shortcut = Keyboard::Shortcut;

// The modifiers of a single-step shortcut, when it is one.
std::optional<Modifiers> singleStepModifiers(const Shortcut& shortcut) {
  if (const auto* code = std::get_if<Shortcut::SingleStepCode>(&shortcut.kind())) return code->modifiers;
  if (const auto* equivalent = std::get_if<Shortcut::SingleStepEquivalent>(&shortcut.kind()))
    return equivalent->modifiers;
  return std::nullopt;
}

bool isFunctionKey(AS::CGKeyCode code) {
  const auto& codes = PushToTalkEventHandler::kFunctionKeyCodes;
  return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// A copy of the event with other flags.
AS::CGEvent withFlags(const AS::CGEvent& event, AS::CGEventFlags flags) {
  AS::CGEvent copy = event;
  copy.setFlags(flags);
  return copy;
}

}  // namespace

PushToTalkEventHandler::PushToTalkEventHandler(std::string id, Keyboard::Shortcut shortcut,
                                               std::shared_ptr<ApplicationContext> context,
                                               std::shared_ptr<const Clock> clock, Keyboard::Pair keyboards,
                                               KeyStateReader keyState)
    : id_(std::move(id)),
      shortcut_(std::move(shortcut)),
      context_(std::move(context)),
      clock_(std::move(clock)),
      keyState_(std::move(keyState)) {
  state_.keyboards = std::move(keyboards);
}

Keyboard::Modifiers PushToTalkEventHandler::heldModifiers(const KeyStateReader& keyState) {
  struct Pair {
    AS::CGKeyCode left;
    AS::CGKeyCode right;
    Modifiers (*family)(Modifiers::Trigger);
  };
  static constexpr Pair kPairs[] = {
      {55, 54, &Modifiers::command},
      {58, 61, &Modifiers::option},
      {59, 62, &Modifiers::control},
      {56, 60, &Modifiers::shift},
  };
  Modifiers held;
  for (const auto& pair : kPairs) {
    bool left = keyState(pair.left);
    bool right = keyState(pair.right);
    if (left && right) {
      held |= pair.family(Modifiers::Trigger::any);
    } else if (left) {
      held |= pair.family(Modifiers::Trigger::left);
    } else if (right) {
      held |= pair.family(Modifiers::Trigger::right);
    }
  }
  if (keyState(57)) held |= Modifiers::capslock();
  if (keyState(kFunctionKeyCode)) held |= Modifiers::fn();
  return held;
}

bool PushToTalkEventHandler::matchesPress(const Keyboard::Shortcut& shortcut, const ApplicationServices::CGEvent& event,
                                          const Keyboard::Pair& keyboards, const KeyStateReader& keyState) {
  if (shortcut.matches(event, keyboards)) return true;
  const auto flags = event.flags();
  const auto code = keyCode(event);

  // The variant without the secondary-function flag, for F keys named by
  // their code. The key-state query is skipped when the code differs: the
  // variant could not match then.
  if (const auto* keyCodeShortcut = std::get_if<Shortcut::SingleStepCode>(&shortcut.kind())) {
    bool withoutFunction = !keyCodeShortcut->modifiers || !keyCodeShortcut->modifiers->isFunction();
    if (withoutFunction && isFunctionKey(keyCodeShortcut->code) && code == keyCodeShortcut->code &&
        (flags.rawValue & kSecondaryFunctionFlag) != 0 && !keyState(kFunctionKeyCode)) {
      auto variant = withFlags(event, AS::CGEventFlags{flags.rawValue & ~kSecondaryFunctionFlag});
      if (shortcut.matches(variant, keyboards)) return true;
    }
  }

  // The modifiers held down but missing from the event's flags.
  auto modifiers = singleStepModifiers(shortcut);
  if (!modifiers || modifiers->isEmpty()) return false;
  // Only the shortcut's own key can match with any modifiers, so the key
  // state is read only for it.
  if (!shortcut.matches(withFlags(event, eventFlags(*modifiers)), keyboards)) return false;
  const Modifiers eventModifiers(flags);
  const Modifiers combined = eventModifiers | heldModifiers(keyState);
  if (combined == eventModifiers) return false;
  AS::CGEvent rebuilt;
  rebuilt.setType(event.type() == AS::kCGEventKeyDown ? AS::kCGEventKeyDown : event.type());
  rebuilt.setIntegerValueField(AS::kCGKeyboardEventKeycode, code);
  rebuilt.setFlags(eventFlags(combined));
  return shortcut.matches(rebuilt, keyboards);
}

Keyboard::Interceptor::EventModification PushToTalkEventHandler::handle(const ApplicationServices::CGEventRef& event) {
  if (!event) return Keyboard::Interceptor::EventModification::passthrough();
  Decision decision;
  {
    std::lock_guard lock(mutex_);
    decision = decide(*event);
  }
  if (decision.toggle) startToggle();
  return decision.outcome == Outcome::consume ? Keyboard::Interceptor::EventModification::drop()
                                              : Keyboard::Interceptor::EventModification::passthrough();
}

PushToTalkEventHandler::Decision PushToTalkEventHandler::decide(const ApplicationServices::CGEvent& event) {
  if (Shortcut::areShortcutsPaused()) {
    if (!state_.pushToTalkState) return {};
    endPress();
    return {Outcome::pass, true};
  }
  const bool active = state_.pushToTalkState.has_value();
  switch (event.type()) {
    case AS::kCGEventKeyDown: {
      if (!matchesPress(shortcut_, event, state_.keyboards, keyState_)) return {};
      if (active && isAutorepeat(event)) return {Outcome::consume, false};
      beginPress(keyCode(event));
      return {Outcome::consume, true};
    }
    case AS::kCGEventFlagsChanged: {
      if (!std::holds_alternative<Shortcut::SingleTapModifiers>(shortcut_.kind())) return {};
      if (shortcut_.matches(event, state_.keyboards)) {
        if (active) return {Outcome::consume, false};
        beginPress(keyCode(event));
        return {Outcome::consume, true};
      }
      return releaseCheck(event);
    }
    case AS::kCGEventKeyUp:
      return releaseCheck(event);
    default:
      return {};
  }
}

PushToTalkEventHandler::Decision PushToTalkEventHandler::releaseCheck(const ApplicationServices::CGEvent& event) {
  if (!state_.pushToTalkState) return {};
  const auto code = keyCode(event);
  if (code != state_.pushToTalkState->keyCode) {
    // Lifting any of the modifiers of a chord of two or more releases it,
    // not only the one whose press completed the chord.
    const auto* tap = std::get_if<Shortcut::SingleTapModifiers>(&shortcut_.kind());
    if (tap == nullptr || tap->modifiers.count() < 2) return {};
    auto key = Modifiers::fromModifierKeyCode(code);
    if (!key) return {};
    auto individual = tap->modifiers.individualModifiers();
    bool releasesOne = std::any_of(individual.begin(), individual.end(),
                                   [&key](Modifiers modifier) { return key->trigger(modifier); });
    if (!releasesOne) return {};
  }
  const auto start = state_.pushToTalkState->startInstant;
  endPress();
  const Duration held = clock_->now() - start;
  if (held >= kReleaseDelay) return {Outcome::consume, true};
  return {};
}

void PushToTalkEventHandler::beginPress(ApplicationServices::CGKeyCode keyCode) {
  state_.pushToTalkState = Active{keyCode, clock_->now()};
  if (state_.notificationTask) state_.notificationTask->cancel();
  // Holds the handler weakly: a handler dropped by the registry sends no
  // notice. Ends after the delay or at its cancellation (the next press,
  // the release, a pause or a Secure Input change, all under the lock).
  std::weak_ptr<PushToTalkEventHandler> weak = weak_from_this();
  auto clock = clock_;
  state_.notificationTask = startDetachedTask([weak, clock]() -> Async<void> {
    try {
      co_await clock->sleep(kReleaseDelay);
    } catch (const Foundation::CancellationError&) {
      co_return;
    }
    auto self = weak.lock();
    if (!self) co_return;
    {
      std::lock_guard lock(self->mutex_);
      // Cancelled under the lock: a notice whose press ended stays silent.
      if (CurrentTask::isCancelled() || !self->state_.pushToTalkState) co_return;
    }
    auto context = self->context_;
    self.reset();
    try {
      auto sending = sendRequest<void>(context, CallerIsolation{}, IPCComponent::frontend(FrontendIdentifier::main),
                                       "general.dispatchNativeEvent",
                                       GeneralDispatchNativeEventRequestInput::pushToTalkStateChanged(true));
      co_await std::move(sending);
    } catch (...) {
      // The notice is best effort: its failure is not reported.
    }
  });
}

void PushToTalkEventHandler::endPress() {
  state_.pushToTalkState.reset();
  if (state_.notificationTask) state_.notificationTask->cancel();
  state_.notificationTask.reset();
}

void PushToTalkEventHandler::startToggle() {
  // Nobody stops a toggle: it ends with its request.
  startDetachedTask([self = shared_from_this()]() -> Async<void> {
    auto toggling = self->toggleCommand();
    co_await std::move(toggling);
  });
}

Async<void> PushToTalkEventHandler::toggleCommand() const {
  try {
    auto sending =
        sendRequest<void>(context_, CallerIsolation{}, IPCComponent::frontend(FrontendIdentifier::main),
                          "general.openTolvaneCommand", GeneralOpenTolvaneCommandRequestInput{id_, true, true});
    co_await std::move(sending);
  } catch (...) {
    auto error = Foundation::currentError();
    auto id = id_;
    auto text = shortcut_.description();
    Log::logger::error(Log::Domains::App(), "Push-to-talk hotkey couldn't be triggered", error, std::nullopt,
                       [&id, &text](Log::MessageEvent& event) {
                         event.metadata().set("Hotkey ID", id);
                         event.metadata().set("Hotkey shortcut", text);
                       });
  }
}

void PushToTalkEventHandler::setKeyboards(Keyboard::Pair keyboards) {
  std::lock_guard lock(mutex_);
  state_.keyboards = std::move(keyboards);
}

void PushToTalkEventHandler::secureInputChanged() {
  std::lock_guard lock(mutex_);
  if (state_.pushToTalkState) endPress();
}

bool PushToTalkEventHandler::isActive() const {
  std::lock_guard lock(mutex_);
  return state_.pushToTalkState.has_value();
}

}  // namespace tolvane
