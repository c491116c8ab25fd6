#include "SimulatedDesktop/SimulatedWorkspace.hpp"

#include <boost/asio/post.hpp>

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

std::optional<AppKit::NSRunningApplication> snapshotOf(const std::optional<RunningApplication>& application) {
  if (!application || application->terminated) return std::nullopt;
  return SimulatedWorkspace::snapshot(*application);
}

}  // namespace

SimulatedWorkspace::SimulatedWorkspace(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {
  if (!link_) Foundation::fatalError("A simulated workspace needs a world link");
}

AppKit::NSRunningApplication SimulatedWorkspace::snapshot(const RunningApplication& application) {
  AppKit::NSRunningApplication snapshot;
  snapshot.processIdentifier = application.pid;
  if (application.bundlePath) snapshot.bundleURL = Foundation::URL::fileURL(*application.bundlePath, true);
  snapshot.bundleIdentifier = application.bundleIdentifier;
  snapshot.localizedName = application.localizedName;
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

}  // namespace SimulatedDesktop
