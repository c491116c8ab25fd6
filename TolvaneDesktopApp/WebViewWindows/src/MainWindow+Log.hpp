/*
 * Gives the launcher window's code one short call for each of four log levels. The functions fix
 * the domain and the logger arguments that callers do not choose, and pass on the message, the
 * metadata callback and the source location.
 */
#pragma once

#include <functional>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/MessageEvent.hpp"

// The launcher window's records, all in the application's domain
// ("macos-app"), each with the metadata its caller sets.
namespace tolvane::WebViewWindows::mainWindowLog {

using Modify = std::function<void(Log::MessageEvent&)>;

// `location` has to stay a default argument: those are evaluated at the call site, so the record
// can point to the caller. Calling current() inside the body would name this wrapper instead.
inline void debug(
    Log::Message message, Modify modify = [](Log::MessageEvent&) {},
    Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  Log::logger::debug(Log::Domains::App{}, std::move(message), nullptr, false, std::move(modify), location);
}
inline void info(
    Log::Message message, Modify modify = [](Log::MessageEvent&) {},
    Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  Log::logger::info(Log::Domains::App{}, std::move(message), nullptr, false, std::move(modify), location);
}
inline void warning(
    Log::Message message, Modify modify = [](Log::MessageEvent&) {},
    Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  Log::logger::warning(Log::Domains::App{}, std::move(message), nullptr, false, std::move(modify), location);
}
// The underlying error comes before `modify` here, so a caller with metadata but no error passes
// nullptr first.
inline void error(
    Log::Message message, Foundation::AnyError underlying = nullptr, Modify modify = [](Log::MessageEvent&) {},
    Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  Log::logger::error(Log::Domains::App{}, std::move(message), std::move(underlying), std::nullopt, std::move(modify),
                     location);
}

}  // namespace tolvane::WebViewWindows::mainWindowLog
