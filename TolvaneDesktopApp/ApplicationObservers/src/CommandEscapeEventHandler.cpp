#include "TolvaneDesktopApp/ApplicationObservers/CommandEscapeEventHandler.hpp"

#include <limits>
#include <utility>
#include <variant>

#include "AppKit/NSApplication.hpp"
#include "AppKit/WindowServerConnection.hpp"
#include "ApplicationServices/CGWindowList.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGEvent+Keyboard.hpp"
#include "TolvaneMacOSUtils/Keyboard/SymbolicHotkey.hpp"

namespace tolvane::ApplicationObservers {

namespace {

constexpr std::uint64_t kDeviceDependentFlags = 0xFFFF;

std::optional<std::int32_t> windowOwner(const CoreFoundation::PropertyList& entry) {
  const auto* window = entry.get<CoreFoundation::PropertyList::Dictionary>();
  if (!window) return std::nullopt;
  auto found = window->find(ApplicationServices::kCGWindowOwnerPID);
  if (found == window->end()) return std::nullopt;
  const auto* number = found->second.get<CoreFoundation::Number>();
  if (!number) return std::nullopt;
  const auto* value = std::get_if<std::int64_t>(&number->value);
  if (!value || *value < std::numeric_limits<std::int32_t>::min() ||
      *value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(*value);
}

std::optional<std::int32_t> frontmostOwnerFromWindowServer() {
  using ApplicationServices::CGWindowListOption;
  auto windows = ApplicationServices::CGWindowListCopyWindowInfo(
      CGWindowListOption::optionOnScreenOnly() | CGWindowListOption::excludeDesktopElements(),
      ApplicationServices::kCGNullWindowID);
  if (!windows || windows->empty()) return std::nullopt;
  return windowOwner(windows->front());
}

void sendToSharedApplication(const AppKit::NSEvent& event) {
  AppKit::NSApplication::shared()->handle(AppKit::InputEventReceived{event});
}

}  // namespace

CommandEscapeEventHandler::CommandEscapeEventHandler(State state, Environment environment)
    : state_(std::move(state)), environment_([&environment] {
        if (!environment.isGameOverlayShortcutEnabled) {
          environment.isGameOverlayShortcutEnabled = [] { return SymbolicHotkey::gameOverlay.isEnabled(); };
        }
        if (!environment.frontmostOnScreenWindowOwner) {
          environment.frontmostOnScreenWindowOwner = frontmostOwnerFromWindowServer;
        }
        if (!environment.sendEvent) environment.sendEvent = sendToSharedApplication;
        return std::move(environment);
      }()) {}

void CommandEscapeEventHandler::setState(State state) {
  std::lock_guard lock(mutex_);
  state_ = std::move(state);
}

CommandEscapeEventHandler::State CommandEscapeEventHandler::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

bool CommandEscapeEventHandler::isCommandOnly(ApplicationServices::CGEventFlags flags) {
  return (flags.rawValue & ~kDeviceDependentFlags) == ApplicationServices::CGEventFlags::maskCommand().rawValue;
}

std::optional<AppKit::NSEvent> CommandEscapeEventHandler::applicationEvent(const ApplicationServices::CGEvent& event) {
  if (event.type() != ApplicationServices::kCGEventKeyDown) return std::nullopt;
  const auto code = keyCode(event);
  // The characters of Escape; any other key re-delivered keeps only its code.
  std::string characters = code == kEscapeKeyCode ? std::string("\x1b") : std::string();
  return AppKit::NSEvent::keyDown(std::move(characters), AppKit::NSEvent::ModifierFlags{event.flags().rawValue}, code);
}

Keyboard::Interceptor::EventModification CommandEscapeEventHandler::handle(
    const ApplicationServices::CGEventRef& event) {
  using Modification = Keyboard::Interceptor::EventModification;
  // Every key-down comes here: the key code is asked first, before the lock.
  if (!event || keyCode(*event) != kEscapeKeyCode) return Modification::passthrough();
  const State state = this->state();
  if (!state.isMainWindowKey) return Modification::passthrough();
  if (!isCommandOnly(event->flags())) return Modification::passthrough();
  if (!environment_.isGameOverlayShortcutEnabled()) return Modification::passthrough();
  auto owner = environment_.frontmostOnScreenWindowOwner();
  if (owner && state.dockPID && *owner == *state.dockPID) return Modification::passthrough();
  // A copy: the tap's event goes on changing after the verdict.
  MainActor::startTask([copy = *event, send = environment_.sendEvent]() -> Async<void> {
    if (auto application = applicationEvent(copy)) send(*application);
    co_return;
  });
  return Modification::drop();
}

}  // namespace tolvane::ApplicationObservers
