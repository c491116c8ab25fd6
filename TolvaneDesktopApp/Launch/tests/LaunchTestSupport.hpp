#pragma once

#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSAlert.hpp"
#include "AppKitTesting/ScriptedAlertPresenter.hpp"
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

// A scripted alert presenter that answers every alert with its first
// button, installed for the life of the object.
class InstalledAlertPresenter {
 public:
  InstalledAlertPresenter() {
    presenter->setDefaultAnswer(AppKit::NSAlertFirstButtonReturn);
    AppKit::NSAlert::installPresenter(presenter);
  }
  ~InstalledAlertPresenter() { AppKit::NSAlert::installPresenter(nullptr); }
  InstalledAlertPresenter(const InstalledAlertPresenter&) = delete;
  InstalledAlertPresenter& operator=(const InstalledAlertPresenter&) = delete;

  std::shared_ptr<AppKit::testing::ScriptedAlertPresenter> presenter =
      std::make_shared<AppKit::testing::ScriptedAlertPresenter>();
};

}  // namespace tolvane::testing
