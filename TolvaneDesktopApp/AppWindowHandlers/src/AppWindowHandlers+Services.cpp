/*
 * Holds one process-wide set of replaceable functions for the window request handlers and supplies
 * the application's real behaviour where the set has gaps. `setServices` installs a set, while
 * `services` copies the installed one and fills empty members in the copy, so the stored set stays
 * as given. Defaults that reach a page send a frontend request and await it; others ask the
 * workspace, the bundle or the application context when called. The two workspace lookups at the
 * end are themselves defaults, and they go back through `services` for the window controller, so
 * both sides see the same installed set.
 */
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"

#include <atomic>
#include <chrono>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneDesktopApp/Launch/ApplicationDataDirectory.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "TolvaneMacOSUtilsUpdater/NSFileManager+Bundle.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

// Starts as an empty set, so `services` works before anything is installed and then yields the
// defaults. The pointer is atomic and the set behind it const: a swap never changes a set that
// another thread is still copying. The slot is never destroyed, which keeps calls during process
// exit valid.
std::atomic<std::shared_ptr<const Services>>& installedWindowHandlerServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Services>>> slot(
      std::make_shared<const Services>());
  return *slot;
}

void windowHandlerServicesActivate(const AppKit::NSRunningApplication& application) { application.activate(); }

Async<void> windowHandlerServicesOpenMainAtRoute(GeneralOpenTolvaneMainAtRouteRequestInput input) {
  // The client is a temporary that ends with this statement, before the await below, so the
  // returned task has to carry what it needs. The recipient is fixed to the launcher's page,
  // unlike the pushes below, which take the page as a parameter.
  auto sending = IPCClient{}.frontend.general.openTolvaneMainAtRoute(IPCComponent::frontend(FrontendIdentifier::main),
                                                                     std::move(input));
  co_await std::move(sending);
}

Async<void> windowHandlerServicesActivateApplication() {
  auto activating = NSApplication::activate(std::chrono::seconds(1), std::chrono::milliseconds(100));
  co_await std::move(activating);
}

Async<void> windowHandlerServicesUpdateWindowAppearance(FrontendIdentifier page,
                                                        GeneralUpdateWindowAppearanceRequestInput input) {
  auto sending = IPCClient{}.frontend.general.updateWindowAppearance(IPCComponent::frontend(page), input);
  co_await std::move(sending);
}

Async<void> windowHandlerServicesUpdateKeyboardLayoutSelection(FrontendIdentifier page,
                                                               Keyboard::Layout::Selection selection) {
  auto sending =
      IPCClient{}.frontend.general.updateKeyboardLayoutSelection(IPCComponent::frontend(page), std::move(selection));
  co_await std::move(sending);
}

Async<void> windowHandlerServicesFrontmostAppUpdate(FrontendIdentifier page,
                                                    GeneralFrontmostAppUpdateRequestInput input) {
  auto sending = IPCClient{}.frontend.general.frontmostAppUpdate(IPCComponent::frontend(page), std::move(input));
  co_await std::move(sending);
}

Async<void> windowHandlerServicesMenuBarOwningAppUpdate(FrontendIdentifier page,
                                                        GeneralMenuBarOwningAppUpdateRequestInput input) {
  auto sending = IPCClient{}.frontend.general.menuBarOwningAppUpdate(IPCComponent::frontend(page), std::move(input));
  co_await std::move(sending);
}

// Asks the current context anew on each call and keeps nothing here; the caller is suspended until
// the context's backend value arrives.
Async<std::shared_ptr<BackendHandle>> windowHandlerServicesBackend() {
  auto context = ApplicationContext::current();
  // A process without the application's context has no backend to wait for.
  if (!context) throw RequestHandlerError(RequestHandlerErrorReason::failedToProcess());
  auto waiting = context->backend().value();
  co_return co_await std::move(waiting);
}

}  // namespace

// Replaces the whole set rather than merging. Installing a set with only `beep` and then one with
// only `clock` brings the default beep back. Copies already handed out by `services` keep their
// old functions.
void setServices(Services services) {
  installedWindowHandlerServices().store(std::make_shared<const Services>(std::move(services)));
}

Services services() {
  // The pointer returned by `load` lives until the copy is done, so a concurrent `setServices`
  // cannot free the set midway. `windows` gets no default below: whoever locks it has to handle
  // null.
  auto services = *installedWindowHandlerServices().load();
  if (!services.previousFrontmostEntityExcludingOwnWindows) {
    // Only stores the function. It calls `services` itself, so calling it here instead of storing
    // it would recurse without end.
    services.previousFrontmostEntityExcludingOwnWindows = NSWorkspace::previousFrontmostEntityExcludingOwnWindows;
  }
  if (!services.activate) services.activate = windowHandlerServicesActivate;
  if (!services.openMainAtRoute) services.openMainAtRoute = windowHandlerServicesOpenMainAtRoute;
  if (!services.previousFrontmostEntityExcludingMainWindow) {
    services.previousFrontmostEntityExcludingMainWindow = NSWorkspace::previousFrontmostEntityExcludingMainWindow;
  }
  if (!services.activateApplication) services.activateApplication = windowHandlerServicesActivateApplication;
  if (!services.frontmostApplication) {
    // Looked up at each call, not when the copy is made, so a handler that keeps its copy across
    // an await still sees the application frontmost at that moment.
    services.frontmostApplication = [] { return AppKit::NSWorkspace::shared().frontmostApplication(); };
  }
  if (!services.menuBarOwningApplication) {
    services.menuBarOwningApplication = [] { return AppKit::NSWorkspace::shared().menuBarOwningApplication(); };
  }
  if (!services.keyboardLayoutSelection) services.keyboardLayoutSelection = Keyboard::Layout::Selection::current;
  if (!services.updateWindowAppearance) services.updateWindowAppearance = windowHandlerServicesUpdateWindowAppearance;
  if (!services.updateKeyboardLayoutSelection) {
    services.updateKeyboardLayoutSelection = windowHandlerServicesUpdateKeyboardLayoutSelection;
  }
  if (!services.frontmostAppUpdate) services.frontmostAppUpdate = windowHandlerServicesFrontmostAppUpdate;
  if (!services.menuBarOwningAppUpdate) services.menuBarOwningAppUpdate = windowHandlerServicesMenuBarOwningAppUpdate;
  // Unlike the function members around it, the clock is created right here, while the copy is
  // being filled.
  if (!services.clock) services.clock = continuousClock();
  if (!services.logsDirectory) {
    services.logsDirectory = [] { return tolvaneLogsDirectory(ReverseDNS::current()); };
  }
  if (!services.beep) services.beep = [] { AppKit::NSApplication::shared()->beep(); };
  if (!services.revealInFileViewer) {
    services.revealInFileViewer = [](const std::vector<Foundation::URL>& urls, bool activatingCurrent) {
      NSWorkspace::activateFileViewerSelecting(AppKit::NSWorkspace::shared(), urls, activatingCurrent);
    };
  }
  if (!services.mainBundleIdentifier) {
    services.mainBundleIdentifier = []() -> std::optional<std::string> {
      const auto& bundle = Foundation::Bundle::main();
      // A process without a main bundle reports an absent identifier instead of failing; the
      // bundle URL below follows the same rule.
      if (!bundle) return std::nullopt;
      return bundle->bundleIdentifier();
    };
  }
  if (!services.timeZone) services.timeZone = Foundation::TimeZone::autoupdatingCurrent;
  if (!services.defaults) services.defaults = [] { return Defaults(); };
  if (!services.captureFocusedWindow) services.captureFocusedWindow = FocusedWindowCapturer::captureToTemporaryPNG;
  if (!services.recognizeText) {
    services.recognizeText = [](Foundation::URL url, VisionTextRecognizer::RecognitionLevel level) {
      return VisionTextRecognizer::shared.recognizeText(std::move(url), level);
    };
  }
  if (!services.backend) services.backend = windowHandlerServicesBackend;
  if (!services.flavor) services.flavor = currentBuildFlavor;
  if (!services.bundleURL) {
    services.bundleURL = []() -> std::optional<Foundation::URL> {
      const auto& bundle = Foundation::Bundle::main();
      if (!bundle) return std::nullopt;
      return bundle->bundleURL();
    };
  }
  if (!services.isBundleReplaceable) services.isBundleReplaceable = NSFileManager::isBundleReplaceable;
  if (!services.applicationDataDirectory) {
    services.applicationDataDirectory = []() -> std::filesystem::path { return applicationDataDirectory().path(); };
  }
  if (!services.bundleIdentifier) services.bundleIdentifier = ReverseDNS::current;
  if (!services.sentryConfiguration) services.sentryConfiguration = XPC::SentryConfiguration::current;
  if (!services.terminateApplication)
    services.terminateApplication = [] { AppKit::NSApplication::shared()->terminate(); };
  // Stores the function, not a date, so each use reads the current time.
  if (!services.now) services.now = Foundation::Date::now;
  if (!services.homeDirectory) services.homeDirectory = Foundation::homeDirectoryForCurrentUser;
  return services;
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane::NSWorkspace {

// Leaves out two windows at most: the key window and the launcher. Another open window of the
// application is not in the list. If the launcher is key it is listed twice, and without a key
// window the first entry is null; both pass on unchanged.
std::optional<Entity> previousFrontmostEntityExcludingOwnWindows() {
  MainActor::preconditionIsolated();
  std::vector<std::shared_ptr<AppKit::NSWindow>> own{AppKit::NSApplication::shared()->keyWindow()};
  // The lock keeps the window controller alive while its launcher is looked up. With no
  // controller, only the key window is left out.
  if (auto windows = AppWindowHandlers::services().windows.lock())
    own.push_back(windows->window(FrontendIdentifier::main));
  return lastFrontmostEntity(own);
}

// Unlike the lookup above, the key window is not excluded unless it is the launcher. Without a
// window controller the list is empty and nothing is left out.
std::optional<Entity> previousFrontmostEntityExcludingMainWindow() {
  MainActor::preconditionIsolated();
  std::vector<std::shared_ptr<AppKit::NSWindow>> launcher;
  if (auto windows = AppWindowHandlers::services().windows.lock())
    launcher.push_back(windows->window(FrontendIdentifier::main));
  return lastFrontmostEntity(launcher);
}

}  // namespace tolvane::NSWorkspace
