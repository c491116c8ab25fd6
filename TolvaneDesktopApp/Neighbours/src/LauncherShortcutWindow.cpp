/*
 * Holds the launcher's global hotkey as a single subscription that toggles the main window when
 * pressed.
 */
#include "TolvaneDesktopApp/Neighbours/LauncherShortcutWindow.hpp"

#include <source_location>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

std::optional<Keyboard::Shortcut> LauncherShortcutWindow::shortcutSubscription() const {
  if (!subscription_) return std::nullopt;
  return subscription_->shortcut();
}

void LauncherShortcutWindow::setShortcut(std::optional<Keyboard::Shortcut> shortcut) {
  // The old hotkey goes before the new one is requested, so a failed subscribe leaves none, and
  // shortcutSubscription() then returns nullopt.
  subscription_.reset();
  if (!shortcut) return;
  try {
    // The weak pointer keeps the hotkey from prolonging the controller's life; once that is gone,
    // a press does nothing but still returns true.
    subscription_ = shortcut->subscribe(
        Keyboard::Scope::global,
        [weak = std::weak_ptr<WindowControllerInterface>(windows_)](const Keyboard::ShortcutEvent&) {
          if (auto windows = weak.lock()) windows->toggleMain();
          return true;
        });
  } catch (...) {
    // The record keeps the file id of the program, where the adapter began.
    const auto here = std::source_location::current();
    Log::logger::warning(
        Log::Domains::App(), "Unable to subscribe the launcher's global hotkey", Foundation::currentError(), false,
        Log::SourceCodeLocation{Log::FileID("Tolvane/main.cpp"), here.function_name(), here.line(), here.column()});
  }
}

}  // namespace tolvane
