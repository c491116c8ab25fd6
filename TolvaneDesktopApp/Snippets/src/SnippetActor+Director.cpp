#include "TolvaneDesktopApp/Snippets/SnippetActor+Director.hpp"

#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement.hpp"

namespace tolvane::SnippetActor {
namespace {

constexpr std::string_view kSystemSettings = "com.apple.systempreferences";

TaskOptions onSnippetActor(std::optional<TaskPriority> priority) {
  return TaskOptions{std::nullopt, priority, SnippetActor::shared().executor()};
}

// Reads the permission on the main thread and comes back.
Async<bool> readTrust(std::function<bool()> isTrusted) {
  auto read = [isTrusted]() -> Async<bool> { co_return isTrusted(); };
  auto task = MainActor::startChildTask(std::move(read));
  co_return co_await task.value();
}

void setConfigurationMetadata(Log::MessageEvent& event, const Configuration& configuration) {
  auto& metadata = event.metadata();
  const auto& mode = configuration.expansion;
  if (mode.kind == Configuration::Expansion::Kind::immediately) {
    metadata.set("Mode", std::string("Immediately"));
    metadata.set("Delay", mode.delay);
    metadata.set("Supersede", mode.supersedesSystemSnippets);
  } else {
    metadata.set("Mode", std::string("After Delimiter (") + (mode.keepsDelimiter ? "keeping" : "discarding") + ")");
  }
  metadata.set("Expand within words", !configuration.exactMatch);
  static constexpr const char* kTimes[] = {"instant", "quick", "default", "delayed", "extended"};
  metadata.set("Response time", std::string(kTimes[static_cast<int>(configuration.responseTime)]));
  metadata.set("Excluded bundle IDs", configuration.excludedBundleIdentifiers);
  metadata.set("Sound", configuration.completionSound.value_or("None"));
}

}  // namespace

// The running engine: the monitor, the injector and the loop that feeds
// the monitor's events to the injector. Releasing it cancels the loop,
// which holds the monitor and the injector until it ends.
class Director::Runtime {
 public:
  Runtime(const Configuration& configuration, const std::vector<KeywordSnippet>& snippets,
          const std::vector<SystemSnippet>& systemSnippets, const Environment& environment)
      : monitor_(Monitor::KeystrokeMonitor::make(configuration, snippets, systemSnippets, environment.localBundleId,
                                                 environment.monitor)),
        injector_(std::make_shared<Injector>(configuration, environment.injection)) {
    auto monitor = monitor_;
    auto injector = injector_;
    auto accessedAt = environment.updateAccessedAt;
    auto copyCount = environment.updateCopyCount;
    keyboardObserver_ = startTask(
        [monitor, injector, accessedAt, copyCount]() -> Async<void> {
          auto iterator = monitor->sharedIterator();
          std::weak_ptr<Monitor::KeystrokeMonitor> weakMonitor = monitor;
          while (!CurrentTask::isCancelled()) {
            auto event = co_await iterator->next();
            if (!event) co_return;
            handle(*event, *injector, weakMonitor, accessedAt, copyCount);
          }
        },
        onSnippetActor(TaskPriority::high));
  }
  ~Runtime() { keyboardObserver_.cancel(); }
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  void reload(const Configuration& configuration, const std::vector<KeywordSnippet>& snippets,
              const std::vector<SystemSnippet>& systemSnippets) {
    monitor_->reload(configuration, snippets, systemSnippets);
    injector_->apply(configuration);
  }

  const std::shared_ptr<Monitor::KeystrokeMonitor>& monitor() const { return monitor_; }
  const std::shared_ptr<Injector>& injector() const { return injector_; }

 private:
  static void handle(const CuratedEvent& event, Injector& injector,
                     const std::weak_ptr<Monitor::KeystrokeMonitor>& weakMonitor,
                     const std::function<Async<void>(std::string)>& accessedAt,
                     const std::function<Async<void>(std::string)>& copyCount) {
    if (std::holds_alternative<CuratedEvent::Backspace>(event.target)) {
      if (injector.request) injector.request->refresh(event.buffer, true);
      return;
    }
    if (std::holds_alternative<CuratedEvent::Text>(event.target)) {
      if (injector.request) injector.request->refresh(event.buffer, false);
      return;
    }
    const auto& match = std::get<CuratedEvent::Snippet>(event.target);
    if (injector.request && !injector.request->refresh(event.buffer, false)) return;
    auto callback = [weakMonitor, accessedAt, copyCount](Outcome outcome) {
      if (auto monitor = weakMonitor.lock(); monitor && monitor->runtime()) {
        monitor->runtime()->recordExpansion(outcome.replacing, outcome.content, outcome.cursorDidMove);
      }
      if (!outcome.snippet.id) return;
      // Nobody waits for the metrics; the first failure ends them.
      startDetachedTask([id = *outcome.snippet.id, accessedAt, copyCount]() -> Async<void> {
        try {
          auto accessed = accessedAt(id);
          co_await std::move(accessed);
          auto copied = copyCount(id);
          co_await std::move(copied);
        } catch (...) {
          Log::logger::debug(Log::Domains::App{}, "Failed to update snippet metrics", Foundation::currentError());
        }
      });
    };
    injector.request = Injector::Request::make(
        match.keyword, match.snippet, injector.mode, injector.responseTime, event.buffer, injector.excludedBundleIds,
        event.timestamp, injector.request, injector.sound, std::move(callback), injector.environment());
  }

  std::shared_ptr<Monitor::KeystrokeMonitor> monitor_;
  std::shared_ptr<Injector> injector_;
  Task<void> keyboardObserver_{nullptr};
};

Director::Environment Director::Environment::standard() {
  Environment environment;
  environment.isProcessTrusted = [] { return AXUIElement::isProcessTrusted(); };
  environment.readSystemSnippets = [] { return SystemSnippet::readAll(); };
  environment.workspaceCenter = [] { return AppKit::NSWorkspace::shared().notificationCenter(); };
  environment.updateAccessedAt = [](std::string id) -> Async<void> {
    auto sending = IPCClientMetadata::send(IPCComponent::backend(), "snippets.updateAccessedAt",
                                           SnippetsUpdateAccessedAtRequestInput{std::move(id)});
    co_await std::move(sending);
  };
  environment.updateCopyCount = [](std::string id) -> Async<void> {
    auto sending = IPCClientMetadata::send(IPCComponent::backend(), "snippets.updateCopyCount",
                                           SnippetsUpdateCopyCountRequestInput{std::move(id)});
    co_await std::move(sending);
  };
  environment.localBundleId = ReverseDNS::current().rawValue();
  environment.monitor = Monitor::RuntimeEnvironment::standard();
  environment.injection = InjectionEnvironment::standard();
  return environment;
}

const std::shared_ptr<Director>& Director::shared() {
  // Never destroyed: tasks on the pool may reach it during exit.
  static const auto* const director = new std::shared_ptr<Director>(make(Environment::standard()));
  return *director;
}

std::shared_ptr<Director> Director::make(Environment environment) {
  return std::shared_ptr<Director>(new Director(std::move(environment)));
}

std::shared_ptr<Monitor::KeystrokeMonitor> Director::monitor() const {
  return runtime_ ? runtime_->monitor() : nullptr;
}
std::shared_ptr<Injector> Director::injector() const { return runtime_ ? runtime_->injector() : nullptr; }

std::shared_ptr<Director::Runtime> Director::makeRuntime(bool trusted, const Configuration& configuration,
                                                         const std::vector<KeywordSnippet>& snippets) {
  if (!trusted) {
    Log::logger::debug(Log::Domains::App{}, "Unable to monitor snippets (process is not trusted)");
    return nullptr;
  }
  auto metadata = [&configuration](Log::MessageEvent& event) { setConfigurationMetadata(event, configuration); };
  std::vector<SystemSnippet> systemSnippets;
  auto gather = [&] {
    try {
      systemSnippets = environment_.readSystemSnippets();
    } catch (...) {
      Log::logger::warning(Log::Domains::App{}, "Unable to retrieve system snippets", Foundation::currentError());
    }
  };
  if (runtime_) {
    Log::logger::debug(Log::Domains::App{}, "Reloading snippet monitoring", nullptr, false, metadata);
    gather();
    runtime_->reload(configuration, snippets, systemSnippets);
    return runtime_;
  }
  Log::logger::debug(Log::Domains::App{}, "Starting snippet monitoring", nullptr, false, metadata);
  gather();
  return std::make_shared<Runtime>(configuration, snippets, systemSnippets, environment_);
}

Async<void> Director::start(Configuration configuration, std::vector<KeywordSnippet> snippets) {
  SnippetActor::shared().preconditionIsolated();
  auto reading = readTrust(environment_.isProcessTrusted);
  auto trusted = co_await std::move(reading);
  configuration_ = configuration;
  snippets_ = snippets;
  runtime_ = makeRuntime(trusted, configuration, snippets);
  if (systemSettingsObserver_) co_return;
  startObserver();
}

void Director::startObserver() {
  auto stream =
      notifications(environment_.workspaceCenter(), {AppKit::NSWorkspaceDidDeactivateApplicationNotification});
  std::weak_ptr<Director> weak = weak_from_this();
  auto isTrusted = environment_.isProcessTrusted;
  systemSettingsObserver_ = startTask(
      [weak, stream = std::move(stream), isTrusted]() -> Async<void> {
        while (auto notification = co_await stream.next()) {
          if (weak.expired()) co_return;
          const auto& info = notification->userInfo();
          auto entry = info.find(std::string(AppKit::NSWorkspaceApplicationKey));
          if (entry == info.end()) continue;
          const auto* application = std::any_cast<AppKit::NSRunningApplication>(&entry->second);
          if (!application || application->bundleIdentifier != std::optional<std::string>(kSystemSettings)) continue;
          auto reading = readTrust(isTrusted);
          auto trusted = co_await std::move(reading);
          auto director = weak.lock();
          if (!director) co_return;
          // The latest start's settings: later starts leave this observer
          // in place but may carry newer ones.
          director->runtime_ = director->makeRuntime(trusted, director->configuration_, director->snippets_);
        }
      },
      onSnippetActor(TaskPriority::low));
}

void Director::stop() {
  SnippetActor::shared().preconditionIsolated();
  Log::logger::debug(Log::Domains::App{}, "Stopping snippet monitoring");
  if (systemSettingsObserver_) systemSettingsObserver_->cancel();
  systemSettingsObserver_.reset();
  runtime_.reset();
}

}  // namespace tolvane::SnippetActor
