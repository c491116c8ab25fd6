#pragma once

#include <boost/describe/class.hpp>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Geometry.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

class World;

// One filled rectangle of a picture, in its pixels (origin at the top left).
struct PictureFill {
  std::int64_t x = 0;
  std::int64_t y = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  // 0xRRGGBBAA.
  std::uint32_t rgba = 0;
  bool operator==(const PictureFill&) const = default;
};
BOOST_DESCRIBE_STRUCT(PictureFill, (), (x, y, width, height, rgba))

// A picture as the world draws it: its size in pixels (points × the
// screen's scale), a background and the fills painted over it in order.
// The pixels are made by the side that asked, so none cross the link.
struct WorldPicture {
  std::int64_t width = 0;
  std::int64_t height = 0;
  double scale = 1;
  std::uint32_t background = 0;
  std::vector<PictureFill> fills;
  bool operator==(const WorldPicture&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorldPicture, (), (width, height, scale, background, fills))

// What a picture request gives: the picture, or the failure's text; neither
// when there was nothing to capture (a window number that names no window).
struct PictureAnswer {
  std::optional<WorldPicture> picture;
  std::optional<std::string> error;
  bool operator==(const PictureAnswer&) const = default;
};
BOOST_DESCRIBE_STRUCT(PictureAnswer, (), (picture, error))

// The window server's pictures of a window, a screen or a rectangle.
// Nothing is rendered: a window is one filled frame of its own colour
// (`windowColor`) over the desktop's (`kDesktopColor`), at the scale of
// the screen it lies on. Part of the `World`, on its queue (checked);
// reached through `World::captures`. Each picture is journaled
// ("capturePicture") by kind, number and size, a failure
// ("capturePictureFailed") by kind; never pixels.
class WorldCaptures {
 public:
  // The desktop behind every window.
  static constexpr std::uint32_t kDesktopColor = 0x1E2430FF;
  // The largest side of a picture, in pixels (the platform's bitmaps take
  // no more).
  static constexpr std::int64_t kMaximumSide = 8192;

  explicit WorldCaptures(World& world) : world_(world) {}
  WorldCaptures(const WorldCaptures&) = delete;
  WorldCaptures& operator=(const WorldCaptures&) = delete;

  // The colour a window is filled with: one of a few, by its number.
  static std::uint32_t windowColor(WindowNumber number);

  // The window alone, its frame filled, at the scale of the screen that
  // holds its centre (else the first screen's; 1 without screens). Neither
  // picture nor error for a number that names no window.
  PictureAnswer pictureOfWindow(WindowNumber number);
  // The screen (the first one when nothing) with the windows that show on
  // it, back to front.
  PictureAnswer pictureOfScreen(std::optional<DisplayID> display);
  // A rectangle of global coordinates (points, top left) with the windows
  // that show in it, at the scale of the screen it meets most (else the
  // first screen's).
  PictureAnswer pictureOfRect(Foundation::CGRect rect);

  // Makes the next picture request, of any kind, fail with `message`
  // (queued, one request each).
  void failNextPicture(std::string message);

  // The rectangle the user picks when asked to select an area of the
  // screen (global coordinates, points), or nothing: the user cancels (the
  // default). Kept for every later selection until changed.
  void setScreenAreaSelection(std::optional<Foundation::CGRect> rect);
  // The user's answer to one selection; journaled ("selectScreenArea",
  // whether it was cancelled).
  std::optional<Foundation::CGRect> selectScreenArea();

 private:
  // The next scripted failure, when one is queued.
  std::optional<PictureAnswer> scriptedFailure();
  PictureAnswer finish(const char* kind, std::optional<std::string> number, PictureAnswer answer);
  // The area at the scale with the windows that show in it, back to front.
  PictureAnswer drawArea(Foundation::CGRect area, double scale) const;

  World& world_;
  std::deque<std::string> scriptedFailures_;
  std::optional<Foundation::CGRect> areaSelection_;
};

}  // namespace SimulatedDesktop
