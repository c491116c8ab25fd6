/*
 * Keeps a replaceable set of functions through which handlers reach page windows, Finder and
 * browser details, keystrokes and Stage Manager. The installed set sits behind an atomic shared
 * pointer, so it can be swapped while other threads read it. An installed set may be partial: a
 * reader gets a copy in which the empty functions are filled with the system's own.
 */
#include "TolvaneDesktopApp/ApplicationHandlers/FrontmostServices.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

// Never destroyed: requests may still run on pool threads at exit.
std::atomic<std::shared_ptr<const FrontmostServices>>& installedFrontmostServices() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const FrontmostServices>>> slot(
      std::make_shared<const FrontmostServices>());
  return *slot;
}

std::shared_ptr<AppKit::NSWindow> frontmostServicesPageWindow(FrontendIdentifier page) {
  // The window registry is held weakly; once it is gone, a page simply has no window.
  auto windows = AppWindowHandlers::services().windows.lock();
  return windows ? windows->window(page) : nullptr;
}

void frontmostServicesVirtualize(const Keyboard::Shortcut& shortcut,
                                 const std::optional<AppKit::NSRunningApplication>& target) {
  shortcut.virtualize(target);
}

const MacOSUI::StageManager& frontmostServicesStageManager() { return MacOSUI::StageManager::shared(); }

}  // namespace

void setFrontmostServices(FrontmostServices services) {
  // Copies handed out earlier keep the functions they were made with.
  installedFrontmostServices().store(std::make_shared<const FrontmostServices>(std::move(services)));
}

FrontmostServices frontmostServices() {
  // The loaded pointer lives until the end of this statement, long enough to copy from even if
  // another set is stored meanwhile. The defaults go into the copy, since the shared set is const.
  auto services = *installedFrontmostServices().load();
  if (!services.pageWindow) services.pageWindow = frontmostServicesPageWindow;
  if (!services.frontmostFinderPath) services.frontmostFinderPath = NSWorkspace::frontmostFinderPath;
  if (!services.activeTabPath) services.activeTabPath = NSWorkspace::frontmostWebBrowserActiveTabPath;
  if (!services.activeTabTitle) services.activeTabTitle = NSWorkspace::frontmostWebBrowserActiveTabTitle;
  if (!services.virtualize) services.virtualize = frontmostServicesVirtualize;
  if (!services.stageManager) services.stageManager = frontmostServicesStageManager;
  return services;
}

}  // namespace tolvane::ApplicationHandlers
