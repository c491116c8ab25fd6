#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "Foundation/Geometry.hpp"

namespace tolvane::MacOSUI {

class StageManager;

// The kit's screen helpers: a stable text identity for a screen, the
// screen that holds a rectangle, the mouse or the frontmost window, the
// screens in reading order, a default origin for a window with no
// remembered place, and frames in top-left coordinates. Every answer is
// computed from the framework's screens, the mouse location and the window
// list at the moment of the call. Main thread only (checked).
namespace NSScreen {

using ScreenRef = std::shared_ptr<AppKit::NSScreen>;

// The screen's identity: the display number ("NSScreenNumber", an unsigned
// 32-bit number) followed by the text form of the frame's size
// ("1{1512, 982}"); without a number, the text form of the whole frame.
std::string id(const AppKit::NSScreen& screen);

// The only screen when exactly one is attached; else the best one for a
// rectangle in flipped coordinates: the first whose flipped visible frame
// holds the rectangle's midpoint, else the one with the strictly largest
// intersection percentage (the earlier on ties); none when none overlaps or
// none is attached.
ScreenRef currentScreen(const Foundation::CGRect& flippedRect);
// The first screen whose frame holds the mouse location (tested like
// `NSMouseInRect`, not flipped).
ScreenRef screenContainingMouse();
// The screen of the frontmost ordinary window (layer 0) of any
// application, by its window-list bounds; none when the list cannot be read
// or there is no such window.
ScreenRef screenWithActiveWindow();
// The screens, left to right, then bottom to top: a stable insertion sort
// that moves a screen left only while it goes before its left neighbour
// (a's frame maxX ≤ b's minX, or a's maxY ≤ b's minY). The predicate is no
// strict weak ordering, so no library sort may use it.
std::vector<ScreenRef> sortedScreens();
// The screen after (before) this one in `sortedScreens`; at the end (start)
// the first (last) one only when wrapping; none when it is not listed.
ScreenRef nextScreen(const AppKit::NSScreen& screen, bool wrapping);
ScreenRef previousScreen(const AppKit::NSScreen& screen, bool wrapping);
// Where a window of that size opens with no remembered place: centred
// across the full frame, and moved up halfway to the top when more than 15
// points remain above it. A top-left point in screen coordinates.
Foundation::CGPoint defaultWindowOrigin(const AppKit::NSScreen& screen, Foundation::CGFloat width,
                                        Foundation::CGFloat height);
// The frame, less the safe area's top when the safe-area compatibility
// mode is on (the origin stays).
Foundation::CGRect frameExcludingSafeArea(const AppKit::NSScreen& screen);
// "Main": whether this is the main screen; else whether the display's UUID
// text equals the identifier exactly.
bool hasIdentifier(const AppKit::NSScreen& screen, std::string_view identifier);
// The visible frame measured from the top left of the first screen (y
// downwards); clear of a visible Stage Manager strip when asked.
Foundation::CGRect flippedVisibleFrame(const AppKit::NSScreen& screen, bool excludingStageManager);
// The same with the strip of the given Stage Manager (the shared one above).
Foundation::CGRect flippedVisibleFrame(const AppKit::NSScreen& screen, bool excludingStageManager,
                                       const StageManager& stageManager);

// The sort of `sortedScreens` over any list, for its tests: an element
// moves left only while `before(element, left neighbour)` holds.
template <class T, class Before>
void guardedInsertionSort(std::vector<T>& items, Before before) {
  for (std::size_t index = 1; index < items.size(); ++index) {
    for (std::size_t place = index; place > 0 && before(items[place], items[place - 1]); --place) {
      std::swap(items[place], items[place - 1]);
    }
  }
}

}  // namespace NSScreen

}  // namespace tolvane::MacOSUI
