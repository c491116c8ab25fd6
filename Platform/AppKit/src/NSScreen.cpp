/*
 * Answers which screens exist, which one is main and which one a window lies on. All of it rests
 * on a list cached in the application, loaded at the first request and renewed by updateScreens(),
 * which matches displays by their ID.
 */
#include "AppKit/NSScreen.hpp"

#include <algorithm>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Foundation/NotificationCenter.hpp"

namespace AppKit {

std::vector<std::shared_ptr<NSScreen>> NSScreen::screens() { return NSApplication::shared()->screens(); }

std::shared_ptr<NSScreen> NSScreen::main() {
  auto application = NSApplication::shared();
  auto all = application->screens();
  if (all.empty()) return nullptr;
  // The key window's screen comes first; without a key window, or with one that lies on no screen,
  // the first in the list serves.
  if (auto key = application->keyWindow()) {
    if (auto screen = key->screen()) return screen;
  }
  return all.front();
}

CoreFoundation::PropertyList::Dictionary NSScreen::deviceDescription() const {
  return {{NSScreenNumberKey, CoreFoundation::Number::uint32(info_.displayID)}};
}

bool NSMouseInRect(Foundation::CGPoint point, const Foundation::CGRect& rect, bool flipped) {
  auto minX = Foundation::CGRectGetMinX(rect);
  auto maxX = Foundation::CGRectGetMaxX(rect);
  auto minY = Foundation::CGRectGetMinY(rect);
  auto maxY = Foundation::CGRectGetMaxY(rect);
  if (point.x < minX || point.x >= maxX) return false;
  // One horizontal edge belongs to the rectangle and the other does not, so stacked rectangles
  // never both claim a point. For y from 0 to 10, flipped takes 0 but not 10, unflipped takes 10
  // but not 0.
  return flipped ? (point.y >= minY && point.y < maxY) : (point.y > minY && point.y <= maxY);
}

// --- The application's cache ---------------------------------------------------

std::vector<std::shared_ptr<NSScreen>> NSApplication::screens() {
  if (!screensLoaded_) {
    // Set before the load, so an empty answer counts as loaded too and is not asked for again.
    screensLoaded_ = true;
    updateScreens(connection_->screens());
  }
  return screens_;
}

void NSApplication::updateScreens(const std::vector<ScreenInfo>& infos) {
  // A display that stays attached keeps its object, so callers that compare
  // screens by identity see the same screen after a change.
  std::vector<std::shared_ptr<NSScreen>> renewed;
  renewed.reserve(infos.size());
  for (const auto& info : infos) {
    auto known = std::find_if(screens_.begin(), screens_.end(), [&info](const std::shared_ptr<NSScreen>& screen) {
      return screen->info().displayID == info.displayID;
    });
    if (known != screens_.end()) {
      (*known)->update(info);
      renewed.push_back(*known);
    } else {
      renewed.push_back(std::make_shared<NSScreen>(info));
    }
  }
  // Displays missing from the new list drop out here; their objects live on only while callers
  // hold them.
  screens_ = std::move(renewed);
}

// --- A window's screen ------------------------------------------------------------

std::shared_ptr<NSScreen> NSWindow::screen() const {
  // The screen that holds the largest part of the window; nothing when it
  // lies on none.
  std::shared_ptr<NSScreen> best;
  double bestArea = 0;
  for (const auto& screen : NSScreen::screens()) {
    auto overlap = Foundation::CGRectIntersection(frame_, screen->frame());
    if (Foundation::CGRectIsNull(overlap)) continue;
    auto area = overlap.width() * overlap.height();
    // Strictly greater, so on a tie the earlier screen wins and an overlap without area never
    // counts.
    if (area > bestArea) {
      bestArea = area;
      best = screen;
    }
  }
  return best;
}

void NSWindow::setFrameTopLeftPoint(Foundation::CGPoint point) {
  auto frame = frame_;
  // The origin is the bottom left corner: a top at y 500 with height 200 puts it at y 300.
  frame.origin = {point.x, point.y - frame.height()};
  setFrame(frame);
}

}  // namespace AppKit
