#include "TolvaneHyperKey/HyperKey+CapsLockKeyImplementation.hpp"

#include <utility>

#include "CoreFoundation/CFPreferences.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneHyperKey/HID+Types.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneHyperKey/Log+HyperKey.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/TISInputSource.hpp"

namespace tolvane::HyperKey {

namespace {

namespace AS = ApplicationServices;

}  // namespace

bool readRomanSwitchState() {
  auto value = CoreFoundation::CFPreferencesCopyValue("TISRomanSwitchState", ".GlobalPreferences",
                                                      CoreFoundation::kCFPreferencesCurrentUser,
                                                      CoreFoundation::kCFPreferencesAnyHost);
  if (!value) return false;
  const bool* flag = value->get<bool>();
  return flag != nullptr && *flag;
}

CapsLockKeyImplementation::CapsLockKeyImplementation(std::optional<QuickPressAction> quickPressAction,
                                                     AS::CGEventFlags hyperKeyFlags, CapsLockServices services)
    : quickPressAction_(quickPressAction), hyperKeyFlags_(hyperKeyFlags), services_(std::move(services)) {
  if (!services_.romanSwitchState) services_.romanSwitchState = [] { return readRomanSwitchState(); };
  if (!services_.toggleLastLatinInputSource) {
    services_.toggleLastLatinInputSource = [] { TISInputSource::toggleLastLatinInputSource(); };
  }
  if (!services_.clock) services_.clock = std::make_shared<ContinuousClock>();
}

HID::Key CapsLockKeyImplementation::physicalKey() const {
  return underlying_ ? underlying_->physicalKey() : HID::Key::capsLock;
}

KeyImplementationHealth CapsLockKeyImplementation::health() const {
  if (underlying_) return underlying_->health();
  return interceptorHealth(false, false);
}

void CapsLockKeyImplementation::setHyperKeyFlags(AS::CGEventFlags flags) {
  hyperKeyFlags_ = flags;
  if (underlying_) underlying_->setHyperKeyFlags(flags);
}

std::optional<bool> CapsLockKeyImplementation::capsLockEnabled() const {
  if (const auto* enabled = std::get_if<Enabled>(&state_)) return enabled->capsLockEnabled;
  return std::nullopt;
}

std::unique_ptr<CapsLockPhysicalImplementation> CapsLockKeyImplementation::selectUnderlyingImplementation() {
  Log::logger::info(Log::Domains::HyperKey(), "Using Caps Lock Hyper Key event tap implementation");
  auto handler = std::make_shared<CapsLockEventTapHandler>(hyperKeyFlags_, services_.clock,
                                                           [weak = weak_from_this()](Duration held, bool wasUsed) {
                                                             if (auto self = weak.lock())
                                                               self->quickPress(held, wasUsed);
                                                           });
  return std::make_unique<CapsLockCGEventTapKeyImplementation>(std::move(handler), services_.remapper);
}

void CapsLockKeyImplementation::enable() {
  Dispatch::preconditionMainThread("The Caps Lock Hyper key");
  if (!std::holds_alternative<NotEnabled>(state_)) return;
  Log::logger::info(Log::Domains::HyperKey(), "Enabling Caps Lock Hyper Key implementation...");
  try {
    auto underlying = selectUnderlyingImplementation();
    underlying->enable();
    underlying_ = std::move(underlying);
    if (!services_.setCapsLockState) throw HID::Error(HID::Error::Case::failedToSetSystemState);
    services_.setCapsLockState(false);
    state_ = Enabled{false};
  } catch (const Foundation::Error& error) {
    Log::logger::info(Log::Domains::HyperKey(), "Failed to enable Caps Lock Hyper Key implementation", error.clone());
    if (underlying_) underlying_->disable();
    underlying_.reset();
    state_ = NotEnabled{};
    startupErrorForHIDError(error.clone())->raise();
  }
}

void CapsLockKeyImplementation::disable() {
  if (underlying_) underlying_->disable();
  underlying_.reset();
  state_ = NotEnabled{};
}

void CapsLockKeyImplementation::quickPress(Duration held, bool wasUsed) {
  const auto* enabled = std::get_if<Enabled>(&state_);
  if (enabled == nullptr || !quickPressAction_ || wasUsed) return;
  if (*quickPressAction_ == QuickPressAction::triggerEscape) {
    triggerEscape();
    return;
  }
  const Duration threshold = services_.romanSwitchState() ? kRomanSwitchQuickPressThreshold : kQuickPressThreshold;
  if (enabled->capsLockEnabled || held >= threshold) {
    toggleCapsLock(enabled->capsLockEnabled);
    return;
  }
  if (!services_.romanSwitchState()) return;
  try {
    services_.toggleLastLatinInputSource();
  } catch (const Foundation::Error& error) {
    Diagnostics::record(DiagnosticsEvent::FailedToToggleCapsLock{error.clone()});
  }
}

void CapsLockKeyImplementation::triggerEscape() { postEscapeKeyStroke(); }

void CapsLockKeyImplementation::toggleCapsLock(bool capsLockEnabled) {
  const bool next = !capsLockEnabled;
  try {
    if (!services_.setCapsLockState) throw HID::Error(HID::Error::Case::failedToSetSystemState);
    services_.setCapsLockState(next);
    state_ = Enabled{next};
    Diagnostics::record(DiagnosticsEvent::CapsLockToggled{});
  } catch (const Foundation::Error& error) {
    Diagnostics::record(DiagnosticsEvent::FailedToToggleCapsLock{error.clone()});
  }
}

}  // namespace tolvane::HyperKey
