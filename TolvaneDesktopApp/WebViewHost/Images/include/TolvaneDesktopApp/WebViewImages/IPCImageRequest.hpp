#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "Foundation/URLQueryItem.hpp"
#include "Foundation/URLRequest.hpp"
#include "TolvaneDesktopApp/WebViewImages/IPCImageTransform.hpp"

namespace tolvane {

// The kinds of "ipc" image, with their payloads (host in brackets).
struct IPCImageIcon {  // "image"
  std::string path;
  IPCImageTransform transform;
  bool operator==(const IPCImageIcon&) const = default;
};
struct IPCImageFilePreview {  // "file-preview"; the path with its links resolved
  std::string path;
  IPCImageTransform transform;
  bool operator==(const IPCImageFilePreview&) const = default;
};
struct IPCImageContactThumbnail {  // "contactThumbnail"
  std::string id;
  std::optional<IPCImageTransform> transform;
  bool operator==(const IPCImageContactThumbnail&) const = default;
};
struct IPCImageEmojiGlyph {  // "emoji-glyph"
  std::string symbol;
  IPCImageTransform transform;
  bool operator==(const IPCImageEmojiGlyph&) const = default;
};
struct IPCImageIconSprite {  // "tolvane-sprite"
  std::string name;
  bool operator==(const IPCImageIconSprite&) const = default;
};
using IPCImageKind =
    std::variant<IPCImageIcon, IPCImageFilePreview, IPCImageContactThumbnail, IPCImageEmojiGlyph, IPCImageIconSprite>;

// Why a URL is no image request; cases in order, each with the URL (none
// for `absentURL`) and the value found where it has one.
class IPCImageRequestError : public Foundation::ErrorBase<IPCImageRequestError> {
 public:
  enum class Kind : std::uint8_t {
    invalidScheme,
    invalidHost,
    invalidPath,
    invalidContactID,
    invalidEmojiSymbol,
    invalidSpriteName,
    invalidSize,
    absentURL,
  };

  IPCImageRequestError(Kind kind, std::optional<Foundation::URL> url, std::optional<std::string> value)
      : kind_(kind), url_(std::move(url)), value_(std::move(value)) {}

  Kind kind() const { return kind_; }
  const std::optional<Foundation::URL>& url() const { return url_; }
  const std::optional<std::string>& value() const { return value_; }

  std::string typeName() const override { return "TolvaneDesktopApp.WebViewIPCSchemeHandler.IPCImageRequest.Error"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }
  std::string debugDescription() const override;

  bool operator==(const IPCImageRequestError& other) const {
    return kind_ == other.kind_ && url_ == other.url_ && value_ == other.value_;
  }

 private:
  Kind kind_;
  std::optional<Foundation::URL> url_;
  std::optional<std::string> value_;
};

// One image request of a page: the scheme task's URL and what it asks for.
// Two tasks share a rendering job exactly when their requests are equal.
struct IPCImageRequest {
  Foundation::URL url;
  IPCImageKind kind;

  // Parses a scheme task's request; throws `IPCImageRequestError`.
  static IPCImageRequest make(const Foundation::URLRequest& request);

  // The text form: the decoded path, "?kind=" and the host word, then the
  // kind's items.
  std::string description() const;

  bool operator==(const IPCImageRequest&) const = default;
};

// Reads the transform of a URL's query items; throws `invalidSize` (with
// `url`) for a width that is no positive number or a height that is no
// number.
IPCImageTransform makeIPCImageTransform(const std::vector<Foundation::URLQueryItem>& queryItems,
                                        const Foundation::URL& url);

// Hashes an optional transform (nothing and each value apart).
std::size_t requestTransformHashForHash(const std::optional<IPCImageTransform>& transform);

}  // namespace tolvane

template <>
struct std::hash<tolvane::IPCImageRequest> {
  std::size_t operator()(const tolvane::IPCImageRequest& request) const noexcept;
};
