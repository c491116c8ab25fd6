#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "Foundation/Data.hpp"
#include "Foundation/StringEncoding.hpp"
#include "Foundation/URL.hpp"

namespace tolvane::Log {

// A text, data or file that travels with a captured crash-report event.
// Immutable; shared between threads as `std::shared_ptr<const Attachment>`.
class Attachment final {
 public:
  enum class ContentType { appleScript, arbitraryData, plain, png, json, svg, xml };
  // Bytes held in memory, or a file whose content the reporter reads.
  using Source = std::variant<Foundation::Data, Foundation::URL>;

  // Returns the MIME type of a content type ("text/plain").
  static std::string_view rawValue(ContentType type);
  static std::optional<ContentType> contentTypeFromRawValue(std::string_view text);

  // A text encoded without loss. Throws `Log::Error` "An attachment name
  // cannot be empty", "The given text attachment cannot be empty" or "The
  // text couldn't be converted into data", checked in that order.
  static std::shared_ptr<const Attachment> text(std::string_view name, std::string_view text,
                                                Foundation::StringEncoding encoding = Foundation::StringEncoding::utf8,
                                                ContentType contentType = ContentType::plain);
  // Bytes (empty data is accepted). Throws `Log::Error` "An attachment name
  // cannot be empty".
  static std::shared_ptr<const Attachment> data(std::string_view name, Foundation::Data data,
                                                ContentType contentType = ContentType::arbitraryData);
  // A file, not read or checked here; without a name (none or empty) the
  // URL's last path component is the name.
  static std::shared_ptr<const Attachment> file(std::optional<std::string> name, Foundation::URL file,
                                                ContentType contentType);

  const Source& source() const { return source_; }
  const std::string& name() const { return name_; }
  ContentType contentType() const { return contentType_; }

  Attachment(Source source, std::string name, ContentType contentType)
      : source_(std::move(source)), name_(std::move(name)), contentType_(contentType) {}

 private:
  Source source_;
  std::string name_;
  ContentType contentType_;
};

}  // namespace tolvane::Log
