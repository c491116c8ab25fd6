#include "UniformTypeIdentifiers/UTType.hpp"

#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <deque>
#include <span>

namespace UniformTypeIdentifiers {

namespace {

// One declared type: its identifier, the types it conforms to directly, its
// file name extensions and MIME types, preferred first.
struct UTTypeDeclaration {
  std::string_view identifier;
  std::vector<std::string_view> conformsTo;
  std::vector<std::string_view> extensions;
  std::vector<std::string_view> mimeTypes;
};

// The types the system meets, in the platform's hierarchy. Order matters
// where an extension or MIME type belongs to several types: the first row
// that conforms to the asked supertype wins.
const std::vector<UTTypeDeclaration>& utTypeTable() {
  // Never destroyed: pool threads may look types up while the process exits.
  static const auto* table = new std::vector<UTTypeDeclaration>{
      {"public.item", {}, {}, {}},
      {"public.content", {}, {}, {}},
      {"public.composite-content", {"public.content"}, {}, {}},
      {"public.data", {"public.item"}, {}, {"application/octet-stream"}},
      {"public.directory", {"public.item"}, {}, {}},
      {"public.folder", {"public.directory"}, {}, {}},
      {"public.volume", {"public.folder"}, {}, {}},
      {"com.apple.package", {"public.directory"}, {}, {}},
      {"com.apple.bundle", {"public.directory"}, {"bundle"}, {}},
      {"public.executable", {"public.item"}, {}, {}},
      {"com.apple.application", {"public.executable"}, {}, {}},
      {"com.apple.application-bundle", {"com.apple.application", "com.apple.bundle", "com.apple.package"}, {"app"}, {}},
      {"com.apple.application-and-system-extension", {"com.apple.bundle", "com.apple.package"}, {"appex"}, {}},
      {"com.apple.systempreference.prefpane", {"com.apple.bundle", "com.apple.package"}, {"prefPane"}, {}},
      {"com.apple.framework", {"com.apple.bundle"}, {"framework"}, {}},
      {"public.text", {"public.data", "public.content"}, {}, {"text/*"}},
      {"public.plain-text", {"public.text"}, {"txt", "text"}, {"text/plain"}},
      {"public.utf8-plain-text", {"public.plain-text"}, {}, {"text/plain;charset=utf-8"}},
      {"public.utf16-plain-text", {"public.plain-text"}, {}, {}},
      {"public.rtf", {"public.text"}, {"rtf"}, {"text/rtf"}},
      {"public.html", {"public.text"}, {"html", "htm", "shtml"}, {"text/html"}},
      {"public.xml", {"public.text"}, {"xml"}, {"application/xml", "text/xml"}},
      {"public.json", {"public.text"}, {"json"}, {"application/json"}},
      {"net.daringfireball.markdown", {"public.plain-text"}, {"md", "markdown"}, {"text/markdown"}},
      {"public.comma-separated-values-text", {"public.text"}, {"csv"}, {"text/csv"}},
      {"public.source-code", {"public.plain-text"}, {}, {}},
      {"public.script", {"public.source-code"}, {}, {}},
      {"public.shell-script", {"public.script"}, {"sh", "command"}, {"application/x-sh"}},
      {"com.netscape.javascript-source", {"public.script"}, {"js", "mjs"}, {"text/javascript"}},
      {"public.c-source", {"public.source-code"}, {"c"}, {"text/x-c"}},
      {"public.swift-source", {"public.source-code"}, {"swift"}, {}},
      {"public.log", {"public.plain-text"}, {"log"}, {}},
      {"public.url", {"public.data"}, {}, {}},
      {"public.file-url", {"public.url"}, {}, {}},
      {"public.image", {"public.data", "public.content"}, {}, {"image/*"}},
      {"public.png", {"public.image"}, {"png"}, {"image/png"}},
      {"public.jpeg", {"public.image"}, {"jpeg", "jpg", "jpe"}, {"image/jpeg"}},
      {"public.tiff", {"public.image"}, {"tiff", "tif"}, {"image/tiff"}},
      {"com.compuserve.gif", {"public.image"}, {"gif"}, {"image/gif"}},
      {"public.heic", {"public.image"}, {"heic"}, {"image/heic"}},
      {"org.webmproject.webp", {"public.image"}, {"webp"}, {"image/webp"}},
      {"com.microsoft.bmp", {"public.image"}, {"bmp"}, {"image/bmp"}},
      {"com.microsoft.ico", {"public.image"}, {"ico"}, {"image/vnd.microsoft.icon"}},
      {"com.apple.icns", {"public.image"}, {"icns"}, {"image/icns"}},
      {"public.svg-image", {"public.image"}, {"svg"}, {"image/svg+xml"}},
      {"com.adobe.pdf", {"public.data", "public.composite-content"}, {"pdf"}, {"application/pdf"}},
      {"public.audiovisual-content", {"public.data", "public.content"}, {}, {}},
      {"public.audio", {"public.audiovisual-content"}, {}, {"audio/*"}},
      {"public.mp3", {"public.audio"}, {"mp3"}, {"audio/mpeg"}},
      {"com.microsoft.waveform-audio", {"public.audio"}, {"wav"}, {"audio/wav"}},
      {"public.movie", {"public.audiovisual-content"}, {}, {"video/*"}},
      {"public.mpeg-4", {"public.movie"}, {"mp4"}, {"video/mp4"}},
      {"com.apple.quicktime-movie", {"public.movie"}, {"mov"}, {"video/quicktime"}},
      {"public.archive", {"public.data"}, {}, {}},
      {"public.zip-archive", {"public.archive"}, {"zip"}, {"application/zip"}},
      {"org.gnu.gnu-zip-archive", {"public.archive"}, {"gz"}, {"application/gzip"}},
      {"public.tar-archive", {"public.archive"}, {"tar"}, {"application/x-tar"}},
      {"public.disk-image", {"public.data"}, {}, {}},
      {"com.apple.disk-image-udif", {"public.disk-image"}, {"dmg"}, {"application/x-apple-diskimage"}},
      {"com.apple.property-list", {"public.data"}, {"plist"}, {}},
      {"public.font", {"public.data", "public.content"}, {}, {}},
      {"public.truetype-ttf-font", {"public.font"}, {"ttf"}, {"font/ttf"}},
      {"public.opentype-font", {"public.font"}, {"otf"}, {"font/otf"}},
      // The pasteboard's own types: text forms, rich text with attachments,
      // a link's title, and the text system's private types (no MIME type:
      // the clipboard's table gives them one of its own).
      {"public.utf16-external-plain-text", {"public.plain-text"}, {}, {}},
      {"public.utf8-tab-separated-values-text", {"public.plain-text"}, {}, {}},
      {"com.apple.flat-rtfd", {"public.data", "public.composite-content"}, {"rtfd"}, {}},
      {"public.url-name", {"public.utf8-plain-text"}, {}, {}},
      {"com.apple.cocoa.pasteboard.sound", {"public.data"}, {}, {}},
      {"com.apple.cocoa.pasteboard.character-formatting", {"public.data"}, {}, {}},
      {"com.apple.cocoa.pasteboard.paragraph-formatting", {"public.data"}, {}, {}},
      {"com.apple.cocoa.pasteboard.multiple-text-selection", {"public.data"}, {}, {}},
      {"com.apple.cocoa.pasteboard.color", {"public.data"}, {}, {}},
  };
  return *table;
}

const UTTypeDeclaration* utTypeDeclaration(std::string_view identifier) {
  const auto& table = utTypeTable();
  auto it =
      std::find_if(table.begin(), table.end(), [identifier](const auto& row) { return row.identifier == identifier; });
  return it == table.end() ? nullptr : &*it;
}

// Unicode case folding, as the platform compares extensions and MIME types.
std::string utTypeFolded(std::string_view text) {
  auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  unicode.foldCase();
  std::string folded;
  unicode.toUTF8String(folded);
  return folded;
}

bool utTypeMatchesFolded(const std::vector<std::string_view>& values, const std::string& folded) {
  return std::any_of(values.begin(), values.end(),
                     [&folded](std::string_view value) { return utTypeFolded(value) == folded; });
}

}  // namespace

bool UTType::isDynamic() const { return identifier_.starts_with(kDynamicPrefix); }

std::optional<UTType> UTType::withIdentifier(std::string_view identifier) {
  // A dynamic identifier names a type the system made for a tag it had no
  // declaration of: known, without supertypes or tags of its own.
  if (identifier.starts_with(kDynamicPrefix) && identifier.size() > kDynamicPrefix.size()) {
    return UTType(std::string(identifier));
  }
  if (utTypeDeclaration(identifier) == nullptr) return std::nullopt;
  return UTType(std::string(identifier));
}

std::optional<UTType> UTType::withFilenameExtension(std::string_view extension, const UTType& supertype) {
  // Longer texts are never an extension of the table; the bound keeps the
  // length conversion for ICU in range.
  if (extension.empty() || extension.size() > 255) return std::nullopt;
  auto folded = utTypeFolded(extension);
  for (const auto& row : utTypeTable()) {
    if (!utTypeMatchesFolded(row.extensions, folded)) continue;
    UTType type{std::string(row.identifier)};
    if (type.conforms(supertype)) return type;
  }
  return std::nullopt;
}

std::optional<UTType> UTType::withFilenameExtension(std::string_view extension) {
  return withFilenameExtension(extension, data());
}

std::optional<UTType> UTType::withMIMEType(std::string_view mimeType, const UTType& supertype) {
  if (mimeType.empty() || mimeType.size() > 255) return std::nullopt;
  auto folded = utTypeFolded(mimeType);
  for (const auto& row : utTypeTable()) {
    if (!utTypeMatchesFolded(row.mimeTypes, folded)) continue;
    UTType type{std::string(row.identifier)};
    if (type.conforms(supertype)) return type;
  }
  return std::nullopt;
}

std::vector<UTType> UTType::supertypes() const {
  // Breadth first over the table's direct supertypes; a type already seen is
  // not walked again, so the walk ends whatever the table's shape.
  std::vector<UTType> found;
  std::deque<std::string_view> pending{identifier_};
  while (!pending.empty()) {
    const auto* row = utTypeDeclaration(pending.front());
    pending.pop_front();
    if (row == nullptr) continue;
    for (auto parent : row->conformsTo) {
      if (parent == identifier_) continue;
      if (std::any_of(found.begin(), found.end(), [parent](const UTType& type) { return type.identifier_ == parent; }))
        continue;
      found.push_back(UTType(std::string(parent)));
      pending.push_back(parent);
    }
  }
  return found;
}

bool UTType::conforms(const UTType& other) const {
  if (*this == other) return true;
  auto all = supertypes();
  return std::find(all.begin(), all.end(), other) != all.end();
}

std::optional<std::string> UTType::preferredMIMEType() const {
  const auto* row = utTypeDeclaration(identifier_);
  if (row == nullptr) return std::nullopt;
  // Wildcards ("image/*") name a family for matching, never a file's type.
  for (auto mimeType : row->mimeTypes) {
    if (!mimeType.ends_with("/*")) return std::string(mimeType);
  }
  return std::nullopt;
}

std::optional<std::string> UTType::preferredFilenameExtension() const {
  const auto* row = utTypeDeclaration(identifier_);
  if (row == nullptr || row->extensions.empty()) return std::nullopt;
  return std::string(row->extensions.front());
}

// Each built once and never destroyed, as the table.
const UTType& UTType::item() {
  static const auto* type = new UTType("public.item");
  return *type;
}

const UTType& UTType::content() {
  static const auto* type = new UTType("public.content");
  return *type;
}

const UTType& UTType::data() {
  static const auto* type = new UTType("public.data");
  return *type;
}

const UTType& UTType::directory() {
  static const auto* type = new UTType("public.directory");
  return *type;
}

const UTType& UTType::folder() {
  static const auto* type = new UTType("public.folder");
  return *type;
}

const UTType& UTType::volume() {
  static const auto* type = new UTType("public.volume");
  return *type;
}

const UTType& UTType::package() {
  static const auto* type = new UTType("com.apple.package");
  return *type;
}

const UTType& UTType::bundle() {
  static const auto* type = new UTType("com.apple.bundle");
  return *type;
}

const UTType& UTType::application() {
  static const auto* type = new UTType("com.apple.application");
  return *type;
}

const UTType& UTType::applicationBundle() {
  static const auto* type = new UTType("com.apple.application-bundle");
  return *type;
}

const UTType& UTType::applicationExtension() {
  static const auto* type = new UTType("com.apple.application-and-system-extension");
  return *type;
}

const UTType& UTType::text() {
  static const auto* type = new UTType("public.text");
  return *type;
}

const UTType& UTType::plainText() {
  static const auto* type = new UTType("public.plain-text");
  return *type;
}

const UTType& UTType::utf8PlainText() {
  static const auto* type = new UTType("public.utf8-plain-text");
  return *type;
}

const UTType& UTType::json() {
  static const auto* type = new UTType("public.json");
  return *type;
}

const UTType& UTType::html() {
  static const auto* type = new UTType("public.html");
  return *type;
}

const UTType& UTType::url() {
  static const auto* type = new UTType("public.url");
  return *type;
}

const UTType& UTType::fileURL() {
  static const auto* type = new UTType("public.file-url");
  return *type;
}

const UTType& UTType::image() {
  static const auto* type = new UTType("public.image");
  return *type;
}

const UTType& UTType::png() {
  static const auto* type = new UTType("public.png");
  return *type;
}

const UTType& UTType::jpeg() {
  static const auto* type = new UTType("public.jpeg");
  return *type;
}

const UTType& UTType::tiff() {
  static const auto* type = new UTType("public.tiff");
  return *type;
}

const UTType& UTType::gif() {
  static const auto* type = new UTType("com.compuserve.gif");
  return *type;
}

const UTType& UTType::svg() {
  static const auto* type = new UTType("public.svg-image");
  return *type;
}

const UTType& UTType::pdf() {
  static const auto* type = new UTType("com.adobe.pdf");
  return *type;
}

}  // namespace UniformTypeIdentifiers
