/*
 * Holds one log record and renders it into the forms its sinks need: message text, a metadata
 * dictionary, indented details and a complete entry. Rendering is lazy and goes through a
 * CachedInfo supplied by the caller; entry() draws on the details, which draw on the metadata, and
 * each stage is computed once per cache. An error attached to the record is added to the metadata,
 * and can be frozen beforehand into an ErrorSnapshot. A recursive writer with a nesting limit lays
 * out the metadata text.
 */
#include "TolvaneLog/MessageEvent.hpp"

#include <fmt/format.h>

#include <fmt/format.h>

#include "SettingSlot.hpp"
#include "TolvaneLog/Attachment.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/ErrorReports.hpp"
#include "TolvaneLog/Formatters.hpp"
#include "TolvaneLog/Log.hpp"

namespace tolvane::Log {

using CoreFoundation::PropertyList;

// Renders the error at once, under the redaction setting in force now. The platform error is
// rebuilt from domain, code and description alone, so other user-info entries of the original are
// not carried along.
ErrorSnapshot::ErrorSnapshot(const Foundation::Error& error)
    : serialized_(errorForm(error, shouldRedactData())), sentryRepresentation_([&error] {
        Foundation::NSError platform = error.nsError();
        return Foundation::NSError(platform.domain(), platform.code(),
                                   {{Foundation::NSLocalizedDescriptionKey, platform.description()}});
      }()) {}

// The timestamp and the inside-a-sink flag are taken at construction, so a record that waits in
// the queue still shows when and from where it was logged.
MessageEvent::MessageEvent(Level level, std::shared_ptr<const Domain> domain, Message message,
                           Foundation::AnyError underlying, std::optional<Submission> submission,
                           SourceCodeLocation location)
    : domain_(std::move(domain)),
      message_(std::move(message)),
      location_(location),
      underlyingError_(std::move(underlying)),
      timestamp_(Foundation::Date::now()),
      level_(level),
      submission_(std::move(submission)),
      fromRegisteredSink_(isInsideRegisteredSink()) {}

void MessageEvent::snapshotUnderlyingErrorForSinkQueue() {
  // A record without an error, or one that already holds a snapshot, is left as it is, so repeated
  // calls do no further work.
  if (!underlyingError_ || dynamic_cast<const ErrorSnapshot*>(underlyingError_.get())) return;
  underlyingError_ = std::make_shared<const ErrorSnapshot>(*underlyingError_);
}

const std::string& MessageEvent::messageText(CachedInfo& cache) const {
  // The cache does not note which event or redaction setting filled it, so one cache must serve a
  // single event.
  if (!cache.message) cache.message = message_.formatted(shouldRedactData());
  return *cache.message;
}

const std::optional<PropertyList::Dictionary>& MessageEvent::metadataDictionary(CachedInfo& cache) const {
  // The cached value is an optional inside an optional: the outer one says that the work was done,
  // the inner one whether there is a dictionary. A record without metadata is therefore not
  // rendered again.
  if (!cache.metadata) {
    bool redact = shouldRedactData();
    std::optional<PropertyList::Dictionary> dictionary = metadata_.asDictionary(redact);
    if (underlyingError_) {
      PropertyList form;
      if (const auto* snapshot = dynamic_cast<const ErrorSnapshot*>(underlyingError_.get())) {
        // The snapshot's form was rendered when it was made, so `redact` as read here has no
        // effect on it.
        form = snapshot->serialized();
      } else {
        form = errorForm(*underlyingError_, redact);
      }
      if (!dictionary) dictionary.emplace();
      // Added last, so it replaces a metadata entry of the caller's that is also named
      // "Underlying".
      dictionary->insert_or_assign("Underlying", std::move(form));
    }
    cache.metadata = std::move(dictionary);
  }
  return *cache.metadata;
}

const std::optional<std::string>& MessageEvent::detailsText(CachedInfo& cache) const {
  if (!cache.details) {
    const auto& dictionary = metadataDictionary(cache);
    // Both branches give an optional string, so even an empty result fills the outer optional.
    // Assigning a bare std::nullopt would clear the cache instead and repeat the work on the next
    // call.
    cache.details = dictionary ? describeMetadata(*dictionary, 1) : std::nullopt;
  }
  return *cache.details;
}

Entry MessageEvent::entry(CachedInfo& cache) const {
  std::string text;
  const auto& message = messageText(cache);
  const auto& details = detailsText(cache);
  std::string_view id = domain_->id();
  // The 3 covers the brackets and the space, the 1 the line break before the details: id "net" and
  // message "up" need 3 + 2 + 3 = 8 characters, "[net] up".
  text.reserve(id.size() + message.size() + 3 + (details ? details->size() + 1 : 0));
  text.push_back('[');
  text.append(id);
  text.append("] ");
  text.append(message);
  if (details) {
    text.push_back('\n');
    text.append(*details);
  }
  return Entry{domain_, std::move(text), timestamp_, level_};
}

namespace {

void appendTabs(std::string& text, int count) { text.append(static_cast<std::size_t>(std::max(0, count)), '\t'); }

std::string describeNumber(const CoreFoundation::Number& number) {
  if (const auto* integer = std::get_if<std::int64_t>(&number.value)) return std::to_string(*integer);
  if (const auto* natural = std::get_if<std::uint64_t>(&number.value)) return std::to_string(*natural);
  // With both integer forms ruled out, the variant holds the double. The number's type still
  // matters: 0.1 that came from single precision prints as 0.1 with seven digits, but as
  // 0.1000000014901161 with sixteen.
  double value = std::get<double>(number.value);
  // The platform number's description: %0.7g for single, %0.16g for double
  // precision (fmt's "g" writes what printf's does).
  return number.type == CoreFoundation::NumberType::float32 ? fmt::format("{:.7g}", value)
                                                            : fmt::format("{:.16g}", value);
}

std::string describeData(const Foundation::Data& data) {
  std::string text = fmt::format("{{length = {}, bytes = 0x", data.size());
  auto hex = [&text](std::uint8_t byte) { fmt::format_to(std::back_inserter(text), "{:02x}", byte); };
  // Up to 24 bytes are written in full. Longer data shows its first 16 and last 8, which cannot
  // overlap: with 25 bytes, just the one at index 16 is left out.
  if (data.size() <= 24) {
    for (auto byte : data) hex(byte);
  } else {
    for (std::size_t i = 0; i < 16; ++i) hex(data[i]);
    text.append(" ... ");
    for (std::size_t i = data.size() - 8; i < data.size(); ++i) hex(data[i]);
  }
  text.push_back('}');
  return text;
}

// Collections nested deeper than this inside the metadata are written as
// one marker: the text stays bounded whatever the input.
constexpr int kMaximumNesting = 256;
constexpr std::string_view kNestingMarker = "\u2026";

// Writes the text of `value` at `depth` tabs, inside `nesting` collections,
// into `text`: one pass, so the cost grows with the size of the input.
void appendMetadataValue(std::string& text, const PropertyList& value, int depth, int nesting);

// Lays out a collection: "[", then each item on its own line after
// depth + 1 tabs, then a line with depth tabs and "]".
template <class Items, class AppendItem>
void appendBracketed(std::string& text, const Items& items, int depth, int nesting, AppendItem appendItem) {
  // The check comes before the items are visited, so it also ends the recursion. Top-level values
  // start at nesting 0, which lets 256 levels be written in full.
  if (nesting >= kMaximumNesting) {
    text.append(kNestingMarker);
    return;
  }
  text.push_back('[');
  for (const auto& item : items) {
    text.push_back('\n');
    appendTabs(text, depth + 1);
    appendItem(item);
  }
  text.push_back('\n');
  appendTabs(text, depth);
  text.push_back(']');
}

// `depth` sets the indentation and `nesting` counts towards the limit; both grow by one per level,
// but `depth` starts where the caller chooses. The key "k" with the array 1, 2 at depth 1 gives a
// tab and "k: [", then 1 and 2 on lines with two tabs, then a tab and "]".
void appendMetadataValue(std::string& text, const PropertyList& value, int depth, int nesting) {
  std::visit(
      [&](const auto& item) {
        using T = std::decay_t<decltype(item)>;
        if constexpr (std::is_same_v<T, std::string>) {
          text.append(item);
        } else if constexpr (std::is_same_v<T, CoreFoundation::Number>) {
          text.append(describeNumber(item));
        } else if constexpr (std::is_same_v<T, bool>) {
          text.append(item ? "1" : "0");
        } else if constexpr (std::is_same_v<T, Foundation::Date>) {
          text.append(timeFormatter().string(item));
        } else if constexpr (std::is_same_v<T, PropertyList::Array>) {
          // Handled before appendBracketed, which would put the closing bracket on a line of its
          // own.
          if (item.empty()) {
            text.append("[]");
            return;
          }
          appendBracketed(text, item, depth, nesting, [&](const PropertyList& element) {
            appendMetadataValue(text, element, depth + 1, nesting + 1);
          });
        } else if constexpr (std::is_same_v<T, PropertyList::Dictionary>) {
          if (item.empty()) {
            text.append("[:]");
            return;
          }
          appendBracketed(text, item, depth, nesting, [&](const auto& entry) {
            text.append(entry.first);
            text.append(": ");
            appendMetadataValue(text, entry.second, depth + 1, nesting + 1);
          });
        } else if constexpr (std::is_same_v<T, Foundation::Data>) {
          text.append(describeData(item));
        } else {
          text.append("<null>");
        }
      },
      value.storage);
}

}  // namespace

std::optional<std::string> describeMetadata(const PropertyList::Dictionary& dictionary, int depth) {
  if (dictionary.empty()) return std::nullopt;
  std::string text;
  bool first = true;
  for (const auto& [key, value] : dictionary) {
    if (!first) text.push_back('\n');
    first = false;
    appendTabs(text, depth);
    text.append(key);
    text.append(": ");
    appendMetadataValue(text, value, depth, 0);
  }
  return text;
}

// The first line gets no tabs, since the caller has already placed the text before it; `depth`
// affects the lines that follow.
std::string describeMetadataValue(const PropertyList& value, int depth) {
  std::string text;
  appendMetadataValue(text, value, depth, 0);
  return text;
}

}  // namespace tolvane::Log
