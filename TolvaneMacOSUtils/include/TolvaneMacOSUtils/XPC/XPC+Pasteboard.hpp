#pragma once

// The pasteboard service's message family and its client: the application
// opens a stream to the service, sends `StartObserving` and reads one
// `EntryCaptured` event per pasteboard change.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Sentry.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Stream.hpp"

namespace tolvane::XPC {

// The application's client of the pasteboard service. It keeps nothing:
// every stream is a new session. Safe to use from any thread.
class Pasteboard {
 public:
  template <class Self>
  using IdentifiableMessage = XPC::IdentifiableMessage<Self>;

  struct Request {
    struct StartObserving;
    struct StopObserving;
  };
  struct Event {
    struct EntryCaptured;
  };
  struct Entry;

  // Returns a new, active stream on a new session to the service
  // "<bundle identifier>.pasteboard", delivering on `targetQueue` (the
  // session's own queue when none). Throws `ReverseDNS::Error` for a refused
  // name (no session is made) or the platform's error from the session.
  std::shared_ptr<XPCSession::Stream> makeStream(std::optional<Dispatch::DispatchQueue> targetQueue = {}) const;
};

// The shared client, made once on first use.
const Pasteboard& pasteboard();

// A captured pasteboard change.
struct Pasteboard::Entry {
  // How a representation's `content` is coded.
  enum class ContentType { text, blob, url };

  // Where an entry came from, when the service names it itself (another
  // device's clipboard).
  struct Source {
    std::string url;
    std::string name;
    std::optional<std::string> bundleId;
    bool operator==(const Source&) const = default;
  };

  // One form of an item: text itself, Base64 bytes, or the plain path of a
  // temporary file that holds the data (removed by the service after 30 s).
  struct Representation {
    std::string content;
    ContentType contentType = ContentType::text;
    std::string mimeType;

    Representation() = default;
    Representation(std::string content, ContentType type, std::string mime)
        : content(std::move(content)), contentType(type), mimeType(std::move(mime)) {}
    bool operator==(const Representation&) const = default;
  };

  struct Item {
    std::vector<Representation> representations;
    bool operator==(const Item&) const = default;
  };

  std::vector<Item> items;
  std::optional<Source> source;
  std::optional<std::int32_t> sourceProcessId;
  // The bundle identifier that the copying application wrote under
  // "org.nspasteboard.source".
  std::optional<std::string> explicitSourceBundleId;

  bool operator==(const Entry&) const = default;
};

using PasteboardContentType = Pasteboard::Entry::ContentType;
std::string_view rawValue(PasteboardContentType value);
std::optional<PasteboardContentType> fromRawValue(Tag<PasteboardContentType>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<PasteboardContentType>) {
  return {"TolvaneMacOSUtils", "XPC.Pasteboard.Entry.ContentType"};
}

BOOST_DESCRIBE_STRUCT(Pasteboard::Entry::Source, (), (url, name, bundleId))
constexpr TypeNameDeclaration codingTypeName(Tag<Pasteboard::Entry::Source>) {
  return {"TolvaneMacOSUtils", "XPC.Pasteboard.Entry.Source"};
}
BOOST_DESCRIBE_STRUCT(Pasteboard::Entry::Representation, (), (content, contentType, mimeType))
constexpr TypeNameDeclaration codingTypeName(Tag<Pasteboard::Entry::Representation>) {
  return {"TolvaneMacOSUtils", "XPC.Pasteboard.Entry.Representation"};
}
BOOST_DESCRIBE_STRUCT(Pasteboard::Entry::Item, (), (representations))
constexpr TypeNameDeclaration codingTypeName(Tag<Pasteboard::Entry::Item>) {
  return {"TolvaneMacOSUtils", "XPC.Pasteboard.Entry.Item"};
}
BOOST_DESCRIBE_STRUCT(Pasteboard::Entry, (), (items, source, sourceProcessId, explicitSourceBundleId))
constexpr TypeNameDeclaration codingTypeName(Tag<Pasteboard::Entry>) {
  return {"TolvaneMacOSUtils", "XPC.Pasteboard.Entry"};
}

// Starts watching (one way, first on a session). A missing or null
// `captureCurrentPasteboard` reads as false.
struct Pasteboard::Request::StartObserving : IdentifiableMessage<StartObserving> {
  bool captureCurrentPasteboard = false;
  std::optional<SentryConfiguration> sentry;

  StartObserving() = default;
  StartObserving(bool captureCurrentPasteboard, std::optional<SentryConfiguration> sentry)
      : captureCurrentPasteboard(captureCurrentPasteboard), sentry(std::move(sentry)) {}
  bool operator==(const StartObserving&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pasteboard::Request::StartObserving, (), (captureCurrentPasteboard, sentry))
constexpr auto codingDefaults(Tag<Pasteboard::Request::StartObserving>) {
  return std::tuple{&Pasteboard::Request::StartObserving::captureCurrentPasteboard};
}
constexpr TypeNameDeclaration codingTypeName(Tag<Pasteboard::Request::StartObserving>) {
  return {"TolvaneMacOSUtils", "XPC.Pasteboard.Request.StartObserving"};
}

// Stops watching and ends the service (one way).
struct Pasteboard::Request::StopObserving : IdentifiableMessage<StopObserving> {
  bool operator==(const StopObserving&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pasteboard::Request::StopObserving, (), ())
constexpr TypeNameDeclaration codingTypeName(Tag<Pasteboard::Request::StopObserving>) {
  return {"TolvaneMacOSUtils", "XPC.Pasteboard.Request.StopObserving"};
}

// One captured change, sent by the service on the observing session.
struct Pasteboard::Event::EntryCaptured : IdentifiableMessage<EntryCaptured> {
  std::int64_t changeCount = 0;
  Entry entry;

  EntryCaptured() = default;
  EntryCaptured(std::int64_t changeCount, Entry entry) : changeCount(changeCount), entry(std::move(entry)) {}
  bool operator==(const EntryCaptured&) const = default;
};
BOOST_DESCRIBE_STRUCT(Pasteboard::Event::EntryCaptured, (), (changeCount, entry))
constexpr TypeNameDeclaration codingTypeName(Tag<Pasteboard::Event::EntryCaptured>) {
  return {"TolvaneMacOSUtils", "XPC.Pasteboard.Event.EntryCaptured"};
}

}  // namespace tolvane::XPC
