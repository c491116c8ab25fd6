#include "TolvaneDesktopApp/Snippets/SnippetActor+Monitor.hpp"

#include <unistd.h>

#include <chrono>
#include <utility>

#include "AppKit/NSWorkspace+Termination.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::SnippetActor::Monitor {
namespace {

// The pause between the holder's going and the next try.
constexpr std::chrono::milliseconds kLeaseRetryDelay{250};

TaskOptions snippetActorTask(std::optional<TaskPriority> priority) {
  return TaskOptions{std::nullopt, priority, SnippetActor::shared().executor()};
}

std::optional<AppKit::NSRunningApplication> notifiedApplication(const Foundation::Notification& notification) {
  const auto& info = notification.userInfo();
  auto entry = info.find(std::string(AppKit::NSWorkspaceApplicationKey));
  if (entry == info.end()) return std::nullopt;
  const auto* application = std::any_cast<AppKit::NSRunningApplication>(&entry->second);
  if (application == nullptr) return std::nullopt;
  return *application;
}

}  // namespace

KeystrokeMonitor::KeystrokeMonitor(Configuration configuration, std::vector<KeywordSnippet> snippets,
                                   std::set<std::string> systemKeywords, std::string localBundleId,
                                   RuntimeEnvironment environment)
    : localBundleId_(std::move(localBundleId)),
      iterator_(std::make_shared<CuratedEventIterator>()),
      configuration_(std::move(configuration)),
      snippets_(std::move(snippets)),
      systemKeywords_(std::move(systemKeywords)),
      environment_(std::move(environment)) {}

std::shared_ptr<KeystrokeMonitor> KeystrokeMonitor::make(Configuration configuration,
                                                         std::vector<KeywordSnippet> snippets,
                                                         const std::vector<SystemSnippet>& systemSnippets,
                                                         std::string localBundleId, RuntimeEnvironment environment) {
  SnippetActor::shared().preconditionIsolated();
  std::shared_ptr<KeystrokeMonitor> monitor(new KeystrokeMonitor(std::move(configuration), std::move(snippets),
                                                                 keywordsOf(systemSnippets), std::move(localBundleId),
                                                                 std::move(environment)));
  monitor->reload();
  return monitor;
}

KeystrokeMonitor::~KeystrokeMonitor() {
  if (task_) task_->cancel();
}

std::optional<Parser> KeystrokeMonitor::makeParser() const {
  bool delimiter = configuration_.expansion.kind == Configuration::Expansion::Kind::afterDelimiter;
  return Parser::make(parserKeywords(snippets_, systemKeywords_, configuration_), configuration_.exactMatch, delimiter);
}

std::unordered_set<InputSource> KeystrokeMonitor::excludedSources() const {
  std::unordered_set<InputSource> sources;
  for (const auto& identifier : configuration_.excludedBundleIdentifiers) {
    if (identifier.empty()) continue;
    sources.insert(identifier == localBundleId_ ? InputSource::local() : InputSource::global(identifier));
  }
  return sources;
}

void KeystrokeMonitor::becomeIdle() {
  if (task_) task_->cancel();
  task_.reset();
  runtime_.reset();
  state_ = State::idle;
}

void KeystrokeMonitor::reload(std::optional<Configuration> configuration,
                              std::optional<std::vector<KeywordSnippet>> snippets,
                              const std::optional<std::vector<SystemSnippet>>& systemSnippets) {
  SnippetActor::shared().preconditionIsolated();
  if (configuration) configuration_ = std::move(*configuration);
  if (snippets) snippets_ = std::move(*snippets);
  if (systemSnippets) systemKeywords_ = keywordsOf(*systemSnippets);
  if (state_ == State::active) {
    auto parser = makeParser();
    if (!parser) {
      becomeIdle();
      return;
    }
    runtime_->reload(std::move(*parser), excludedSources());
    return;
  }
  if (state_ == State::initializing || state_ == State::waitingForLease) becomeIdle();
  auto parser = makeParser();
  if (!parser) return;
  startCreation(std::move(*parser));
}

void KeystrokeMonitor::startCreation(Parser parser) {
  std::weak_ptr<KeystrokeMonitor> weak = weak_from_this();
  auto excluded = excludedSources();
  auto localId = localBundleId_;
  auto environment = environment_;
  auto iterator = iterator_;
  state_ = State::initializing;
  task_ = startTask(
      [weak, parser = std::move(parser), excluded = std::move(excluded), localId = std::move(localId),
       environment = std::move(environment)]() mutable -> Async<void> {
        if (CurrentTask::isCancelled()) co_return;
        auto events = [weak](const InputEvent& event) {
          if (auto monitor = weak.lock()) monitor->handleEvent(event);
        };
        auto focus = [weak](CuratedEvent event) {
          if (auto monitor = weak.lock()) monitor->iterator_->send(std::move(event));
        };
        std::shared_ptr<Runtime> runtime;
        try {
          auto making = Runtime::make(std::move(parser), std::move(excluded), std::move(localId), std::move(events),
                                      std::move(focus), std::move(environment));
          runtime = co_await std::move(making);
        } catch (const Foundation::CancellationError&) {
          co_return;
        } catch (const SnippetExpansionLease::Unavailable& unavailable) {
          // A reload that cancelled this task has replaced the state.
          if (CurrentTask::isCancelled()) co_return;
          if (auto monitor = weak.lock()) monitor->waitForLeaseRetry(unavailable.holder());
          co_return;
        } catch (...) {
          auto error = Foundation::currentError();
          if (auto monitor = weak.lock(); monitor && !CurrentTask::isCancelled()) {
            monitor->task_.reset();
            monitor->state_ = State::idle;
          }
          Log::logger::error(Log::Domains::App{}, "Failed to create Snippet Actor Monitor Runtime", error);
          co_return;
        }
        if (CurrentTask::isCancelled()) co_return;
        auto monitor = weak.lock();
        if (!monitor) co_return;
        monitor->task_.reset();
        monitor->runtime_ = std::move(runtime);
        monitor->state_ = State::active;
      },
      snippetActorTask(std::nullopt));
}

void KeystrokeMonitor::waitForLeaseRetry(std::optional<SnippetExpansionLease::Holder> holder) {
  Log::logger::info(Log::Domains::App{}, "Snippet monitoring waiting for expansion lease", nullptr, false,
                    [&holder](Log::MessageEvent& event) {
                      event.metadata().set("Owner PID", holder ? std::to_string(holder->pid) : std::string("unknown"));
                      event.metadata().set("Owner Bundle ID", holder ? holder->bundleId : std::string("unknown"));
                      event.metadata().set("Owner Flavor", holder ? holder->flavor : std::string("unknown"));
                    });
  std::weak_ptr<KeystrokeMonitor> weak = weak_from_this();
  auto environment = environment_;
  state_ = State::waitingForLease;
  task_ = startTask(
      [weak, holder = std::move(holder), environment = std::move(environment)]() -> Async<void> {
        auto stream =
            notifications(environment.workspaceCenter(), {AppKit::NSWorkspaceDidDeactivateApplicationNotification,
                                                          AppKit::NSWorkspaceDidTerminateApplicationNotification});
        auto ownLevel = SnippetExpansionLease::level(currentBuildFlavor());
        while (auto notification = co_await stream.next()) {
          if (!SnippetExpansionLease::isHolder(notifiedApplication(*notification), holder, ::getpid(), ownLevel)) {
            continue;
          }
          try {
            auto sleeping = environment.continuous->sleep(environment.continuous->now() + kLeaseRetryDelay);
            co_await std::move(sleeping);
          } catch (const Foundation::CancellationError&) {
            co_return;
          }
          if (CurrentTask::isCancelled()) co_return;
          if (auto monitor = weak.lock()) monitor->reload();
          co_return;
        }
      },
      snippetActorTask(TaskPriority::low));
}

void KeystrokeMonitor::handleEvent(const InputEvent& event) {
  if (state_ != State::active || !runtime_) return;
  auto processed = runtime_->handle(event);
  if (!processed) return;
  CuratedEvent::Target target = CuratedEvent::Text{};
  if (processed->backspaced) {
    target = CuratedEvent::Backspace{};
  } else if (processed->keyword && !processed->keyword->empty()) {
    for (const auto& snippet : snippets_) {
      if (isEqual(snippet.keyword, *processed->keyword)) {
        target = CuratedEvent::Snippet{snippet, *processed->keyword};
        break;
      }
    }
  }
  std::optional<std::string> bundleId =
      processed->source.isLocal() ? std::optional(localBundleId_) : processed->source.bundleIdentifier();
  iterator_->send(
      CuratedEvent{processed->timestamp, std::move(bundleId), std::move(processed->buffer), std::move(target)});
}

}  // namespace tolvane::SnippetActor::Monitor
