#include "Foundation/Bundle.hpp"

#include <plist/plist.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <system_error>
#include <vector>

#include <filesystem>

namespace Foundation {

namespace {

namespace fs = std::filesystem;

using TextMap = std::map<std::string, std::string, std::less<>>;

struct PlistDeleter {
  void operator()(plist_t node) const { plist_free(node); }
};
using PlistHandle = std::unique_ptr<std::remove_pointer_t<plist_t>, PlistDeleter>;

// Reads a property-list file (XML or binary) whose root is a dictionary and
// keeps its text values; nothing when it cannot be read or is no dictionary.
std::optional<TextMap> readTextDictionary(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  if (!stream) return std::nullopt;
  std::vector<char> bytes((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
  if (bytes.empty() || bytes.size() > UINT32_MAX) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
  PlistHandle handle(root);
  if (!root || plist_get_node_type(root) != PLIST_DICT) return std::nullopt;
  TextMap texts;
  plist_dict_iter iterator = nullptr;
  plist_dict_new_iter(root, &iterator);
  if (!iterator) return texts;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, iterator, &key, &value);
    if (!key) break;
    std::string name(key);
    std::free(key);
    if (value && plist_get_node_type(value) == PLIST_STRING) {
      char* text = nullptr;
      plist_get_string_val(value, &text);
      if (text) {
        texts.emplace(std::move(name), text);
        std::free(text);
      }
    }
  }
  std::free(iterator);
  return texts;
}

// The user's language from the locale variables ("de_DE.UTF-8" gives "de").
std::optional<std::string> userLanguage() {
  for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(variable);
    if (!value || !*value) continue;
    std::string text(value);
    auto end = text.find_first_of("_.@");
    text = text.substr(0, end);
    if (text.empty() || text == "C" || text == "POSIX") return std::nullopt;
    return text;
  }
  return std::nullopt;
}

}  // namespace

std::optional<Bundle> Bundle::at(std::string_view bundlePath) {
  fs::path root(bundlePath);
  auto info = readTextDictionary(root / "Contents" / "Info.plist");
  if (!info) return std::nullopt;
  Bundle bundle;
  bundle.bundlePath_ = root.lexically_normal().string();
  while (bundle.bundlePath_.size() > 1 && bundle.bundlePath_.back() == '/') bundle.bundlePath_.pop_back();
  bundle.info_ = std::move(*info);
  std::vector<std::string> languages;
  if (auto language = userLanguage()) languages.push_back(*language);
  languages.emplace_back("en");
  languages.emplace_back("Base");
  for (const auto& language : languages) {
    if (auto strings =
            readTextDictionary(root / "Contents" / "Resources" / (language + ".lproj") / "InfoPlist.strings")) {
      bundle.localizedInfo_ = std::move(*strings);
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

}  // namespace Foundation
