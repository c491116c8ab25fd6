#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>

#include "AppKit/NSPasteboard.hpp"
#include "Pasteboard/ClipboardSequence.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Pasteboard.hpp"

namespace tolvane {

// Where the extraction keeps large contents and how long: the private
// temporary folder and the clock of the files' lifetime.
struct ClipboardEntryExtractorEnvironment {
  // Null: the user's temporary folder (`userTemporaryDirectory()`).
  std::optional<std::filesystem::path> temporaryDirectory;
  std::shared_ptr<const Clock> continuousClock = tolvane::continuousClock();
};

// Turns the pasteboard's contents at one change into the entry the helper
// sends: every item's types as representations with MIME types (the table
// of `XPC+PasteboardMIMETypes.hpp`), content of 30 KiB or more as a private
// temporary file removed 30 s later, and the entry's source. Keeps no state
// between calls. Main actor (checked).
class ClipboardEntryExtractor {
 public:
  using Entry = XPC::Pasteboard::Entry;
  using Environment = ClipboardEntryExtractorEnvironment;

  // Content of this many bytes or more goes to a file.
  static constexpr std::size_t kInlineLimit = 30 * 1024;
  // How long a file of large content lives.
  static constexpr Duration kFileLifetime = std::chrono::seconds(30);

  explicit ClipboardEntryExtractor(Environment environment = {});

  // The entry of `element`'s pasteboard; throws the pasteboard domain's
  // `CommonError` "Mismatched pasteboard change count" (the pasteboard
  // changed before or while it was read), "Pasteboard is empty" or "No
  // supported pasteboard items".
  Entry extract(const ClipboardSequence::Element& element) const;
  // The item's representations, in the order of its types; nothing when
  // none could be made.
  std::optional<Entry::Item> makeItem(const AppKit::NSPasteboardItem& item) const;

  // Removes the files older than the files' lifetime from `folder` (the
  // helper's own private folder): those a process that ended early left.
  static void removeStaleFiles(const std::filesystem::path& folder);

 private:
  class Builder;
  std::filesystem::path folder() const;

  Environment environment_;
};

}  // namespace tolvane
