/*
 * Wraps the logger's debug, info and error calls so that a caller passes just a message and, for
 * errors, the underlying cause. Each wrapper fixes the application domain and an event callback
 * that does nothing. The location is a default argument, evaluated where the wrapper is called, so
 * code that wraps these again has to pass its own location on.
 */
#pragma once

#include <functional>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/MessageEvent.hpp"

// The portal windows' records, all in the application's domain
// ("macos-app").
namespace tolvane::PortalWindows::portalWindowsLog {

inline void debug(Log::Message message, Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  Log::logger::debug(
      Log::Domains::App{}, std::move(message), nullptr, false, [](Log::MessageEvent&) {}, location);
}
// Info level, not submitted to the crash-report service.
inline void info(Log::Message message, Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  Log::logger::info(
      Log::Domains::App{}, std::move(message), nullptr, false, [](Log::MessageEvent&) {}, location);
}
inline void error(Log::Message message, Foundation::AnyError underlying,
                  Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  Log::logger::error(
      Log::Domains::App{}, std::move(message), std::move(underlying), std::nullopt, [](Log::MessageEvent&) {},
      location);
}

}  // namespace tolvane::PortalWindows::portalWindowsLog
