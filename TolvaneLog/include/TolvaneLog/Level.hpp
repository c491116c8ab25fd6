#pragma once

#include <cstdint>
#include <string_view>

namespace tolvane::Log {

// The type of a system-log entry (the platform's os_log_type_t).
enum class SystemLogType { debug, info, default_, error, fault };

// The five levels of a record. Equatable and hashable; not ordered.
enum class Level { debug, info, warning, error, fault };

// Returns the case name: "debug", "info", "warning", "error", "fault".
std::string_view description(Level level);

// Returns the system-log type of a level: warning gives the default type.
SystemLogType system(Level level);

// Returns the log store's entry level: the case's position plus one (1...5).
std::uint8_t logEntry(Level level);

}  // namespace tolvane::Log
