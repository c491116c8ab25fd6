#include "TolvaneDesktopApp/Neighbours/AccessibilityHelperService.hpp"

#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"

namespace tolvane {
namespace {

// Holds nothing of its own: the client is the process's shared one, which
// lives for the whole process.
class SharedAccessibilityHelper final : public AccessibilityHelperService {
 public:
  bool isProcessTrusted() const override { return ApplicationServices::AXIsProcessTrusted(); }

  Async<void> start() override {
    auto client = XPC::accessibility();
    auto starting = client->start();
    co_await std::move(starting);
  }

  Async<void> observeMenuBarChange() override {
    auto client = XPC::accessibility();
    auto sending = client->observeMenuBarChange();
    co_await std::move(sending);
  }
};

}  // namespace

std::shared_ptr<AccessibilityHelperService> AccessibilityHelperService::shared() {
  return std::make_shared<SharedAccessibilityHelper>();
}

}  // namespace tolvane
