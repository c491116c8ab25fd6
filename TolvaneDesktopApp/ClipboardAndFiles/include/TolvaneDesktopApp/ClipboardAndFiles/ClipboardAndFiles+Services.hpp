#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/WorkspaceService.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::ClipboardAndFiles {

// What the clipboard handlers reach beyond the general pasteboard and the
// file system. An empty field is the program's own. Swapped whole and
// atomically (never destroyed: requests may still run on pool threads at
// exit); read once per use, from any thread.
struct Services {
  // The clock of the settle, paste and restore waits (the continuous clock).
  std::shared_ptr<const Clock> clock;
  // The launcher window, or none while there is none (the window
  // controller's). Main actor.
  std::function<std::shared_ptr<AppKit::NSWindow>()> mainWindow;
  // Hides the launcher and returns once its occlusion changed (or after
  // 1 s): the window controller's `close` of the main page. Main actor.
  std::function<Async<void>()> closeMainWindow;
  // The window that is key in this application, or none. Main actor.
  std::function<std::shared_ptr<AppKit::NSWindow>()> keyWindow;
  // `NSWorkspace::lastFrontmostEntity(excluding:)`. Main actor.
  std::function<std::optional<NSWorkspace::Entity>(const std::vector<std::shared_ptr<AppKit::NSWindow>>&)>
      lastFrontmostEntity;
  // Activates another application with no options, without waiting.
  std::function<void(const AppKit::NSRunningApplication&)> activate;
  // Posts a shortcut's key events to the application's process
  // (`Keyboard::Shortcut::virtualize`); throws the posting's error.
  std::function<void(const Keyboard::Shortcut&, const AppKit::NSRunningApplication&)> virtualize;
  // Runs `work` on the main run loop's common modes after a delay of 0.
  std::function<void(std::function<void()> work)> performOnCommonModes;
  // The application's bundle identifier (`ReverseDNS::current`).
  std::function<std::string()> bundleIdentifier;
  // The user's temporary folder (`userTemporaryDirectory`).
  std::function<std::filesystem::path()> temporaryDirectory;
  // Opens URLs with the application at a file URL (the workspace's
  // `open(_:withApplicationAt:configuration:completionHandler:)`); the
  // completion gets the application or the error, once, on any thread.
  std::function<void(const std::vector<Foundation::URL>&, const Foundation::URL&,
                     const AppKit::NSWorkspaceOpenConfiguration&, AppKit::NSWorkspaceOpenURLCompletion)>
      openURLsWithApplication;
  // Reads the whole contents of a URL that a page drags out (a data URL's
  // bytes, a file, a download); throws the read's error. Called off the
  // main actor, on any thread; a drag image waits for it at most 2 s.
  std::function<Foundation::Data(const Foundation::URL&)> readURLContents;
};

void setServices(Services services);
// The installed services with the program's own in every empty field.
Services services();

}  // namespace tolvane::ClipboardAndFiles
