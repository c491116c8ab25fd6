#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSView.hpp"
#include "AppKit/NSWindow.hpp"
#include "CoreGraphics/CGContext.hpp"
#include "CoreGraphics/CGImage.hpp"
#include "QuartzCore/CAEmitterLayer.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Confetti over the screen that holds the pointer: geometric pieces in six
// colours, a themed emoji set or the caller's emojis, shot up from the two
// bottom corners of a click-through panel and removed after five seconds.
namespace tolvane::AppWindowHandlers {

// What is thrown.
struct ConfettiKind {
  enum class Case : std::uint8_t { defaultKind, custom, newYear, halloween, christmas, valentine, easter };
  Case kind = Case::defaultKind;
  // `custom`: the emojis, in order (empty: the default pieces).
  std::vector<std::string> emojis;
  // `newYear`: the Chinese set rather than the international one.
  bool chinese = false;
  bool operator==(const ConfettiKind&) const = default;
};

// The kind a "type" names, matched after the Unicode lower-case mapping:
// "default", "custom", "new year", "chinese new year", "valentines day",
// "easter", "halloween", "christmas"; nothing for any other text.
std::optional<ConfettiKind> confettiKindNamed(std::string_view text);
// Reads a "type": any other text fails with a data-corruption error
// "Unsupported confetti kind '<text as received>'".
ConfettiKind decode(Decoder& decoder, Tag<ConfettiKind>);
constexpr TypeNameDeclaration codingTypeName(Tag<ConfettiKind>) { return {"TolvaneDesktopApp", "Confetti.Kind"}; }

// One particle kind: an emoji, or a shape in a colour.
struct ConfettiPiece {
  enum class Shape : std::uint8_t { emoji, circle, rectangle, triangle };
  Shape shape = Shape::circle;
  std::string emoji;
  std::optional<CoreGraphics::CGColor> color;
  bool operator==(const ConfettiPiece&) const;
};

// The pieces of a kind, one emitter cell each, in order.
std::vector<ConfettiPiece> confettiPieces(const ConfettiKind& kind);
// A piece's image, one pixel a point: a circle 8 × 8, a rectangle 6 × 16,
// a triangle 8 × 8 (point up), an emoji 32 × 32 (drawn at 24 points in its
// middle 24 × 24); nothing when it cannot be drawn.
std::shared_ptr<const CoreGraphics::CGImage> confettiImage(const ConfettiPiece& piece);

// The panel that holds the confetti: never key, click-through, over every
// space; made once and reused.
class ConfettiWindow final : public AppKit::NSPanel {
 public:
  using NSPanel::NSPanel;
  std::string className() const override { return "ConfettiWindow"; }
  bool canBecomeKeyWindow() const override { return false; }
};

// One request's confetti: a flipped, layer-backed view whose layer holds
// the two emitters "confetti-emitter-bottomLeft" and
// "confetti-emitter-bottomRight".
class ConfettiView final : public AppKit::NSView {
 public:
  enum class Position : std::uint8_t { bottomLeft, bottomRight };
  ConfettiView(Foundation::CGRect frame, ConfettiKind kind) : AppKit::NSView(frame), kind_(std::move(kind)) {}
  bool isFlipped() const override { return true; }
  const ConfettiKind& kind() const { return kind_; }
  // The view's two emitter layers, bottom left first (those present).
  std::vector<std::shared_ptr<QuartzCore::CAEmitterLayer>> emitterLayers() const;

 private:
  ConfettiKind kind_;
};

// The source of every random value of the confetti: a number uniform in
// the closed range [low, high]. The system's generator until a test sets
// another (an empty function: the system's again). Main actor.
void setConfettiRandomSource(std::function<double(double low, double high)> source);

// "tolvane.confetti": throws the confetti and answers once it is removed.
struct TolvaneConfettiHandler {
  struct Input {
    std::optional<ConfettiKind> type;
    std::optional<std::vector<std::string>> emojis;
  };
  static constexpr std::string_view method = "tolvane.confetti";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
  // The kind an input asks for: its non-empty emojis (custom), else its
  // type, else the default.
  static ConfettiKind kindOf(const Input& input);
  // Shows the confetti of `kind` at `level` over the pointer's screen and
  // returns when it is removed. Main actor.
  static Async<void> makeItRain(std::int32_t level, ConfettiKind kind);
  static constexpr std::int32_t kLevel = 25;
};

BOOST_DESCRIBE_STRUCT(TolvaneConfettiHandler::Input, (), (type, emojis))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceConfettiHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
