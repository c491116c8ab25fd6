/*
 * Carries out the menu choices that the application handles itself. Each handler captures a shared
 * pointer to the commands and, when its item is chosen, calls the matching method, which checks
 * for the main thread and then works through the services or the shared application object. An
 * operation left empty ends in notAvailable, which logs a step once and remembers it. Failures of
 * opening and restarting end in the log and not in the menu: the first arrive as a value, the
 * second are caught as exceptions. The commands must already be owned by a shared_ptr when a
 * handler is made, since shared_from_this throws otherwise.
 */
#include "TolvaneDesktopApp/Menus/MenuCommands.hpp"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

// Windows are the application's own, but a parent chain made into a ring
// must not hold the quit forever: the walk stops after this many parents.
constexpr int kMaximumParentDepth = 256;

// How a request to open a URL ended.
struct OpenOutcome {
  std::optional<AppKit::NSRunningApplication> application;
  // Decides the outcome: when it is set, open reports a failure and does not look at the
  // application.
  Foundation::AnyError error;
};

// The bundle identifier of the application, else its localised name, else
// nothing.
std::optional<std::string> openerName(const std::optional<AppKit::NSRunningApplication>& application) {
  if (!application) return std::nullopt;
  // An application without a bundle identifier but with the localised name "Browser" gives
  // "Browser"; one with both gives the identifier.
  if (application->bundleIdentifier) return application->bundleIdentifier;
  return application->localizedName;
}

}  // namespace

MenuCommands::MenuCommands(MenuServices services) : services_(std::move(services)) {}

// The URL is taken by value so that it lives in the coroutine's frame; the log calls after the
// wait still refer to it.
Async<void> MenuCommands::open(Foundation::URL url) {
  Dispatch::preconditionMainThread("The menu commands");
  Log::logger::debug(Log::Domains::App{}, "Status bar requested to open a URL", nullptr, false,
                     [&url](Log::MessageEvent& event) { event.metadata().set("URL", url.absoluteString()); });
  if (!services_.openURL) {
    notAvailable("NSWorkspace.open");
    co_return;
  }
  // No time limit: the platform's open has none, and only this choice's own
  // task waits here (nothing else does, and quitting does not), so an open
  // that takes long, such as a browser starting, still ends as it ends.
  auto body = [openURL = services_.openURL, url](Continuation<OpenOutcome> continuation) {
    // The operation and the URL are the closure's own copies, so starting the request does not
    // reach back into the commands.
    openURL(url, AppKit::NSWorkspaceOpenConfiguration{},
            [continuation](std::optional<AppKit::NSRunningApplication> application, Foundation::AnyError error) {
              // This may run on any thread, so it does nothing but hand the result over. It must
              // happen exactly once: without it the coroutine would wait forever.
              continuation.resume(OpenOutcome{std::move(application), std::move(error)});
            });
  };
  auto waiting = withCheckedContinuation<OpenOutcome>("open(url:)", std::move(body));
  auto outcome = co_await std::move(waiting);
  if (outcome.error) {
    Log::logger::info(Log::Domains::App{}, "Status bar failed to open a URL", outcome.error, false,
                      [&url](Log::MessageEvent& event) { event.metadata().set("URL", url.absoluteString()); });
    co_return;
  }
  auto opener = openerName(outcome.application);
  Log::logger::info(Log::Domains::App{}, "Status bar successfully opened a URL", nullptr, false,
                    [&url, &opener](Log::MessageEvent& event) {
                      // Stays empty when no application was reported, or when it has neither an
                      // identifier nor a name.
                      std::optional<Log::MetadataValue> application;
                      if (opener) application = Log::MetadataValue(*opener);
                      event.metadata().set("Application", std::move(application));
                      event.metadata().set("URL", url.absoluteString());
                    });
}

Async<void> MenuCommands::revealLogs() {
  Dispatch::preconditionMainThread("The menu commands");
  auto directory = services_.logsDirectory();
  auto path = directory.path();
  Log::logger::debug(Log::Domains::App{}, "Status bar requested to reveal logs", nullptr, false,
                     [&path](Log::MessageEvent& event) { event.metadata().set("Path", path); });
  std::error_code error;
  // The overload with an error code does not throw. A path that cannot be examined gives false as
  // well, so it is treated like a missing folder.
  if (!std::filesystem::exists(path, error)) {
    Log::logger::info(Log::Domains::App{}, "Logs directory does not exist", nullptr, false,
                      [&path](Log::MessageEvent& event) { event.metadata().set("Path", path); });
    AppKit::NSApplication::shared()->beep();
    co_return;
  }
  // Tested after the folder, so a missing folder beeps even while the reveal operation is not
  // available.
  if (!services_.revealInFileViewer) {
    notAvailable("NSWorkspace.activateFileViewerSelecting");
    co_return;
  }
  services_.revealInFileViewer({directory}, true);
  Log::logger::info(Log::Domains::App{}, "Status bar successfully revealed logs", nullptr, false,
                    [&path](Log::MessageEvent& event) { event.metadata().set("Path", path); });
}

Async<void> MenuCommands::restart() {
  Dispatch::preconditionMainThread("The menu commands");
  if (!services_.restart) {
    notAvailable("Application.restart");
    co_return;
  }
  Foundation::AnyError failure;
  try {
    // The call and the wait are both inside the try, so an error thrown while the task is made is
    // caught like one thrown while it runs.
    auto restarting = services_.restart();
    co_await std::move(restarting);
  } catch (...) {
    // The current exception can only be read inside the handler, so it is stored here and logged
    // afterwards.
    failure = Foundation::currentError();
  }
  if (failure) Log::logger::error(Log::Domains::App{}, "Failed to restart application", failure);
}

void MenuCommands::quit(const std::optional<AppKit::NSEvent>& event) {
  Dispatch::preconditionMainThread("The menu commands");
  auto application = AppKit::NSApplication::shared();
  // Chosen with the pointer (or by no event at all): the termination
  // coordinator decides from here.
  if (!event || event->type != AppKit::NSEvent::EventType::keyDown) {
    application->terminate();
    return;
  }
  // Command-Q never quits: it closes the frontmost window instead, so that
  // the launcher stays ready.
  auto window = application->keyWindow();
  // Past this point the choice was a key-down, and without a key window it has no effect.
  if (!window) return;
  // If the key window A has parent B and B has parent C, two steps lead to C and the third finds
  // no parent. In a ring the walk ends after 256 steps, and the window reached by then is the one
  // handled below.
  for (int depth = 0; depth < kMaximumParentDepth; ++depth) {
    auto parent = window->parentWindow();
    if (!parent) break;
    window = std::move(parent);
  }
  // While the window service is not available the answer is false, so the window found is closed.
  if (isMainLauncherWindow(*window)) {
    application->beep();
    return;
  }
  window->close();
}

void MenuCommands::closeKeyWindow() {
  Dispatch::preconditionMainThread("The menu commands");
  // Unlike quit, this takes the key window itself, not its outermost parent, and makes no
  // exception for the main launcher window.
  if (auto window = AppKit::NSApplication::shared()->keyWindow()) window->close();
}

MacOSUI::NSMenu::Item::Action MenuCommands::openHandler(URL::Web page) {
  // The captures live in the closure and not in the coroutine's frame, so the closure has to
  // outlive the task it returns. The same holds for the other handlers below.
  return [self = shared_from_this(), page]() -> Async<void> {
    auto opening = self->open(URL::url(page));
    co_await std::move(opening);
  };
}

MacOSUI::NSMenu::Item::Action MenuCommands::revealLogsHandler() {
  return [self = shared_from_this()]() -> Async<void> {
    auto revealing = self->revealLogs();
    co_await std::move(revealing);
  };
}

MacOSUI::NSMenu::Item::Action MenuCommands::restartHandler() {
  return [self = shared_from_this()]() -> Async<void> {
    auto restarting = self->restart();
    co_await std::move(restarting);
  };
}

MacOSUI::NSMenu::Item::EventAction MenuCommands::quitHandler() {
  return [self = shared_from_this()](std::optional<AppKit::NSEvent> event) -> Async<void> {
    self->quit(event);
    // Makes the lambda a coroutine, as its return type requires, although quit finishes without
    // waiting.
    co_return;
  };
}

MacOSUI::NSMenu::Item::Action MenuCommands::closeHandler() {
  return [self = shared_from_this()]() -> Async<void> {
    self->closeKeyWindow();
    co_return;
  };
}

bool MenuCommands::isMainLauncherWindow(const AppKit::NSWindow& window) {
  Dispatch::preconditionMainThread("The menu commands");
  if (!services_.isMainLauncherWindow) {
    notAvailable("Application.Delegate.Windows.main");
    return false;
  }
  return services_.isMainLauncherWindow(window);
}

std::optional<Keyboard::Shortcut> MenuCommands::mainWindowShortcut() {
  Dispatch::preconditionMainThread("The menu commands");
  if (!services_.mainWindowShortcut) {
    notAvailable("MainWindow.shortcutSubscription");
    // The same empty answer also stands for "no shortcut set"; only the log tells the two apart.
    return std::nullopt;
  }
  return services_.mainWindowShortcut();
}

void MenuCommands::applyKeyboardShortcut(AppKit::NSMenuItem& item, const std::optional<Keyboard::Shortcut>& shortcut) {
  Dispatch::preconditionMainThread("The menu commands");
  if (!services_.keyboardShortcuts) {
    notAvailable("NSMenuItem.applyKeyboardShortcut");
    return;
  }
  // An empty shortcut is passed on too, so the decision what the item then shows is left to the
  // service.
  services_.keyboardShortcuts->applyKeyboardShortcut(item, shortcut);
}

void MenuCommands::notAvailable(std::string_view step) {
  // The set compares with std::less<>, so a string_view is looked up without making a string. Ten
  // choices of the same missing step give one log line. There is no lock: the callers have checked
  // for the main thread before they get here.
  if (noticed_.contains(step)) return;
  noticed_.emplace(step);
  Log::logger::info(Log::Domains::App{}, std::string(step) + " not available yet");
}

}  // namespace tolvane
