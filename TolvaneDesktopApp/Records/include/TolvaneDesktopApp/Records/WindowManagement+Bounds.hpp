#pragma once

#include <optional>
#include <variant>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane::WindowManagement {

// The bounds of a window: a rectangle whose position and size (and each of
// their numbers) may be left open, or the full screen. Read from an object
// with the optional keys "position" ({"x", "y"}) and "size" ({"width",
// "height"}), or from the text "fullscreen". The window management
// subsystem owns this type; it lives here until that subsystem exists.
struct Bounds {
  struct Position {
    std::optional<double> x;
    std::optional<double> y;
    bool operator==(const Position&) const = default;
  };
  struct Size {
    std::optional<double> width;
    std::optional<double> height;
    bool operator==(const Size&) const = default;
  };
  struct Rect {
    std::optional<Position> position;
    std::optional<Size> size;
    bool operator==(const Rect&) const = default;
  };
  struct Fullscreen {
    bool operator==(const Fullscreen&) const = default;
  };

  std::variant<Rect, Fullscreen> value;

  bool isFullscreen() const { return std::holds_alternative<Fullscreen>(value); }
  bool operator==(const Bounds&) const = default;
};
BOOST_DESCRIBE_STRUCT(Bounds::Position, (), (x, y))
BOOST_DESCRIBE_STRUCT(Bounds::Size, (), (width, height))
BOOST_DESCRIBE_STRUCT(Bounds::Rect, (), (position, size))

// Writes the rectangle's object or "fullscreen".
void encode(Encoder& encoder, const Bounds& bounds);
// Reads a rectangle when the value reads as one; otherwise the value must be
// a text (else the decoder's type error) and that text "fullscreen" (else
// corrupt data, "Invalid bounds value").
Bounds decode(Decoder& decoder, Tag<Bounds>);

constexpr TypeNameDeclaration codingTypeName(Tag<Bounds>) { return {"TolvaneDesktopApp", "WindowManagement.Bounds"}; }

}  // namespace tolvane::WindowManagement
