#include "Pasteboard/ClipboardEntryExtractor.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSColor.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/POSIXError.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/UTF16.hpp"
#include "Foundation/UTF8.hpp"
#include "Pasteboard/Log+Pasteboard.hpp"
#include "TolvaneFoundation/Epoch.hpp"
#include "TolvaneFoundation/Snowflake.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/NSColor+Strings.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+PasteboardMIMETypes.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace tolvane {

namespace {

using Entry = XPC::Pasteboard::Entry;
using ExtractionError = CommonError<Log::Domains::Pasteboard>;

constexpr const char* kUniversalClipboardURL = "com.tolvane.apple-universal-clipboard";
constexpr const char* kUniversalClipboardName = "Universal Clipboard";
// Identifiers whose content is never captured.
constexpr std::string_view kSkippedPrefixes[] = {"com.apple.coredevice.", "org.chromium.web-custom-data",
                                                 "org.chromium.source-url", "com.microsoft."};

// The pasteboard holds no usable content for a type.
class UnsupportedPasteboardTypeError final : public Foundation::ErrorBase<UnsupportedPasteboardTypeError> {
 public:
  std::string typeName() const override { return "Pasteboard.UnsupportedPasteboardTypeError"; }
};

bool clipboardTypeIsSkipped(const std::string& identifier) {
  return std::any_of(std::begin(kSkippedPrefixes), std::end(kSkippedPrefixes),
                     [&identifier](std::string_view prefix) { return identifier.starts_with(prefix); });
}

// UTF-16 without a byte-order mark is little-endian; a mark decides
// otherwise and is not part of the text.
std::string clipboardUTF16Text(const Foundation::Data& data) {
  if (data.empty()) return {};
  bool bigEndian = false;
  std::size_t start = 0;
  if (data.size() >= 2 && data[0] == 0xFE && data[1] == 0xFF) {
    bigEndian = true;
    start = 2;
  } else if (data.size() >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
    start = 2;
  }
  if ((data.size() - start) % 2 != 0) throw UnsupportedPasteboardTypeError();
  std::u16string units;
  units.reserve((data.size() - start) / 2);
  for (std::size_t index = start; index + 1 < data.size(); index += 2) {
    auto first = static_cast<char16_t>(data[index]);
    auto second = static_cast<char16_t>(data[index + 1]);
    units.push_back(bigEndian ? static_cast<char16_t>((first << 8) | second)
                              : static_cast<char16_t>((second << 8) | first));
  }
  return Foundation::utf8FromUTF16(units);
}

// The types of an item that its representations will be read from: every
// type not skipped by its prefix, less the plain-text types after a file
// URL (the file URL rule may skip them; they are read alone if not).
std::vector<AppKit::NSPasteboardType> clipboardTypesToPrefetch(const std::vector<AppKit::NSPasteboardType>& types) {
  std::vector<AppKit::NSPasteboardType> prefetched;
  bool afterFileURL = false;
  for (const auto& type : types) {
    if (clipboardTypeIsSkipped(type.rawValue)) continue;
    if (afterFileURL &&
        (type == AppKit::NSPasteboardTypeString || type == XPC::PasteboardTypes::utf16ExternalPlainText)) {
      continue;
    }
    if (type == AppKit::NSPasteboardTypeFileURL) afterFileURL = true;
    prefetched.push_back(type);
  }
  return prefetched;
}

// A new name for a file of large content: a base58 snowflake.
std::string clipboardFileName() {
  static thread_local std::mt19937 random{std::random_device{}()};
  auto sequence = static_cast<std::uint16_t>(random() & 0xFFFF);
  return Snowflake<Epoch::Apple>(SnowflakeEnvironment::macOS, sequence).description();
}

// Writes `bytes` to a new file of the folder: made exclusively, not
// following a link, 0600; a failed write removes it and throws.
std::filesystem::path writeClipboardFile(const std::filesystem::path& folder, const std::uint8_t* bytes,
                                         std::size_t size) {
  int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (directory < 0) Foundation::throwPOSIXError(errno);
  auto name = clipboardFileName();
  int file = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (file < 0) {
    int error = errno;
    ::close(directory);
    Foundation::throwPOSIXError(error);
  }
  std::size_t written = 0;
  while (written < size) {
    auto result = ::write(file, bytes + written, size - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) {
      int error = result < 0 ? errno : EIO;
      ::close(file);
      ::unlinkat(directory, name.c_str(), 0);
      ::close(directory);
      Foundation::throwPOSIXError(error);
    }
    written += static_cast<std::size_t>(result);
  }
  int closed = ::close(file);
  ::close(directory);
  if (closed != 0) {
    int error = errno;
    std::error_code ignored;
    std::filesystem::remove(folder / name, ignored);
    Foundation::throwPOSIXError(error);
  }
  return folder / name;
}

// Removes the file after its lifetime; nothing when the task is cancelled
// first, and a failed removal is ignored.
void scheduleClipboardFileRemoval(std::filesystem::path path, std::shared_ptr<const Clock> clock) {
  // Detached: it ends by itself after the lifetime, touching only its file.
  // The lifetime counts from now, not from when the pool gets to it.
  auto deadline = clock->now() + ClipboardEntryExtractor::kFileLifetime;
  (void)startDetachedTask(
      [path = std::move(path), clock = std::move(clock), deadline]() -> Async<void> {
        try {
          co_await clock->sleep(deadline, std::chrono::seconds(2));
        } catch (...) {
          co_return;
        }
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
      },
      TaskOptions{"Clipboard Entry File Removal", TaskPriority::low, {}});
}

}  // namespace

// Builds one item's representations by the table's reading rules.
class ClipboardEntryExtractor::Builder {
 public:
  Builder(const ClipboardEntryExtractor& owner, const AppKit::NSPasteboardItem& item) : owner_(owner), item_(item) {}

  // Reads the types that the item's representations will be made of in one
  // request, so that each representation need not ask the pasteboard again.
  void prefetch(const std::vector<AppKit::NSPasteboardType>& types) {
    auto fetched = item_.dataForTypes(types);
    for (std::size_t index = 0; index < types.size() && index < fetched.size(); ++index) {
      fetched_.insert_or_assign(types[index], std::move(fetched[index]));
    }
  }

  std::optional<Foundation::Data> dataOf(const AppKit::NSPasteboardType& type) const {
    if (auto found = fetched_.find(type); found != fetched_.end()) return found->second;
    return item_.dataForType(type);
  }
  // The type's data as UTF-8 text; nothing when it is not valid UTF-8.
  std::optional<std::string> stringOf(const AppKit::NSPasteboardType& type) const {
    auto bytes = dataOf(type);
    if (!bytes) return std::nullopt;
    auto text = bytes->toString();
    if (!Foundation::forEachCodePoint(text, [](char32_t) {})) return std::nullopt;
    return text;
  }

  Entry::Representation text(std::string text, const std::string& mimeType) const {
    if (text.size() < kInlineLimit) return {std::move(text), Entry::ContentType::text, mimeType};
    auto path = writeClipboardFile(owner_.folder(), reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    scheduleClipboardFileRemoval(path, owner_.environment_.continuousClock);
    return {path.string(), Entry::ContentType::url, mimeType};
  }

  Entry::Representation data(const AppKit::NSPasteboardType& type, const std::string& mimeType) const {
    auto bytes = dataOf(type);
    if (!bytes) throw UnsupportedPasteboardTypeError();
    if (bytes->size() < kInlineLimit) return {bytes->base64EncodedString(), Entry::ContentType::blob, mimeType};
    auto path = writeClipboardFile(owner_.folder(), bytes->data(), bytes->size());
    scheduleClipboardFileRemoval(path, owner_.environment_.continuousClock);
    return {path.string(), Entry::ContentType::url, mimeType};
  }

  Entry::Representation textFirst(const AppKit::NSPasteboardType& type, const std::string& mimeType) const {
    if (auto found = stringOf(type)) return text(std::move(*found), mimeType);
    return data(type, mimeType);
  }

  Entry::Representation utf16(const AppKit::NSPasteboardType& type, const std::string& mimeType) const {
    auto bytes = dataOf(type);
    if (!bytes) throw UnsupportedPasteboardTypeError();
    return text(clipboardUTF16Text(*bytes), mimeType);
  }

 private:
  const ClipboardEntryExtractor& owner_;
  const AppKit::NSPasteboardItem& item_;
  std::map<AppKit::NSPasteboardType, std::optional<Foundation::Data>> fetched_;
};

ClipboardEntryExtractor::ClipboardEntryExtractor(Environment environment) : environment_(std::move(environment)) {}

std::filesystem::path ClipboardEntryExtractor::folder() const {
  if (environment_.temporaryDirectory) return *environment_.temporaryDirectory;
  return NSWorkspace::userTemporaryDirectory();
}

std::optional<Entry::Item> ClipboardEntryExtractor::makeItem(const AppKit::NSPasteboardItem& item) const {
  MainActor::preconditionIsolated();
  Builder builder(*this, item);
  auto types = item.types();
  builder.prefetch(clipboardTypesToPrefetch(types));
  std::vector<Entry::Representation> representations;
  std::set<AppKit::NSPasteboardType> skipped;
  for (const auto& type : types) {
    if (skipped.contains(type) || clipboardTypeIsSkipped(type.rawValue)) continue;
    auto uniform = UniformTypeIdentifiers::UTType::withIdentifier(type.rawValue);
    auto preferred = uniform ? uniform->preferredMIMEType() : std::nullopt;
    const auto* row = XPC::pasteboardMIMERow(type);
    try {
      if (!row) {
        representations.push_back(builder.textFirst(type, XPC::genericMIMEType(type)));
        continue;
      }
      auto mimeType = preferred.value_or(std::string(row->mimeType));
      switch (row->reading) {
        case XPC::PasteboardReading::textFirst:
          representations.push_back(builder.textFirst(type, mimeType));
          break;
        case XPC::PasteboardReading::data:
          representations.push_back(builder.data(type, mimeType));
          break;
        case XPC::PasteboardReading::utf16Text:
          representations.push_back(builder.utf16(type, mimeType));
          break;
        case XPC::PasteboardReading::fileURL: {
          auto found = builder.stringOf(type);
          if (!found || found->empty()) {
            Log::logger::warning(Log::Domains::Pasteboard{}, "Unable to retrieve fileURL representation");
            break;
          }
          auto url = Foundation::URL::fromString(*found);
          if (url && url->isFileURL()) {
            representations.emplace_back(url->path(), Entry::ContentType::text, "text/uri-list");
            representations.emplace_back(*found, Entry::ContentType::text, std::string(XPC::kFileIdMIMEType));
            // The file's own plain-text forms later in the item say the
            // same again.
            skipped.insert(XPC::PasteboardTypes::utf16ExternalPlainText);
            skipped.insert(AppKit::NSPasteboardTypeString);
          } else {
            representations.emplace_back(*found, Entry::ContentType::text, "text/uri-list");
          }
          break;
        }
        case XPC::PasteboardReading::color: {
          // Data that is absent or holds no colour is skipped without a
          // record; a colour without a description is logged below.
          auto bytes = builder.dataOf(type);
          if (!bytes) break;
          auto color = AppKit::NSColor::colorWithPasteboardPropertyList(*bytes, type);
          if (!color) break;
          representations.emplace_back(NSColor::tolvaneDescription(*color), Entry::ContentType::text, mimeType);
          break;
        }
      }
    } catch (...) {
      auto error = Foundation::currentError();
      Log::logger::info(Log::Domains::Pasteboard{}, "Unable to serialize pasteboard item representation", error, false,
                        [&](Log::MessageEvent& event) {
                          event.metadata().set("Legacy type", type.rawValue);
                          if (uniform) event.metadata().set("Uniform type ID", uniform->identifier());
                        });
    }
  }
  if (representations.empty()) return std::nullopt;
  return Entry::Item{std::move(representations)};
}

Entry ClipboardEntryExtractor::extract(const ClipboardSequence::Element& element) const {
  MainActor::preconditionIsolated();
  auto& pasteboard = *element.pasteboard;
  if (pasteboard.changeCount() != element.id) {
    throw ExtractionError(Log::Domains::Pasteboard{}, "Mismatched pasteboard change count");
  }
  auto items = pasteboard.pasteboardItems();
  if (!items || items->empty()) throw ExtractionError(Log::Domains::Pasteboard{}, "Pasteboard is empty");
  Entry entry;
  for (const auto& item : *items) {
    if (auto made = makeItem(*item)) entry.items.push_back(std::move(*made));
  }
  if (entry.items.empty()) throw ExtractionError(Log::Domains::Pasteboard{}, "No supported pasteboard items");
  // The source's bundle id is the first item's that has the type, and the
  // pasteboard's types are its first item's: both are read from the items
  // listed above, which the second check confirms are still the
  // pasteboard's.
  std::optional<std::string> explicitSource;
  for (const auto& item : *items) {
    auto itemTypes = item->types();
    if (std::find(itemTypes.begin(), itemTypes.end(), NSPasteboardType::source) == itemTypes.end()) continue;
    explicitSource = item->stringForType(NSPasteboardType::source);
    break;
  }
  if (pasteboard.changeCount() != element.id) {
    throw ExtractionError(Log::Domains::Pasteboard{}, "Mismatched pasteboard change count");
  }
  auto types = items->front()->types();
  if (std::find(types.begin(), types.end(), NSPasteboardType::remote) != types.end()) {
    entry.source = Entry::Source{kUniversalClipboardURL, kUniversalClipboardName, std::nullopt};
  } else {
    entry.sourceProcessId = element.sourceProcessId;
    entry.explicitSourceBundleId = std::move(explicitSource);
  }
  return entry;
}

void ClipboardEntryExtractor::removeStaleFiles(const std::filesystem::path& folder) {
  std::error_code error;
  auto now = std::filesystem::file_time_type::clock::now();
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
    std::error_code ignored;
    if (!entry.is_regular_file(ignored) || entry.is_symlink(ignored)) continue;
    auto written = entry.last_write_time(ignored);
    if (ignored) continue;
    if (now - written > kFileLifetime) std::filesystem::remove(entry.path(), ignored);
  }
}

}  // namespace tolvane
