#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Date.hpp"
#include "TolvaneLog/Domain.hpp"
#include "TolvaneLog/Level.hpp"

namespace tolvane::Log {

// The compact form of a record that the in-memory ring keeps and the
// registered closures receive. A plain value.
struct Entry {
  std::shared_ptr<const Domain> domain;
  // "[", the domain's id, "] ", the record's message text and, when the
  // record has a details text, "\n" and that text.
  std::string message;
  Foundation::Date timestamp;
  Level level = Level::info;
};

// The ring's size: the number of recent entries it keeps (at least 1; a
// smaller capacity keeps 1).
struct BufferSettings {
  std::int64_t capacity = 100;
  bool operator==(const BufferSettings&) const = default;
};

// The process-wide ring setting, none at the start. Every assignment (also of
// the same value) replaces the ring by an empty one of the new capacity, or
// removes it for none. Held as an immutable snapshot swapped atomically.
std::optional<BufferSettings> bufferLogs();
void setBufferLogs(std::optional<BufferSettings> settings);
// Reads the setting, lets `change` modify it and assigns the result.
void modifyBufferLogs(const std::function<void(std::optional<BufferSettings>&)>& change);

// Returns a copy of the ring's entries, oldest first; empty without a ring.
std::vector<Entry> gatherBufferedLogs();

// A closure that receives every record's entry, on whatever thread runs the
// record's sinks; it must be safe to call from any thread and concurrently.
using Sink = std::function<void(const Entry&)>;

// Appends a closure to the registered sinks, for the life of the process. A
// closure registered while a record is dispatched receives the next ones.
// A record logged from inside a closure reaches every sink but the closures.
void registerSink(Sink sink);

}  // namespace tolvane::Log
