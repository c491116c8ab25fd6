/*
 * Obtains selected text by making the target copy it to the general pasteboard, reading the result
 * and putting the earlier contents back. A capture saves the items, sends the command, marks the
 * pasteboard as transient and polls the change counter until it moves or the tries run out.
 * Success, a timeout, missing text and an interrupted sleep all restore the saved items. The
 * richer variant also takes HTML and Chromium's web custom data, decoded from its binary form by a
 * small bounds-checked reader. Both captures require the main actor.
 */
#include "TolvaneDesktopApp/ApplicationHandlers/SyntheticCopy.hpp"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSResponder.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/UTF16.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationHandlers+Services.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

using namespace std::chrono_literals;

using Items = std::vector<std::shared_ptr<AppKit::NSPasteboardItem>>;

// With the poll limit below, a capture sleeps at most 23 times 10 ms, about 230 ms, before it
// gives up.
constexpr auto kCopyPollInterval = 10ms;
// The counter runs from 0 to 22: the pasteboard is compared after each of
// at most 23 sleeps.
constexpr int kCopyLastPoll = 22;
// A larger entry count rejects the data before a single entry is read.
constexpr std::uint32_t kWebCustomDataMaxEntries = 64;

// --- The custom data pickle ---------------------------------------------------

class WebCustomDataReader {
 public:
  explicit WebCustomDataReader(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}

  // The offset must not lie past the end: the reads subtract it from the size, and an unsigned
  // subtraction would wrap around to a huge remainder. The reads themselves keep to this rule.
  void seek(std::size_t offset) { offset_ = offset; }

  std::optional<std::uint32_t> readUInt32() {
    if (bytes_.size() - offset_ < 4) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t index = 0; index < 4; ++index) {
      // The lowest byte comes first: the bytes 05 01 00 00 give 5 + 256 = 261.
      value |= static_cast<std::uint32_t>(bytes_[offset_ + index]) << (8 * index);
    }
    offset_ += 4;
    return value;
  }

  // A string: the count of UTF-16 units, the units, padding to 4 bytes.
  // The byte count is formed in 64 bits, so no length overflows.
  std::optional<std::string> readString() {
    auto units = readUInt32();
    if (!units) return std::nullopt;
    const std::uint64_t byteCount = std::uint64_t{*units} * 2;
    const std::uint64_t remaining = bytes_.size() - offset_;
    // Must come before decoding, which indexes the bytes without a check of its own.
    if (byteCount > remaining) return std::nullopt;
    auto text = decodeUTF16LittleEndian(offset_, static_cast<std::size_t>(byteCount));
    if (!text) return std::nullopt;
    // Rounds up to a multiple of four: 3 units take 6 bytes and advance the reader by 8, while 4
    // units take 8 bytes and need no padding.
    const std::uint64_t padded = (byteCount + 3) / 4 * 4;
    // Padding past the end leaves the reader at the end: the next read
    // fails there, and a last string needs none.
    offset_ += static_cast<std::size_t>(std::min<std::uint64_t>(padded, remaining));
    return text;
  }

 private:
  // Strict: bytes with an unpaired surrogate do not decode.
  std::optional<std::string> decodeUTF16LittleEndian(std::size_t start, std::size_t byteCount) const {
    std::u16string units(byteCount / 2, u'\0');
    for (std::size_t index = 0; index < units.size(); ++index) {
      units[index] = static_cast<char16_t>(bytes_[start + 2 * index] | (bytes_[start + 2 * index + 1] << 8));
    }
    for (std::size_t index = 0; index < units.size(); ++index) {
      const char16_t unit = units[index];
      if (unit >= 0xD800 && unit <= 0xDBFF) {
        // A high surrogate must be followed directly by a low one. The index then steps over that
        // low one, which would otherwise be taken for unpaired in the next round.
        if (index + 1 >= units.size() || units[index + 1] < 0xDC00 || units[index + 1] > 0xDFFF) return std::nullopt;
        ++index;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return std::nullopt;
      }
    }
    return Foundation::utf8FromUTF16(units);
  }

  // Held by reference, so the bytes must outlive the reader.
  const std::vector<std::uint8_t>& bytes_;
  std::size_t offset_ = 0;
};

// --- The capture ------------------------------------------------------------

void markTransient(AppKit::NSPasteboard& pasteboard) {
  auto items = pasteboard.pasteboardItems();
  if (!items) return;
  // The data is empty; what is added to an item is the type.
  for (const auto& item : *items) item->setData(Foundation::Data(), tolvane::NSPasteboardType::transient);
}

// If nothing was saved, an empty list is restored. The outcome is ignored, so it does not replace
// the capture's own result or error.
void restoreSaved(AppKit::NSPasteboard& pasteboard, const std::optional<Items>& saved) {
  (void)NSPasteboard::restoreItems(pasteboard, saved.value_or(Items{}), {tolvane::NSPasteboardType::restored});
}

[[noreturn]] void copyFailure(const char* reason) { throw CommonError(Log::Domains::App{}, reason); }

// The copied plain text, which must hold at least one character; without
// it the capture has failed at once: the pasteboard is restored and the
// failure thrown.
std::string copiedPlainTextOrRestore(AppKit::NSPasteboard& pasteboard, const std::optional<Items>& saved,
                                     const char* failureReason) {
  // A copy that brought only an image, for example, has no plain text and counts as a failure.
  auto text = pasteboard.stringForType(AppKit::NSPasteboardTypeString);
  if (!text || text->empty()) {
    restoreSaved(pasteboard, saved);
    copyFailure(failureReason);
  }
  return std::move(*text);
}

// Steps one to six: saves the pasteboard, sends the command, marks and
// polls. Returns the saved items once the pasteboard changed; throws the
// failure (pasteboard restored), the cancellation or the command's error.
Async<std::optional<Items>> copyAndWait(AppKit::NSPasteboard& pasteboard, CopyTarget target,
                                        const char* failureReason) {
  // Taken before the command is sent. A count read afterwards might already include the copy, and
  // the polling would then wait for a change that had happened.
  const auto changeCount = pasteboard.changeCount();
  // Duplicates are kept because a pasteboard's own items go stale once its contents are replaced.
  auto saved = NSPasteboard::duplicateItems(pasteboard, NSPasteboard::ignoredPasteboardTypes());
  // The last point at which cancellation needs no restoring, as nothing has been sent yet.
  CurrentTask::checkCancellation();
  sendCopyCommand(target);
  markTransient(pasteboard);
  auto clock = services().clock;
  for (int poll = 0;; ++poll) {
    std::exception_ptr cancelled;
    try {
      co_await clock->sleep(kCopyPollInterval);
    } catch (...) {
      cancelled = std::current_exception();
    }
    if (cancelled) {
      restoreSaved(pasteboard, saved);
      std::rethrow_exception(cancelled);
    }
    // The copied contents are still on the pasteboard at this return. The caller has to read them
    // first and then restore the saved items.
    if (pasteboard.changeCount() != changeCount) co_return saved;
    // Tested after the comparison, so the last sleep is still followed by a look at the counter.
    if (poll >= kCopyLastPoll) break;
  }
  restoreSaved(pasteboard, saved);
  copyFailure(failureReason);
}

}  // namespace

const AppKit::NSPasteboardType& webCustomDataType() {
  static const Foundation::NoDestructor<AppKit::NSPasteboardType> type(
      tolvane::NSPasteboardType::literal("org.chromium.web-custom-data"));
  return *type;
}

// Skips the first four bytes, reads the entry count and then that many key and value strings. A
// truncated or undecodable string discards the whole result, and a count of zero also gives no
// value. Bytes after the last entry are ignored.
std::optional<std::map<std::string, std::string>> parseWebCustomData(const Foundation::Data& data) {
  if (data.size() < 4) return std::nullopt;
  WebCustomDataReader reader(data.bytes());
  reader.seek(4);
  auto count = reader.readUInt32();
  if (!count || *count > kWebCustomDataMaxEntries) return std::nullopt;
  std::map<std::string, std::string> entries;
  for (std::uint32_t index = 0; index < *count; ++index) {
    auto key = reader.readString();
    if (!key) return std::nullopt;
    auto value = reader.readString();
    if (!value) return std::nullopt;
    // If a key occurs twice, the later value wins.
    entries.insert_or_assign(std::move(*key), std::move(*value));
  }
  if (entries.empty()) return std::nullopt;
  return entries;
}

void sendCopyCommand(const CopyTarget& target) {
  std::optional<AppKit::NSRunningApplication> application;
  if (const auto* own = std::get_if<CopyTarget::Window>(&target.value)) {
    // In an own window the first responder is asked directly, without a keystroke. If there is no
    // window, or no responder that takes the action, the keystroke goes to this application
    // itself.
    auto responder = own->window ? own->window->firstResponder() : nullptr;
    if (responder && responder->respondsToAction("copy:")) {
      responder->performAction("copy:", AppKit::NSActionSender{});
      return;
    }
    application = AppKit::NSRunningApplication::current();
  } else {
    application = std::get<CopyTarget::Application>(target.value).application;
  }
  // One function serves both attempts. An error from the second, by key code, is passed on to the
  // caller.
  auto virtualize = services().virtualize;
  auto byEquivalent = Keyboard::Shortcut::keyEquivalent(Keyboard::Modifiers::command(), "c");
  try {
    virtualize(byEquivalent, application);
    return;
  } catch (const std::exception&) {
    // The layout may not type "c"; the key at the C position does.
  }
  virtualize(Keyboard::Shortcut::keyCode(Keyboard::Modifiers::command(), 8), application);
}

Async<std::string> selectedTextByClipboard(CopyTarget target) {
  MainActor::preconditionIsolated();
  auto pasteboard = AppKit::NSPasteboard::general();
  constexpr const char* kFailure = "Unable to retrieve selected text via clipboard";
  auto saved = co_await copyAndWait(*pasteboard, std::move(target), kFailure);
  // The text has to be taken before restoring, which replaces the pasteboard's contents.
  auto text = copiedPlainTextOrRestore(*pasteboard, saved, kFailure);
  Log::logger::debug(Log::Domains::App{}, "Selected text retrieved through Clipboard");
  restoreSaved(*pasteboard, saved);
  co_return text;
}

Async<SelectedContent> selectedContentByClipboard(CopyTarget target) {
  MainActor::preconditionIsolated();
  auto pasteboard = AppKit::NSPasteboard::general();
  constexpr const char* kFailure = "Unable to retrieve selected content via clipboard";
  auto saved = co_await copyAndWait(*pasteboard, std::move(target), kFailure);
  auto text = copiedPlainTextOrRestore(*pasteboard, saved, kFailure);
  SelectedContent content{std::move(text), std::nullopt, std::nullopt};
  // Empty HTML is treated as absent. Unlike the plain text, neither HTML nor custom data is
  // required, so the capture succeeds without them.
  if (auto html = pasteboard->stringForType(AppKit::NSPasteboardTypeHTML); html && !html->empty()) {
    content.html = std::move(html);
  }
  // Data that does not parse leaves this field empty and the rest of the content intact.
  if (auto custom = pasteboard->dataForType(webCustomDataType())) content.customData = parseWebCustomData(*custom);
  // The keys in the map's ascending order; bundle identifiers and type
  // names only, never the copied values.
  std::string customTypes = "none";
  if (content.customData) {
    customTypes.clear();
    bool first = true;
    for (const auto& entry : *content.customData) {
      // Puts a comma before each key but the first: the keys "b" and "a" are logged as "a,b".
      if (!std::exchange(first, false)) customTypes += ",";
      customTypes += entry.first;
    }
  }
  Log::logger::debug(Log::Domains::App{}, "Selected content retrieved through Clipboard", nullptr, false,
                     [hasHTML = content.html.has_value(), customTypes](Log::MessageEvent& event) {
                       event.metadata().set("HasHTML", Log::MetadataValue(std::string(hasHTML ? "true" : "false")));
                       event.metadata().set("CustomDataTypes", Log::MetadataValue(customTypes));
                     });
  // Comes after the last read, since the HTML and the custom data were still being taken from the
  // copied items.
  restoreSaved(*pasteboard, saved);
  co_return content;
}

}  // namespace tolvane::ApplicationHandlers
