#pragma once

#include <array>
#include <cstddef>
#include <memory>

#include "TolvaneDesktopApp/Windows/HostedPage.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {

// The application's page windows as the page-window lookup reads them
// (`Application.Delegate.Windows`): the main window, set once at start-up,
// and one optional slot per other page window, empty while its window does
// not exist. A plain registry until the window controller fills these slots
// itself. Main actor only; owned by the application delegate, shared with
// the page dispatcher.
class PageWindowRegistry {
 public:
  // The window of `identifier`'s slot, none when it is empty or the page
  // has no window of its own (hud, quickLook).
  std::shared_ptr<HostedPage> window(FrontendIdentifier identifier) const {
    MainActor::preconditionIsolated();
    return slots_[static_cast<std::size_t>(identifier)];
  }
  // Stores `window` in the slot of `identifier` (none empties it). The hud
  // and quick look have no slot: storing there does nothing.
  void setWindow(FrontendIdentifier identifier, std::shared_ptr<HostedPage> window) {
    MainActor::preconditionIsolated();
    if (identifier == FrontendIdentifier::hud || identifier == FrontendIdentifier::quickLook) return;
    slots_[static_cast<std::size_t>(identifier)] = std::move(window);
  }

 private:
  std::array<std::shared_ptr<HostedPage>, 10> slots_{};  // by the identifier's ordinal
};

}  // namespace tolvane
