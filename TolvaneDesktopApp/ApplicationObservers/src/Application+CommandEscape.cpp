#include <memory>
#include <optional>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace+Termination.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::ApplicationObservers {

namespace {

constexpr std::string_view kDockBundleIdentifier = "com.apple.dock";

}  // namespace

Application::Environment::CommandEscapeParts Application::commandEscapeParts() const {
  auto parts = environment_.commandEscape;
  if (!parts.isMainWindowKey) {
    parts.isMainWindowKey = [windows = windows_] {
      auto controller = windows->lock();
      if (!controller || !controller->hasMain()) return false;
      auto window = controller->main()->window();
      return window && window->isKeyWindow();
    };
  }
  if (!parts.dockPID) {
    parts.dockPID = []() -> std::optional<std::int32_t> {
      auto docks = AppKit::NSWorkspace::shared().runningApplicationsWithBundleIdentifier(kDockBundleIdentifier);
      if (docks.empty()) return std::nullopt;
      return docks.front().processIdentifier;
    };
  }
  if (!parts.addKeyDownHandler) {
    parts.addKeyDownHandler = [](Keyboard::Interceptor::Handler handler) {
      return Keyboard::Interceptor::addHandler(Keyboard::Interceptor::EventMask::keyDown(), std::move(handler));
    };
  }
  if (!parts.windowCenter) parts.windowCenter = Foundation::NotificationCenter::defaultCenter();
  if (!parts.workspaceCenter) parts.workspaceCenter = AppKit::NSWorkspace::shared().notificationCenter();
  return parts;
}

void Application::setUpCommandEscapeSubscription() {
  MainActor::preconditionIsolated();
  if (commandEscapeSubscription_) return;
  auto parts = commandEscapeParts();
  auto read = [isKey = parts.isMainWindowKey, dock = parts.dockPID] {
    return CommandEscapeEventHandler::State{isKey(), dock()};
  };
  auto handler = std::make_shared<CommandEscapeEventHandler>(read(), parts.handler);
  try {
    // The tap's closure shares the handler: it may run once more after the
    // registration ends.
    commandEscapeSubscription_ = parts.addKeyDownHandler(
        [handler](const ApplicationServices::CGEventRef& event) { return handler->handle(event); });
  } catch (...) {
    // No Command-Escape in this process unless a later call manages.
    return;
  }
  commandEscapeHandler_ = handler;

  auto refreshOn = [handler, read](AsyncStream<Foundation::Notification> stream) {
    return MainActor::startTask([handler, read, stream = std::move(stream)]() -> Async<void> {
      while (auto notification = co_await stream.next()) handler->setState(read());
    });
  };
  commandEscapeStateObservers_.push_back(refreshOn(
      notifications(parts.windowCenter, {Foundation::Notification::Name(AppKit::NSWindowDidBecomeKeyNotification),
                                         Foundation::Notification::Name(AppKit::NSWindowDidResignKeyNotification)})));
  commandEscapeStateObservers_.push_back(refreshOn(
      notifications(parts.workspaceCenter,
                    {Foundation::Notification::Name(AppKit::NSWorkspaceDidLaunchApplicationNotification),
                     Foundation::Notification::Name(AppKit::NSWorkspaceDidTerminateApplicationNotification)})));
}

}  // namespace tolvane::ApplicationObservers
