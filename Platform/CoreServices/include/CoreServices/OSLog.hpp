#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"

// The system log's live reader, as the unified log stream reaches it: a
// log-support source that makes live streams, and the stream's messages
// (filter predicate, event handler, key-value settings, activate,
// invalidate). `LoggingSupport::journal()` reads the systemd journal;
// tests feed a double.
namespace CoreServices {

// One alternative of a compound filter: the fields it asks to be equal and
// the text its composed message must contain, as in `OSLogPredicate`.
struct OSLogPredicateClause {
  std::map<std::string, std::string> fields;
  std::optional<std::string> composedMessageContains = {};
  bool operator==(const OSLogPredicateClause&) const = default;
};

// Looks up a record's field by its predicate name; nothing when the record
// has none.
using OSLogRecordField = std::function<std::optional<std::string>(const std::string& name)>;

// A filter over log records: each entry must equal the record's field of
// that name ("subsystem", "category", "process"; other names are the
// journal's own field names), and the composed message must contain
// `composedMessageContains` when it is set. When `anyOf` holds
// alternatives (clauses joined by OR), the record must also match one of
// them.
struct OSLogPredicate {
  std::map<std::string, std::string> fields;
  std::optional<std::string> composedMessageContains = {};
  std::vector<OSLogPredicateClause> anyOf = {};
  bool operator==(const OSLogPredicate&) const = default;

  // Returns whether a record with the fields `field` finds and the composed
  // message `message` passes the filter.
  bool matches(const OSLogRecordField& field, const std::optional<std::string>& message) const;
};

// One log record as the stream hands it over.
struct OSLogEventProxy {
  std::optional<std::string> composedMessage;
};
// What an event handler receives: a record, or some other object (nothing
// here), which the handler drops.
using OSLogEventObject = std::variant<std::monostate, OSLogEventProxy>;

// A live stream of log records. Set up, then `activate` (records flow to
// the handler, on a thread of the stream's own), then `invalidate` (no
// handler call begins afterwards; one under way finishes first).
class OSLogEventLiveStream {
 public:
  virtual ~OSLogEventLiveStream() = default;
  virtual void setFilterPredicate(OSLogPredicate predicate) = 0;
  virtual void setEventHandler(std::function<void(const OSLogEventObject&)> handler) = 0;
  // Key-value settings; "flags" (an unsigned 64-bit number) chooses the
  // kinds of record.
  virtual void setValue(CoreFoundation::PropertyList value, const std::string& key) = 0;
  virtual void activate() = 0;
  virtual void invalidate() = 0;
};

// Where live streams come from, asked step by step so that each way of
// failing is told apart.
class LoggingSupport {
 public:
  virtual ~LoggingSupport() = default;
  // Where the log lives; `exists` says whether anything is there.
  virtual std::string path() const = 0;
  virtual bool exists() const = 0;
  // Opens the log once to see that it can be read.
  virtual bool load() = 0;
  virtual bool hasClass(const std::string& name) const = 0;
  virtual bool respondsTo(const std::string& className, const std::string& selector) const = 0;
  // Nothing when no stream can be made.
  virtual std::shared_ptr<OSLogEventLiveStream> allocateLiveStream() = 0;
  // Ties the stream to the live source; false when it cannot read it.
  virtual bool initWithLiveSource(const std::shared_ptr<OSLogEventLiveStream>& stream) = 0;

  // The systemd journal ("/run/systemd/journal").
  static std::shared_ptr<LoggingSupport> journal();
};

}  // namespace CoreServices
