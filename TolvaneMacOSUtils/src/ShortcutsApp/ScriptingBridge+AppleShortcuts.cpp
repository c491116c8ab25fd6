#include "TolvaneMacOSUtils/ShortcutsApp/ScriptingBridge+AppleShortcuts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"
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

// Makes the folder and its missing parents private (0700).
void makePrivateFolder(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) throw FileError("create the icon folder", error.value());
  if (::chmod(folder.c_str(), 0700) != 0) throw FileError("make the icon folder private", errno);
}

std::optional<std::vector<std::uint8_t>> readFile(const std::filesystem::path& file) {
  int descriptor = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) {
    if (errno == ENOENT) return std::nullopt;
    throw FileError("read the cached icon", errno);
  }
  std::vector<std::uint8_t> bytes;
  std::uint8_t buffer[4096];
  for (;;) {
    auto count = ::read(descriptor, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      int number = errno;
      ::close(descriptor);
      throw FileError("read the cached icon", number);
    }
    if (count == 0) break;
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  ::close(descriptor);
  return bytes;
}

// Writes the file whole: a private temporary file beside it, then renamed
// over it.
void writeFile(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
  auto temporary = file.string() + ".XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  int descriptor = ::mkstemp(name.data());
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
  if (failure == 0 && ::rename(name.data(), file.c_str()) != 0) failure = errno;
  if (failure != 0) {
    ::unlink(name.data());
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
  std::filesystem::path folder = std::filesystem::path(URL::tolvaneCachesDirectory().path()) / "apple-shortcuts";
  auto file = folder / (uuid->uuidString() + ".png");
  const auto& bytes = image->pngRepresentation->bytes();
  try {
    makePrivateFolder(folder);
    auto existing = readFile(file);
    if (!existing || *existing != bytes) writeFile(file, bytes);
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
