#pragma once

#include <memory>

#include "TolvaneDesktopApp/GlobalHotkeys/HotkeysRegistry.hpp"
#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"

namespace tolvane {

// The hotkey registry until global hotkeys exist: registers nothing.
class PlaceholderHotkeys final : public HotkeysRegistry {
 public:
  explicit PlaceholderHotkeys(std::shared_ptr<PlaceholderSteps> steps) : steps_(std::move(steps)) {}
  void setUp(Map hotkeys) override;

 private:
  std::shared_ptr<PlaceholderSteps> steps_;
};

}  // namespace tolvane
