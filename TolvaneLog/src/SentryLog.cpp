// The crash-reporter sink: each record becomes a captured event or a
// breadcrumb, never both.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "SentryState.hpp"
#include "TolvaneLog/Attachment.hpp"
#include "TolvaneLog/CrashReporter.hpp"
#include "TolvaneLog/MessageEvent.hpp"

namespace tolvane::Log {

namespace {

Sentry::SentryLevel sentryLevel(Level level) {
  switch (level) {
    case Level::debug:
      return Sentry::SentryLevel::debug;
    case Level::info:
      return Sentry::SentryLevel::info;
    case Level::warning:
      return Sentry::SentryLevel::warning;
    case Level::error:
      return Sentry::SentryLevel::error;
    case Level::fault:
      return Sentry::SentryLevel::fatal;
  }
  // Reached only by a value outside the enumerators, which is then reported as an error.
  return Sentry::SentryLevel::error;
}

// These are the reporter's own breadcrumb names and differ from the levels: a warning is sent as
// "default".
const char* breadcrumbType(Level level) {
  switch (level) {
    case Level::debug:
      return "debug";
    case Level::info:
      return "info";
    case Level::warning:
      return "default";
    case Level::error:
      return "error";
    case Level::fault:
      return "fatal";
  }
  return "default";
}

}  // namespace

void MessageEvent::sentrylog(CachedInfo& cache) const {
  // Loaded once, so the whole record is handled under the same settings; without any, the sink
  // does nothing.
  auto settings = sentrySettingsSlot().load();
  if (!settings) return;
  const auto& message = messageText(cache);
  const auto& metadata = metadataDictionary(cache);

  // The fingerprint of an event to capture; none adds a breadcrumb instead.
  std::optional<std::vector<std::string>> fingerprint;
  // Two kinds of empty differ here: an unset fingerprint means a breadcrumb, a set but empty one
  // means an event without custom grouping. An explicit submission overrides the level: one
  // without ids makes even a fault a breadcrumb, and one with ids captures even a debug record.
  if (!submission_) {
    if ((level_ == Level::error || level_ == Level::fault) && settings->submitErrorsByDefault()) fingerprint.emplace();
  } else if (submission_->ids) {
    fingerprint = *submission_->ids;
  }

  auto reporter = crashReporter();
  if (!fingerprint) {
    Sentry::Breadcrumb breadcrumb;
    breadcrumb.level = sentryLevel(level_);
    breadcrumb.category = std::string(domain_->id());
    breadcrumb.message = message;
    breadcrumb.timestamp = timestamp_;
    breadcrumb.type = breadcrumbType(level_);
    breadcrumb.data = metadata;
    reporter->addBreadcrumb(std::move(breadcrumb));
    return;
  }

  Sentry::Event event;
  event.level = sentryLevel(level_);
  event.message = Sentry::SentryMessage{message};
  event.timestamp = timestamp_;
  std::map<std::string, std::string> tags;
  for (const auto& [name, value] : tags_) tags.insert_or_assign(name, value);
  // Written after the record's own tags, so a tag of the same name cannot replace the domain.
  tags.insert_or_assign("domain", std::string(domain_->id()));
  // Always set: the message is already rendered for output, so the
  // reporter's hook must leave it alone.
  tags.insert_or_assign(kMessageRedactedTag, "true");
  event.tags = std::move(tags);
  // A snapshot made for the sink queue bridges as the error it stands for.
  if (underlyingError_) event.error = underlyingError_->nsError();
  event.extra = metadata;
  // An empty list is not passed on, which leaves the event's fingerprint at its default.
  if (!fingerprint->empty()) event.fingerprint = std::move(*fingerprint);
  // The callback reads attachments through `this`, so it counts on the record being alive when the
  // reporter runs it.
  reporter->capture(std::move(event), [this](Sentry::Scope& scope) {
    for (const auto& attachment : attachments_) {
      std::string contentType(Attachment::rawValue(attachment->contentType()));
      // An attachment with a URL is handed over by path, one held in memory by its bytes. Only one
      // branch runs, so moving `contentType` in both is fine.
      if (const auto* url = std::get_if<Foundation::URL>(&attachment->source())) {
        scope.addAttachment(Sentry::Attachment{url->path(), attachment->name(), std::move(contentType)});
      } else {
        scope.addAttachment(Sentry::Attachment{std::get<Foundation::Data>(attachment->source()), attachment->name(),
                                               std::move(contentType)});
      }
    }
  });
}

}  // namespace tolvane::Log
