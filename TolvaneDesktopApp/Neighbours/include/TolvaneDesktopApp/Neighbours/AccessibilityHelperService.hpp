#pragma once

#include <memory>

#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {

// The accessibility helper as settings harmonisation reaches it: whether
// the process is trusted for accessibility, the session to the helper and
// the observation of the frontmost application's menu bar. Any thread.
class AccessibilityHelperService {
 public:
  AccessibilityHelperService() = default;
  AccessibilityHelperService(const AccessibilityHelperService&) = delete;
  AccessibilityHelperService& operator=(const AccessibilityHelperService&) = delete;
  virtual ~AccessibilityHelperService() = default;

  // `AXIsProcessTrusted()`.
  virtual bool isProcessTrusted() const = 0;
  // Opens the session to the helper unless one is open; throws when it
  // cannot be opened.
  virtual Async<void> start() = 0;
  // Asks the helper to report changes of the frontmost application's menu
  // bar; throws when the request cannot be sent.
  virtual Async<void> observeMenuBarChange() = 0;

  // The application's shared client of the helper (`XPC::accessibility()`)
  // and the installed trust check.
  static std::shared_ptr<AccessibilityHelperService> shared();
};

}  // namespace tolvane
