#pragma once

#include <string>

#include "TolvaneSharedUI/PlatformView.hpp"

namespace tolvane::SharedUI {

// A flexible gap in a `HorizontalStack`: it wants a width of 10,000 at
// priority 250 and never less than 0, so it takes up whatever width the
// other constraints leave. Made with a zero frame, without autoresizing
// translation; both width constraints are recorded (the second replacing
// the first in the record) and activated together. Made shared
// (`std::make_shared<HSpacer>()`); main thread only.
class HSpacer : public PlatformView {
 public:
  HSpacer();
  std::string className() const override { return "HSpacer"; }
};

}  // namespace tolvane::SharedUI
