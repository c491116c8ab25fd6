#pragma once

// The privacy requests of the world (see `WorldRequest.hpp`): permission
// statuses and prompts, the privacy decision's preflight, the Apple-event
// and screen-capture calls, and the unified log's live readers. A prompt
// and a log reader's next entries are answered later (`DeferredWorld
// RequestRecord`). Handlers are in `src/WorldPrivacyRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"

namespace SimulatedDesktop {

// A permission's kind travels as its raw value ("calendars", …).
inline std::optional<PermissionKind> fromRawValue(tolvane::Tag<PermissionKind>, std::string_view text) {
  return permissionKindFromRawValue(text);
}
BOOST_DESCRIBE_STRUCT(PermissionKey, (), (pid, kind, target))
BOOST_DESCRIBE_STRUCT(UnifiedLogEntry, (), (subsystem, process, category, message))
BOOST_DESCRIBE_STRUCT(UnifiedLogFilterClause, (), (fields, messageContains))

// --- Permissions --------------------------------------------------------------------

// The status in the kind's own numbers.
struct PermissionStatus {
  static constexpr std::string_view kName = "permissionStatus";
  using Reply = std::int64_t;
  PermissionKey key;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(PermissionStatus, (), (key))

// The status as the privacy decision's preflight reads it, in its 32 bits.
struct PrivacyPreflight {
  static constexpr std::string_view kName = "privacyPreflight";
  using Reply = std::int32_t;
  PermissionKey key;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(PrivacyPreflight, (), (key))

// Asks the user when the status was never decided; the reply (whether it is
// granted) comes once the prompt is answered, after the answer's delay.
struct RequestPermission {
  static constexpr std::string_view kName = "requestPermission";
  using Reply = bool;
  PermissionKey key;
  void handle(World& world, std::function<void(bool)> answer) const;
  pid_t callerPid() const { return key.pid; }
};
BOOST_DESCRIBE_STRUCT(RequestPermission, (), (key))

// The Apple-event permission of `key` (automation of `key.target`): 0, or
// the platform's refusal (-600 for a target not running, -1744 for one
// never decided unless the call may ask, which prompts and answers at once,
// -1743 for a refusal).
struct DeterminePermissionToAutomate {
  static constexpr std::string_view kName = "determinePermissionToAutomate";
  using Reply = std::int32_t;
  PermissionKey key;
  bool askUserIfNeeded = false;
  Reply handle(World& world) const;
  pid_t callerPid() const { return key.pid; }
};
BOOST_DESCRIBE_STRUCT(DeterminePermissionToAutomate, (), (key, askUserIfNeeded))

// Whether screen capture is granted; when not, the prompt is shown and its
// answer comes later, as the platform's does.
struct RequestScreenCaptureAccess {
  static constexpr std::string_view kName = "requestScreenCaptureAccess";
  using Reply = bool;
  PermissionKey key;
  Reply handle(World& world) const;
  pid_t callerPid() const { return key.pid; }
};
BOOST_DESCRIBE_STRUCT(RequestScreenCaptureAccess, (), (key))

// --- The unified log ----------------------------------------------------------------

// Adds a reader of the log's later entries that match (`UnifiedLogFilter`);
// the reply is its id. Its entries wait in the world until it asks for them.
struct AddUnifiedLogReader {
  static constexpr std::string_view kName = "addUnifiedLogReader";
  using Reply = std::uint64_t;
  std::map<std::string, std::string> fields;
  std::optional<std::string> messageContains;
  // Alternatives joined by OR; none: every entry the two above let through.
  std::vector<UnifiedLogFilterClause> anyOf;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(AddUnifiedLogReader, (), (fields, messageContains, anyOf))

// The reader's entries since it last asked, in order, answered as soon as
// there is one; none once the reader is removed (or was never there).
struct NextUnifiedLogEntries {
  static constexpr std::string_view kName = "nextUnifiedLogEntries";
  using Reply = std::optional<std::vector<UnifiedLogEntry>>;
  std::uint64_t reader = 0;
  void handle(World& world, std::function<void(Reply)> answer) const;
};
BOOST_DESCRIBE_STRUCT(NextUnifiedLogEntries, (), (reader))

// Removes a reader (one-way); a question of it still open is answered none.
struct RemoveUnifiedLogReader {
  static constexpr std::string_view kName = "removeUnifiedLogReader";
  using Reply = void;
  std::uint64_t reader = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(RemoveUnifiedLogReader, (), (reader))

// Adds every request above to `table`.
void addPrivacyRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
