/*
 * Turns the buffered log records into the entries returned over IPC. The handler needs the app's
 * bundle identifier first, then takes the records and maps each one to a formatted time, a level,
 * its message and that identifier. The text form of a level comes from one table that serves both
 * directions, so writing and parsing can't drift apart.
 */
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/DateFormatStyle.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/LifecycleHandlers.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

using RecentLogLevel = TolvaneGetRecentLogsHandler::Entry::Level;

constexpr RawTextTable<RecentLogLevel, 5> kRecentLogLevels{{{
    {RecentLogLevel::debug, "debug"},
    {RecentLogLevel::info, "info"},
    {RecentLogLevel::warning, "warning"},
    {RecentLogLevel::error, "error"},
    {RecentLogLevel::fatal, "fatal"},
}}};

// By position: a fault is "fatal".
RecentLogLevel recentLogLevel(Log::Level level) {
  switch (level) {
    case Log::Level::debug:
      return RecentLogLevel::debug;
    case Log::Level::info:
      return RecentLogLevel::info;
    case Log::Level::warning:
      return RecentLogLevel::warning;
    case Log::Level::error:
      return RecentLogLevel::error;
    case Log::Level::fault:
      return RecentLogLevel::fatal;
  }
  // Reached only when the value is none of the enumerators, for instance one cast from an integer;
  // such a record gets the most severe level.
  return RecentLogLevel::fatal;
}

}  // namespace

std::string_view rawValue(RecentLogLevel level) { return kRecentLogLevels.text(level); }
std::optional<RecentLogLevel> fromRawValue(Tag<RecentLogLevel>, std::string_view text) {
  return kRecentLogLevels.find(text);
}

// Gives one entry per record in the same order, and an empty output for no records. Every entry
// carries the same bundle identifier, the one passed in.
TolvaneGetRecentLogsHandler::Output TolvaneGetRecentLogsHandler::entries(const std::vector<Log::Entry>& records,
                                                                         const std::string& bundleIdentifier) {
  // The standard form (date, "T", whole seconds, the offset without a
  // separator, "Z" at GMT) in the installed zone.
  const auto format = Foundation::DateISO8601FormatStyle().timeZone(services().timeZone());
  Output entries;
  entries.reserve(records.size());
  for (const auto& record : records) {
    entries.push_back(
        {format.format(record.timestamp), recentLogLevel(record.level), record.message, bundleIdentifier});
  }
  return entries;
}

Async<TolvaneGetRecentLogsHandler::Output> TolvaneGetRecentLogsHandler::handle(IPCComponent /*source*/) {
  auto identifier = services().mainBundleIdentifier();
  // Checked before the buffer is read, so a missing identifier fails the request without gathering
  // any records.
  if (!identifier) throw CommonError(Log::Domains::App{}, "Bundle identifier not found");
  // The ring is copied under its lock; the formatting runs outside it.
  auto records = Log::gatherBufferedLogs();
  co_return entries(records, *identifier);
}

}  // namespace tolvane::AppWindowHandlers
