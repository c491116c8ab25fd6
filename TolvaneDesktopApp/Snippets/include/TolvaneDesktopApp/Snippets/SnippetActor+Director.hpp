#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Configuration.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Injector.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+Monitor.hpp"
#include "TolvaneDesktopApp/Snippets/SystemSnippet.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::SnippetActor {

// The one object that turns snippet expansion on, refreshes it and turns it
// off: it checks the accessibility permission, builds or reloads a runtime
// of the keystroke monitor, the injector and the keyboard observer that
// feeds one to the other, watches for the user leaving System Settings, and
// reports each expansion's use to the backend.
//
// Lives on the snippet actor. The shared director is never destroyed; its
// tasks hold it weakly.
class Director : public std::enable_shared_from_this<Director> {
 public:
  struct Environment {
    // Main thread: whether the process holds the accessibility permission.
    std::function<bool()> isProcessTrusted;
    // The text replacements (`SystemSnippet::readAll`); throws.
    std::function<std::vector<SystemSnippet>()> readSystemSnippets;
    // The workspace's notification centre.
    std::function<std::shared_ptr<Foundation::NotificationCenter>()> workspaceCenter;
    // "snippets.updateAccessedAt" and "snippets.updateCopyCount".
    std::function<Async<void>(std::string)> updateAccessedAt;
    std::function<Async<void>(std::string)> updateCopyCount;
    std::string localBundleId;
    Monitor::RuntimeEnvironment monitor;
    InjectionEnvironment injection;

    static Environment standard();
  };

  // The shared director, over the standard environment.
  static const std::shared_ptr<Director>& shared();
  static std::shared_ptr<Director> make(Environment environment);

  // Starts, reloads or (without the permission) drops the runtime, and
  // makes the System Settings observer when there is none. Never fails.
  Async<void> start(Configuration configuration, std::vector<KeywordSnippet> snippets);
  // Ends monitoring and the observer.
  void stop();

  // For tests, on the snippet actor.
  bool isRunning() const { return runtime_ != nullptr; }
  bool hasSystemSettingsObserver() const { return systemSettingsObserver_.has_value(); }
  std::shared_ptr<Monitor::KeystrokeMonitor> monitor() const;
  std::shared_ptr<Injector> injector() const;

  class Runtime;

 private:
  explicit Director(Environment environment) : environment_(std::move(environment)) {}
  std::shared_ptr<Runtime> makeRuntime(bool trusted, const Configuration& configuration,
                                       const std::vector<KeywordSnippet>& snippets);
  void startObserver();

  Environment environment_;
  std::optional<Task<void>> systemSettingsObserver_;
  std::shared_ptr<Runtime> runtime_;
  // The latest start's settings, which the System Settings observer uses.
  Configuration configuration_;
  std::vector<KeywordSnippet> snippets_;
};

}  // namespace tolvane::SnippetActor
