/*
 * Describes the calls of the pasteboard service as plain records that a world can run directly or
 * receive as JSON. Each record carries its arguments as fields, and its handler returns the reply
 * at once, even where the data has to come from a writer's provider. Such a read spans several
 * records: a read request, the provider's answer, then a take that collects the result, tied
 * together by a read number. Records made in a process's name also expose its pid for the caller
 * check.
 */
#pragma once

// The pasteboard requests of the world (see `WorldRequest.hpp`): one record
// per call of the pasteboard service. Handlers are in
// `src/WorldPasteboardRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

struct PasteboardChangeCount {
  // The key in the request table, where a name taken twice stops the process.
  static constexpr std::string_view kName = "pasteboardChangeCount";
  using Reply = std::int64_t;
  std::string pasteboard;
  // There is no `callerPid()` here, so the table runs this request without a caller check.
  Reply handle(World& world) const;
};
// The JSON coder works from this member list. A field left out would still reach the handler in
// process but would be lost on the way to a world in another process.
BOOST_DESCRIBE_STRUCT(PasteboardChangeCount, (), (pasteboard))

struct ClearPasteboard {
  static constexpr std::string_view kName = "clearPasteboard";
  using Reply = std::int64_t;
  pid_t pid = 0;
  std::string pasteboard;
  Reply handle(World& world) const;
  // Having this method satisfies `NamesItsCaller`: for a coded request the table passes the pid to
  // the check, when one is given, before `handle` runs. A request with pid 5000000 is checked as
  // 5000000, and a throw there leaves the pasteboard untouched.
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ClearPasteboard, (), (pid, pasteboard))

struct DeclarePasteboardTypes {
  static constexpr std::string_view kName = "declarePasteboardTypes";
  using Reply = std::int64_t;
  pid_t pid = 0;
  std::string pasteboard;
  std::vector<std::string> types;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(DeclarePasteboardTypes, (), (pid, pasteboard, types))

struct WritePasteboardItems {
  static constexpr std::string_view kName = "writePasteboardItems";
  using Reply = bool;
  pid_t pid = 0;
  std::string pasteboard;
  std::vector<PasteboardItemRecord> items;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(WritePasteboardItems, (), (pid, pasteboard, items))

struct SetPasteboardData {
  static constexpr std::string_view kName = "setPasteboardData";
  using Reply = bool;
  pid_t pid = 0;
  std::string pasteboard;
  // Same signed 64-bit type as the reply of `PasteboardChangeCount`, so a count obtained there
  // fits unchanged.
  std::int64_t changeCount = 0;
  std::uint64_t index = 0;
  std::string type;
  Foundation::Data data;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(SetPasteboardData, (), (pid, pasteboard, changeCount, index, type, data))

struct ListPasteboard {
  static constexpr std::string_view kName = "listPasteboard";
  using Reply = PasteboardListing;
  std::string pasteboard;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ListPasteboard, (), (pasteboard))

struct ReadPasteboardData {
  static constexpr std::string_view kName = "readPasteboardData";
  using Reply = PasteboardReadAnswer;
  pid_t pid = 0;
  std::string pasteboard;
  std::int64_t changeCount = 0;
  std::uint64_t index = 0;
  std::string type;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ReadPasteboardData, (), (pid, pasteboard, changeCount, index, type))

// Reads several types of one item in one question: an answer per type, in
// their order, each as `ReadPasteboardData` gives it (a lazily provided one
// asked of its writer, to be taken later).
struct ReadPasteboardTypes {
  static constexpr std::string_view kName = "readPasteboardTypes";
  using Reply = std::vector<PasteboardReadAnswer>;
  pid_t pid = 0;
  std::string pasteboard;
  std::int64_t changeCount = 0;
  std::uint64_t index = 0;
  std::vector<std::string> types;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ReadPasteboardTypes, (), (pid, pasteboard, changeCount, index, types))

struct TakePasteboardRead {
  static constexpr std::string_view kName = "takePasteboardRead";
  using Reply = PasteboardTakenRead;
  pid_t pid = 0;
  // The same number appears in `ProvidePasteboardData`, which is how the writer's answer and the
  // reader's take meet.
  std::uint64_t read = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(TakePasteboardRead, (), (pid, read))

// A writer's provider answers a read.
struct ProvidePasteboardData {
  static constexpr std::string_view kName = "providePasteboardData";
  using Reply = void;
  pid_t pid = 0;
  std::uint64_t read = 0;
  // Optional, so an answer without data stays distinct from one holding zero bytes.
  std::optional<Foundation::Data> data;
  // With a void reply the table still answers a coded request, with JSON null.
  void handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ProvidePasteboardData, (), (pid, read, data))

struct SetPasteboardProviderHost {
  static constexpr std::string_view kName = "setPasteboardProviderHost";
  using Reply = void;
  pid_t pid = 0;
  bool present = false;
  void handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(SetPasteboardProviderHost, (), (pid, present))

// Registers the pasteboard's requests in the table of every request.
void addPasteboardRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
