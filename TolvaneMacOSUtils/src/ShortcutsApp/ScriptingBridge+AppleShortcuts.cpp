#include "TolvaneMacOSUtils/ShortcutsApp/ScriptingBridge+AppleShortcuts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <vector>

#include "FileSystem/FileSystem+PrivateFolder.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

namespace tolvane {

void raiseUnexpectedScriptingValue() {
  Foundation::NSException::raise("NSInternalInconsistencyException", kUnexpectedScriptingValueReason);
}

namespace {

using ScriptingBridge::SBValue;

// The scripting object a proxy resolves to: the proxy must be one, and its
// `get` must give one.
std::optional<ScriptingBridge::SBObject> resolved(const SBValue& proxy) {
  const auto* object = proxy.get<std::shared_ptr<const ScriptingBridge::SBObject>>();
  if (!object || !*object) return std::nullopt;
  auto target = (*object)->get();
  const auto* resolvedObject = target.get<std::shared_ptr<const ScriptingBridge::SBObject>>();
  if (!resolvedObject || !*resolvedObject) return std::nullopt;
  return **resolvedObject;
}

std::optional<Foundation::UUID> uuidOf(const std::string& text) { return Foundation::UUID::fromString(text); }

ScriptBridge<std::optional<Foundation::UUID>> identifierProperty() {
  return ScriptBridge<std::optional<Foundation::UUID>>::expecting<std::string>("id", &uuidOf);
}

class FileError final : public Foundation::ErrorBase<FileError> {
 public:
  FileError(std::string operation, int number) : operation_(std::move(operation)), number_(number) {}
  std::string typeName() const override { return "TolvaneMacOSUtils.ScriptingBridgeShortcut.FileError"; }
  std::int64_t errorCode() const override { return number_; }
  std::optional<std::string> errorDescription() const override {
    return operation_ + ": " + std::string(std::strerror(number_));
  }

 private:
  std::string operation_;
  int number_;
};

void warnCacheFailure(const FileError& error) {
  Log::logger::warning(Log::Domains::DesktopUtils{}, Log::Message("Failed to save shortcut image to cache"),
                       error.clone(), false);
}

// Opens the icon folder (made when missing): it and the program's caches
// folder above it are ours, so each is opened without following a link and
// made private (0700).
FileSystem::OpenedFolder openIconFolder(const std::filesystem::path& folder) {
  try {
    return FileSystem::openPrivateFolder(folder.string(), 2);
  } catch (const Foundation::NSError& error) {
    throw FileError("create the icon folder", static_cast<int>(error.code()));
  }
}

// The cached icon `name` in the folder, read up to one byte past `limit`
// (enough to tell it differs); nothing when there is none or it is not a
// regular file (it is replaced). Opened without following a link and
// without blocking (a FIFO in its place would hold the open).
std::optional<std::vector<std::uint8_t>> readCachedIcon(int folder, const std::string& name, std::size_t limit) {
  int descriptor = ::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw FileError("read the cached icon", errno);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{descriptor};
  struct stat facts {};
  if (::fstat(descriptor, &facts) != 0) throw FileError("read the cached icon", errno);
  if (!S_ISREG(facts.st_mode)) return std::nullopt;
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[4096];
  while (bytes.size() <= limit) {
    auto count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      throw FileError("read the cached icon", errno);
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  return bytes;
}

// Writes the icon `name` whole: a private temporary file made exclusively
// beside it, then renamed over it, all through the folder.
void writeCachedIcon(int folder, const std::string& name, const std::vector<std::uint8_t>& bytes) {
  auto temporary = name + ".tmp-" + Foundation::UUID().uuidString();
  int descriptor = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) throw FileError("write the cached icon", errno);
  std::size_t written = 0;
  int failure = 0;
  while (written < bytes.size() && failure == 0) {
    auto count = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (count < 0) {
      if (errno != EINTR) failure = errno;
    } else {
      written += static_cast<std::size_t>(count);
    }
  }
  if (::close(descriptor) != 0 && failure == 0) failure = errno;
  if (failure == 0 && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlinkat(folder, temporary.c_str(), 0);
    throw FileError("write the cached icon", failure);
  }
}

}  // namespace

ScriptingBridgeFolder::ScriptingBridgeFolder(ScriptingBridge::SBObject object)
    : ScriptBridgeHost(std::move(object)), uuid_(identifierProperty()), name_("name") {}

std::shared_ptr<ScriptingBridgeFolder> ScriptingBridgeFolder::make(const SBValue& proxy) {
  auto object = resolved(proxy);
  if (!object) return nullptr;
  auto folder = std::shared_ptr<ScriptingBridgeFolder>(new ScriptingBridgeFolder(*object));
  auto name = folder->scriptObject.valueForKey("name");
  const auto* text = name.get<std::string>();
  if (!text) return nullptr;
  folder->name_.set(*text);
  return folder;
}

ScriptingBridgeShortcut::ScriptingBridgeShortcut(ScriptingBridge::SBObject object)
    : ScriptBridgeHost(std::move(object)),
      uuid_(identifierProperty()),
      name_("name"),
      acceptsInput_(ScriptBridge<bool>::expecting<ScriptingBridge::SBNumber>(
          "acceptsInput", [](const ScriptingBridge::SBNumber& number) { return number.boolValue(); })),
      folder_("folder",
              [](const SBValue& raw) -> std::shared_ptr<ScriptingBridgeFolder> {
                if (raw.isNil()) raiseUnexpectedScriptingValue();
                return ScriptingBridgeFolder::make(raw);
              }),
      image_("icon") {}

std::shared_ptr<ScriptingBridgeShortcut> ScriptingBridgeShortcut::make(const SBValue& proxy) {
  auto object = resolved(proxy);
  if (!object) return nullptr;
  auto shortcut = std::shared_ptr<ScriptingBridgeShortcut>(new ScriptingBridgeShortcut(*object));
  auto name = shortcut->scriptObject.valueForKey("name");
  const auto* nameText = name.get<std::string>();
  if (!nameText) return nullptr;
  shortcut->name_.set(*nameText);
  auto identifier = shortcut->scriptObject.valueForKey("id");
  const auto* identifierText = identifier.get<std::string>();
  if (!identifierText) return nullptr;
  shortcut->uuid_.set(uuidOf(*identifierText));
  shortcut->cacheIcon(*identifierText);
  return shortcut;
}

void ScriptingBridgeShortcut::cacheIcon(const std::string& identifier) {
  auto icon = scriptObject.valueForKey("icon");
  const auto* image = icon.get<ScriptingBridge::SBImage>();
  if (!image || !image->pngRepresentation) return;
  // Only an id in UUID form names a file, by its canonical text: any other
  // id is outside text that must not become a path.
  auto uuid = Foundation::UUID::fromString(identifier);
  if (!uuid) return;
  std::filesystem::path folderPath = std::filesystem::path(URL::tolvaneCachesDirectory().path()) / "apple-shortcuts";
  auto name = uuid->uuidString() + ".png";
  auto file = folderPath / name;
  const auto& bytes = image->pngRepresentation->bytes();
  try {
    auto folder = openIconFolder(folderPath);
    auto existing = readCachedIcon(folder.get(), name, bytes.size());
    if (!existing || *existing != bytes) writeCachedIcon(folder.get(), name, bytes);
  } catch (const FileError& error) {
    warnCacheFailure(error);
    return;
  }
  cachedImagePath_ = file.string();
}

bool ScriptingBridgeShortcut::operator==(ScriptingBridgeShortcut& other) {
  const auto& mine = uuid();
  const auto& theirs = other.uuid();
  if (mine && theirs) return *mine == *theirs;
  return name() == other.name();
}

std::size_t ScriptingBridgeShortcut::hash() {
  if (const auto& identifier = uuid()) return std::hash<std::string>{}(identifier->uuidString());
  return std::hash<std::string>{}(name());
}

}  // namespace tolvane
