#pragma once

#include <memory>

#include "TolvaneDesktopApp/GlobalHotkeys/HotkeysRegistry.hpp"
#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"

namespace tolvane::testing {

// The hotkey registry: records the ids it is given, in the map's order, and
// keeps the last map.
class RecordingHotkeys final : public HotkeysRegistry {
 public:
  explicit RecordingHotkeys(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}
  void setUp(Map hotkeys) override;
  Map lastHotkeys;

 private:
  std::shared_ptr<Transcript> transcript_;
};

}  // namespace tolvane::testing
