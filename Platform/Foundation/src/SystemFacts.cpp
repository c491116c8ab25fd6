/*
 * Reads facts about the host and user from system files, the environment and the password
 * database. Each look-up falls back in order: an environment path counts only when absolute, and
 * the cache and data folders are otherwise built from the home directory. Blank system files count
 * as absent, so the hardware model can move on to its next source.
 */
#include "Foundation/SystemFacts.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace Foundation {

namespace {

std::string trimmedFact(std::string_view text) {
  auto isSpace = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return std::string(text);
}

// The size check keeps the root: "/home/u//" becomes "/home/u", and "///" becomes "/".
std::string withoutTrailingSlashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::optional<std::string> readSystemText(const std::string& path) {
  std::ifstream stream(path);
  if (!stream) return std::nullopt;
  std::stringstream buffer;
  buffer << stream.rdbuf();
  std::string text = buffer.str();
  // Device tree strings end in a NUL byte, so the text is cut there before trimming. Without a
  // NUL, find gives npos and substr keeps everything.
  text = trimmedFact(text.substr(0, text.find('\0')));
  if (text.empty()) return std::nullopt;
  return text;
}

std::string homeDirectoryForCurrentUser() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/') return withoutTrailingSlashes(home);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // The strings in entry point into buffer, so pw_dir must be copied before this function returns.
  // A failed look-up or a missing entry ends at "/".
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
      found->pw_dir[0] == '/') {
    return withoutTrailingSlashes(found->pw_dir);
  }
  return "/";
}

URL cachesDirectory() {
  if (const char* caches = std::getenv("XDG_CACHE_HOME"); caches && caches[0] == '/') {
    return URL::fileURL(caches, true);
  }
  std::string home = homeDirectoryForCurrentUser();
  // Home is never empty here, so back() is valid. The root gives "/.cache", not "//.cache".
  if (home.back() != '/') home.push_back('/');
  return URL::fileURL(home + ".cache", true);
}

URL applicationSupportDirectory() {
  if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return URL::fileURL(data, true);
  std::string home = homeDirectoryForCurrentUser();
  if (home.back() != '/') home.push_back('/');
  return URL::fileURL(home + ".local/share", true);
}

std::optional<std::string> hardwareModel() {
  if (auto product = readSystemText("/sys/devices/virtual/dmi/id/product_name")) {
    if (auto vendor = readSystemText("/sys/devices/virtual/dmi/id/sys_vendor")) {
      // The vendor is added only when the product does not already start with it: "Acme" and "Book
      // 5" give "Acme Book 5", while "Acme Book 5" stays unchanged.
      if (product->rfind(*vendor, 0) != 0) return *vendor + " " + *product;
    }
    return product;
  }
  return readSystemText("/sys/firmware/devicetree/base/model");
}

}  // namespace Foundation
