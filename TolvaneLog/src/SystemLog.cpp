/*
 * Writes log messages to the systemd journal and holds the system log's settings and its
 * replaceable writer. MessageEvent::systemlog turns an event into a typed line when system logging
 * is set. The journal writer filters types by rank, builds KEY=value fields and passes them to
 * sendJournalEntry, which also carries the signposts. Settings and writer sit in separate slots,
 * so one can be replaced without the other.
 */
#include "TolvaneLog/SystemLog.hpp"

#include <sys/uio.h>
#include <syslog.h>
#include <systemd/sd-journal.h>

#include <cerrno>
#include <vector>

#include "Foundation/NoDestructor.hpp"
#include "Journal.hpp"
#include "SettingSlot.hpp"
#include "TolvaneLog/MessageEvent.hpp"

namespace tolvane::Log {

namespace {

SettingSlot<const SystemSettings>& systemSlot() {
  static SettingSlot<const SystemSettings> slot;
  return slot;
}

SettingSlot<SystemLogWriter>& systemLogWriterSlot() {
  // Never destroyed: pool threads may still log during exit.
  static Foundation::NoDestructor<SettingSlot<SystemLogWriter>> slot;
  // Runs once, before the slot is first handed out, so a caller finds the journal writer unless
  // another was set.
  static const bool journalSet = (slot->store(std::make_shared<JournalSystemLog>()), true);
  (void)journalSet;
  return *slot;
}

int rank(SystemLogType type) {
  switch (type) {
    case SystemLogType::debug:
      return 0;
    case SystemLogType::info:
      return 1;
    case SystemLogType::default_:
      return 2;
    case SystemLogType::error:
      return 3;
    case SystemLogType::fault:
      return 4;
  }
  return 2;
}

}  // namespace

std::optional<SystemSettings> systemLogs() {
  if (auto settings = systemSlot().load()) return *settings;
  return std::nullopt;
}

void setSystemLogs(std::optional<SystemSettings> settings) {
  // An empty optional clears the slot, which turns system logging off for later events.
  systemSlot().store(settings ? std::make_shared<const SystemSettings>(*settings) : nullptr);
}

void modifySystemLogs(const std::function<void(std::optional<SystemSettings>&)>& change) {
  auto settings = systemLogs();
  change(settings);
  setSystemLogs(settings);
}

JournalSystemLog::JournalSystemLog(SystemLogType minimumType)
    : minimumType_(minimumType), identifierField_(std::string("SYSLOG_IDENTIFIER=") + program_invocation_short_name) {}

// The default type becomes LOG_NOTICE, between LOG_INFO and LOG_ERR. In syslog a lower number is
// more severe, the reverse of rank().
int JournalSystemLog::priority(SystemLogType type) {
  switch (type) {
    case SystemLogType::debug:
      return LOG_DEBUG;
    case SystemLogType::info:
      return LOG_INFO;
    case SystemLogType::default_:
      return LOG_NOTICE;
    case SystemLogType::error:
      return LOG_ERR;
    case SystemLogType::fault:
      return LOG_CRIT;
  }
  return LOG_NOTICE;
}

// With minimum default_ (rank 2), error (3) passes and info (1) does not. The logger plays no
// part.
bool JournalSystemLog::isEnabled(const SystemLogger&, SystemLogType type) const {
  return rank(type) >= rank(minimumType());
}

void JournalSystemLog::write(const SystemLogger& logger, SystemLogType type, std::string_view text) {
  std::string message = "MESSAGE=";
  message.append(text);
  std::string priorityField = "PRIORITY=" + std::to_string(priority(type));
  std::string subsystem = "TOLVANE_SUBSYSTEM=" + logger.subsystem;
  std::string category = "TOLVANE_CATEGORY=" + logger.category;
  sendJournalEntry({message, priorityField, identifierField_, subsystem, category});
}

const std::string& journalIdentifierField() {
  static const Foundation::NoDestructor<std::string> field(std::string("SYSLOG_IDENTIFIER=") +
                                                           program_invocation_short_name);
  return *field;
}

void sendJournalEntry(std::initializer_list<std::string_view> fields) {
  // Fields are passed as byte ranges, so the text is never read as a format
  // and may hold line feeds. Without a journal socket the call fails at
  // once; the result is ignored (logging never fails its caller).
  std::vector<iovec> vector;
  vector.reserve(fields.size());
  // iovec wants a mutable pointer although the journal call only reads, hence the const_cast; the
  // bytes are not copied here.
  for (auto field : fields) vector.push_back(iovec{const_cast<char*>(field.data()), field.size()});
  // Keeps errno as it was, so that logging between a failed call and its error check does not
  // change what the caller reads.
  int saved = errno;
  (void)sd_journal_sendv(vector.data(), static_cast<int>(vector.size()));
  errno = saved;
}

std::shared_ptr<SystemLogWriter> systemLogWriter() { return systemLogWriterSlot().load(); }

void setSystemLogWriter(std::shared_ptr<SystemLogWriter> writer) {
  if (!writer) writer = std::make_shared<JournalSystemLog>();
  systemLogWriterSlot().store(std::move(writer));
}

std::optional<SystemLogLine> MessageEvent::systemlog(CachedInfo& cache) const {
  // The loaded pointer keeps these settings alive for the whole call even if they are replaced
  // meanwhile; unset settings return before any text is built.
  auto settings = systemSlot().load();
  if (!settings) return std::nullopt;
  const auto& message = messageText(cache);
  const auto& details = detailsText(cache);
  std::string line;
  if (settings->areEmojiDisplayed) {
    line.append(domain_->emoji());
    line.push_back(' ');
  }
  line.append(message);
  // Details start on a new line: message "Saved" with details "id: 4" gives two lines.
  if (details) {
    line.push_back('\n');
    line.append(*details);
  }
  return SystemLogLine{system(level_), std::move(line)};
}

}  // namespace tolvane::Log
