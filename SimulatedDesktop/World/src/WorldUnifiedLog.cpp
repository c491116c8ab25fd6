/*
 * Stores log entries and passes each new one to the readers whose filter it matches. A reader is
 * either a callback called during the write, or a polled one that gathers entries until they are
 * asked for. Both kinds draw their ids from one counter and are removed the same way.
 */
#include "SimulatedDesktop/WorldUnifiedLog.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

namespace {

bool unifiedLogClauseMatches(const std::map<std::string, std::string>& fields,
                             const std::optional<std::string>& messageContains, const UnifiedLogEntry& entry) {
  for (const auto& [name, value] : fields) {
    const std::string* field = name == "subsystem"  ? &entry.subsystem
                               : name == "process"  ? &entry.process
                               : name == "category" ? &entry.category
                                                    : nullptr;
    // A field name other than these three fails the clause instead of being ignored. A clause with
    // no fields and no message text matches every entry.
    if (!field || *field != value) return false;
  }
  return !messageContains || entry.message.find(*messageContains) != std::string::npos;
}

}  // namespace

bool UnifiedLogFilter::matches(const UnifiedLogEntry& entry) const {
  if (!unifiedLogClauseMatches(fields, messageContains, entry)) return false;
  // The filter's own clause must match in any case; anyOf narrows it further, and one matching
  // alternative is enough.
  if (anyOf.empty()) return true;
  for (const auto& clause : anyOf) {
    if (unifiedLogClauseMatches(clause.fields, clause.messageContains, entry)) return true;
  }
  return false;
}

void WorldUnifiedLog::write(UnifiedLogEntry entry) {
  entries_.push_back(entry);
  for (const auto& [id, reader] : readers_) {
    if (reader.filter.matches(entry)) reader.handler(entry);
  }
}

std::uint64_t WorldUnifiedLog::addReader(UnifiedLogFilter filter, std::function<void(const UnifiedLogEntry&)> reader) {
  auto id = nextReader_++;
  readers_.emplace(id, Reader{std::move(filter), std::move(reader)});
  return id;
}

std::uint64_t WorldUnifiedLog::addPolledReader(UnifiedLogFilter filter) {
  auto id = nextReader_++;
  polled_.emplace(id, Polled{});
  // The reader finds its entries by id, so it outlives nothing it names.
  readers_.emplace(id, Reader{std::move(filter), [this, id](const UnifiedLogEntry& entry) {
                                auto found = polled_.find(id);
                                if (found == polled_.end()) return;
                                found->second.waiting.push_back(entry);
                                if (!found->second.answer) return;
                                // The stored answer is cleared before it is called, so one request
                                // gets one reply, and the entries handed over leave the waiting
                                // list.
                                auto answer = std::exchange(found->second.answer, nullptr);
                                answer(std::exchange(found->second.waiting, {}));
                              }});
  return id;
}

void WorldUnifiedLog::takeEntries(std::uint64_t id,
                                  std::function<void(std::optional<std::vector<UnifiedLogEntry>>)> answer) {
  auto found = polled_.find(id);
  if (found == polled_.end()) {
    answer(std::nullopt);
    return;
  }
  auto& polled = found->second;
  // Only one request can be open per reader: a newer one ends the older with nullopt. Entries
  // already waiting are answered at once, otherwise the answer is kept for the next matching
  // write.
  if (auto replaced = std::exchange(polled.answer, nullptr)) replaced(std::nullopt);
  if (!polled.waiting.empty()) {
    answer(std::exchange(polled.waiting, {}));
    return;
  }
  polled.answer = std::move(answer);
}

void WorldUnifiedLog::removeReader(std::uint64_t id) {
  readers_.erase(id);
  auto found = polled_.find(id);
  if (found == polled_.end()) return;
  // The answer is taken out before the erase destroys its holder, and called last, when the reader
  // is already gone from both tables.
  auto answer = std::move(found->second.answer);
  polled_.erase(found);
  if (answer) answer(std::nullopt);
}

WorldUnifiedLog& World::unifiedLog() {
  checkOnQueue();
  if (!unifiedLog_) unifiedLog_ = std::make_unique<WorldUnifiedLog>(*this);
  return *unifiedLog_;
}

}  // namespace SimulatedDesktop
