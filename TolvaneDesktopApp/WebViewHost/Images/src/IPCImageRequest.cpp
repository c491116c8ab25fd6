/*
 * Turns the URL of an "ipc" request into one of five image kinds with its payload, or throws an
 * IPCImageRequestError that carries the URL and, where there is one, the rejected text. make()
 * checks scheme, host and then the items of that host, and leaves the sizes to
 * makeIPCImageTransform. The description and the hash visit the same variant, so a new kind needs
 * a branch in both and a word in requestHostWord. Nothing is shared between calls, but checking a
 * path touches the disk.
 */
#include "TolvaneDesktopApp/WebViewImages/IPCImageRequest.hpp"

#include <sys/stat.h>

#include <array>

#include <boost/container_hash/hash.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "TolvaneDesktopApp/WebViewImages/ImageFileFacts.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane {

namespace {

using Kind = IPCImageRequestError::Kind;

// Marked noreturn so that callers can use the checked pointer or optional straight after the call,
// and make() can end without a return value.
[[noreturn]] void requestFails(Kind kind, const Foundation::URL& url, std::optional<std::string> value = std::nullopt) {
  throw IPCImageRequestError(kind, url, std::move(value));
}

// A match without a value still counts, and later duplicates are not looked at: with
// "?path&path=/a" the bare item is found and requestPathItem rejects the request. The pointer
// points into `items` and is valid as long as that vector is unchanged.
const Foundation::URLQueryItem* requestFirstItem(const std::vector<Foundation::URLQueryItem>& items,
                                                 std::string_view name) {
  for (const auto& item : items) {
    if (item.name == name) return &item;
  }
  return nullptr;
}

// stat follows links, so a dangling link counts as absent and a folder as present. Any other stat
// failure, such as a parent folder that may not be searched, also reads as absent.
bool requestPathExists(const std::string& path) {
  struct stat info {};
  return !path.empty() && ::stat(path.c_str(), &info) == 0;
}

// Both failures use invalidPath: without a value the error carries none, while a path that is not
// on disk is attached to it. The result is true of the moment of the check only.
std::string requestPathItem(const std::vector<Foundation::URLQueryItem>& items, const Foundation::URL& url) {
  const auto* item = requestFirstItem(items, "path");
  if (item == nullptr || !item->value) requestFails(Kind::invalidPath, url);
  if (!requestPathExists(*item->value)) requestFails(Kind::invalidPath, url, *item->value);
  return *item->value;
}

// A decimal of a size: the whole text a POSIX decimal number, rounded to
// one fraction digit, halves away from zero.
std::optional<Foundation::Decimal> requestSize(const std::string& text) {
  auto value = Foundation::Decimal::fromString(text);
  if (!value || value->isNaN()) return std::nullopt;
  // For example "12.25" becomes 12.3, and "0.04" becomes 0.
  auto rounded = Foundation::NSDecimalRound(*value, 1, Foundation::NSRoundingMode::plain);
  if (rounded.isNaN()) return std::nullopt;
  return rounded;
}

// The case numbers are the positions of the alternatives in IPCImageKind, so reordering the
// variant would mislabel descriptions without a compile error. The words must match the hosts that
// make() compares against.
std::string requestHostWord(const IPCImageKind& kind) {
  switch (kind.index()) {
    case 0:
      return "image";
    case 1:
      return "file-preview";
    case 2:
      return "contactThumbnail";
    case 3:
      return "emoji-glyph";
    default:
      return "tolvane-sprite";
  }
}

// Takes an optional so that an absent transform adds nothing; a plain transform converts to it at
// the call.
void requestSizes(std::string& text, const std::optional<IPCImageTransform>& transform) {
  if (!transform) return;
  if (transform->width) text += "&width=" + transform->width->description();
  if (transform->height) text += "&height=" + transform->height->description();
}

}  // namespace

// Absent gives 0 and a present transform is shifted by one, which keeps the two apart even when
// the transform's own hash is 0. If the shift wraps round, the cost is a collision, not a wrong
// match.
std::size_t requestTransformHashForHash(const std::optional<IPCImageTransform>& transform) {
  return transform ? std::hash<IPCImageTransform>{}(*transform) + 1 : 0;
}

std::string IPCImageRequestError::debugDescription() const {
  // Indexed by the number of the kind, so the names must stand in the order of the enum and grow
  // with it.
  static constexpr std::array<const char*, 8> kNames{"invalidScheme",    "invalidHost",        "invalidPath",
                                                     "invalidContactID", "invalidEmojiSymbol", "invalidSpriteName",
                                                     "invalidSize",      "absentURL"};
  std::string text = kNames[static_cast<std::size_t>(kind_)];
  if (kind_ == Kind::absentURL) return text;
  text += "(url: " + (url_ ? url_->absoluteString() : std::string("nil"));
  if (kind_ != Kind::invalidSpriteName) text += ", " + (value_ ? "\"" + *value_ + "\"" : std::string("nil"));
  return text + ")";
}

// Walks the whole list, so the last of several equal names wins, unlike in requestFirstItem; a bad
// size earlier in the list still throws. Unknown names and items without a value are passed over.
IPCImageTransform makeIPCImageTransform(const std::vector<Foundation::URLQueryItem>& queryItems,
                                        const Foundation::URL& url) {
  IPCImageTransform transform;
  for (const auto& item : queryItems) {
    if (!item.value) continue;
    if (item.name == "width") {
      auto size = requestSize(*item.value);
      // Tested after rounding, so a width of "0.04" is refused just like "0" or "-5".
      if (!size || size->isZero() || size->isNegative()) requestFails(Kind::invalidSize, url, *item.value);
      transform.width = size;
    } else if (item.name == "height") {
      auto size = requestSize(*item.value);
      if (!size) requestFails(Kind::invalidSize, url, *item.value);
      transform.height = size;
    } else if (item.name == "trimTransparentPadding") {
      auto lower = lowercased(*item.value);
      // Anything but these three words means true, even an empty value. Lowercasing first lets
      // "No" and "FALSE" switch trimming off.
      transform.trimTransparentPadding = !(lower == "0" || lower == "false" || lower == "no");
    }
  }
  return transform;
}

IPCImageRequest IPCImageRequest::make(const Foundation::URLRequest& request) {
  if (!request.url) throw IPCImageRequestError(Kind::absentURL, std::nullopt, std::nullopt);
  const auto& url = *request.url;
  auto parsed = boost::urls::parse_uri_reference(url.absoluteString());
  if (!parsed) requestFails(Kind::invalidScheme, url);
  const auto& view = *parsed;
  if (!view.has_scheme()) requestFails(Kind::invalidScheme, url);
  // The comparison is exact, so a scheme written in capitals is refused, with its spelling
  // attached to the error.
  if (view.scheme() != "ipc") requestFails(Kind::invalidScheme, url, std::string(view.scheme()));
  // Stays without a value for a URL with no authority, such as "ipc:/image"; that matches no
  // branch below and ends in invalidHost.
  std::optional<std::string> host;
  if (view.has_authority()) host = std::string(view.encoded_host());
  std::vector<Foundation::URLQueryItem> items;
  if (view.has_query()) {
    // Keys and values come out percent-decoded. A key without "=" keeps an empty optional, which
    // the checks below can tell from an empty text.
    for (auto param : view.params()) {
      Foundation::URLQueryItem item{param.key, std::nullopt};
      if (param.has_value) item.value = param.value;
      items.push_back(std::move(item));
    }
  }
  if (host == "image") {
    auto path = requestPathItem(items, url);
    return {url, IPCImageIcon{path, makeIPCImageTransform(items, url)}};
  }
  if (host == "file-preview") {
    auto path = requestPathItem(items, url);
    // The preview carries the path of the link's target, whereas the icon branch above keeps the
    // path as it was given.
    return {url, IPCImageFilePreview{resolvingSymlinksInPath(path), makeIPCImageTransform(items, url)}};
  }
  if (host == "contactThumbnail") {
    // A bare "id" is skipped, so "?id&id=7" gives 7. An empty value is not skipped: "?id=&id=7"
    // stops at the first item and fails the check below.
    const Foundation::URLQueryItem* first = nullptr;
    for (const auto& item : items) {
      if (item.name == "id" && item.value) {
        first = &item;
        break;
      }
    }
    if (first == nullptr || first->value->empty()) requestFails(Kind::invalidContactID, url);
    return {url, IPCImageContactThumbnail{*first->value, makeIPCImageTransform(items, url)}};
  }
  if (host == "emoji-glyph") {
    const auto* item = requestFirstItem(items, "symbol");
    if (item == nullptr || !item->value || item->value->empty()) requestFails(Kind::invalidEmojiSymbol, url);
    return {url, IPCImageEmojiGlyph{*item->value, makeIPCImageTransform(items, url)}};
  }
  if (host == "tolvane-sprite") {
    std::string path = view.path();
    if (path.size() <= 1) requestFails(Kind::invalidSpriteName, url);
    return {url, IPCImageIconSprite{path.substr(1)}};
  }
  requestFails(Kind::invalidHost, url, host);
}

std::string IPCImageRequest::description() const {
  std::string text;
  if (auto parsed = boost::urls::parse_uri_reference(url.absoluteString())) text = parsed->path();
  text += "?kind=" + requestHostWord(kind);
  std::visit(
      [&text](const auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, IPCImageIcon> || std::is_same_v<Payload, IPCImageFilePreview>) {
          text += "&path=" + payload.path;
          requestSizes(text, payload.transform);
          text += std::string("&trimTransparentPadding=") + (payload.transform.trimTransparentPadding ? "1" : "0");
        } else if constexpr (std::is_same_v<Payload, IPCImageContactThumbnail>) {
          text += "&id=" + payload.id;
          requestSizes(text, payload.transform);
        } else if constexpr (std::is_same_v<Payload, IPCImageEmojiGlyph>) {
          text += "&symbol=" + payload.symbol;
          requestSizes(text, payload.transform);
        } else {
          // The sprite is what remains here. A new kind without its own branch would also arrive
          // here and fail to compile unless it has a `name`.
          text += "&name=" + payload.name;
        }
      },
      kind);
  return text;
}

}  // namespace tolvane

// The scheme handler keys its running jobs by request, so whatever is mixed in here must also
// count in equality; otherwise equal requests could miss each other and start two jobs. The index
// of the kind separates an icon from a preview of the same path.
std::size_t std::hash<tolvane::IPCImageRequest>::operator()(const tolvane::IPCImageRequest& request) const noexcept {
  std::size_t seed = std::hash<Foundation::URL>{}(request.url);
  boost::hash_combine(seed, request.kind.index());
  std::visit(
      [&seed](const auto& payload) {
        using Payload = std::decay_t<decltype(payload)>;
        if constexpr (std::is_same_v<Payload, tolvane::IPCImageIcon> ||
                      std::is_same_v<Payload, tolvane::IPCImageFilePreview>) {
          boost::hash_combine(seed, payload.path);
          boost::hash_combine(seed, std::hash<tolvane::IPCImageTransform>{}(payload.transform));
        } else if constexpr (std::is_same_v<Payload, tolvane::IPCImageContactThumbnail>) {
          boost::hash_combine(seed, payload.id);
          boost::hash_combine(seed, tolvane::requestTransformHashForHash(payload.transform));
        } else if constexpr (std::is_same_v<Payload, tolvane::IPCImageEmojiGlyph>) {
          boost::hash_combine(seed, payload.symbol);
          boost::hash_combine(seed, std::hash<tolvane::IPCImageTransform>{}(payload.transform));
        } else {
          boost::hash_combine(seed, payload.name);
        }
      },
      request.kind);
  return seed;
}
