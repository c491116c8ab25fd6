/*
 * Holds a URL as its text and works out parts and edited copies by parsing that text with
 * Boost.URL whenever they are needed. The path methods work on the decoded path: they take it from
 * the parsed URL, change it as a plain string and set it back, which escapes it again. Scheme,
 * host, query and fragment pass through an edit unchanged, because only the path of the copy is
 * replaced. No method here changes the object it is called on; edits return a new URL.
 */
#include "Foundation/URL.hpp"

#include <boost/url.hpp>

#include <sys/stat.h>

namespace Foundation {

std::optional<URL> URL::fromString(std::string_view text) {
  auto parsed = boost::urls::parse_uri_reference(text);
  // An empty text is a valid relative reference to the parser, so it has to be refused separately.
  if (!parsed || text.empty()) return std::nullopt;
  return URL(std::string(text));
}

URL URL::fileURL(std::string_view path, bool isDirectory) {
  std::string full(path);
  if (isDirectory && (full.empty() || full.back() != '/')) full.push_back('/');
  // An absolute path is written after "file://" as it is, escaped: Boost.URL
  // would write the root as "/./".
  if (full.starts_with('/')) return URL("file://" + boost::urls::encode(full, boost::urls::pchars + '/'));
  boost::urls::url url;
  url.set_scheme("file");
  url.set_encoded_host("");
  url.set_path(full);
  return URL(std::string(url.buffer()));
}

std::string URL::scheme() const {
  auto parsed = boost::urls::parse_uri_reference(text_);
  return parsed ? std::string(parsed->scheme()) : std::string();
}

std::string URL::host() const {
  auto parsed = boost::urls::parse_uri_reference(text_);
  return parsed ? std::string(parsed->host()) : std::string();
}

std::string URL::path() const {
  auto parsed = boost::urls::parse_uri_reference(text_);
  return parsed ? std::string(parsed->path()) : std::string();
}

bool URL::isFileURL() const { return scheme() == "file"; }

// Trailing slashes do not count: "/a/b/" gives "b". The root gives "/", and an empty path gives an
// empty string.
std::string URL::lastPathComponent() const {
  std::string full = path();
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  if (full == "/") return full;
  auto slash = full.rfind('/');
  return slash == std::string::npos ? full : full.substr(slash + 1);
}

namespace {

// The extension's position in `path`: the index of its dot in the last
// component (trailing "/" ignored), or npos.
std::size_t extensionDot(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  auto slash = path.rfind('/');
  std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
  auto dot = path.rfind('.');
  // A dot that opens the component makes a hidden name, not an extension: in "/a/.b" both dot and
  // start are 3. The same test drops a dot in an earlier folder, as in "/a.b/c", and the last one
  // drops a name that ends in a dot.
  if (dot == std::string_view::npos || dot <= start || dot + 1 == path.size()) return std::string_view::npos;
  return dot;
}

}  // namespace

std::string URL::pathExtension() const {
  std::string full = path();
  auto dot = extensionDot(full);
  if (dot == std::string::npos) return {};
  std::string_view rest(full);
  // The index also holds for the untrimmed path, since only trailing slashes were ignored. For
  // "/a/b.gz/" the rest is "gz/", and the loop cuts the slash.
  rest.remove_prefix(dot + 1);
  while (!rest.empty() && rest.back() == '/') rest.remove_suffix(1);
  return std::string(rest);
}

URL URL::deletingPathExtension() const {
  auto parsed = boost::urls::parse_uri_reference(text_);
  if (!parsed) return *this;
  boost::urls::url url(*parsed);
  std::string full(url.path());
  auto dot = extensionDot(full);
  if (dot == std::string::npos) return *this;
  auto end = full.size();
  while (end > dot + 1 && full[end - 1] == '/') --end;
  // Removes the dot and the extension but keeps trailing slashes: in "/a/b.txt/" the dot is at 4
  // and end is 8, so four characters go and "/a/b/" is left.
  full.erase(dot, end - dot);
  url.set_path(full);
  return URL(std::string(url.buffer()));
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
  auto parsed = boost::urls::parse_uri_reference(text_);
  boost::urls::url url(*parsed);
  std::string full(url.path());
  // Exactly one separator is added if the path lacks it. The component itself is appended as
  // given, while appending() first strips its leading slashes.
  if (full.empty() || full.back() != '/') full.push_back('/');
  full.append(component);
  if (isDirectory && full.back() != '/') full.push_back('/');
  url.set_path(full);
  return URL(std::string(url.buffer()));
}

URL URL::deletingLastPathComponent() const {
  auto parsed = boost::urls::parse_uri_reference(text_);
  boost::urls::url url(*parsed);
  std::string full(url.path());
  while (full.size() > 1 && full.back() == '/') full.pop_back();
  auto slash = full.rfind('/');
  // The slash before the removed component stays, so "/a/b" becomes "/a/" and "/" stays "/". A
  // relative path of one component becomes empty.
  full = slash == std::string::npos ? std::string() : full.substr(0, slash + 1);
  url.set_path(full);
  return URL(std::string(url.buffer()));
}

URL URL::appending(std::string_view path, DirectoryHint hint) const {
  auto parsed = boost::urls::parse_uri_reference(text_);
  boost::urls::url url(*parsed);
  std::string full(url.path());
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (full.empty() || full.back() != '/') full.push_back('/');
  full.append(path);
  bool isDirectory = false;
  switch (hint) {
    case DirectoryHint::isDirectory:
      isDirectory = true;
      break;
    case DirectoryHint::notDirectory:
      break;
    case DirectoryHint::inferFromPath:
      isDirectory = !path.empty() && path.back() == '/';
      break;
    case DirectoryHint::checkFileSystem: {
      struct stat status {};
      // Only file URLs reach the disk. The decoded path is what stat needs, and as stat follows
      // links, a link to a folder counts as a folder. A failed stat means no directory.
      isDirectory = isFileURL() && ::stat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
      break;
    }
  }
  if (isDirectory && full.back() != '/') full.push_back('/');
  url.set_path(full);
  return URL(std::string(url.buffer()));
}

}  // namespace Foundation
