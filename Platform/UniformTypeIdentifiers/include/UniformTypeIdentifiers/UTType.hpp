#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace UniformTypeIdentifiers {

// A uniform type: an identifier ("public.png") with the types it conforms
// to, its file name extensions and MIME types, all read from one table of
// our own that holds the types the system meets. A value, cheap to copy;
// any thread (the table is built once and never changes). Every value is a
// type the table declares; two are equal when their identifiers are.
class UTType {
 public:
  // Returns the declared type with this identifier (exact), or a dynamic
  // type for a "dyn." identifier, or nothing.
  static std::optional<UTType> withIdentifier(std::string_view identifier);

  // Returns the declared type whose file name extension is `extension`
  // (without its dot; compared with Unicode case folding) and that conforms
  // to `supertype`, or nothing. Where several do, the table's first one.
  static std::optional<UTType> withFilenameExtension(std::string_view extension, const UTType& supertype);
  // The same without a supertype; the platform's default is `data()`.
  static std::optional<UTType> withFilenameExtension(std::string_view extension);

  // Returns the declared type whose MIME type is `mimeType` (compared with
  // Unicode case folding) and that conforms to `supertype`, or nothing.
  static std::optional<UTType> withMIMEType(std::string_view mimeType, const UTType& supertype);

  // The prefix of a dynamic type's identifier.
  static constexpr std::string_view kDynamicPrefix = "dyn.";

  const std::string& identifier() const { return identifier_; }
  // Whether the type is dynamic: made by the system for a tag without a
  // declaration ("dyn." identifiers), not declared in the table.
  bool isDynamic() const;

  // Returns whether this type is `other` or conforms to it through the
  // table's supertypes (transitively).
  bool conforms(const UTType& other) const;
  bool isSubtype(const UTType& other) const { return conforms(other) && *this != other; }
  bool isSupertype(const UTType& other) const { return other.isSubtype(*this); }

  // The types this one conforms to, directly or not, each once, nearest
  // first (itself not included).
  std::vector<UTType> supertypes() const;

  // The first MIME type and file name extension of the type, or nothing.
  std::optional<std::string> preferredMIMEType() const;
  std::optional<std::string> preferredFilenameExtension() const;

  bool operator==(const UTType& other) const = default;

  // The platform's well-known types that the system names.
  static const UTType& item();
  static const UTType& content();
  static const UTType& data();
  static const UTType& directory();
  static const UTType& folder();
  static const UTType& volume();
  static const UTType& package();
  static const UTType& bundle();
  static const UTType& application();
  static const UTType& applicationBundle();
  static const UTType& applicationExtension();
  static const UTType& text();
  static const UTType& plainText();
  static const UTType& utf8PlainText();
  static const UTType& json();
  static const UTType& html();
  static const UTType& url();
  static const UTType& fileURL();
  static const UTType& image();
  static const UTType& png();
  static const UTType& jpeg();
  static const UTType& tiff();
  static const UTType& gif();
  static const UTType& svg();
  static const UTType& pdf();

 private:
  explicit UTType(std::string identifier) : identifier_(std::move(identifier)) {}

  std::string identifier_;
};

}  // namespace UniformTypeIdentifiers

template <>
struct std::hash<UniformTypeIdentifiers::UTType> {
  std::size_t operator()(const UniformTypeIdentifiers::UTType& type) const noexcept {
    return std::hash<std::string>{}(type.identifier());
  }
};
