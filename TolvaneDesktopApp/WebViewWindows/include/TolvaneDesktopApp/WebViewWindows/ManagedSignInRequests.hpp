#pragma once

#include <memory>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::WebViewWindows {

// What the window controller asks the pages about the managed sign-in
// policy (never the backend). The program's is `fromProcess`; tests record.
// Main actor.
class ManagedSignInRequests {
 public:
  virtual ~ManagedSignInRequests() = default;
  // "general.refreshManagedSignInPolicy" to `page` through the typed
  // request operation (which times it).
  virtual Async<GeneralRefreshManagedSignInPolicyRequestOutput> refreshPolicy(FrontendIdentifier page) = 0;
  // The same forwarded into `page`'s page, untimed (the caller times it);
  // the reply is dropped.
  virtual Async<void> forwardRefreshPolicy(FrontendIdentifier page) = 0;
  // "general.updateManagedSignInUserEmail" {email} to `page`.
  virtual Async<void> updateUserEmail(FrontendIdentifier page, std::optional<std::string> email) = 0;
  // Sends through the process's application context.
  static std::shared_ptr<ManagedSignInRequests> fromProcess();
};

}  // namespace tolvane::WebViewWindows
