#pragma once

#include <sys/types.h>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSWorkspace.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Pasteboard.hpp"

namespace tolvane {

// The argument of "clipboard.add": one captured clipboard entry and the
// application it came from. Encoded only.
struct ClipboardAddRequestInput {
  struct Entry {
    // "text", "blob", "url": how to read a representation's content.
    enum class ContentType : std::uint8_t { text, blob, url };
    // One form of a pasteboard item, as the helper sent it.
    struct Representation {
      std::string content;
      ContentType contentType = ContentType::text;
      std::string mimeType;
      bool operator==(const Representation&) const = default;
    };
    struct Item {
      std::vector<Representation> representations;
      bool operator==(const Item&) const = default;
    };
    // The application the entry came from.
    struct Source {
      // The bundle's path (not percent-encoded), or the helper's fixed text
      // for an entry from another device.
      std::string url;
      std::string name;
      std::optional<std::string> bundleId;
      bool operator==(const Source&) const = default;
    };

    std::vector<Item> items;
    std::optional<std::string> observationId;
    std::optional<Source> source;
    bool operator==(const Entry&) const = default;
  };

  Entry entry;

  // Returns the argument for a captured entry: its items copied unchanged,
  // the observation id, and the source application. A source the helper
  // named itself (an entry from another device) is kept as it is; otherwise
  // it is looked up in the workspace (see `sourceApplication`). Never fails:
  // what cannot be found is left out.
  static ClipboardAddRequestInput make(const XPC::Pasteboard::Entry& pasteboardEntry,
                                       std::optional<std::string> observationId, const AppKit::NSWorkspace& workspace);

  // Returns the application a copy came from, or nothing. The application is
  // the running one with the process id when it is above 0, else the one
  // holding the typing focus (above 0), else the frontmost one. A declared
  // bundle identifier (trimmed of white space and line breaks) that the
  // workspace knows names the bundle instead: its display name first, then
  // the application's name, then the bundle's file name; its identifier,
  // else the declared one. Without a declared bundle, the application's
  // bundle (or the workspace's location for its identifier) gives the path;
  // the application's name comes first, then the bundle's display name, then
  // the file name; the identifier is the application's, else the bundle's.
  static std::optional<Entry::Source> sourceApplication(std::optional<pid_t> sourceProcessId,
                                                        const std::optional<std::string>& declaredBundleId,
                                                        const AppKit::NSWorkspace& workspace);

  // The content type of a helper's raw text ("text", "blob", "url"); the
  // two sides share this closed set, so any other text is a programming
  // error that stops the process.
  static Entry::ContentType contentType(std::string_view rawText);

  bool operator==(const ClipboardAddRequestInput&) const = default;
};
BOOST_DESCRIBE_STRUCT(ClipboardAddRequestInput::Entry::Representation, (), (content, contentType, mimeType))
BOOST_DESCRIBE_STRUCT(ClipboardAddRequestInput::Entry::Item, (), (representations))
BOOST_DESCRIBE_STRUCT(ClipboardAddRequestInput::Entry::Source, (), (url, name, bundleId))
BOOST_DESCRIBE_STRUCT(ClipboardAddRequestInput::Entry, (), (items, observationId, source))
BOOST_DESCRIBE_STRUCT(ClipboardAddRequestInput, (), (entry))

std::string_view rawValue(ClipboardAddRequestInput::Entry::ContentType value);
std::optional<ClipboardAddRequestInput::Entry::ContentType> fromRawValue(
    Tag<ClipboardAddRequestInput::Entry::ContentType>, std::string_view text);

}  // namespace tolvane
