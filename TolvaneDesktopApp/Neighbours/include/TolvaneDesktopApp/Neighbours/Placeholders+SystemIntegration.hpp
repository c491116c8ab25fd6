#pragma once

#include <memory>

#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"
#include "TolvaneMacOSUtils/SystemIntegration/WebKitWindowVisibilitySwizzle.hpp"

namespace tolvane {

// The WebKit visibility exchange until the wrappers exist: installs nothing.
class PlaceholderWebKitWindowVisibilitySwizzle final : public WebKitWindowVisibilitySwizzle {
 public:
  explicit PlaceholderWebKitWindowVisibilitySwizzle(std::shared_ptr<PlaceholderSteps> steps)
      : steps_(std::move(steps)) {}
  void install() override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

}  // namespace tolvane
