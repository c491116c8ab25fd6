#include "TolvaneFoundation/URL+ExtendedAttributes.hpp"

#include <sys/types.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "UTF8Scalars.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kUserNamespace = "user.";

[[noreturn]] void throwPOSIXError(int code) {
  char buffer[256];
  // The GNU form: returns the message, in `buffer` or a static text.
  const char* message = strerror_r(code, buffer, sizeof buffer);
  throw Foundation::NSError("NSPOSIXErrorDomain", code,
                            {{Foundation::NSLocalizedDescriptionKey, std::string(message)}});
}

std::string filePath(const Foundation::URL& url) {
  if (!url.isFileURL()) throwPOSIXError(EINVAL);
  return url.path();
}

std::string linuxName(const URLExtendedAttribute& attribute) {
  return std::string(kUserNamespace) + attribute.rawValue;
}

// The size of an attribute's value, or nothing when the file lacks it.
std::optional<std::size_t> valueSize(const std::string& path, const URLExtendedAttribute& attribute) {
  ssize_t size = ::getxattr(path.c_str(), linuxName(attribute).c_str(), nullptr, 0);
  if (size < 0) {
    if (errno == ENODATA) return std::nullopt;
    throwPOSIXError(errno);
  }
  return static_cast<std::size_t>(size);
}

}  // namespace

URLExtendedAttribute::URLExtendedAttribute(std::string_view literal) : rawValue(literal) {
  if (rawValue.empty()) Foundation::fatalError("An extended attribute needs a name");
}

std::optional<URLExtendedAttribute> URLExtendedAttribute::from(std::string_view text) {
  if (text.empty()) return std::nullopt;
  return URLExtendedAttribute(text);
}

bool hasExtendedAttributes(const Foundation::URL& url, std::initializer_list<URLExtendedAttribute> attributes) {
  if (attributes.size() == 0) {
    // The list may hold names of other namespaces, which are not the
    // system's: only attributes of the user namespace count.
    return !extendedAttributes(url).empty();
  }
  auto path = filePath(url);
  for (const auto& attribute : attributes) {
    if (valueSize(path, attribute)) return true;
  }
  return false;
}

std::vector<URLExtendedAttribute> extendedAttributes(const Foundation::URL& url) {
  auto path = filePath(url);
  ssize_t size = ::listxattr(path.c_str(), nullptr, 0);
  if (size < 0) throwPOSIXError(errno);
  std::string names(static_cast<std::size_t>(size), '\0');
  if (size > 0) {
    size = ::listxattr(path.c_str(), names.data(), names.size());
    if (size < 0) throwPOSIXError(errno);
    names.resize(static_cast<std::size_t>(size));
  }
  std::vector<URLExtendedAttribute> attributes;
  std::size_t start = 0;
  while (start < names.size()) {
    auto end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    std::string_view name(names.data() + start, end - start);
    start = end + 1;
    if (!name.starts_with(kUserNamespace)) continue;
    name.remove_prefix(kUserNamespace.size());
    if (name.empty() || !utf8::isValid(name)) continue;
    attributes.emplace_back(name);
  }
  return attributes;
}

Foundation::Data extendedAttribute(const Foundation::URL& url, const URLExtendedAttribute& attribute) {
  auto path = filePath(url);
  auto name = linuxName(attribute);
  ssize_t size = ::getxattr(path.c_str(), name.c_str(), nullptr, 0);
  if (size < 0) throwPOSIXError(errno);
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  if (size > 0) {
    size = ::getxattr(path.c_str(), name.c_str(), bytes.data(), bytes.size());
    if (size < 0) throwPOSIXError(errno);
    bytes.resize(static_cast<std::size_t>(size));
  }
  return Foundation::Data(std::move(bytes));
}

void setExtendedAttribute(const Foundation::URL& url, const URLExtendedAttribute& attribute,
                          const std::optional<Foundation::Data>& data) {
  auto path = filePath(url);
  auto name = linuxName(attribute);
  int result = data ? ::setxattr(path.c_str(), name.c_str(), data->data(), data->size(), 0)
                    : ::removexattr(path.c_str(), name.c_str());
  if (result != 0) throwPOSIXError(errno);
}

void removeQuarantine(const Foundation::URL& url) {
  auto path = filePath(url);
  auto quarantine = URLExtendedAttribute::quarantine();
  if (!valueSize(path, quarantine)) return;
  if (::removexattr(path.c_str(), linuxName(quarantine).c_str()) != 0) throwPOSIXError(errno);
}

}  // namespace tolvane
