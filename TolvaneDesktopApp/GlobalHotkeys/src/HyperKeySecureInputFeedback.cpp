#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeySecureInputFeedback.hpp"

#include <cstdlib>
#include <utility>

#include "Carbon/SecureEventInput.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

namespace {

// Tests drive the main loop from the test thread, outside a handler of it,
// so the check is the thread's.

}  // namespace

bool HyperKeySecureInputFeedback::isSecureInputModeEnabled(const Defaults& defaults) {
  if (defaults.value(Defaults::Key<bool>(kSecureInputModeKey)).value_or(false)) return true;
  // Present with any value, an empty one included.
  return std::getenv(kRightControlVariable) != nullptr;
}

std::shared_ptr<HyperKeySecureInputFeedback> HyperKeySecureInputFeedback::make(Dependencies dependencies) {
  return std::make_shared<HyperKeySecureInputFeedback>(std::move(dependencies));
}

HyperKeySecureInputFeedback::HyperKeySecureInputFeedback(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {
  if (!dependencies_.isSecureInputEnabled) {
    dependencies_.isSecureInputEnabled = [] { return Carbon::IsSecureEventInputEnabled(); };
  }
  // The Hyper key's own health, read on the main actor as the feedback is.
  if (!dependencies_.isHyperKeyActive)
    dependencies_.isHyperKeyActive = [] { return HyperKey::Diagnostics::isHyperKeyActive(); };
  if (!dependencies_.activePhysicalKey)
    dependencies_.activePhysicalKey = [] { return HyperKey::Diagnostics::activePhysicalKey(); };
}

HyperKeySecureInputFeedback::~HyperKeySecureInputFeedback() {
  if (secureInputObserver_) secureInputObserver_->cancel();
  if (hyperKeyEventObserver_) hyperKeyEventObserver_->cancel();
  // Releasing the subscription cancels the registration.
}

void HyperKeySecureInputFeedback::start() {
  Dispatch::preconditionMainThread("The Secure Input feedback");
  if (secureInputObserver_) return;
  // Ends with the sequence (at once when the window server refuses the
  // registration), or when the feedback is released.
  secureInputObserver_ = MainActor::startTask(
      [weak = weak_from_this()]() -> Async<void> {
        auto states = SecureInputStateNotifications().makeAsyncIterator();
        while (true) {
          auto next = co_await states.next();
          if (!next) break;
          if (auto self = weak.lock()) self->applyF20Rule();
        }
      },
      std::nullopt, TaskPriority::low);
  if (!dependencies_.hyperKeyEvents) return;
  // Ends with the Hyper key's stream, or when the feedback is released.
  hyperKeyEventObserver_ = MainActor::startTask(
      [weak = weak_from_this(), events = dependencies_.hyperKeyEvents()]() -> Async<void> {
        while (true) {
          auto next = co_await events.next();
          if (!next) break;
          if (auto self = weak.lock()) self->handle(*next);
        }
      },
      std::nullopt, TaskPriority::low);
}

void HyperKeySecureInputFeedback::handle(HyperKeyEvent event) {
  Dispatch::preconditionMainThread("The Secure Input feedback");
  switch (event) {
    case HyperKeyEvent::keysRemapped:
    case HyperKeyEvent::hyperKeyEnabled:
    case HyperKeyEvent::configurationChanged:
      // A new configuration: registered afresh when the rule still holds.
      cancelF20Hotkey();
      applyF20Rule();
      return;
    case HyperKeyEvent::keyMapReset:
    case HyperKeyEvent::hyperKeyDisabled:
      applyF20Rule();
      return;
    case HyperKeyEvent::other:
      return;
  }
}

void HyperKeySecureInputFeedback::applyF20Rule() {
  Dispatch::preconditionMainThread("The Secure Input feedback");
  if (dependencies_.isSecureInputEnabled() && dependencies_.isHyperKeyActive() &&
      dependencies_.activePhysicalKey() == HID::Key::capsLock) {
    registerF20HotkeyIfNeeded();
    return;
  }
  cancelF20Hotkey();
}

void HyperKeySecureInputFeedback::cancelF20Hotkey() {
  if (!f20Hotkey_) return;
  f20Hotkey_->cancel();
  f20Hotkey_.reset();
}

void HyperKeySecureInputFeedback::registerF20HotkeyIfNeeded() {
  Dispatch::preconditionMainThread("The Secure Input feedback");
  if (f20Hotkey_) return;
  try {
    auto shortcut = Keyboard::Shortcut::keyCode(kF20);
    f20Hotkey_ = shortcut.subscribe(Keyboard::Scope::global, [weak = weak_from_this()](const Keyboard::ShortcutEvent&) {
      if (auto self = weak.lock()) {
        // Ends with its request; nobody stops it.
        MainActor::startTask([context = self->dependencies_.context]() -> Async<void> {
          try {
            GeneralNotifyHyperKeyErrorRequestInput input;
            input.error = GeneralNotifyHyperKeyErrorRequestInput::HyperKeyError::secureInputActive;
            auto sending =
                sendRequest<void>(context, MainActor::executor(), IPCComponent::frontend(FrontendIdentifier::main),
                                  "general.notifyHyperKeyError", std::move(input));
            co_await std::move(sending);
          } catch (...) {
            // The page could not be told; nothing more to do here.
          }
        });
      }
      return true;
    });
    Log::logger::info(Log::Domains::App(), "Registered Secure Input F20 feedback hotkey");
  } catch (...) {
    Log::logger::warning(Log::Domains::App(), "Failed to register Secure Input F20 feedback hotkey",
                         Foundation::currentError());
  }
}

}  // namespace tolvane
