#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "AppKit/NSApplication.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+CuratedEvent.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetActor+TypingContext.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetExpansionLease.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::SnippetActor::Monitor {

// What the runtime takes from the platform, so that tests can stand in for
// parts of it. `standard()` is the installed platform.
struct RuntimeEnvironment {
  using EventMonitor = AppKit::NSApplication::EventMonitor;
  using Mask = AppKit::NSEvent::EventTypeMask;

  // Takes the expansion lease; throws `SnippetExpansionLease::Unavailable`.
  std::function<std::unique_ptr<SnippetExpansionLease>()> acquireLease;
  // Main thread: add and remove the event monitors (nothing when none can
  // be made).
  std::function<std::shared_ptr<EventMonitor>(Mask, AppKit::NSApplication::GlobalMonitorHandler)> addGlobalMonitor;
  std::function<std::shared_ptr<EventMonitor>(Mask, AppKit::NSApplication::LocalMonitorHandler)> addLocalMonitor;
  std::function<void(const std::shared_ptr<EventMonitor>&)> removeMonitor;
  // The frontmost application's bundle identifier (any thread).
  TypingContext::FrontmostQuery frontmost;
  // The workspace's notification centre (activations, deactivations,
  // terminations).
  std::function<std::shared_ptr<Foundation::NotificationCenter>()> workspaceCenter;
  // Whether secure keyboard entry is on, first the current state.
  std::function<AsyncStream<bool>()> secureInput;
  // Renewal sleeps on the suspending clock; quiet checks, click times and
  // short waits use the continuous one.
  std::shared_ptr<const Clock> suspending;
  std::shared_ptr<const Clock> continuous;

  static RuntimeEnvironment standard();
};

// The live half of the keystroke monitor: while it exists it holds the
// expansion lease, the two event monitors (other applications' events and
// our own), the typed buffer and the source that receives the typing; it
// parses every key press and renews monitors that have gone quiet.
//
// Lives on the snippet actor; the event monitors' handlers run on the main
// thread and hand each event, in its own task, to the snippet actor. Its
// tasks hold it weakly; releasing it tears it down (monitors removed on the
// main thread, lease given back). Owned by the monitor.
class Runtime : public std::enable_shared_from_this<Runtime> {
 public:
  using EventHandler = std::function<void(const InputEvent&)>;
  using FocusHandler = std::function<void(CuratedEvent)>;

  // The renewal periods of the local and the global monitor.
  static constexpr std::chrono::seconds kLocalRenewal{1200};
  static constexpr std::chrono::seconds kGlobalRenewal{480};
  static constexpr std::chrono::seconds kRenewalTolerance{60};

  // On the snippet actor: takes the lease, makes the monitors (3 attempts
  // shared by both), adopts the frontmost application and starts the four
  // tasks, in this order. Throws `SnippetExpansionLease::Unavailable`, the
  // monitor creation error, or a cancellation; a failure leaves nothing
  // running.
  static Async<std::shared_ptr<Runtime>> make(Parser parser, std::unordered_set<InputSource> excluded,
                                              std::string localId, EventHandler eventHandler, FocusHandler focusHandler,
                                              RuntimeEnvironment environment);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Replaces the parser and the excluded sources.
  void reload(Parser parser, std::unordered_set<InputSource> excluded);
  std::optional<ProcessedEvent> handle(const InputEvent& event);
  void recordExpansion(const std::string& replacing, const std::string& content, bool cursorDidMove);

  const TypingContext& context() const { return context_; }
  bool hasMonitors() const { return global_ != nullptr && local_ != nullptr; }

 private:
  struct Handlers;
  Runtime(TypingContext context, std::unique_ptr<SnippetExpansionLease> lease, RuntimeEnvironment environment,
          std::shared_ptr<Handlers> handlers);
  void startTasks(AsyncStream<Foundation::Notification> activations, FocusHandler focusHandler);
  static Async<void> renew(std::weak_ptr<Runtime> runtime, bool local, std::shared_ptr<const Clock> suspending);

  TypingContext context_;
  std::unique_ptr<SnippetExpansionLease> lease_;
  RuntimeEnvironment environment_;
  std::shared_ptr<Handlers> handlers_;
  std::shared_ptr<RuntimeEnvironment::EventMonitor> global_;
  std::shared_ptr<RuntimeEnvironment::EventMonitor> local_;
  std::optional<Task<void>> focusObserver_;
  std::optional<Task<void>> secureInputObserver_;
  // The two renewal loops; cancelled with the runtime, so that a loop
  // asleep on its clock ends instead of outliving it.
  std::optional<Task<void>> localRenewal_;
  std::optional<Task<void>> globalRenewal_;
};

// Returns the runtime's input event of a platform event, or nothing for the
// keys the accessibility helper posts itself (location x within 0.001 of
// −27404). A key-down carries its key; a click none.
std::optional<InputEvent> inputEventOf(const AppKit::NSEvent& event, InputSource source);

}  // namespace tolvane::SnippetActor::Monitor
