#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace Foundation {

// A URL, kept as its absolute text. Parsed with Boost.URL.
class URL {
 public:
  // Whether a path appended to a URL names a directory (its URL then ends
  // with "/"): as told, by a trailing "/" of the appended path, or by looking
  // at the file system (file URLs only).
  enum class DirectoryHint { isDirectory, notDirectory, checkFileSystem, inferFromPath };

  // Returns the URL that `text` spells, or nothing when it is no URL reference.
  static std::optional<URL> fromString(std::string_view text);

  // Returns the file URL of an absolute path ("file:///a%20b/c"); a directory
  // URL ends with "/".
  static URL fileURL(std::string_view path, bool isDirectory = false);

  const std::string& absoluteString() const { return text_; }
  std::string scheme() const;
  std::string host() const;
  // Returns the percent-decoded path.
  std::string path() const;
  bool isFileURL() const;
  std::string lastPathComponent() const;
  // The text after the last "." of the last path component, unless that dot
  // starts the component; empty when there is none ("Safari.app/" gives "app").
  std::string pathExtension() const;
  // Returns the URL with the last component's extension and its dot removed
  // (a trailing "/" is kept); the URL itself when there is no extension.
  URL deletingPathExtension() const;
  URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;
  URL deletingLastPathComponent() const;
  // Returns the URL with `path` (which may hold several components) appended
  // after one "/", percent-encoded as needed, and a trailing "/" as `hint`
  // decides.
  URL appending(std::string_view path, DirectoryHint hint = DirectoryHint::inferFromPath) const;
  void append(std::string_view path, DirectoryHint hint = DirectoryHint::inferFromPath) {
    *this = appending(path, hint);
  }

  bool operator==(const URL& other) const { return text_ == other.text_; }
  auto operator<=>(const URL& other) const { return text_ <=> other.text_; }

 private:
  explicit URL(std::string text) : text_(std::move(text)) {}
  std::string text_;
};

}  // namespace Foundation

template <>
struct std::hash<Foundation::URL> {
  std::size_t operator()(const Foundation::URL& url) const noexcept {
    return std::hash<std::string>{}(url.absoluteString());
  }
};
