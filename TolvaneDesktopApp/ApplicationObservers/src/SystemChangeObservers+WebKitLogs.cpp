// The copy of WebKit's own system-log lines into the application's log,
// switched on only by the launch switch "WEBKIT_LOGGING".
#include <filesystem>
#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Foundation/ProcessInfo.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/SystemChangeObservers.hpp"
#include "TolvaneDesktopApp/Records/Log+WebKit.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/AppProcessInfo.hpp"
#include "TolvaneMacOSUtils/OSLog/OSLogStream.hpp"

namespace tolvane {
namespace {

constexpr const char* kWebKitSubsystem = "com.apple.WebKit";

// The name the system log gives this process's lines: its executable's.
std::string ownProcessName() {
  const auto& arguments = Foundation::ProcessInfo::processInfo().arguments();
  if (arguments.empty()) return {};
  return std::filesystem::path(arguments.front()).filename().string();
}

}  // namespace

void SystemChangeObservers::setUpWebKitLogging() {
  MainActor::preconditionIsolated();
  if (webKitLogsObserver_) return;
  const bool enabled =
      environment_.webKitLoggingEnabled ? environment_.webKitLoggingEnabled() : AppProcessInfo::enableWebKitLogging();
  if (!enabled) return;
  webKitLogsObserver_ = MainActor::startTask(
      [weak = weak_from_this()]() -> Async<void> {
        auto observing = observeWebKitLogs(weak);
        co_await std::move(observing);
      },
      "WebKit Logs Observer", TaskPriority::low);
}

Async<void> SystemChangeObservers::observeWebKitLogs(std::weak_ptr<SystemChangeObservers> weak) {
  std::optional<AsyncStream<OSLogStream::Event>> events;
  {
    auto self = weak.lock();
    if (!self) co_return;
    const auto& environment = self->environment_;
    CoreServices::OSLogPredicate predicate;
    predicate.fields = {{"subsystem", kWebKitSubsystem},
                        {"process", environment.processName.empty() ? ownProcessName() : environment.processName}};
    try {
      // One pending entry: a flood of lines loses lines, never memory.
      OSLogStream stream(std::move(predicate), OSLogStream::Level{OSLogStream::Level::debug},
                         AsyncStreamBufferingPolicy::bufferingNewest(1), environment.logSupport);
      events = stream.makeAsyncIterator();
    } catch (const Foundation::Error& error) {
      Log::logger::error(Log::Domains::WebKit{}, "Unable to create OSLogStream for WebKit logs", error.clone());
      co_return;
    }
  }
  if (!events) co_return;
  auto lines = std::move(*events);
  while (auto event = co_await lines.next()) {
    auto self = weak.lock();
    if (!self) co_return;
    const bool keyWindow = self->environment_.hasKeyWindow ? self->environment_.hasKeyWindow()
                                                           : AppKit::NSApplication::shared()->keyWindow() != nullptr;
    // While the user works in one of our windows its own lines are noise.
    if (keyWindow || !event->message) continue;
    Log::logger::debug(Log::Domains::WebKit{}, *event->message, nullptr, false);
  }
}

}  // namespace tolvane
