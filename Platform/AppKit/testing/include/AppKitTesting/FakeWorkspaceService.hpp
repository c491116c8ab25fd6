#pragma once

#include <sys/types.h>
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "AppKit/WorkspaceService.hpp"
#include "Foundation/NSException.hpp"

namespace AppKit::testing {

// A workspace that a test fills by hand: running applications by process
// id, the frontmost one, registered applications by bundle identifier and
// the typing-focus process. Set it up before handing it out; reading is
// then safe from any thread. Open requests are recorded (under a lock) and
// answered as `setOpenOutcome` and `setOpenURLOutcome` say. Terminations,
// observations of "terminated", bundle look-ups and reveals are under the
// same lock, so a test may end applications from any thread while others
// observe them; changes are delivered on the thread that makes them,
// outside the lock.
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

  // --- URLs and the file viewer ---

  struct OpenURLRequest {
    Foundation::URL url;
    NSWorkspaceOpenConfiguration configuration;
  };
  // How URL requests end: `succeed` answers with the running application
  // `answeringProcess` (which must have been added), `fail` with `error`,
  // `never` drops the completion. By default they fail with `error` unset.
  void setOpenURLOutcome(OpenOutcome outcome, std::optional<pid_t> answeringProcess = std::nullopt,
                         Foundation::AnyError error = nullptr) {
    std::lock_guard lock(mutex_);
    openURLOutcome_ = outcome;
    openURLAnswer_ = answeringProcess;
    openURLError_ = std::move(error);
  }
  std::vector<OpenURLRequest> openURLRequests() const {
    std::lock_guard lock(mutex_);
    return openURLRequests_;
  }
  void openURL(const Foundation::URL& url, const NSWorkspaceOpenConfiguration& configuration,
               NSWorkspaceOpenURLCompletion completion) const override {
    OpenOutcome outcome{};
    std::optional<pid_t> answer;
    Foundation::AnyError error;
    {
      std::lock_guard lock(mutex_);
      openURLRequests_.push_back(OpenURLRequest{url, configuration});
      outcome = openURLOutcome_;
      answer = openURLAnswer_;
      error = openURLError_;
    }
    if (outcome == OpenOutcome::succeed) completion(answer ? runningApplication(*answer) : std::nullopt, nullptr);
    if (outcome == OpenOutcome::fail) completion(std::nullopt, error);
  }
  struct OpenURLsWithApplicationRequest {
    std::vector<Foundation::URL> urls;
    Foundation::URL applicationURL;
    NSWorkspaceOpenConfiguration configuration;
  };
  std::vector<OpenURLsWithApplicationRequest> openURLsWithApplicationRequests() const {
    std::lock_guard lock(mutex_);
    return openURLsWithApplicationRequests_;
  }
  // Recorded; it ends as URL requests do (`setOpenURLOutcome`).
  void openURLsWithApplication(const std::vector<Foundation::URL>& urls, const Foundation::URL& applicationURL,
                               const NSWorkspaceOpenConfiguration& configuration,
                               NSWorkspaceOpenURLCompletion completion) const override {
    OpenOutcome outcome{};
    std::optional<pid_t> answer;
    Foundation::AnyError error;
    {
      std::lock_guard lock(mutex_);
      openURLsWithApplicationRequests_.push_back(OpenURLsWithApplicationRequest{urls, applicationURL, configuration});
      outcome = openURLOutcome_;
      answer = openURLAnswer_;
      error = openURLError_;
    }
    if (outcome == OpenOutcome::succeed) completion(answer ? runningApplication(*answer) : std::nullopt, nullptr);
    if (outcome == OpenOutcome::fail) completion(std::nullopt, error);
  }
  // Every list of items revealed, in order.
  std::vector<std::vector<Foundation::URL>> revealedFiles() const {
    std::lock_guard lock(mutex_);
    return revealed_;
  }
  void activateFileViewerSelecting(const std::vector<Foundation::URL>& fileURLs) const override {
    std::lock_guard lock(mutex_);
    revealed_.push_back(fileURLs);
  }

  // --- Termination ---

  // The bundle identifiers looked up, in order.
  std::vector<std::string> bundleLookups() const {
    std::lock_guard lock(mutex_);
    return lookups_;
  }
  std::vector<NSRunningApplication> runningApplicationsWithBundleIdentifier(
      std::string_view bundleIdentifier) const override {
    {
      std::lock_guard lock(mutex_);
      lookups_.emplace_back(bundleIdentifier);
    }
    std::vector<NSRunningApplication> found;
    for (const auto& application : runningApplications()) {
      if (application.bundleIdentifier == bundleIdentifier) found.push_back(application);
    }
    return found;
  }
  bool isTerminated(const NSRunningApplication& application) const override {
    std::lock_guard lock(mutex_);
    return terminated_.contains(application.processIdentifier) ||
           !applications_.contains(application.processIdentifier);
  }
  // Marks the application terminated (it stays in the running list, as a
  // platform object keeps its values) and, when `notify`, tells its
  // observers: the new value `true` to those that asked for it, no new
  // value to the others.
  void terminate(pid_t processIdentifier, bool notify = true) {
    {
      std::lock_guard lock(mutex_);
      terminated_.insert(processIdentifier);
    }
    if (!notify) return;
    auto object = runningApplication(processIdentifier);
    deliver(processIdentifier, [object](bool withNew) {
      Foundation::NSKeyValueChangeDictionary change{
          {std::string(Foundation::NSKeyValueChangeKindKey), Foundation::NSKeyValueChange::setting}};
      if (withNew) change.emplace(std::string(Foundation::NSKeyValueChangeNewKey), true);
      return std::make_pair(object, change);
    });
  }
  // Delivers a change as given to the observers of the process (a change
  // whose object is not a running application, or whose new value is false
  // or not a Boolean).
  void sendTerminatedChange(pid_t processIdentifier, std::optional<NSRunningApplication> object,
                            Foundation::NSKeyValueChangeDictionary change) {
    deliver(processIdentifier, [&](bool) { return std::make_pair(object, change); });
  }
  // Runs `hook` at the start of each registration, before it is made (a
  // test ends the application there to show what the caller does then).
  void setBeforeObserve(std::function<void(pid_t)> hook) {
    std::lock_guard lock(mutex_);
    beforeObserve_ = std::move(hook);
  }
  // Makes each later `invalidate` raise an "NSRangeException", as removing
  // an observer the platform does not know does.
  void raiseOnInvalidate(bool raise) {
    std::lock_guard lock(observers_->mutex);
    observers_->raiseOnInvalidate = raise;
  }
  // How many registrations for the process are in place.
  std::size_t observationCount(pid_t processIdentifier) const {
    std::lock_guard lock(observers_->mutex);
    std::size_t count = 0;
    for (const auto& [id, registration] : observers_->registrations) {
      count += registration.pid == processIdentifier ? 1 : 0;
    }
    return count;
  }
  // How many registrations were made in all.
  std::size_t observationsMade() const {
    std::lock_guard lock(observers_->mutex);
    return observers_->next - 1;
  }
  std::unique_ptr<NSRunningApplicationObservation> observeTerminated(
      const NSRunningApplication& application, Foundation::NSKeyValueObservingOptions options,
      NSRunningApplicationTerminatedHandler handler) const override {
    std::function<void(pid_t)> hook;
    {
      std::lock_guard lock(mutex_);
      hook = beforeObserve_;
    }
    if (hook) hook(application.processIdentifier);
    std::lock_guard lock(observers_->mutex);
    auto id = observers_->next++;
    observers_->registrations.emplace(
        id, Registration{application.processIdentifier, options,
                         std::make_shared<NSRunningApplicationTerminatedHandler>(std::move(handler))});
    return std::make_unique<Observation>(observers_, id);
  }

  // Posts an activation notification to every registration, on this
  // thread, outside the lock.
  void postActivation(NSWorkspaceActivationChange change, const NSRunningApplication& application) {
    std::vector<std::shared_ptr<NSWorkspaceActivationHandler>> handlers;
    {
      std::lock_guard lock(activations_->mutex);
      for (const auto& [id, handler] : activations_->handlers) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) (*handler)(change, application);
  }
  // How many activation registrations are in place.
  std::size_t activationObservationCount() const {
    std::lock_guard lock(activations_->mutex);
    return activations_->handlers.size();
  }
  std::unique_ptr<NSRunningApplicationObservation> observeApplicationActivations(
      NSWorkspaceActivationHandler handler) const override {
    std::lock_guard lock(activations_->mutex);
    auto id = activations_->next++;
    activations_->handlers.emplace(id, std::make_shared<NSWorkspaceActivationHandler>(std::move(handler)));
    return std::make_unique<ActivationObservation>(activations_, id);
  }
  // Tells the running-applications observers `change` as it is (their
  // options are not applied).
  void postRunningApplicationsChange(const NSWorkspaceRunningApplicationsChange& change) {
    std::vector<std::shared_ptr<NSWorkspaceRunningApplicationsHandler>> handlers;
    {
      std::lock_guard lock(running_->mutex);
      for (const auto& [id, handler] : running_->handlers) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) (*handler)(change);
  }
  std::size_t runningApplicationsObservationCount() const {
    std::lock_guard lock(running_->mutex);
    return running_->handlers.size();
  }
  std::unique_ptr<NSRunningApplicationObservation> observeRunningApplications(
      Foundation::NSKeyValueObservingOptions /*options*/,
      NSWorkspaceRunningApplicationsHandler handler) const override {
    std::lock_guard lock(running_->mutex);
    auto id = running_->next++;
    running_->handlers.emplace(id, std::make_shared<NSWorkspaceRunningApplicationsHandler>(std::move(handler)));
    return std::make_unique<RunningApplicationsObservation>(running_, id);
  }

 private:
  // The activation registrations, shared with their observations.
  struct Activations {
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<NSWorkspaceActivationHandler>> handlers;
    std::uint64_t next = 1;
  };
  class ActivationObservation final : public NSRunningApplicationObservation {
   public:
    ActivationObservation(std::shared_ptr<Activations> activations, std::uint64_t id)
        : activations_(std::move(activations)), id_(id) {}
    ~ActivationObservation() override { invalidate(); }
    void invalidate() override {
      std::lock_guard lock(activations_->mutex);
      activations_->handlers.erase(id_);
    }

   private:
    std::shared_ptr<Activations> activations_;
    std::uint64_t id_;
  };
  // The running-applications registrations, shared with their observations.
  struct RunningObservers {
    std::mutex mutex;
    std::map<std::uint64_t, std::shared_ptr<NSWorkspaceRunningApplicationsHandler>> handlers;
    std::uint64_t next = 1;
  };
  class RunningApplicationsObservation final : public NSRunningApplicationObservation {
   public:
    RunningApplicationsObservation(std::shared_ptr<RunningObservers> observers, std::uint64_t id)
        : observers_(std::move(observers)), id_(id) {}
    ~RunningApplicationsObservation() override { invalidate(); }
    void invalidate() override {
      std::lock_guard lock(observers_->mutex);
      observers_->handlers.erase(id_);
    }

   private:
    std::shared_ptr<RunningObservers> observers_;
    std::uint64_t id_;
  };
  struct Registration {
    pid_t pid = 0;
    Foundation::NSKeyValueObservingOptions options;
    std::shared_ptr<NSRunningApplicationTerminatedHandler> handler;
  };
  // The registrations, shared with the observations so that one may end
  // after the fake.
  struct Observers {
    std::mutex mutex;
    std::map<std::uint64_t, Registration> registrations;
    std::uint64_t next = 1;
    bool raiseOnInvalidate = false;
  };
  class Observation final : public NSRunningApplicationObservation {
   public:
    Observation(std::shared_ptr<Observers> observers, std::uint64_t id) : observers_(std::move(observers)), id_(id) {}
    ~Observation() override {
      std::lock_guard lock(observers_->mutex);
      observers_->registrations.erase(id_);
    }
    void invalidate() override {
      bool raise = false;
      {
        std::lock_guard lock(observers_->mutex);
        observers_->registrations.erase(id_);
        raise = observers_->raiseOnInvalidate;
      }
      if (raise) Foundation::NSException::raise("NSRangeException", "Cannot remove an observer that is not registered");
    }

   private:
    std::shared_ptr<Observers> observers_;
    std::uint64_t id_;
  };

  template <class Make>
  void deliver(pid_t processIdentifier, Make make) {
    std::vector<std::pair<bool, std::shared_ptr<NSRunningApplicationTerminatedHandler>>> handlers;
    {
      std::lock_guard lock(observers_->mutex);
      for (const auto& [id, registration] : observers_->registrations) {
        if (registration.pid != processIdentifier) continue;
        handlers.emplace_back(registration.options.contains(Foundation::NSKeyValueObservingOptionNew),
                              registration.handler);
      }
    }
    for (const auto& [withNew, handler] : handlers) {
      auto [object, change] = make(withNew);
      (*handler)(object, change);
    }
  }

  std::vector<pid_t> order_;
  mutable std::mutex mutex_;
  OpenOutcome openOutcome_ = OpenOutcome::succeed;
  Foundation::AnyError openError_;
  mutable std::vector<OpenRequest> openRequests_;
  OpenOutcome openURLOutcome_ = OpenOutcome::fail;
  std::optional<pid_t> openURLAnswer_;
  Foundation::AnyError openURLError_;
  mutable std::vector<OpenURLRequest> openURLRequests_;
  mutable std::vector<OpenURLsWithApplicationRequest> openURLsWithApplicationRequests_;
  mutable std::vector<std::vector<Foundation::URL>> revealed_;
  mutable std::vector<std::string> lookups_;
  std::set<pid_t> terminated_;
  std::function<void(pid_t)> beforeObserve_;
  std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
  std::shared_ptr<Activations> activations_ = std::make_shared<Activations>();
  std::shared_ptr<RunningObservers> running_ = std::make_shared<RunningObservers>();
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
