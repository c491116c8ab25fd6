#pragma once

#include <string>
#include <vector>

#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/Level.hpp"

namespace tolvane::testing {

// A log record as the ring keeps it: its level, its first line ("[domain]
// message") and the whole text (with the metadata lines).
struct LoggedRecord {
  Log::Level level;
  std::string firstLine;
  std::string text;
};

inline std::vector<LoggedRecord> loggedRecords() {
  std::vector<LoggedRecord> records;
  for (const auto& entry : Log::gatherBufferedLogs()) {
    records.push_back({entry.level, entry.message.substr(0, entry.message.find('\n')), entry.message});
  }
  return records;
}

// The first lines of the records, in order.
inline std::vector<std::string> loggedLines() {
  std::vector<std::string> lines;
  for (const auto& record : loggedRecords()) lines.push_back(record.firstLine);
  return lines;
}

}  // namespace tolvane::testing
