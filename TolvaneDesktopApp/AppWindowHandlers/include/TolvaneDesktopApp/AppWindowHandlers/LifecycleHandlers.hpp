#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneMacOSUtils/Recognition/DictationContext.hpp"

// The requests about the application as a whole: quit and restart it, show
// and read its logs, record the welcome and onboarding flags, capture the
// context of the window the user dictates into. Stateless; they act through
// `AppWindowHandlers::services`.
namespace tolvane::AppWindowHandlers {

// "tolvane.quit": asks the termination coordinator to terminate (only
// waits when a termination already runs) and answers once it resumes its
// waiters, just before the process ends; the reply may not arrive.
struct TolvaneQuitHandler {
  static constexpr std::string_view method = "tolvane.quit";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.restart": the restart through the updater agent; its error is
// the request's, unchanged.
struct TolvaneRestartHandler {
  static constexpr std::string_view method = "tolvane.restart";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.revealLogFiles": shows the log folder in the file viewer, or
// beeps when it does not exist.
struct TolvaneRevealLogFilesHandler {
  static constexpr std::string_view method = "tolvane.revealLogFiles";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.getRecentLogs": the in-memory ring's records, oldest first.
struct TolvaneGetRecentLogsHandler {
  struct Entry {
    // Raw texts "debug", "info", "warning", "error", "fatal"; a fault is
    // "fatal".
    enum class Level : std::uint8_t { debug, info, warning, error, fatal };
    // ISO 8601 in the current zone: "2025-03-01T09:05:07+0100", "Z" at GMT.
    std::string date;
    Level level = Level::info;
    std::string message;
    // The main bundle's identifier.
    std::string source;
    bool operator==(const Entry&) const = default;
  };
  static constexpr std::string_view method = "tolvane.getRecentLogs";
  using Output = std::vector<Entry>;
  // Throws `CommonError` "Bundle identifier not found" outside a bundle.
  static Async<Output> handle(IPCComponent source);
  // The entries of `records` (the ring's copy) for `bundleIdentifier`.
  static Output entries(const std::vector<Log::Entry>& records, const std::string& bundleIdentifier);
};

std::string_view rawValue(TolvaneGetRecentLogsHandler::Entry::Level level);
std::optional<TolvaneGetRecentLogsHandler::Entry::Level> fromRawValue(Tag<TolvaneGetRecentLogsHandler::Entry::Level>,
                                                                      std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<TolvaneGetRecentLogsHandler::Entry::Level>) {
  return {"TolvaneDesktopApp", "TolvaneGetRecentLogsHandler.Entry.Level"};
}

// "tolvane.acceptWelcomeTos": stores true under "tolvane_WelcomeTosAccepted".
struct TolvaneAcceptWelcomeTosHandler {
  static constexpr std::string_view method = "tolvane.acceptWelcomeTos";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.completeOnboarding": stores true under "tolvane_OnboardingCompleted".
struct TolvaneCompleteOnboardingHandler {
  static constexpr std::string_view method = "tolvane.completeOnboarding";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.captureDictationContext": captures the window the user works in
// (skipping our key window too when the launcher page asks), reads its text
// (accurate recognition) and builds the dictation context; the capture file
// is removed after the recognition, whether it succeeded or not.
struct TolvaneCaptureDictationContextHandler {
  static constexpr std::string_view method = "tolvane.captureDictationContext";
  using Output = DictationContext;
  static Async<Output> handle(IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(TolvaneGetRecentLogsHandler::Entry, (), (date, level, message, source))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the seven handlers into their slots.
RequestHandlerSlots& replaceLifecycleHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
