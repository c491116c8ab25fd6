/*
 * Answers capture requests with a description of a picture, a background colour plus filled
 * rectangles, instead of real pixels. A request first uses up a scripted failure if one is
 * waiting; otherwise it finds a scale, turns points into pixels and builds the fills. The results
 * pass through finish, which writes the outcome to the world's journal. The public calls check
 * that they run on the world's queue, since the scripted failures and the area selection are plain
 * members without a lock.
 */
#include "SimulatedDesktop/WorldCaptures.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <string>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// A picture's side in pixels, or nothing when it is not finite, below one
// pixel or above the largest side.
std::optional<std::int64_t> pixelSide(double points, double scale) {
  double pixels = std::round(points * scale);
  if (!std::isfinite(pixels) || pixels < 1 || pixels > static_cast<double>(WorldCaptures::kMaximumSide)) {
    return std::nullopt;
  }
  return static_cast<std::int64_t>(pixels);
}

// A coordinate of the area (points) as a pixel edge of its picture, kept
// inside [0, side]; the clamp comes before the conversion, so no value out
// of range is converted.
std::int64_t pixelEdge(double points, double origin, double scale, std::int64_t side) {
  double pixels = std::round((points - origin) * scale);
  if (!(pixels > 0)) return 0;  // also NaN
  if (pixels >= static_cast<double>(side)) return side;
  return static_cast<std::int64_t>(pixels);
}

// The shared area in square points. Rectangles that are apart or only touch give 0, so callers can
// test for more than 0.
double overlap(const Foundation::CGRect& a, const Foundation::CGRect& b) {
  double width = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width) - std::max(a.origin.x, b.origin.x);
  double height = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height) - std::max(a.origin.y, b.origin.y);
  return width > 0 && height > 0 ? width * height : 0;
}

// The scale of the screen that holds the area's centre, else of the screen `area`
// meets most, else of the first screen; 1 without screens.
double scaleFor(const std::vector<Screen>& screens, Foundation::CGRect area) {
  if (screens.empty()) return 1;
  Foundation::CGPoint center{area.origin.x + area.size.width / 2, area.origin.y + area.size.height / 2};
  for (const auto& screen : screens) {
    const auto& frame = screen.frame;
    if (center.x >= frame.origin.x && center.x < frame.origin.x + frame.size.width && center.y >= frame.origin.y &&
        center.y < frame.origin.y + frame.size.height) {
      return screen.scale;
    }
  }
  const Screen* most = &screens.front();
  double best = 0;
  for (const auto& screen : screens) {
    double shared = overlap(screen.frame, area);
    // Strictly greater, so on a tie the earlier screen stays, and with no overlap at all the first
    // one does.
    if (shared > best) {
      best = shared;
      most = &screen;
    }
  }
  return most->scale;
}

std::string sizeText(std::int64_t pixels) { return std::to_string(pixels); }

}  // namespace

// The colour depends on the number alone, so a window keeps it from one picture to the next.
// Window 7 takes entry 1, and windows 1 and 7 look alike.
std::uint32_t WorldCaptures::windowColor(WindowNumber number) {
  static constexpr std::array<std::uint32_t, 6> kColors{0xE06C75FF, 0x98C379FF, 0xE5C07BFF,
                                                        0x61AFEFFF, 0xC678DDFF, 0x56B6C2FF};
  return kColors[number % kColors.size()];
}

// Each waiting message fails one picture, oldest first, and is removed as it is used.
std::optional<PictureAnswer> WorldCaptures::scriptedFailure() {
  if (scriptedFailures_.empty()) return std::nullopt;
  PictureAnswer answer;
  answer.error = std::move(scriptedFailures_.front());
  scriptedFailures_.pop_front();
  return answer;
}

// Records a success with its size or a failure without the message text, then hands the answer
// back untouched. An answer with neither picture nor error leaves no journal entry.
PictureAnswer WorldCaptures::finish(const char* kind, std::optional<std::string> number, PictureAnswer answer) {
  World::Access world(world_);
  if (answer.picture) {
    std::map<std::string, std::string> fields{
        {"kind", kind}, {"width", sizeText(answer.picture->width)}, {"height", sizeText(answer.picture->height)}};
    if (number) fields.emplace("number", *number);
    world.record(0, journal::kCapturePicture, std::move(fields));
  } else if (answer.error) {
    std::map<std::string, std::string> fields{{"kind", kind}};
    if (number) fields.emplace("number", *number);
    world.record(0, journal::kCapturePictureFailed, std::move(fields));
  }
  return answer;
}

// Paints the shown windows that meet the area, cut to its edges. For an area starting at x 100,
// 200 points wide at scale 2, the picture is 400 pixels wide, and a window from x 50 to 150 fills
// pixels 0 to 100.
PictureAnswer WorldCaptures::drawArea(Foundation::CGRect area, double scale) const {
  World::Access world(world_);
  auto width = pixelSide(area.size.width, scale);
  auto height = pixelSide(area.size.height, scale);
  PictureAnswer answer;
  if (!width || !height) {
    answer.error = "The area to capture is empty or too large";
    return answer;
  }
  WorldPicture picture{*width, *height, scale, kDesktopColor, {}};
  const auto& windows = world.windows();
  auto shown = world.shownWindows();
  // Back to front, so a window in front paints over the ones behind it.
  for (std::size_t index = windows.size(); index-- > 0;) {
    if (!shown[index]) continue;
    const auto& frame = windows[index].frame;
    if (overlap(frame, area) <= 0) continue;
    auto x0 = pixelEdge(frame.origin.x, area.origin.x, scale, *width);
    auto y0 = pixelEdge(frame.origin.y, area.origin.y, scale, *height);
    auto x1 = pixelEdge(frame.origin.x + frame.size.width, area.origin.x, scale, *width);
    auto y1 = pixelEdge(frame.origin.y + frame.size.height, area.origin.y, scale, *height);
    // A sliver can overlap in points and still round to no pixels; it gets no fill.
    if (x1 <= x0 || y1 <= y0) continue;
    picture.fills.push_back(PictureFill{x0, y0, x1 - x0, y1 - y0, windowColor(windows[index].number)});
  }
  answer.picture = std::move(picture);
  return answer;
}

PictureAnswer WorldCaptures::pictureOfWindow(WindowNumber number) {
  World::Access world(world_);
  world.checkOnQueue();
  auto name = std::to_string(number);
  // Taken before the lookup, so a scripted failure is used up even when no window has this number.
  if (auto failed = scriptedFailure()) return finish("window", name, std::move(*failed));
  auto found = world_.window(number);
  // An unknown window gives an empty answer, with neither picture nor error, and nothing is
  // journalled.
  if (!found) return {};
  auto scale = scaleFor(world.screens(), found->frame);
  auto width = pixelSide(found->frame.size.width, scale);
  auto height = pixelSide(found->frame.size.height, scale);
  PictureAnswer answer;
  if (!width || !height) {
    answer.error = "The window is empty or too large to capture";
  } else {
    answer.picture =
        WorldPicture{*width, *height, scale, kDesktopColor, {{0, 0, *width, *height, windowColor(number)}}};
  }
  return finish("window", name, std::move(answer));
}

PictureAnswer WorldCaptures::pictureOfScreen(std::optional<DisplayID> display) {
  World::Access world(world_);
  world.checkOnQueue();
  const auto& screens = world.screens();
  const Screen* screen = nullptr;
  for (const auto& candidate : screens) {
    // Without a requested display the first screen matches at once.
    if (!display || candidate.display == *display) {
      screen = &candidate;
      break;
    }
  }
  std::optional<std::string> name;
  if (screen != nullptr) name = std::to_string(screen->display);
  // The requested number wins, so a failure for an unknown display still names what was asked for.
  if (display) name = std::to_string(*display);
  if (auto failed = scriptedFailure()) return finish("screen", name, std::move(*failed));
  if (screen == nullptr) {
    PictureAnswer answer;
    answer.error = "There is no such display to capture";
    return finish("screen", name, std::move(answer));
  }
  return finish("screen", name, drawArea(screen->frame, screen->scale));
}

PictureAnswer WorldCaptures::pictureOfRect(Foundation::CGRect rect) {
  World::Access world(world_);
  world.checkOnQueue();
  if (auto failed = scriptedFailure()) return finish("rect", std::nullopt, std::move(*failed));
  const auto& screens = world.screens();
  double scale = 1;
  // Here the scale comes from the screen with the largest overlap, wherever the centre lies,
  // unlike scaleFor. A rectangle off all screens takes the first screen's scale.
  if (!screens.empty()) {
    scale = screens.front().scale;
    double best = 0;
    for (const auto& screen : screens) {
      double shared = overlap(screen.frame, rect);
      if (shared > best) {
        best = shared;
        scale = screen.scale;
      }
    }
  }
  return finish("rect", std::nullopt, drawArea(rect, scale));
}

void WorldCaptures::failNextPicture(std::string message) {
  World::Access(world_).checkOnQueue();
  scriptedFailures_.push_back(std::move(message));
}

void WorldCaptures::setScreenAreaSelection(std::optional<Foundation::CGRect> rect) {
  World::Access(world_).checkOnQueue();
  areaSelection_ = rect;
}

// Gives the area set beforehand and keeps it, so repeated calls return the same one until it is
// set again. No area counts as a cancelled selection.
std::optional<Foundation::CGRect> WorldCaptures::selectScreenArea() {
  World::Access world(world_);
  world.checkOnQueue();
  world.record(0, journal::kSelectScreenArea, {{"cancelled", areaSelection_ ? "false" : "true"}});
  return areaSelection_;
}

// Made at first use and then kept, so scripted failures and the selection last between requests.
WorldCaptures& World::captures() {
  checkOnQueue();
  if (!captures_) captures_ = std::make_unique<WorldCaptures>(*this);
  return *captures_;
}

}  // namespace SimulatedDesktop
