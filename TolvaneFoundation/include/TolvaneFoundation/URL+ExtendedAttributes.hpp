#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/URL.hpp"

// The extended attributes of the file that a file URL names, on Linux's
// extended attributes. The system's attribute names live in the `user.`
// namespace there ("com.apple.quarantine" is stored as
// "user.com.apple.quarantine"); names of other namespaces are not the
// system's and are never listed. Every operation follows symbolic links and
// throws the platform's POSIX error of the first call that fails
// (`NSPOSIXErrorDomain`, the `errno`, its message as the description), with
// no retry; a URL that is not a file URL fails with `EINVAL`.
namespace tolvane {

// An attribute name, never empty.
struct URLExtendedAttribute {
  std::string rawValue;

  // A literal name; the empty literal stops the process.
  explicit URLExtendedAttribute(std::string_view literal);
  // The attribute named `text`, or nothing for the empty text.
  static std::optional<URLExtendedAttribute> from(std::string_view text);

  static URLExtendedAttribute quarantine() { return URLExtendedAttribute("com.apple.quarantine"); }
  static URLExtendedAttribute encoding() { return URLExtendedAttribute("com.apple.TextEncoding"); }
  static URLExtendedAttribute dropboxPlaceholder() { return URLExtendedAttribute("com.dropbox.placeholder"); }
  static URLExtendedAttribute oneDrivePlaceholder() {
    return URLExtendedAttribute("com.microsoft.OneDrive.RecallOnOpen");
  }

  bool operator==(const URLExtendedAttribute&) const = default;
};

// With no attributes: whether the file has any attribute of the system.
// Otherwise whether it has at least one of `attributes` (a missing one is
// not an error).
bool hasExtendedAttributes(const Foundation::URL& url, std::initializer_list<URLExtendedAttribute> attributes = {});

// The file's attributes in list order; names that are not UTF-8 are skipped.
std::vector<URLExtendedAttribute> extendedAttributes(const Foundation::URL& url);

// The value of `attribute`; a missing attribute throws (`ENODATA`).
Foundation::Data extendedAttribute(const Foundation::URL& url, const URLExtendedAttribute& attribute);

// Writes `data` as the whole value of `attribute` (creating or replacing
// it), or removes the attribute when `data` is absent (removing a missing
// one throws `ENODATA`).
void setExtendedAttribute(const Foundation::URL& url, const URLExtendedAttribute& attribute,
                          const std::optional<Foundation::Data>& data);

// Removes the quarantine attribute when the file has it.
void removeQuarantine(const Foundation::URL& url);

}  // namespace tolvane

template <>
struct std::hash<tolvane::URLExtendedAttribute> {
  std::size_t operator()(const tolvane::URLExtendedAttribute& attribute) const noexcept {
    return std::hash<std::string>{}(attribute.rawValue);
  }
};
