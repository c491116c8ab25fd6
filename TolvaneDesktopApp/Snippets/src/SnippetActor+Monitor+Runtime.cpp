#include "TolvaneDesktopApp/Snippets/SnippetActor+Monitor+Runtime.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cmath>
#include <utility>

#include "AppKit/NSWorkspace+Termination.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"

namespace tolvane::SnippetActor::Monitor {
namespace {

using EventMonitor = RuntimeEnvironment::EventMonitor;
using Mask = RuntimeEnvironment::Mask;

// The mark of the key events the accessibility helper posts itself.
constexpr double kHelperEventX = -27404;
constexpr int kMonitorAttempts = 3;

Mask monitoredEvents() { return Mask::keyDown() | Mask::leftMouseDown() | Mask::rightMouseDown(); }

TaskOptions onSnippetActor(TaskPriority priority) {
  return TaskOptions{std::nullopt, priority, SnippetActor::shared().executor()};
}

void logParser(const char* message, const Parser& parser) {
  Log::logger::debug(Log::Domains::App{}, message, nullptr, false, [&parser](Log::MessageEvent& event) {
    event.metadata().set("Snippets", static_cast<std::int64_t>(parser.keywords().size()));
    event.metadata().set("Requires exact match", parser.requiresExactMatch());
    event.metadata().set("Requires delimiter", parser.requiresDelimiter());
  });
}

[[noreturn]] void throwMonitorError(bool global, Log::SourceCodeLocation location) {
  location.function = global ? "makeNSEventGlobalMonitor(eventHandler:)" : "makeNSEventLocalMonitor(eventHandler:)";
  throw CommonError(Log::Domains::App{},
                    global ? "Global NSEvent monitor couldn't be created" : "Local NSEvent monitor couldn't be created",
                    std::nullopt, std::nullopt, std::nullopt, nullptr, {}, Foundation::Date::now(), location);
}

// Lets other work on the current executor run once.
Async<void> yieldOnce() {
  auto executor = co_await boost::asio::this_coro::executor;
  co_await boost::asio::post(executor, boost::asio::use_awaitable);
}

// Runs `operation` on the main actor and waits for it.
template <class F>
auto onMain(F operation) -> Async<typename std::invoke_result_t<F&>::value_type> {
  auto task = MainActor::startChildTask(std::move(operation));
  co_return co_await task.value();
}

}  // namespace

// The two monitor handlers: on the main thread they turn a platform event
// into an input event and hand it to the snippet actor in a task of its own.
struct Runtime::Handlers {
  EventHandler eventHandler;

  void post(std::optional<InputEvent> event) const {
    if (!event) return;
    auto handler = eventHandler;
    startTask(
        [handler, input = std::move(*event)]() -> Async<void> {
          handler(input);
          co_return;
        },
        onSnippetActor(TaskPriority::high));
  }
  AppKit::NSApplication::GlobalMonitorHandler global() const {
    return [self = *this](const AppKit::NSEvent& event) { self.post(inputEventOf(event, InputSource::global({}))); };
  }
  AppKit::NSApplication::LocalMonitorHandler local() const {
    return [self = *this](const AppKit::NSEvent& event) -> std::optional<AppKit::NSEvent> {
      self.post(inputEventOf(event, InputSource::local()));
      return event;
    };
  }
};

std::optional<InputEvent> inputEventOf(const AppKit::NSEvent& event, InputSource source) {
  // A key event carries the location it was posted at (it has no window).
  if (std::fabs(event.locationInWindow.x - kHelperEventX) <= 0.001) return std::nullopt;
  InputEvent input{event.timestamp, std::move(source), std::nullopt};
  if (event.type == AppKit::NSEvent::EventType::keyDown) {
    input.key = InputKey{event.characters, event.modifierFlags, event.keyCode};
  }
  return input;
}

RuntimeEnvironment RuntimeEnvironment::standard() {
  RuntimeEnvironment environment;
  environment.acquireLease = [] { return SnippetExpansionLease::acquire(); };
  environment.addGlobalMonitor = [](Mask mask, AppKit::NSApplication::GlobalMonitorHandler handler) {
    return AppKit::NSApplication::shared()->addGlobalMonitorForEvents(mask, std::move(handler));
  };
  environment.addLocalMonitor = [](Mask mask, AppKit::NSApplication::LocalMonitorHandler handler) {
    return AppKit::NSApplication::shared()->addLocalMonitorForEvents(mask, std::move(handler));
  };
  environment.removeMonitor = [](const std::shared_ptr<EventMonitor>& monitor) {
    AppKit::NSApplication::shared()->removeMonitor(monitor);
  };
  environment.frontmost = []() -> std::optional<std::string> {
    auto workspace = AppKit::NSWorkspace::installed();
    if (!workspace) return std::nullopt;
    auto application = workspace->frontmostApplication();
    if (!application) return std::nullopt;
    return application->bundleIdentifier;
  };
  environment.workspaceCenter = [] { return AppKit::NSWorkspace::shared().notificationCenter(); };
  environment.secureInput = [] { return SecureInputStateNotifications().makeAsyncIterator(); };
  environment.suspending = std::make_shared<SuspendingClock>();
  environment.continuous = std::make_shared<ContinuousClock>();
  return environment;
}

Runtime::Runtime(TypingContext context, std::unique_ptr<SnippetExpansionLease> lease, RuntimeEnvironment environment,
                 std::shared_ptr<Handlers> handlers)
    : context_(std::move(context)),
      lease_(std::move(lease)),
      environment_(std::move(environment)),
      handlers_(std::move(handlers)) {}

Async<std::shared_ptr<Runtime>> Runtime::make(Parser parser, std::unordered_set<InputSource> excluded,
                                              std::string localId, EventHandler eventHandler, FocusHandler focusHandler,
                                              RuntimeEnvironment environment) {
  SnippetActor::shared().preconditionIsolated();
  logParser("Snippets monitor runtime initialization", parser);
  auto lease = environment.acquireLease();
  auto handlers = std::make_shared<Handlers>(Handlers{std::move(eventHandler)});
  struct Made {
    std::shared_ptr<EventMonitor> global;
    std::shared_ptr<EventMonitor> local;
  };
  auto makeMonitors = [environment, handlers]() -> Async<Made> {
    Made monitors;
    int attempts = kMonitorAttempts;
    while (true) {
      CurrentTask::checkCancellation();
      if (!monitors.global) {
        monitors.global = environment.addGlobalMonitor(monitoredEvents(), handlers->global());
        if (!monitors.global) {
          if (--attempts == 0) throwMonitorError(true, Log::SourceCodeLocation::current());
          co_await yieldOnce();
          continue;
        }
      }
      if (CurrentTask::isCancelled()) {
        environment.removeMonitor(monitors.global);
        throw Foundation::CancellationError();
      }
      monitors.local = environment.addLocalMonitor(monitoredEvents(), handlers->local());
      if (monitors.local) co_return monitors;
      if (--attempts == 0) {
        environment.removeMonitor(monitors.global);
        throwMonitorError(false, Log::SourceCodeLocation::current());
      }
      co_await yieldOnce();
    }
  };
  auto making = onMain(std::move(makeMonitors));
  auto made = co_await std::move(making);
  TypingContext context(std::move(parser), std::move(excluded), std::move(localId), environment.frontmost,
                        environment.continuous);
  context.adoptFrontmost();
  auto subscribe = [environment]() -> Async<AsyncStream<Foundation::Notification>> {
    co_return notifications(environment.workspaceCenter(), {AppKit::NSWorkspaceDidActivateApplicationNotification});
  };
  auto subscribing = onMain(std::move(subscribe));
  auto activations = co_await std::move(subscribing);
  std::shared_ptr<Runtime> runtime(new Runtime(std::move(context), std::move(lease), environment, handlers));
  runtime->global_ = std::move(made.global);
  runtime->local_ = std::move(made.local);
  runtime->startTasks(std::move(activations), std::move(focusHandler));
  co_return runtime;
}

void Runtime::startTasks(AsyncStream<Foundation::Notification> activations, FocusHandler focusHandler) {
  std::weak_ptr<Runtime> weak = weak_from_this();
  focusObserver_ = startTask(
      [weak, activations = std::move(activations), focusHandler = std::move(focusHandler)]() mutable -> Async<void> {
        while (auto notification = co_await activations.next()) {
          auto runtime = weak.lock();
          if (!runtime) co_return;
          const auto& info = notification->userInfo();
          auto entry = info.find(std::string(AppKit::NSWorkspaceApplicationKey));
          if (entry == info.end()) continue;
          const auto* application = std::any_cast<AppKit::NSRunningApplication>(&entry->second);
          if (!application || !application->bundleIdentifier) continue;
          auto uptime = std::chrono::duration<double>(runtime->environment_.continuous->now().sinceOrigin).count();
          runtime->context_.activate(*application->bundleIdentifier);
          focusHandler(CuratedEvent{uptime, application->bundleIdentifier, {}, CuratedEvent::Text{}});
        }
      },
      onSnippetActor(TaskPriority::high));
  // The renewal tasks end with the runtime: it cancels them, and each also
  // finds the runtime gone when it wakes.
  localRenewal_ = startTask([weak, clock = environment_.suspending]() { return renew(weak, true, clock); },
                            onSnippetActor(TaskPriority::low));
  globalRenewal_ = startTask([weak, clock = environment_.suspending]() { return renew(weak, false, clock); },
                             onSnippetActor(TaskPriority::low));
  auto secure = environment_.secureInput();
  secureInputObserver_ = startTask(
      [weak, secure = std::move(secure)]() mutable -> Async<void> {
        std::optional<bool> previous;
        while (auto state = co_await secure.next()) {
          auto runtime = weak.lock();
          if (!runtime) co_return;
          // The first state is only remembered.
          if (previous && *previous != *state) runtime->context_.resetBuffer();
          previous = *state;
        }
      },
      onSnippetActor(TaskPriority::low));
}

Async<void> Runtime::renew(std::weak_ptr<Runtime> weak, bool local, std::shared_ptr<const Clock> suspending) {
  auto period = local ? kLocalRenewal : kGlobalRenewal;
  while (true) {
    try {
      auto sleeping = suspending->sleep(suspending->now() + period, kRenewalTolerance);
      co_await std::move(sleeping);
    } catch (const Foundation::CancellationError&) {
      co_return;
    }
    std::shared_ptr<Handlers> handlers;
    RuntimeEnvironment environment;
    {
      auto runtime = weak.lock();
      if (!runtime) throw Foundation::CancellationError();
      auto last = local ? runtime->context_.lastLocalEvent() : runtime->context_.lastGlobalEvent();
      if (runtime->environment_.continuous->now() - last < period) continue;
      handlers = runtime->handlers_;
      environment = runtime->environment_;
    }
    Log::logger::debug(Log::Domains::App{},
                       local ? "Regenerating local NSEvent monitor" : "Regenerating global NSEvent monitor");
    auto add = [environment, handlers, local]() -> Async<std::shared_ptr<EventMonitor>> {
      co_return local ? environment.addLocalMonitor(monitoredEvents(), handlers->local())
                      : environment.addGlobalMonitor(monitoredEvents(), handlers->global());
    };
    auto adding = onMain(std::move(add));
    auto fresh = co_await std::move(adding);
    auto runtime = weak.lock();
    if (!fresh) {
      try {
        throwMonitorError(!local, Log::SourceCodeLocation::current());
      } catch (...) {
        Log::logger::warning(Log::Domains::App{},
                             local ? "Unable to regenerate the local monitor after timeout"
                                   : "Unable to regenerate the global monitor after timeout",
                             Foundation::currentError());
      }
      continue;
    }
    if (!runtime) {
      MainActor::runOrStartDetached([environment, fresh] { environment.removeMonitor(fresh); });
      throw Foundation::CancellationError();
    }
    auto& slot = local ? runtime->local_ : runtime->global_;
    auto old = std::exchange(slot, fresh);
    MainActor::runOrStartDetached([environment, old] { environment.removeMonitor(old); });
  }
}

Runtime::~Runtime() {
  if (focusObserver_) focusObserver_->cancel();
  if (secureInputObserver_) secureInputObserver_->cancel();
  if (localRenewal_) localRenewal_->cancel();
  if (globalRenewal_) globalRenewal_->cancel();
  auto environment = environment_;
  auto global = global_;
  auto local = local_;
  MainActor::runOrStartDetached([environment, global, local] {
    environment.removeMonitor(global);
    environment.removeMonitor(local);
  });
  // The lease goes with the members.
}

void Runtime::reload(Parser parser, std::unordered_set<InputSource> excluded) {
  logParser("Snippets monitor runtime reload", parser);
  context_.reload(std::move(parser), std::move(excluded));
}

std::optional<ProcessedEvent> Runtime::handle(const InputEvent& event) { return context_.handle(event); }

void Runtime::recordExpansion(const std::string& replacing, const std::string& content, bool cursorDidMove) {
  context_.recordExpansion(replacing, content, cursorDidMove);
}

}  // namespace tolvane::SnippetActor::Monitor
