#pragma once

#include <memory>
#include <string>

#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSAccessibility/WebsiteBlocker.hpp"
#include "TolvaneMacOSAccessibility/Worker.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+WebsiteBlocking.hpp"

namespace tolvane::MacOSAccessibility {

// Website blocking for a focus session. Made with no running task;
// releasing it stops blocking (the running task is cancelled) and logs
// "WebsiteBlockingWorker deinitialized". Main actor. Owns its
// `WebsiteBlocker`, whose count of redirected tabs outlives each start.
class WebsiteBlockingWorker final : public Worker {
 public:
  explicit WebsiteBlockingWorker(WebsiteBlocker::Environment environment = {});
  ~WebsiteBlockingWorker() override;

  // Cancels a running blocking task, then starts one with `configuration`.
  // Returns at once.
  void start(XPC::WebsiteBlockingConfiguration configuration);
  // Cancels the running blocking task, if any.
  void stop();
  // When `browserBundleId` names a known web browser, waits for the
  // website to be restored in it; otherwise returns at once.
  Async<void> restoreWebsiteInBrowser(Foundation::URL websiteURL, std::string browserBundleId);

  const std::shared_ptr<WebsiteBlocker>& websiteBlocker() const;

  struct State;

 private:
  std::shared_ptr<State> state_;
};

}  // namespace tolvane::MacOSAccessibility
