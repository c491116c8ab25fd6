/*
 * Keeps the process-wide signpost writer, which sends to the systemd journal unless replaced, and
 * builds signposters around whichever writer is set at that moment.
 */
#include "TolvaneLog/Signposts.hpp"

#include <string>

#include "Foundation/NoDestructor.hpp"
#include "Journal.hpp"
#include "SettingSlot.hpp"

namespace tolvane::Log {

namespace {

SettingSlot<OSLog::SignpostWriter>& writerSlot() {
  // Never destroyed: pool threads may still log during exit.
  static Foundation::NoDestructor<SettingSlot<OSLog::SignpostWriter>> slot;
  // A static initializer runs once, even with several threads arriving, so the default is stored
  // before the first caller gets the slot and never overwrites a writer set later.
  static const bool journalSet = (slot->store(std::make_shared<JournalSignposts>()), true);
  (void)journalSet;
  return *slot;
}

}  // namespace

bool JournalSignposts::isEnabled(const OSLog::LogHandle&) const { return enabled_.load(std::memory_order_relaxed); }

void JournalSignposts::write(const OSLog::LogHandle& handle, OSLog::SignpostPhase phase, std::string_view name,
                             OSLog::OSSignpostID id, std::string_view text) {
  // The fields are passed as views, so these strings must live until sendJournalEntry returns.
  std::string message = "MESSAGE=";
  message.append(text);
  std::string subsystem = "TOLVANE_SUBSYSTEM=" + handle.subsystem;
  std::string category = "TOLVANE_CATEGORY=" + handle.category;
  std::string nameField = "SIGNPOST_NAME=";
  nameField.append(name);
  std::string idField = "SIGNPOST_ID=" + std::to_string(id.rawValue);
  std::string phaseField = "SIGNPOST_PHASE=";
  phaseField.append(OSLog::phaseName(phase));
  sendJournalEntry(
      {message, "PRIORITY=7", journalIdentifierField(), subsystem, category, nameField, idField, phaseField});
}

std::shared_ptr<OSLog::SignpostWriter> signpostWriter() { return writerSlot().load(); }

void setSignpostWriter(std::shared_ptr<OSLog::SignpostWriter> writer) {
  // Null brings back the journal writer, so the slot is never emptied.
  if (!writer) writer = std::make_shared<JournalSignposts>();
  writerSlot().store(std::move(writer));
}

OSLog::OSSignposter signposter(const SystemLogger& logger) {
  return OSLog::OSSignposter({logger.subsystem, logger.category}, signpostWriter());
}

}  // namespace tolvane::Log
