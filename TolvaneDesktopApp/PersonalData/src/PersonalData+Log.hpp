#pragma once

#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/MessageEvent.hpp"

// The personal-data requests' records, in the application's domain
// ("macos-app"). Fixed messages only: no title, note, address or place
// ever reaches a record.
namespace tolvane::PersonalData::personalDataLog {

// Info level, not submitted to the crash-report service.
inline void info(Log::Message message, Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  Log::logger::info(
      Log::Domains::App{}, std::move(message), nullptr, false, [](Log::MessageEvent&) {}, location);
}

}  // namespace tolvane::PersonalData::personalDataLog
