#include "TolvaneDesktopApp/ClipboardAndFiles/PasteboardItemProvider.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <optional>

#include "Foundation/BoundedFileRead.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/PrivateFolder.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/MessageEvent.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+PasteboardMIMETypes.hpp"

namespace tolvane::ClipboardAndFiles {

namespace {

// The largest representation file read whole.
constexpr std::size_t kLargestRepresentationFile = std::size_t{1} << 30;

// The whole contents of the file at `path`; throws the file error of the
// open or the read. Only a regular file is read (a folder, a device or a
// FIFO fails at once), so an entry naming "/dev/zero" cannot stop the
// main actor.
Foundation::Data readRepresentationFile(const std::string& path) {
  auto file = Foundation::readBoundedFile(path, kLargestRepresentationFile, Foundation::FileLinks::follow);
  if (!file) Foundation::throwFileError(file.error, path);
  return Foundation::Data(file.bytes.data(), file.bytes.size());
}

// Whether a file or folder exists at the path a representation names.
bool representationPathExists(const std::string& path) {
  if (path.empty() || path.front() != '/') return false;
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

}  // namespace

std::pair<AppKit::NSPasteboardType, PasteboardPayload> pasteboardContent(
    const ClipboardRepresentation& representation) {
  PasteboardPayload payload;
  switch (representation.contentType) {
    case ClipboardContentType::text:
      payload = representation.content;
      break;
    case ClipboardContentType::blob: {
      auto decoded = Foundation::Data::fromBase64(representation.content);
      if (!decoded) throw ClipboardSerializationError("Data couldn't be base64 decoded");
      payload = std::move(*decoded);
      break;
    }
    case ClipboardContentType::url:
      payload = readRepresentationFile(representation.content);
      break;
  }
  // Only a URL list asks the file system whether its path exists.
  const bool pathExists =
      representation.mimeType == "text/uri-list" && representationPathExists(representation.content);
  auto type = XPC::placedBackType(representation.mimeType, pathExists);
  if (!type) throw ClipboardSerializationError("Unable to convert mime type to UTType");
  if (*type == AppKit::NSPasteboardTypeFileURL && (pathExists || representationPathExists(representation.content))) {
    payload = Foundation::URL::fileURL(representation.content).absoluteString();
  }
  return {std::move(*type), std::move(payload)};
}

PasteboardItemProvider::PasteboardItemProvider(std::map<AppKit::NSPasteboardType, PasteboardPayload> payloadByType,
                                               std::shared_ptr<PasteCompletionSignal> completionSignal)
    : payloadByType_(std::move(payloadByType)), completionSignal_(std::move(completionSignal)) {}

void PasteboardItemProvider::pasteboard(AppKit::NSPasteboard& /*pasteboard*/, AppKit::NSPasteboardItem& item,
                                        const AppKit::NSPasteboardType& type) {
  if (auto found = payloadByType_.find(type); found != payloadByType_.end()) {
    if (const auto* text = std::get_if<std::string>(&found->second)) {
      item.setString(*text, type);
    } else {
      item.setData(std::get<Foundation::Data>(found->second), type);
    }
  }
  completionSignal_->signal();
}

std::shared_ptr<AppKit::NSPasteboardItem> makePasteboardItem(const ClipboardItem& item,
                                                             const std::shared_ptr<PasteCompletionSignal>& signal) {
  MainActor::preconditionIsolated();
  auto pasteboardItem = AppKit::NSPasteboardItem::make();
  std::map<AppKit::NSPasteboardType, PasteboardPayload> payloadByType;
  for (const auto& representation : item.representations) {
    try {
      auto [type, payload] = pasteboardContent(representation);
      payloadByType.insert_or_assign(std::move(type), std::move(payload));
    } catch (...) {
      auto failure = Foundation::currentError();
      Log::logger::info(Log::Domains::App{}, "Failed to serialize clipboard entry representation", failure, false,
                        [&representation](Log::MessageEvent& event) {
                          event.metadata().set("MIME type", representation.mimeType);
                          event.metadata().set("Content type", std::string(rawValue(representation.contentType)));
                        });
    }
  }
  if (payloadByType.empty()) return nullptr;
  std::vector<AppKit::NSPasteboardType> types;
  types.reserve(payloadByType.size());
  for (const auto& [type, payload] : payloadByType) types.push_back(type);
  auto provider = std::make_shared<PasteboardItemProvider>(std::move(payloadByType), signal);
  if (!pasteboardItem->setDataProvider(std::move(provider), types)) return nullptr;
  return pasteboardItem;
}

}  // namespace tolvane::ClipboardAndFiles
