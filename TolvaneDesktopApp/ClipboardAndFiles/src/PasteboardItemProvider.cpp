#include "TolvaneDesktopApp/ClipboardAndFiles/PasteboardItemProvider.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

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

// Closes a representation file's descriptor when it goes.
struct RepresentationFileCloser {
  int descriptor;
  ~RepresentationFileCloser() { ::close(descriptor); }
};

// The whole contents of the file at `path`; throws the file error of the
// open or the read (a folder fails its read).
Foundation::Data readRepresentationFile(const std::string& path) {
  int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) Foundation::throwFileError(errno, path);
  RepresentationFileCloser closer{file};
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[65536];
  for (;;) {
    auto count = ::read(file, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      Foundation::throwFileError(errno, path);
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  return Foundation::Data(std::move(bytes));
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
