#include "Foundation/Bundle.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <vector>

#include <filesystem>

#include "Foundation/BoundedFileRead.hpp"
#include "Foundation/PrivateFolder.hpp"
#include "Foundation/PropertyListReader.hpp"

namespace Foundation {

namespace {

namespace fs = std::filesystem;

using TextMap = std::map<std::string, std::string, std::less<>>;

// `relative` inside `folder`, joined as a path's "/" joins them: with a "/"
// between unless the folder is empty or ends in one. Plain text, because
// splitting a path into components costs more than the look-up it names.
std::string joined(std::string_view folder, std::string_view relative) {
  std::string path(folder);
  if (!path.empty() && path.back() != '/') path.push_back('/');
  path.append(relative);
  return path;
}

// Reads a whole file (`path` relative to the folder `folder`, or to the
// working folder for AT_FDCWD); nothing when it cannot be read. A bundle is
// any folder on disk, so its files are read only if regular (a device or a
// FIFO in their place fails at once) and up to a size no list reaches.
std::optional<Data> readFile(int folder, const std::string& path) {
  constexpr std::size_t kLargestBundleFile = std::size_t{16} * 1024 * 1024;
  auto file = readBoundedFile(folder, path, kLargestBundleFile, FileLinks::follow);
  if (!file) return std::nullopt;
  return Data(file.bytes.data(), file.bytes.size());
}

// Keeps the text values of a top-level dictionary; the rest of the list is
// read (and so checked) but not kept.
class TextDictionaryHandler final : public PropertyListHandler {
 public:
  TextMap texts;
  bool isDictionary = false;

  void key(std::string name) override {
    if (depth_ == 1) key_ = std::move(name);
  }
  void text(std::string value) override {
    if (depth_ == 1) texts.insert_or_assign(key_, std::move(value));
  }
  void boolean(bool) override { other(); }
  void integer(std::int64_t) override { other(); }
  void unsignedInteger(std::uint64_t) override { other(); }
  void real(double) override { other(); }
  void date(double) override { other(); }
  void data(Data) override { other(); }
  void beginArray() override {
    other();
    ++depth_;
  }
  void beginDictionary() override {
    if (depth_ == 0) isDictionary = true;
    other();
    ++depth_;
  }
  void endContainer() override { --depth_; }

 private:
  // A later value of another kind replaces a key's text, as in the list.
  void other() {
    if (depth_ == 1) texts.erase(key_);
  }

  int depth_ = 0;
  std::string key_;
};

// Reads the text values of a property list (XML or binary) whose root is a
// dictionary; nothing when the bytes are no such list.
std::optional<TextMap> readTextDictionary(const Data& bytes) {
  TextDictionaryHandler handler;
  if (!readPropertyList(bytes, handler) || !handler.isDictionary) return std::nullopt;
  return std::move(handler.texts);
}

// The user's language from the locale variables ("de_DE.UTF-8" gives "de").
std::optional<std::string> userLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string text(value);
    auto end = text.find_first_of("_.@");
    text = text.substr(0, end);
    // A "/" would make the language a path of its own (a locale name never
    // has one).
    if (text.empty() || text == "C" || text == "POSIX" || text.find('/') != std::string::npos) return std::nullopt;
    return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bundle> Bundle::at(std::string_view bundlePath) {
  auto infoBytes = readFile(AT_FDCWD, joined(bundlePath, "Contents/Info.plist"));
  if (!infoBytes) return std::nullopt;
  auto info = readTextDictionary(*infoBytes);
  if (!info) return std::nullopt;
  Bundle bundle;
  bundle.bundlePath_ = fs::path(bundlePath).lexically_normal().string();
  while (bundle.bundlePath_.size() > 1 && bundle.bundlePath_.back() == '/') bundle.bundlePath_.pop_back();
  bundle.info_ = std::move(*info);
  bundle.infoPlist_ = std::move(*infoBytes);
  // The localised strings are looked for inside "Contents/Resources" only
  // once it opens: a bundle without it (most) costs one failed open, not one
  // per language. A folder that does not open would fail every path below it.
  FolderDescriptor folder(::open(joined(bundlePath, "Contents/Resources").c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return bundle;
  std::vector<std::string> languages;
  if (auto language = userLanguage()) languages.push_back(*language);
  languages.emplace_back("en");
  languages.emplace_back("Base");
  for (const auto& language : languages) {
    auto bytes = readFile(folder.get(), language + ".lproj/InfoPlist.strings");
    if (!bytes) continue;
    if (auto strings = readTextDictionary(*bytes)) {
      bundle.localizedInfo_ = std::move(*strings);
      bundle.localizedInfoPlist_ = std::move(*bytes);
      break;
    }
  }
  return bundle;
}

std::optional<Bundle> Bundle::containingExecutable(std::string_view executablePath) {
  fs::path path = fs::path(executablePath).lexically_normal();
  for (fs::path folder = path.parent_path(); folder.has_relative_path(); folder = folder.parent_path()) {
    if (folder.filename() != "Contents") continue;
    std::error_code error;
    if (!fs::is_regular_file(folder / "Info.plist", error)) continue;
    if (auto bundle = at(folder.parent_path().string())) return bundle;
  }
  return std::nullopt;
}

const std::optional<Bundle>& Bundle::main() {
  static const std::optional<Bundle> bundle = []() -> std::optional<Bundle> {
    std::error_code error;
    auto executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return containingExecutable(executable.string());
  }();
  return bundle;
}

std::optional<std::string> Bundle::stringForInfoDictionaryKey(std::string_view key) const {
  auto it = info_.find(key);
  if (it == info_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Bundle::localizedStringForInfoDictionaryKey(std::string_view key) const {
  auto it = localizedInfo_.find(key);
  if (it == localizedInfo_.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Bundle::pathForResource(std::string_view name, std::string_view extension) const {
  std::string file(name);
  if (!extension.empty()) file += "." + std::string(extension);
  if (file.empty() || file.find('/') != std::string::npos || file == "." || file == "..") return std::nullopt;
  std::string path = joined(bundlePath_, "Contents/Resources/" + file);
  // stat follows links, as the look-up of a regular file by its path does.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
  return path;
}

namespace {

// "en-GB" and "EN_gb" both give "en_gb".
std::string normalizedLocalization(std::string_view identifier) {
  std::string text(identifier);
  for (char& c : text) {
    if (c == '-') c = '_';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

std::vector<std::string> matchesFor(const std::vector<std::string>& available, std::string_view preference) {
  std::vector<std::string> matches;
  auto add = [&](const std::string& candidate) {
    for (const auto& match : matches) {
      if (match == candidate) return;
    }
    matches.push_back(candidate);
  };
  std::string wanted = normalizedLocalization(preference);
  // The preference, then its shorter forms: "zh_hans_cn", "zh_hans", "zh".
  for (std::string form = wanted; !form.empty();) {
    for (const auto& candidate : available) {
      if (normalizedLocalization(candidate) == form) add(candidate);
    }
    auto cut = form.rfind('_');
    form = cut == std::string::npos ? std::string() : form.substr(0, cut);
  }
  std::string language = wanted.substr(0, wanted.find('_'));
  for (const auto& candidate : available) {
    auto normalized = normalizedLocalization(candidate);
    if (normalized.substr(0, normalized.find('_')) == language) add(candidate);
  }
  return matches;
}

}  // namespace

std::vector<std::string> Bundle::preferredLocalizations(const std::vector<std::string>& available,
                                                        const std::vector<std::string>& preferences) {
  for (const auto& preference : preferences) {
    if (preference.empty()) continue;
    auto matches = matchesFor(available, preference);
    if (!matches.empty()) return matches;
  }
  return matchesFor(available, "en");
}

}  // namespace Foundation
