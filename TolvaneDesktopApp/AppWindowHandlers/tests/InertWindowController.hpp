#pragma once

#include <memory>
#include <optional>

#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"

namespace tolvane::testing {

// A window controller whose members the handlers' tests do not look at do
// nothing: no page windows to keep, no toggles, no settings. A test's own
// controller derives from it and gives the members it records.
class InertWindowController : public WindowControllerInterface {
 public:
  std::shared_ptr<PageWindowInterface> pageWindow(PageWindow /*window*/) const override { return nullptr; }
  void setPageWindow(PageWindow /*window*/, std::shared_ptr<PageWindowInterface> /*page*/) override {}
  std::shared_ptr<PageWindowInterface> makeCachedWindow(PageWindow /*window*/,
                                                        MainWindowInterface::ScreenIdentifier /*screen*/,
                                                        std::optional<double> /*uiZoom*/) override {
    return nullptr;
  }
  void toggleMain() override {}
  Async<void> toggleFeedback() override { co_return; }
  Async<void> openSettings() override { co_return; }
  Async<void> openWelcome() override { co_return; }
  Async<void> openMainFromWelcome() override { co_return; }
  Async<void> closeAll() override { co_return; }
  void applyActivationBehavior(ActivationBehavior /*behavior*/) override {}
  Async<void> refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput /*settings*/) override { co_return; }
  bool isCachingWindows() const override { return false; }
  void setCachingWindows(bool /*caching*/) override {}
};

}  // namespace tolvane::testing
