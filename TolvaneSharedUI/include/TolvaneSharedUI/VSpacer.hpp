#pragma once

#include <string>

#include "TolvaneSharedUI/PlatformView.hpp"

namespace tolvane::SharedUI {

// A flexible gap in a `VerticalStack`: `HSpacer` with height for width.
// In a `HorizontalStack` it is an ordinary view.
class VSpacer : public PlatformView {
 public:
  VSpacer();
  std::string className() const override { return "VSpacer"; }
};

}  // namespace tolvane::SharedUI
