#include "SimulatedDesktop/WorldUnifiedLog.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"

namespace SimulatedDesktop {

void WorldUnifiedLog::write(UnifiedLogEntry entry) {
  entries_.push_back(entry);
  for (const auto& [id, reader] : readers_) {
    bool matches = true;
    for (const auto& [name, value] : reader.filter.fields) {
      const std::string* field = name == "subsystem"  ? &entry.subsystem
                                 : name == "process"  ? &entry.process
                                 : name == "category" ? &entry.category
                                                      : nullptr;
      if (!field || *field != value) matches = false;
    }
    if (reader.filter.messageContains && entry.message.find(*reader.filter.messageContains) == std::string::npos) {
      matches = false;
    }
    if (matches) reader.handler(entry);
  }
}

std::uint64_t WorldUnifiedLog::addReader(UnifiedLogFilter filter, std::function<void(const UnifiedLogEntry&)> reader) {
  auto id = nextReader_++;
  readers_.emplace(id, Reader{std::move(filter), std::move(reader)});
  return id;
}

void WorldUnifiedLog::removeReader(std::uint64_t id) { readers_.erase(id); }

WorldUnifiedLog& World::unifiedLog() {
  checkOnQueue();
  if (!unifiedLog_) unifiedLog_ = std::make_unique<WorldUnifiedLog>(*this);
  return *unifiedLog_;
}

}  // namespace SimulatedDesktop
