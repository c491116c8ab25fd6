#pragma once

#include <memory>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Neighbours/AccessibilityHelperService.hpp"
#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"

namespace tolvane::testing {

// The accessibility helper: trusted or not as set; each call throws its
// error when one is set.
class RecordingAccessibilityHelper final : public AccessibilityHelperService {
 public:
  explicit RecordingAccessibilityHelper(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}
  bool isProcessTrusted() const override { return trusted; }
  Async<void> start() override;
  Async<void> observeMenuBarChange() override;

  bool trusted = true;
  Foundation::AnyError startError;
  Foundation::AnyError observeError;

 private:
  std::shared_ptr<Transcript> transcript_;
};

}  // namespace tolvane::testing
