#pragma once

#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneLog/Domain.hpp"
#include "TolvaneLog/Level.hpp"
#include "TolvaneLog/Message.hpp"
#include "TolvaneLog/Metadata.hpp"
#include "TolvaneLog/SourceCodeLocation.hpp"
#include "TolvaneLog/Submission.hpp"
#include "TolvaneLog/Tags.hpp"

namespace tolvane::Log {

class Attachment;
struct Entry;

// Stands in for a record's underlying error once the record leaves the
// calling thread, so that no sink touches the caller's error object on
// another thread. Immutable.
class ErrorSnapshot final : public Foundation::ErrorBase<ErrorSnapshot> {
 public:
  // Takes the error's report (redacted as `shouldRedactData()` says) and its
  // platform form reduced to domain, code and localized description.
  explicit ErrorSnapshot(const Foundation::Error& error);

  // The error form of the error (see `errorForm`).
  const CoreFoundation::PropertyList& serialized() const { return serialized_; }
  // The platform error that the crash reporter reports.
  const Foundation::NSError& sentryRepresentation() const { return sentryRepresentation_; }

  std::string typeName() const override { return "TolvaneLog.Log.ErrorSnapshot"; }
  // A snapshot bridges as the error it stands for.
  std::string errorDomain() const override { return sentryRepresentation_.domain(); }
  std::int64_t errorCode() const override { return sentryRepresentation_.code(); }
  Foundation::UserInfo errorUserInfo() const override { return sentryRepresentation_.userInfo(); }
  Foundation::NSError nsError() const override { return sentryRepresentation_; }

 private:
  CoreFoundation::PropertyList serialized_;
  Foundation::NSError sentryRepresentation_;
};

// The texts of one record that several sinks need, each rendered on first
// need during one sink pass. Not shared between threads.
struct CachedInfo {
  std::optional<std::string> message;
  // Not computed yet, or computed and holding a dictionary or none.
  std::optional<std::optional<CoreFoundation::PropertyList::Dictionary>> metadata;
  // Not computed yet, or computed and holding a text or none.
  std::optional<std::optional<std::string>> details;
};

// A line for the system log: its type and its text.
struct SystemLogLine {
  SystemLogType level;
  std::string message;
  bool operator==(const SystemLogLine&) const = default;
};

// One log record: what a logger entry point makes and hands to the sinks.
// The domain, message, location, level and submission are fixed when it is
// made; the underlying error, timestamp, metadata, tags and attachments may be
// changed before it is sent. A plain value (copies are independent).
class MessageEvent {
 public:
  // Starts with the current date, empty metadata and tags and no
  // attachments. A record made while a registered sink closure runs on this
  // thread is marked, so that it skips the closures (see `dispatch`).
  MessageEvent(Level level, std::shared_ptr<const Domain> domain, Message message, Foundation::AnyError underlying,
               std::optional<Submission> submission, SourceCodeLocation location);

  const Domain& domain() const { return *domain_; }
  const std::shared_ptr<const Domain>& sharedDomain() const { return domain_; }
  const Message& message() const { return message_; }
  const SourceCodeLocation& location() const { return location_; }
  Level level() const { return level_; }
  // The caller's crash-report decision; none means not specified.
  const std::optional<Submission>& submission() const { return submission_; }

  const Foundation::AnyError& underlyingError() const { return underlyingError_; }
  void setUnderlyingError(Foundation::AnyError error) { underlyingError_ = std::move(error); }
  Foundation::Date timestamp() const { return timestamp_; }
  void setTimestamp(Foundation::Date date) { timestamp_ = date; }
  const Metadata& metadata() const { return metadata_; }
  Metadata& metadata() { return metadata_; }
  const Tags& tags() const { return tags_; }
  Tags& tags() { return tags_; }
  const std::vector<std::shared_ptr<const Attachment>>& attachments() const { return attachments_; }
  std::vector<std::shared_ptr<const Attachment>>& attachments() { return attachments_; }

  // Whether the record was made inside a registered sink closure.
  bool isFromRegisteredSink() const { return fromRegisteredSink_; }

  // Replaces the underlying error by its `ErrorSnapshot`, unless there is
  // none or it is one already.
  void snapshotUnderlyingErrorForSinkQueue();

  // The cache entries: each is computed on first need and stored in `cache`.
  // The message text, redacted when `shouldRedactData()` is set.
  const std::string& messageText(CachedInfo& cache) const;
  // The metadata in its lenient form plus "Underlying" (the underlying
  // error's form) when there is an error; none when both are missing.
  const std::optional<CoreFoundation::PropertyList::Dictionary>& metadataDictionary(CachedInfo& cache) const;
  // The metadata dictionary described at depth 1, or none.
  const std::optional<std::string>& detailsText(CachedInfo& cache) const;

  // The sinks, in the order the logger runs them. Each checks its own
  // setting and does nothing while it is unset.
  // The system-log line (written by the logger, not here), or none.
  std::optional<SystemLogLine> systemlog(CachedInfo& cache) const;
  // The crash reporter: renders nothing while no reporter is configured.
  void sentrylog(CachedInfo& cache) const;
  // Appends the record's entry to `fileLogs()`.
  void fileLog(CachedInfo& cache) const;
  // Keeps the record's entry in the ring of `bufferLogs()`.
  void buffer(CachedInfo& cache) const;
  // Calls the registered closures with the record's entry, unless the record
  // was made inside one of them.
  void dispatch(CachedInfo& cache) const;

  // The compact form the ring and the closures receive.
  Entry entry(CachedInfo& cache) const;

 private:
  std::shared_ptr<const Domain> domain_;
  Message message_;
  SourceCodeLocation location_;
  Foundation::AnyError underlyingError_;
  Foundation::Date timestamp_;
  Level level_;
  std::optional<Submission> submission_;
  Metadata metadata_;
  Tags tags_;
  std::vector<std::shared_ptr<const Attachment>> attachments_;
  bool fromRegisteredSink_ = false;
};

// The details text of a dictionary: one line per text key, `depth` tabs, the
// key, ": " and the value's text, joined by "\n". None for an empty
// dictionary. An array or dictionary inside 256 others is written as
// "…".
std::optional<std::string> describeMetadata(const CoreFoundation::PropertyList::Dictionary& dictionary, int depth);
// The text of one value at `depth` (arrays and dictionaries nest one deeper).
// An array or dictionary inside 256 others is written as "…".
std::string describeMetadataValue(const CoreFoundation::PropertyList& value, int depth);

// Returns the shared value of a domain: one instance per type for the normal
// domains (records without state), else a copy.
template <class D>
requires std::derived_from<D, Domain> std::shared_ptr<const Domain> sharedDomain(const D& domain) {
  if constexpr (std::derived_from<D, NormalDomain<D>> && std::is_default_constructible_v<D>) {
    // Never destroyed: pool threads may still log while statics are torn
    // down at exit.
    static const Foundation::NoDestructor<std::shared_ptr<const Domain>> shared(std::make_shared<const D>());
    (void)domain;
    return *shared;
  } else {
    return std::make_shared<const D>(domain);
  }
}

}  // namespace tolvane::Log
