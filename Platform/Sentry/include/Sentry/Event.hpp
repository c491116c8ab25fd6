#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"

namespace Sentry {

// The severity of an event or a breadcrumb.
enum class SentryLevel { none, debug, info, warning, error, fatal };

// Returns the level's name on the wire ("warning").
std::string_view levelName(SentryLevel level);

// A message whose text is already formatted.
struct SentryMessage {
  std::string formatted;
  bool operator==(const SentryMessage&) const = default;
};

// One exception of an event: its type and the text that describes it.
struct SentryException {
  std::string type;
  std::optional<std::string> value;
  bool operator==(const SentryException&) const = default;
};

// The reporting user.
struct User {
  std::string userId;
  bool operator==(const User&) const = default;
};

// A step that led up to an event, kept in memory and sent with the next one.
struct Breadcrumb {
  SentryLevel level = SentryLevel::info;
  std::string category;
  std::optional<std::string> message;
  Foundation::Date timestamp;
  std::optional<std::string> type;
  std::optional<CoreFoundation::PropertyList::Dictionary> data;
  bool operator==(const Breadcrumb&) const = default;
};

// An event to report. The reporter fills the identifier, the exceptions of
// the error and the breadcrumbs when it captures the event.
struct Event {
  std::string eventId;
  SentryLevel level = SentryLevel::error;
  std::optional<SentryMessage> message;
  Foundation::Date timestamp;
  std::optional<std::map<std::string, std::string>> tags;
  // The platform error the event reports; becomes an exception on capture.
  std::optional<Foundation::NSError> error;
  std::optional<CoreFoundation::PropertyList::Dictionary> extra;
  std::optional<std::vector<std::string>> fingerprint;
  std::vector<SentryException> exceptions;
  std::vector<Breadcrumb> breadcrumbs;
  std::optional<User> user;
  bool operator==(const Event&) const = default;
};

// A file or bytes sent with one event.
struct Attachment {
  // A file's path (read when the event is stored), or the bytes themselves.
  std::variant<std::string, Foundation::Data> source;
  std::string filename;
  std::string contentType;
  bool operator==(const Attachment&) const = default;
};

// What applies to one capture: so far its attachments, in order.
class Scope {
 public:
  void addAttachment(Attachment attachment) { attachments_.push_back(std::move(attachment)); }
  const std::vector<Attachment>& attachments() const { return attachments_; }

 private:
  std::vector<Attachment> attachments_;
};

}  // namespace Sentry
