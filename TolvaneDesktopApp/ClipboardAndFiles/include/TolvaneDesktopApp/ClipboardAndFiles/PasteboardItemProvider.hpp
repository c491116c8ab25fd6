#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSPasteboardType.hpp"
#include "Foundation/Data.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardEntry.hpp"
#include "TolvaneMacOSUtils/PasteCompletionSignal.hpp"

// A clipboard entry's items as pasteboard items whose data is handed over
// when a reader asks: each representation becomes a pasteboard type and a
// payload, and the first read of any type of any item of the entry fires
// the entry's paste completion signal.
namespace tolvane::ClipboardAndFiles {

// A representation's payload: text (set as a string) or data.
using PasteboardPayload = std::variant<std::string, Foundation::Data>;

// A representation that cannot be placed; `message` is one of the two
// fixed texts ("Data couldn't be base64 decoded", "Unable to convert mime
// type to UTType"). Never carries the content.
class ClipboardSerializationError final : public Foundation::ErrorBase<ClipboardSerializationError> {
 public:
  explicit ClipboardSerializationError(std::string message) : message_(std::move(message)) {}
  const std::string& message() const { return message_; }
  std::string typeName() const override { return "TolvaneDesktopApp.SerializationError"; }
  std::int64_t errorCode() const override { return 0; }
  std::string debugDescription() const override { return message_; }
  std::optional<std::string> errorDescription() const override { return message_; }
  bool operator==(const ClipboardSerializationError& other) const { return message_ == other.message_; }

 private:
  std::string message_;
};

// `pasteboardContent()`: the pasteboard type and payload of one
// representation. Throws `ClipboardSerializationError`, or the file error of
// reading a "url" representation's file (read whole). Main actor (it reads
// the file system).
std::pair<AppKit::NSPasteboardType, PasteboardPayload> pasteboardContent(const ClipboardRepresentation& representation);

// Gives an item's payloads to the readers of its types and fires the
// entry's signal on the first read of any type. Called on the pasteboard
// service's executor; its payloads never change once made, so it needs no
// lock.
class PasteboardItemProvider final : public AppKit::NSPasteboardItemDataProvider {
 public:
  PasteboardItemProvider(std::map<AppKit::NSPasteboardType, PasteboardPayload> payloadByType,
                         std::shared_ptr<PasteCompletionSignal> completionSignal);

  const std::map<AppKit::NSPasteboardType, PasteboardPayload>& payloadByType() const { return payloadByType_; }
  const std::shared_ptr<PasteCompletionSignal>& completionSignal() const { return completionSignal_; }

  // Sets the payload of `type` on the item (text as a string, data as
  // data) when it has one, then fires the signal whatever the type.
  void pasteboard(AppKit::NSPasteboard& pasteboard, AppKit::NSPasteboardItem& item,
                  const AppKit::NSPasteboardType& type) override;

 private:
  std::map<AppKit::NSPasteboardType, PasteboardPayload> payloadByType_;
  std::shared_ptr<PasteCompletionSignal> completionSignal_;
};

// The item conversion: a pasteboard item provided by a
// `PasteboardItemProvider` for the types of the item's representations
// that convert (a later one of the same type wins); a representation that
// fails is logged ("Failed to serialize clipboard entry representation",
// with its MIME and content types only) and skipped. None when no
// representation converts or the item refuses the provider. Main actor.
std::shared_ptr<AppKit::NSPasteboardItem> makePasteboardItem(const ClipboardItem& item,
                                                             const std::shared_ptr<PasteCompletionSignal>& signal);

}  // namespace tolvane::ClipboardAndFiles
