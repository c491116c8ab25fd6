#include "SimulatedDesktop/SimulatedWorkspace.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <mutex>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

namespace {

// The platform's error for an application that cannot be opened: a Cocoa
// file error ("no such file", 260).
Foundation::AnyError notFound(const Foundation::URL& url) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey,
               std::string("The application can’t be opened because it can’t be found."));
  info.emplace(Foundation::NSURLErrorKey, url);
  return std::make_shared<Foundation::NSError>("NSCocoaErrorDomain", 260, std::move(info));
}

// The platform's errors for a URL nobody takes: Launch Services' "no
// application" (-10814), and "no such process" (-600) for a default
// application that does not run.
Foundation::AnyError openURLFailure(OpenURLFailure failure, const Foundation::URL& url) {
  Foundation::UserInfo info;
  bool none = failure == OpenURLFailure::noDefaultApplication;
  info.emplace(Foundation::NSLocalizedDescriptionKey,
               std::string(none ? "No application knows how to open the URL."
                                : "The application that opens the URL is not running."));
  info.emplace(Foundation::NSURLErrorKey, url);
  return std::make_shared<Foundation::NSError>("NSOSStatusErrorDomain", none ? -10814 : -600, std::move(info));
}

// One application's "terminated" observed through the world's journal; the
// subscription ends once.
class WorldTerminationObservation final : public AppKit::NSRunningApplicationObservation {
 public:
  explicit WorldTerminationObservation(WorldSubscription subscription) : subscription_(std::move(subscription)) {}
  ~WorldTerminationObservation() override { invalidate(); }
  void invalidate() override {
    std::lock_guard lock(mutex_);
    subscription_.cancel();
  }

 private:
  std::mutex mutex_;
  WorldSubscription subscription_;
};

std::optional<AppKit::NSRunningApplication> snapshotOf(const std::optional<RunningApplication>& application) {
  if (!application || application->terminated) return std::nullopt;
  return SimulatedWorkspace::snapshot(*application);
}

}  // namespace

SimulatedWorkspace::SimulatedWorkspace(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("A simulated workspace needs a world link");
}

AppKit::NSRunningApplication SimulatedWorkspace::snapshot(const RunningApplication& application) {
  AppKit::NSRunningApplication snapshot;
  snapshot.processIdentifier = application.pid;
  if (application.bundlePath) snapshot.bundleURL = Foundation::URL::fileURL(*application.bundlePath, true);
  snapshot.bundleIdentifier = application.bundleIdentifier;
  snapshot.localizedName = application.localizedName;
  switch (application.activationPolicy) {
    case ActivationPolicy::regular:
      snapshot.activationPolicy = AppKit::NSApplicationActivationPolicy::regular;
      break;
    case ActivationPolicy::accessory:
      snapshot.activationPolicy = AppKit::NSApplicationActivationPolicy::accessory;
      break;
    case ActivationPolicy::prohibited:
      snapshot.activationPolicy = AppKit::NSApplicationActivationPolicy::prohibited;
      break;
  }
  return snapshot;
}

std::optional<AppKit::NSRunningApplication> SimulatedWorkspace::runningApplication(pid_t processIdentifier) const {
  return snapshotOf(link_->query("runningApplication",
                                 [processIdentifier](World& world) { return world.application(processIdentifier); }));
}

std::optional<AppKit::NSRunningApplication> SimulatedWorkspace::frontmostApplication() const {
  return snapshotOf(link_->query("frontmostApplication", [](World& world) -> std::optional<RunningApplication> {
    if (auto pid = world.frontmost()) return world.application(*pid);
    return std::nullopt;
  }));
}

std::vector<AppKit::NSRunningApplication> SimulatedWorkspace::runningApplications() const {
  auto applications = link_->query("runningApplications", [](World& world) { return world.runningApplications(); });
  std::vector<AppKit::NSRunningApplication> snapshots;
  snapshots.reserve(applications.size());
  for (const auto& application : applications) snapshots.push_back(snapshot(application));
  return snapshots;
}

void SimulatedWorkspace::openApplication(const Foundation::URL& applicationURL,
                                         const AppKit::NSWorkspaceOpenConfiguration& configuration,
                                         AppKit::NSWorkspaceOpenCompletion completion) const {
  std::string path = applicationURL.path();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  link_->post("openApplication", [path, url = applicationURL, activates = configuration.activates,
                                  completion = std::move(completion)](World& world) {
    Foundation::AnyError error;
    if (!world.openApplication(path, activates)) error = notFound(url);
    // Never on the world's queue: the completion may ask the world again.
    boost::asio::post(Dispatch::sharedThreadPool(),
                      [completion, error, activity = Dispatch::RuntimeActivity::Token()] { completion(error); });
  });
}

std::optional<AppKit::NSRunningApplication> SimulatedWorkspace::menuBarOwningApplication() const {
  return snapshotOf(link_->query("menuBarOwningApplication", [](World& world) -> std::optional<RunningApplication> {
    if (auto pid = world.menuBarOwner()) return world.application(*pid);
    return std::nullopt;
  }));
}

std::optional<Foundation::URL> SimulatedWorkspace::urlForApplication(std::string_view bundleIdentifier) const {
  auto path = link_->query("urlForApplication", [identifier = std::string(bundleIdentifier)](World& world) {
    return world.pathForBundleIdentifier(identifier);
  });
  if (!path) return std::nullopt;
  return Foundation::URL::fileURL(*path, true);
}

std::optional<pid_t> SimulatedWorkspace::typingFocusProcessIdentifier() const {
  return link_->query("typingFocusProcessIdentifier", [](World& world) { return world.typingFocus(); });
}

void SimulatedWorkspace::openURL(const Foundation::URL& url, const AppKit::NSWorkspaceOpenConfiguration& configuration,
                                 AppKit::NSWorkspaceOpenURLCompletion completion) const {
  link_->post("openURL", [url, activates = configuration.activates, completion = std::move(completion)](World& world) {
    auto outcome = world.openURL(url.absoluteString(), activates);
    std::optional<AppKit::NSRunningApplication> taker;
    Foundation::AnyError error;
    if (const auto* pid = std::get_if<pid_t>(&outcome)) {
      taker = snapshotOf(world.application(*pid));
    } else {
      error = openURLFailure(std::get<OpenURLFailure>(outcome), url);
    }
    // Never on the world's queue: the completion may ask the world again.
    boost::asio::post(
        Dispatch::sharedThreadPool(),
        [completion, taker, error, activity = Dispatch::RuntimeActivity::Token()] { completion(taker, error); });
  });
}

void SimulatedWorkspace::activateFileViewerSelecting(const std::vector<Foundation::URL>& fileURLs) const {
  std::vector<std::string> paths;
  paths.reserve(fileURLs.size());
  for (const auto& url : fileURLs) paths.push_back(url.path());
  link_->post("activateFileViewerSelecting",
              [paths = std::move(paths)](World& world) mutable { world.revealInFileViewer(std::move(paths)); });
}

std::vector<AppKit::NSRunningApplication> SimulatedWorkspace::runningApplicationsWithBundleIdentifier(
    std::string_view bundleIdentifier) const {
  auto applications = link_->query(
      "runningApplicationsWithBundleIdentifier", [identifier = std::string(bundleIdentifier)](World& world) {
        auto running = world.runningApplications();
        std::erase_if(
            running, [&](const RunningApplication& application) { return application.bundleIdentifier != identifier; });
        return running;
      });
  std::vector<AppKit::NSRunningApplication> snapshots;
  snapshots.reserve(applications.size());
  for (const auto& application : applications) snapshots.push_back(snapshot(application));
  return snapshots;
}

bool SimulatedWorkspace::isTerminated(const AppKit::NSRunningApplication& application) const {
  return link_->query("isTerminated", [pid = application.processIdentifier](World& world) {
    auto found = world.application(pid);
    return !found || found->terminated;
  });
}

std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeTerminated(
    const AppKit::NSRunningApplication& application, Foundation::NSKeyValueObservingOptions options,
    AppKit::NSRunningApplicationTerminatedHandler handler) const {
  bool withNew = options.contains(Foundation::NSKeyValueObservingOptionNew);
  auto subscription =
      link_->subscribe(Dispatch::sharedThreadPool().get_executor(),
                       [application, withNew, handler = std::move(handler)](const WorldEvent& event) {
                         if (event.kind != "terminateApplication" || event.pid != application.processIdentifier) return;
                         Foundation::NSKeyValueChangeDictionary change{
                             {std::string(Foundation::NSKeyValueChangeKindKey), Foundation::NSKeyValueChange::setting}};
                         if (withNew) change.emplace(std::string(Foundation::NSKeyValueChangeNewKey), true);
                         handler(application, change);
                       });
  return std::make_unique<WorldTerminationObservation>(std::move(subscription));
}

bool SimulatedWorkspace::terminateApplication(const AppKit::NSRunningApplication& application, bool force) const {
  return link_->query("terminateApplication", [pid = application.processIdentifier, force, self = self_](World& world) {
    return world.requestTermination(pid, force, self);
  });
}

bool SimulatedWorkspace::hideApplication(const AppKit::NSRunningApplication& application) const {
  return link_->query("hideApplication", [pid = application.processIdentifier](World& world) {
    auto found = world.application(pid);
    if (!found || found->terminated) return false;
    world.setHidden(pid, true);
    return true;
  });
}

bool SimulatedWorkspace::openFile(const Foundation::URL& fileURL) const {
  if (!fileURL.isFileURL()) return false;
  std::string path = fileURL.path();
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return link_->query("openFile", [path](World& world) { return world.openApplication(path, true).has_value(); });
}

namespace {

// One observation of the frontmost application: a world subscription on
// the world's own queue (so each snapshot is the world's state at the
// change), which ends once.
class FrontmostObservation final : public AppKit::NSRunningApplicationObservation {
 public:
  explicit FrontmostObservation(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}
  ~FrontmostObservation() override { invalidate(); }
  void setSubscription(std::shared_ptr<std::uint64_t> id) { id_ = std::move(id); }
  void invalidate() override {
    std::shared_ptr<std::uint64_t> id;
    {
      std::lock_guard lock(mutex_);
      id = std::exchange(id_, nullptr);
    }
    if (!id) return;
    // Posted after the message that subscribes, so the id is set by then.
    link_->post("stopObservingFrontmostApplication", [id](World& world) { world.unsubscribe(*id); });
  }

 private:
  std::shared_ptr<WorldLink> link_;
  std::mutex mutex_;
  std::shared_ptr<std::uint64_t> id_;
};

bool changesFrontmost(std::string_view kind) {
  return kind == "activateApplication" || kind == "deactivateApplication" || kind == "terminateApplication" ||
         kind == "hideApplication";
}

// What one observation has told, on the world's queue.
struct FrontmostState {
  std::optional<pid_t> told;
  bool started = false;
};

}  // namespace

std::unique_ptr<AppKit::NSRunningApplicationObservation> SimulatedWorkspace::observeFrontmostApplication(
    AppKit::NSWorkspaceFrontmostApplicationHandler handler) const {
  auto strand = boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor());
  auto deliver = [strand, handler = std::make_shared<AppKit::NSWorkspaceFrontmostApplicationHandler>(
                              std::move(handler))](std::optional<AppKit::NSRunningApplication> application) {
    boost::asio::post(strand, [handler, application = std::move(application),
                               activity = Dispatch::RuntimeActivity::Token()] { (*handler)(application); });
  };
  auto id = std::make_shared<std::uint64_t>(0);
  auto observation = std::make_unique<FrontmostObservation>(link_);
  observation->setSubscription(id);
  link_->post("observeFrontmostApplication", [id, deliver](World& world) {
    auto state = std::make_shared<FrontmostState>();
    auto tell = [state, deliver](World& world, std::optional<pid_t> pid) {
      if (state->started && pid == state->told) return;
      state->started = true;
      state->told = pid;
      // It ran at the change, even when it has ended since.
      auto application = pid ? world.application(*pid) : std::nullopt;
      deliver(application ? std::optional(SimulatedWorkspace::snapshot(*application)) : std::nullopt);
    };
    tell(world, world.frontmost());
    // On the world's own queue, after the job that made the change: an
    // activation names the new frontmost application itself; after another
    // change the world's frontmost application is told, unless a later
    // change is still to be handled (it tells then). The handler holds the
    // world weakly; the world holds it.
    *id = world.subscribe(world.queue().executor(),
                          [weak = std::weak_ptr<World>(world.shared_from_this()), tell](const WorldEvent& event) {
                            if (!changesFrontmost(event.kind)) return;
                            auto world = weak.lock();
                            if (!world) return;
                            if (event.kind == "activateApplication") {
                              tell(*world, event.pid);
                              return;
                            }
                            const auto& journal = world->journal();
                            for (auto it = journal.rbegin(); it != journal.rend() && it->seq > event.seq; ++it) {
                              if (changesFrontmost(it->kind)) return;
                            }
                            tell(*world, world->frontmost());
                          });
  });
  return observation;
}

}  // namespace SimulatedDesktop
