#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace SimulatedDesktop {

class World;

// One entry of the unified log that simulated processes write.
struct UnifiedLogEntry {
  std::string subsystem;
  std::string process;
  std::string category;
  std::string message;
  bool operator==(const UnifiedLogEntry&) const = default;
};

// One alternative of a filter: fields that must be equal and a text the
// message must contain, as in `UnifiedLogFilter`.
struct UnifiedLogFilterClause {
  std::map<std::string, std::string> fields;
  std::optional<std::string> messageContains;
  bool operator==(const UnifiedLogFilterClause&) const = default;
};

// Which entries a live reader gets: each field given must be equal, and the
// message must contain `messageContains` when it is given; when `anyOf`
// holds alternatives (joined by OR), the entry must also match one of them.
struct UnifiedLogFilter {
  std::map<std::string, std::string> fields;
  std::optional<std::string> messageContains;
  std::vector<UnifiedLogFilterClause> anyOf = {};

  bool matches(const UnifiedLogEntry& entry) const;
};

// The unified log of the simulated processes (the system settings write
// their privacy entries here): entries in order and the live readers, each
// handed every later matching entry on the world's queue. Part of the
// `World`, on its queue; reached through `World::unifiedLog`. Nothing of it
// is journaled: the entries are other programs' texts.
class WorldUnifiedLog {
 public:
  explicit WorldUnifiedLog(World& world) : world_(world) {}

  void write(UnifiedLogEntry entry);
  std::uint64_t addReader(UnifiedLogFilter filter, std::function<void(const UnifiedLogEntry&)> reader);
  // A reader in another process (or behind a link) polls: its matching
  // entries wait here, in order, until `takeEntries` hands them over.
  std::uint64_t addPolledReader(UnifiedLogFilter filter);
  // Hands the polled reader's waiting entries to `answer`, at once when
  // there are some, else with the next that matches (one question open per
  // reader: a newer one replaces it, which is answered none). Answered none
  // for a reader that is not there or is removed meanwhile.
  void takeEntries(std::uint64_t id, std::function<void(std::optional<std::vector<UnifiedLogEntry>>)> answer);
  // Removes a reader of either kind; a polled reader's open question is
  // answered none.
  void removeReader(std::uint64_t id);
  std::size_t readers() const { return readers_.size(); }
  const std::vector<UnifiedLogEntry>& entries() const { return entries_; }

 private:
  struct Reader {
    UnifiedLogFilter filter;
    std::function<void(const UnifiedLogEntry&)> handler;
  };
  struct Polled {
    std::vector<UnifiedLogEntry> waiting;
    std::function<void(std::optional<std::vector<UnifiedLogEntry>>)> answer;
  };
  World& world_;
  std::vector<UnifiedLogEntry> entries_;
  std::map<std::uint64_t, Reader> readers_;
  std::map<std::uint64_t, Polled> polled_;
  std::uint64_t nextReader_ = 1;
};

}  // namespace SimulatedDesktop
