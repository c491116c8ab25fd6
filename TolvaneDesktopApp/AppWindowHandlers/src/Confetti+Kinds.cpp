// The confetti's kinds, their pieces and the pieces' images.
#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "CoreGraphics/CGContext.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/ConfettiHandler.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Text/String.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

using ConfettiCase = ConfettiKind::Case;

// The system's red, blue, green, yellow, purple and pink (sRGB).
constexpr std::array<CoreGraphics::CGColor, 6> kConfettiColors{{
    {1.0, 0.231, 0.188, 1},
    {0.0, 0.478, 1.0, 1},
    {0.204, 0.780, 0.349, 1},
    {1.0, 0.8, 0.0, 1},
    {0.686, 0.322, 0.871, 1},
    {1.0, 0.176, 0.333, 1},
}};

const std::vector<std::string>& confettiEmojis(const ConfettiKind& kind) {
  static const std::map<std::pair<ConfettiCase, bool>, std::vector<std::string>> sets{
      {{ConfettiCase::halloween, false},
       {"\U0001F383", "\U0001F47B", "\U0001F987", "\U0001F577\uFE0F", "\U0001F578\uFE0F", "\U0001F36D",
        "\U0001F9D9\u200D\u2640\uFE0F", "\U0001F319"}},
      {{ConfettiCase::christmas, false},
       {"\U0001F384", "\U0001F385", "\U0001F936", "\U0001F381", "\u2744\uFE0F", "\u2B50", "\U0001F514", "\U0001F98C"}},
      {{ConfettiCase::valentine, false},
       {"\u2764\uFE0F", "\U0001F495", "\U0001F496", "\U0001F498", "\U0001F49D", "\U0001F339", "\U0001F490",
        "\U0001F48C"}},
      {{ConfettiCase::easter, false},
       {"\U0001F430", "\U0001F95A", "\U0001F423", "\U0001F424", "\U0001F337", "\U0001F33A", "\U0001F33B",
        "\U0001F955"}},
      {{ConfettiCase::newYear, false},
       {"\U0001F38A", "\U0001F389", "\U0001F973", "\U0001F37E", "\U0001F942", "\u2B50", "\u2728", "\U0001F386"}},
      {{ConfettiCase::newYear, true},
       {"\U0001F409", "\U0001F3EE", "\U0001F9E7", "\U0001F38A", "\U0001F389", "\U0001F338", "\U0001F4B0",
        "\U0001F962"}},
  };
  static const std::vector<std::string> none;
  // The flag is masked for the other kinds, because only newYear has an entry with true. A
  // halloween kind with chinese set still looks up {halloween, false} and finds its set, while
  // {newYear, true} picks the separate list.
  auto found = sets.find({kind.kind, kind.kind == ConfettiCase::newYear && kind.chinese});
  // A reference is returned, so the map and the empty fallback are both static and outlive the
  // call. The default and custom kinds have no entry and get the empty list.
  return found == sets.end() ? none : found->second;
}

// Crosses three shapes with six colours, which gives 18 pieces grouped by shape.
std::vector<ConfettiPiece> defaultConfettiPieces() {
  std::vector<ConfettiPiece> pieces;
  for (auto shape : {ConfettiPiece::Shape::circle, ConfettiPiece::Shape::rectangle, ConfettiPiece::Shape::triangle}) {
    for (const auto& color : kConfettiColors) pieces.push_back({shape, {}, color});
  }
  return pieces;
}

}  // namespace

// Colours are compared component by component and without tolerance. The has_value check comes
// first, so other.color is dereferenced only when both sides have a colour; two pieces without one
// count as equal there.
bool ConfettiPiece::operator==(const ConfettiPiece& other) const {
  auto sameColor = color.has_value() == other.color.has_value() &&
                   (!color || (color->red == other.color->red && color->green == other.color->green &&
                               color->blue == other.color->blue && color->alpha == other.color->alpha));
  return shape == other.shape && emoji == other.emoji && sameColor;
}

// The whole text must match after lowercasing: "New Year" is found, "newyear" is not. Two names
// share the newYear case and differ only in the last field, which selects the emoji set. The emoji
// list is empty in every result, so "custom" gives the default pieces until a caller fills it.
std::optional<ConfettiKind> confettiKindNamed(std::string_view text) {
  auto lower = lowercased(text);
  if (lower == "default") return ConfettiKind{ConfettiCase::defaultKind, {}, false};
  if (lower == "custom") return ConfettiKind{ConfettiCase::custom, {}, false};
  if (lower == "new year") return ConfettiKind{ConfettiCase::newYear, {}, false};
  if (lower == "chinese new year") return ConfettiKind{ConfettiCase::newYear, {}, true};
  if (lower == "valentines day") return ConfettiKind{ConfettiCase::valentine, {}, false};
  if (lower == "easter") return ConfettiKind{ConfettiCase::easter, {}, false};
  if (lower == "halloween") return ConfettiKind{ConfettiCase::halloween, {}, false};
  if (lower == "christmas") return ConfettiKind{ConfettiCase::christmas, {}, false};
  return std::nullopt;
}

// Reads one bare string. An unknown name becomes a decoding error that carries the coding path and
// the text as it was received, not lowercased.
ConfettiKind decode(Decoder& decoder, Tag<ConfettiKind> /*tag*/) {
  auto text = decoder.singleValueContainer().decode<std::string>();
  auto kind = confettiKindNamed(text);
  if (!kind) {
    throw DecodingError::dataCorrupted({decoder.codingPath(), "Unsupported confetti kind '" + text + "'", nullptr});
  }
  return *kind;
}

std::vector<ConfettiPiece> confettiPieces(const ConfettiKind& kind) {
  switch (kind.kind) {
    case ConfettiCase::defaultKind:
      return defaultConfettiPieces();
    case ConfettiCase::custom: {
      // Without emojis a custom kind falls back to the coloured shapes, so it never yields an
      // empty list.
      if (kind.emojis.empty()) return defaultConfettiPieces();
      std::vector<ConfettiPiece> pieces;
      pieces.reserve(kind.emojis.size());
      // Order and duplicates are kept: an emoji listed twice gives two pieces.
      for (const auto& emoji : kind.emojis) pieces.push_back({ConfettiPiece::Shape::emoji, emoji, std::nullopt});
      return pieces;
    }
    default: {
      std::vector<ConfettiPiece> pieces;
      for (const auto& emoji : confettiEmojis(kind)) {
        pieces.push_back({ConfettiPiece::Shape::emoji, emoji, std::nullopt});
      }
      return pieces;
    }
  }
}

// Draws one piece into a bitmap of its own size. Shapes build a path that is clipped and filled at
// the end, while an emoji is drawn as text and returns early. The result is null when the bitmap
// context cannot be created.
std::shared_ptr<const CoreGraphics::CGImage> confettiImage(const ConfettiPiece& piece) {
  using Shape = ConfettiPiece::Shape;
  Foundation::CGSize size = piece.shape == Shape::emoji       ? Foundation::CGSize{32, 32}
                            : piece.shape == Shape::rectangle ? Foundation::CGSize{6, 16}
                                                              : Foundation::CGSize{8, 8};
  auto context = CoreGraphics::CGContext::createBitmap(static_cast<std::int64_t>(size.width),
                                                       static_cast<std::int64_t>(size.height));
  if (!context) return nullptr;
  Foundation::CGRect whole{{0, 0}, size};
  // A shape without a colour is painted opaque black.
  auto color = piece.color.value_or(CoreGraphics::CGColor{0, 0, 0, 1});
  context->setFillColor(color);
  context->beginPath();
  switch (piece.shape) {
    case Shape::circle:
      context->addEllipseInRect(whole);
      break;
    case Shape::rectangle:
      context->addRect(whole);
      break;
    case Shape::triangle:
      // In the 8 by 8 bitmap the corners are (0, 0), (4, 8) and (8, 0).
      context->moveTo({0, 0});
      context->addLineTo({size.width / 2, size.height});
      context->addLineTo({size.width, 0});
      context->closePath();
      break;
    case Shape::emoji: {
      // The label colour of a light appearance; the emoji font brings its own.
      CoreGraphics::CGTextStyle style;
      style.fontSize = 24;
      style.color = {0, 0, 0, 0.85};
      // The 24 by 24 box starts at 4, which leaves 4 pixels on each side of the 32 pixel bitmap.
      // Returning below skips the final clip and fill, which would have no path to work on.
      context->drawText(piece.emoji, {{4, 4}, {24, 24}}, style);
      return context->makeImage();
    }
  }
  // With the path as the clip, filling the whole rectangle paints only the shape.
  context->clip();
  context->fillRect(whole);
  return context->makeImage();
}

}  // namespace tolvane::AppWindowHandlers
