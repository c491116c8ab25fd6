#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace tolvane::Log {

// Sends one journal entry made of "NAME=value" fields; a failure is ignored.
void sendJournalEntry(std::initializer_list<std::string_view> fields);
// "SYSLOG_IDENTIFIER=" and the program's name.
const std::string& journalIdentifierField();

}  // namespace tolvane::Log
