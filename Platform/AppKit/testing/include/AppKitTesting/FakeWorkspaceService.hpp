#pragma once

#include <sys/types.h>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "AppKit/WorkspaceService.hpp"

namespace AppKit::testing {

// A workspace that a test fills by hand: running applications by process
// id, the frontmost one, registered applications by bundle identifier and
// the typing-focus process. Set it up before handing it out; reading is
// then safe from any thread. Open requests are recorded (under a lock) and
// answered as `setOpenOutcome` says.
class FakeWorkspaceService final : public WorkspaceService {
 public:
  // How open requests end: at once with success or with an error, or never
  // (the completion is dropped, as of a request the system never answers).
  enum class OpenOutcome : std::uint8_t { succeed, fail, never };
  struct OpenRequest {
    Foundation::URL applicationURL;
    NSWorkspaceOpenConfiguration configuration;
  };

  // Adds (or replaces) a running application.
  void addRunningApplication(NSRunningApplication application) {
    if (!applications_.contains(application.processIdentifier)) order_.push_back(application.processIdentifier);
    applications_.insert_or_assign(application.processIdentifier, std::move(application));
  }
  // Makes the running application with this process id the frontmost one
  // (nothing: no frontmost application).
  void setFrontmost(std::optional<pid_t> processIdentifier) { frontmost_ = processIdentifier; }
  // Makes the running application with this process id own the menu bar
  // (nothing: no owner).
  void setMenuBarOwner(std::optional<pid_t> processIdentifier) { menuBarOwner_ = processIdentifier; }
  // Registers an installed application's location under a bundle identifier.
  void registerApplication(std::string bundleIdentifier, Foundation::URL location) {
    registered_.insert_or_assign(std::move(bundleIdentifier), std::move(location));
  }
  void setTypingFocus(std::optional<pid_t> processIdentifier) { typingFocus_ = processIdentifier; }

  std::optional<NSRunningApplication> runningApplication(pid_t processIdentifier) const override {
    auto it = applications_.find(processIdentifier);
    if (it == applications_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<NSRunningApplication> frontmostApplication() const override {
    return frontmost_ ? runningApplication(*frontmost_) : std::nullopt;
  }
  std::optional<NSRunningApplication> menuBarOwningApplication() const override {
    return menuBarOwner_ ? runningApplication(*menuBarOwner_) : std::nullopt;
  }
  std::optional<Foundation::URL> urlForApplication(std::string_view bundleIdentifier) const override {
    auto it = registered_.find(bundleIdentifier);
    if (it == registered_.end()) return std::nullopt;
    return it->second;
  }
  std::optional<pid_t> typingFocusProcessIdentifier() const override { return typingFocus_; }

  // The running applications in the order they were added.
  std::vector<NSRunningApplication> runningApplications() const override {
    std::vector<NSRunningApplication> applications;
    for (pid_t pid : order_) {
      if (auto found = runningApplication(pid)) applications.push_back(*found);
    }
    return applications;
  }

  void setOpenOutcome(OpenOutcome outcome, Foundation::AnyError error = nullptr) {
    std::lock_guard lock(mutex_);
    openOutcome_ = outcome;
    openError_ = std::move(error);
  }
  std::vector<OpenRequest> openRequests() const {
    std::lock_guard lock(mutex_);
    return openRequests_;
  }
  void openApplication(const Foundation::URL& applicationURL, const NSWorkspaceOpenConfiguration& configuration,
                       NSWorkspaceOpenCompletion completion) const override {
    OpenOutcome outcome{};
    Foundation::AnyError error;
    {
      std::lock_guard lock(mutex_);
      openRequests_.push_back(OpenRequest{applicationURL, configuration});
      outcome = openOutcome_;
      error = openError_;
    }
    if (outcome == OpenOutcome::succeed) completion(nullptr);
    if (outcome == OpenOutcome::fail) completion(error);
  }

 private:
  std::vector<pid_t> order_;
  mutable std::mutex mutex_;
  OpenOutcome openOutcome_ = OpenOutcome::succeed;
  Foundation::AnyError openError_;
  mutable std::vector<OpenRequest> openRequests_;
  std::map<pid_t, NSRunningApplication> applications_;
  std::optional<pid_t> frontmost_;
  std::optional<pid_t> menuBarOwner_;
  std::map<std::string, Foundation::URL, std::less<>> registered_;
  std::optional<pid_t> typingFocus_;
};

// Returns a workspace over the fake service.
inline NSWorkspace workspace(std::shared_ptr<const FakeWorkspaceService> service) {
  return NSWorkspace(std::move(service));
}

}  // namespace AppKit::testing
