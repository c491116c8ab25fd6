/*
 * Holds the process-wide table of hooks that the clipboard and file handlers use to reach windows,
 * applications and the clock, and fills its gaps with working defaults. A replacement is stored
 * whole, and a reader gets a copy in which the hooks checked below are completed. The stored table
 * keeps its gaps, so a caller may set just the hooks it cares about. Replacing and reading share
 * one atomic pointer, so a read sees the old table or the new one, not a mix.
 */
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"

#include <boost/asio/post.hpp>

#include <atomic>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FilePromiseWriter.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

// The slot starts with a default Services, so loading it gives a table to copy even before
// anything was installed. It is not destroyed at exit, when late tasks may still ask for it.
std::atomic<std::shared_ptr<const Services>>& installedClipboardServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const Services>>> slot(
      std::make_shared<const Services>());
  return *slot;
}

std::shared_ptr<AppKit::NSWindow> clipboardServicesMainWindow() {
  auto windows = AppWindowHandlers::services().windows.lock();
  return windows ? windows->window(FrontendIdentifier::main) : nullptr;
}

Async<void> clipboardServicesCloseMainWindow() {
  auto windows = AppWindowHandlers::services().windows.lock();
  // With the window service gone there is nothing to close, and the request counts as done.
  if (!windows) co_return;
  co_await windows->close(FrontendIdentifier::main);
}

void clipboardServicesOpenWithApplication(const std::vector<Foundation::URL>& urls, const Foundation::URL& application,
                                          const AppKit::NSWorkspaceOpenConfiguration& configuration,
                                          AppKit::NSWorkspaceOpenURLCompletion completion) {
  AppKit::NSWorkspace::shared().openURLs(urls, application, configuration, std::move(completion));
}

}  // namespace

void setServices(Services services) {
  installedClipboardServices().store(std::make_shared<const Services>(std::move(services)));
}

Services services() {
  auto services = *installedClipboardServices().load();
  if (!services.clock) services.clock = continuousClock();
  if (!services.mainWindow) services.mainWindow = clipboardServicesMainWindow;
  if (!services.closeMainWindow) services.closeMainWindow = clipboardServicesCloseMainWindow;
  if (!services.keyWindow) services.keyWindow = [] { return AppKit::NSApplication::shared()->keyWindow(); };
  if (!services.readURLContents) services.readURLContents = readDraggedURLContents;
  if (!services.lastFrontmostEntity) {
    services.lastFrontmostEntity = [](const std::vector<std::shared_ptr<AppKit::NSWindow>>& windows) {
      return NSWorkspace::lastFrontmostEntity(windows);
    };
  }
  if (!services.activate) {
    // The result is dropped, so a caller that needs the application in front has to allow time for
    // it, as the paste does with its settle sleep.
    services.activate = [](const AppKit::NSRunningApplication& application) { (void)application.activate(); };
  }
  if (!services.virtualize) {
    services.virtualize = [](const Keyboard::Shortcut& shortcut, const AppKit::NSRunningApplication& application) {
      shortcut.virtualize(std::optional(application));
    };
  }
  if (!services.performOnCommonModes) {
    services.performOnCommonModes = [](std::function<void()> work) {
      // Posting queues the work, so it runs after the caller has given up the main actor and not
      // inside the call.
      boost::asio::post(MainActor::executor(), std::move(work));
    };
  }
  if (!services.bundleIdentifier) services.bundleIdentifier = [] { return ReverseDNS::current().rawValue(); };
  if (!services.temporaryDirectory) services.temporaryDirectory = NSWorkspace::userTemporaryDirectory;
  if (!services.openURLsWithApplication) services.openURLsWithApplication = clipboardServicesOpenWithApplication;
  return services;
}

}  // namespace tolvane::ClipboardAndFiles
