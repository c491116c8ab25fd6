#include "TolvaneDesktopApp/BackendHost/AppRelocationMonitor.hpp"

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "AppKit/NSAlert.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

bool fileExists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

// The folder that holds the bundle: the path without its last component.
std::string parentFolder(const std::string& bundlePath) {
  auto parent = std::filesystem::path(bundlePath).parent_path().string();
  return parent.empty() ? std::string("/") : parent;
}

// The watching task's body; it holds the monitor only weakly.
Async<void> watchBundle(std::weak_ptr<AppRelocationMonitor> weak, std::string parent,
                        FileSystem::Watcher::Environment watcherEnvironment, std::function<void()> didStartWatching) {
  using FileSystem::Watcher;
  std::shared_ptr<Watcher> watcher;
  try {
    watcher = Watcher::make({Foundation::URL::fileURL(parent, true)}, Watcher::Flags{Watcher::Flags::root},
                            std::nullopt, Watcher::Throttle{1.0, true}, std::nullopt, std::move(watcherEnvironment));
  } catch (const Watcher::Error& error) {
    // No retry: the rest of the run goes unmonitored.
    Log::logger::warning(Log::Domains::App{}, "Unable to monitor app bundle for relocation", error.clone(), false);
    co_return;
  }
  auto batches = watcher->makeAsyncIterator();
  if (didStartWatching) didStartWatching();
  for (;;) {
    auto next = batches.next();
    auto batch = co_await std::move(next);
    if (!batch || CurrentTask::isCancelled()) co_return;
    // The events' contents do not matter: a batch only triggers the check.
    auto monitor = weak.lock();
    if (!monitor) co_return;
    auto check = monitor->terminateIfBundleRelocated();
    co_await std::move(check);
  }
}

}  // namespace

AppRelocationMonitor::AppRelocationMonitor(std::string bundlePath, Environment environment)
    : bundlePath_(std::move(bundlePath)), environment_(std::move(environment)) {
  if (!environment_.clock) environment_.clock = continuousClock();
  if (!environment_.forceTerminate) environment_.forceTerminate = forceTerminateCurrentProcess;
}

std::shared_ptr<AppRelocationMonitor> AppRelocationMonitor::make(std::string bundlePath, Environment environment) {
  std::shared_ptr<AppRelocationMonitor> monitor(
      new AppRelocationMonitor(std::move(bundlePath), std::move(environment)));
  monitor->observeBundle();
  return monitor;
}

AppRelocationMonitor::~AppRelocationMonitor() {
  if (observer_) observer_->cancel();
}

void AppRelocationMonitor::observeBundle() {
  MainActor::preconditionIsolated();
  // Stopped by the destructor; it holds the monitor weakly.
  observer_ = MainActor::startTask(
      [weak = weak_from_this(), parent = parentFolder(bundlePath_), watcher = environment_.watcher,
       didStart = environment_.didStartWatchingForTesting]() -> Async<void> {
        co_await watchBundle(weak, parent, watcher, didStart);
      },
      "App Relocation Monitor", TaskPriority::low);
}

Async<void> AppRelocationMonitor::terminateIfBundleRelocated() {
  MainActor::preconditionIsolated();
  if (isTerminating_ || fileExists(bundlePath_)) co_return;
  // A move and a move back within the second cause nothing.
  try {
    auto pause = environment_.clock->sleep(std::chrono::seconds(1));
    co_await std::move(pause);
  } catch (const Foundation::CancellationError&) {
    co_return;
  }
  if (isTerminating_ || fileExists(bundlePath_)) co_return;
  // Set before the alert: batches that arrive while it is up return at once.
  isTerminating_ = true;
  Log::logger::error(Log::Domains::App{}, "App bundle moved or deleted; terminating", nullptr, std::nullopt,
                     [this](Log::MessageEvent& event) { event.metadata().set("BundlePath", bundlePath_); });
  showBundleRelocatedAlert();
}

void AppRelocationMonitor::showBundleRelocatedAlert() {
  AppKit::NSAlert alert;
  alert.icon = "icons/logo-small";
  alert.alertStyle = AppKit::NSAlert::Style::warning;
  alert.messageText = "Tolvane has been moved or deleted";
  alert.informativeText = "You must quit and then manually reopen Tolvane to continue.";
  alert.addButton("Quit Tolvane");
  // Presenting the alert brings the application to the front first.
  alert.runModal();
  environment_.forceTerminate();
}

void AppRelocationMonitor::forceTerminateCurrentProcess() {
  std::fflush(nullptr);
  std::_Exit(EXIT_SUCCESS);
}

void setUpAppRelocationMonitor(AppRelocationMonitor::Environment environment) {
  MainActor::preconditionIsolated();
  // Kept for the life of the process, never destroyed: it must watch until
  // the process ends.
  static Foundation::NoDestructor<std::shared_ptr<AppRelocationMonitor>> monitor;
  if (*monitor) return;
  std::string bundlePath;
  if (const auto& bundle = Foundation::Bundle::main()) {
    bundlePath = bundle->bundlePath();
  } else {
    std::error_code error;
    bundlePath = std::filesystem::read_symlink("/proc/self/exe", error).string();
  }
  *monitor = AppRelocationMonitor::make(std::move(bundlePath), std::move(environment));
}

}  // namespace tolvane
