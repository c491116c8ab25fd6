#pragma once

#include <atomic>

#include "ApplicationServices/AXIsProcessTrusted.hpp"

namespace ApplicationServices::testing {

// A trust check a test turns on and off, also while other threads ask.
class FakeAccessibilityService final : public AccessibilityService {
 public:
  explicit FakeAccessibilityService(bool trusted = true) : trusted_(trusted) {}

  void setTrusted(bool trusted) { trusted_.store(trusted); }
  bool isProcessTrusted() const override { return trusted_.load(); }

 private:
  std::atomic<bool> trusted_;
};

}  // namespace ApplicationServices::testing
