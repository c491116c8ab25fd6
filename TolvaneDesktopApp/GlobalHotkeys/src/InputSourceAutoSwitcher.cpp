#include "TolvaneDesktopApp/GlobalHotkeys/InputSourceAutoSwitcher.hpp"

#include <optional>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/TISInputSource.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace tolvane {

namespace {

using AutoSwitcherDomain = Log::Domains::DesktopUtils;

// The first enabled input source with that identifier; nothing when none
// is enabled (an installed but disabled one counts as none). A failed
// listing is thrown.
std::optional<TISInputSource> findEnabled(const std::string& identifier) {
  auto found = TISInputSource::availableInputSources(
      false, [&identifier](TISInputSource::Filter& filter) { filter.identifier = identifier; });
  if (found.empty()) return std::nullopt;
  return found.front();
}

[[noreturn]] void throwNotFound(std::string help) {
  throw CommonError<AutoSwitcherDomain>(AutoSwitcherDomain{}, Log::Message("Unable to find input source"), std::nullopt,
                                        Log::Message(std::move(help)));
}

}  // namespace

InputSourceAutoSwitcher::InputSourceAutoSwitcher(std::string target) {
  Dispatch::preconditionMainThread("The input source auto switcher");
  if (target.empty()) throwNotFound("Input Source ID is empty");
  if (!findEnabled(target)) throwNotFound("Input Source ID: " + target);
  Log::logger::info(AutoSwitcherDomain{}, Log::Message("Input source auto-switch initialized successfully"), nullptr,
                    false,
                    [&target](Log::MessageEvent& event) { event.metadata().set("Target Input Source ID", target); });
  // The source found is not kept: every switch looks it up again.
  targetId_ = std::move(target);
}

void InputSourceAutoSwitcher::checkOverride() {
  if (!std::holds_alternative<Switched>(state_)) return;
  if (TISInputSource::currentKeyboard().identifier() != targetId_) state_ = UserOverride{};
}

void InputSourceAutoSwitcher::switchTo(WindowEvent event) {
  Dispatch::preconditionMainThread("The input source auto switcher");
  checkOverride();
  if (auto* switched = std::get_if<Switched>(&state_)) {
    if (event == WindowEvent::disappear) {
      auto previous = switched->previous;
      switchBack(previous);
    }
    return;
  }
  switch (event) {
    case WindowEvent::appear:
      switchToTarget();
      return;
    case WindowEvent::becomeKey:
      // A user's override holds until the window next appears.
      if (std::holds_alternative<Idle>(state_)) switchToTarget();
      return;
    case WindowEvent::disappear:
      return;
  }
}

void InputSourceAutoSwitcher::switchToTarget() {
  Dispatch::preconditionMainThread("The input source auto switcher");
  auto previous = TISInputSource::currentKeyboard().identifier();
  if (previous == targetId_) {
    state_ = Idle{};
    return;
  }
  auto target = findEnabled(targetId_);
  if (!target) {
    Log::logger::warning(AutoSwitcherDomain{}, Log::Message("Unable to find input source"), nullptr, false,
                         [this](Log::MessageEvent& event) { event.metadata().set("Input Source ID", targetId_); });
    return;
  }
  try {
    target->select();
  } catch (const OSError& error) {
    Log::logger::error(AutoSwitcherDomain{}, Log::Message("Unable to set keyboard layout on window appear"),
                       error.clone());
    return;
  }
  state_ = Switched{std::move(previous)};
}

void InputSourceAutoSwitcher::switchBack(const std::string& previous) {
  if (TISInputSource::currentKeyboard().identifier() == previous) {
    state_ = Idle{};
    return;
  }
  // A failed listing leaves the switch in place for the next event.
  auto source = findEnabled(previous);
  state_ = Idle{};
  if (!source) {
    Log::logger::warning(AutoSwitcherDomain{}, Log::Message("Unable to find previously stored input source"), nullptr,
                         false,
                         [&previous](Log::MessageEvent& event) { event.metadata().set("Input source ID", previous); });
    return;
  }
  try {
    source->select();
  } catch (const OSError& error) {
    Log::logger::error(AutoSwitcherDomain{}, Log::Message("Unable to set keyboard layout on window disappear"),
                       error.clone());
  }
}

std::string InputSourceAutoSwitcher::stateDescriptionForTesting() const {
  if (std::holds_alternative<Idle>(state_)) return "idle";
  if (std::holds_alternative<UserOverride>(state_)) return "userOverride";
  return "switched(to: " + std::get<Switched>(state_).previous + ")";
}

}  // namespace tolvane
