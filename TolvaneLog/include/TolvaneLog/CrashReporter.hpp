#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Foundation/NotificationCenter.hpp"
#include "Foundation/URL.hpp"
#include "Sentry/CrashReporter.hpp"
#include "TolvaneLog/SentrySettings.hpp"

namespace tolvane::Log {

// The reporter that `sentryLogs` starts and the crash-reporter sink and
// traces talk to: until another is set, an `OutboxCrashReporter` over
// `crashReportsDirectory()`, made on first need. Tests set a recording
// double and put the default back with none.
std::shared_ptr<Sentry::CrashReporter> crashReporter();
void setCrashReporter(std::shared_ptr<Sentry::CrashReporter> reporter);

// $XDG_STATE_HOME/<bundle identifier>/CrashReports (or under
// ~/.local/state): the outbox of the default reporter. Its two last folders
// are ours: opened without following links and kept 0700.
Foundation::URL crashReportsDirectory();

// The options the reporter starts with for `settings`: address, release,
// switches, 100 breadcrumbs, the automatic tracing and network features off,
// hang tracking from the hang timeout, both sample rates and the hook.
Sentry::Options sentryOptions(const SentrySettings& settings);

// The hook that sees every event before the reporter keeps it; it holds its
// own copy of `settings` and never drops an event. The settings' tags come
// first, the event's own tags win; with `shouldRedactData()` set, the
// message (unless the event is tagged "tolvane.message_redacted") and every
// exception value are passed through the redactor.
std::function<std::optional<Sentry::Event>(Sentry::Event)> sentryBeforeSend(SentrySettings settings);

// The tag that marks an event whose message the sink has already rendered
// for output, so that the hook leaves it alone.
inline constexpr const char* kMessageRedactedTag = "tolvane.message_redacted";

// Posted by the application when it is about to terminate; the process
// session ends then.
inline const Foundation::Notification::Name applicationWillTerminateNotification =
    "NSApplicationWillTerminateNotification";

}  // namespace tolvane::Log
