#pragma once

#include <memory>

#include "TolvaneDesktopApp/Neighbours/AccessibilityHelperService.hpp"
#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"

namespace tolvane {

// An accessibility helper for a process that is never trusted; opening a
// session does nothing.
class PlaceholderAccessibilityHelper final : public AccessibilityHelperService {
 public:
  explicit PlaceholderAccessibilityHelper(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  bool isProcessTrusted() const override;
  Async<void> start() override;
  Async<void> observeMenuBarChange() override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

}  // namespace tolvane
