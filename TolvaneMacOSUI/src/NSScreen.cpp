#include "TolvaneMacOSUI/NSScreen.hpp"

#include <algorithm>

#include "AppKit/NSEvent.hpp"
#include "ApplicationServices/CGSSpaces.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneFoundation/CGPoint+CGSize.hpp"
#include "TolvaneFoundation/CGRect+Geometry.hpp"
#include "TolvaneMacOSUI/NSWorkspace+StageManager.hpp"
#include "TolvaneMacOSUtils/Accessibility/CGWindow.hpp"
#include "TolvaneMacOSUtils/AppProcessInfo.hpp"

namespace tolvane::MacOSUI::NSScreen {

namespace {

using Foundation::CGRect;

std::optional<std::uint32_t> screenNumber(const AppKit::NSScreen& screen) {
  auto description = screen.deviceDescription();
  auto found = description.find(AppKit::NSScreenNumberKey);
  if (found == description.end()) return std::nullopt;
  const auto* number = found->second.get<CoreFoundation::Number>();
  if (!number) return std::nullopt;
  if (const auto* value = std::get_if<std::int64_t>(&number->value)) {
    if (*value >= 0 && *value <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(*value);
  } else if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) {
    if (*unsignedValue <= std::numeric_limits<std::uint32_t>::max()) return static_cast<std::uint32_t>(*unsignedValue);
  }
  return std::nullopt;
}

// The screen's visible frame measured from the top left of the first
// screen, y downwards.
CGRect flippedVisible(const AppKit::NSScreen& screen, Foundation::CGFloat firstHeight) {
  auto visible = screen.visibleFrame();
  return {{Foundation::CGRectGetMinX(visible), firstHeight - visible.height() - Foundation::CGRectGetMinY(visible)},
          {visible.width(), visible.height()}};
}

// The platform's point test: the minimum edges inside, the maximum ones not.
bool containsPoint(const CGRect& rect, Foundation::CGPoint point) {
  return point.x >= Foundation::CGRectGetMinX(rect) && point.x < Foundation::CGRectGetMaxX(rect) &&
         point.y >= Foundation::CGRectGetMinY(rect) && point.y < Foundation::CGRectGetMaxY(rect);
}

}  // namespace

std::string id(const AppKit::NSScreen& screen) {
  if (auto number = screenNumber(screen)) return std::to_string(*number) + Foundation::description(screen.frame().size);
  return Foundation::description(screen.frame());
}

ScreenRef currentScreen(const CGRect& flippedRect) {
  Dispatch::preconditionMainThread("The screen helpers");
  auto screens = AppKit::NSScreen::screens();
  if (screens.size() == 1) return screens.front();
  if (screens.empty()) return nullptr;
  auto firstHeight = screens.front()->frame().height();
  Foundation::CGPoint middle{Foundation::CGRectGetMidX(flippedRect), Foundation::CGRectGetMidY(flippedRect)};
  ScreenRef best;
  Foundation::CGFloat bestOverlap = 0;
  for (const auto& screen : screens) {
    Dispatch::preconditionMainThread("The screen helpers");
    auto frame = flippedVisible(*screen, firstHeight);
    if (containsPoint(frame, middle)) return screen;
    auto overlap = Foundation::intersectionPercentage(flippedRect, frame);
    if (overlap > bestOverlap) {
      bestOverlap = overlap;
      best = screen;
    }
  }
  return best;
}

ScreenRef screenContainingMouse() {
  Dispatch::preconditionMainThread("The screen helpers");
  auto mouse = AppKit::NSEvent::mouseLocation();
  for (const auto& screen : AppKit::NSScreen::screens()) {
    Dispatch::preconditionMainThread("The screen helpers");
    if (AppKit::NSMouseInRect(mouse, screen->frame(), false)) return screen;
  }
  return nullptr;
}

ScreenRef screenWithActiveWindow() {
  Dispatch::preconditionMainThread("The screen helpers");
  std::optional<CGWindow::Sequence> windows;
  try {
    windows = CGWindow::onScreenWindows();
  } catch (const Foundation::Error&) {
    return nullptr;
  }
  for (const auto& window : *windows) {
    auto layer = window.layer();
    if (!layer || *layer != 0) continue;
    auto bounds = window.bounds();
    if (!bounds) return nullptr;
    return currentScreen(*bounds);
  }
  return nullptr;
}

std::vector<ScreenRef> sortedScreens() {
  Dispatch::preconditionMainThread("The screen helpers");
  auto screens = AppKit::NSScreen::screens();
  guardedInsertionSort(screens, [](const ScreenRef& a, const ScreenRef& b) {
    return Foundation::CGRectGetMaxX(a->frame()) <= Foundation::CGRectGetMinX(b->frame()) ||
           Foundation::CGRectGetMaxY(a->frame()) <= Foundation::CGRectGetMinY(b->frame());
  });
  return screens;
}

ScreenRef nextScreen(const AppKit::NSScreen& screen, bool wrapping) {
  auto screens = sortedScreens();
  auto found =
      std::find_if(screens.begin(), screens.end(), [&screen](const ScreenRef& s) { return s.get() == &screen; });
  if (found == screens.end()) return nullptr;
  if (std::next(found) != screens.end()) return *std::next(found);
  return wrapping ? screens.front() : nullptr;
}

ScreenRef previousScreen(const AppKit::NSScreen& screen, bool wrapping) {
  auto screens = sortedScreens();
  auto found =
      std::find_if(screens.begin(), screens.end(), [&screen](const ScreenRef& s) { return s.get() == &screen; });
  if (found == screens.end()) return nullptr;
  if (found != screens.begin()) return *std::prev(found);
  return wrapping ? screens.back() : nullptr;
}

Foundation::CGPoint defaultWindowOrigin(const AppKit::NSScreen& screen, Foundation::CGFloat width,
                                        Foundation::CGFloat height) {
  auto frame = screen.frame();
  auto x = Foundation::CGRectGetMinX(frame) + (frame.width() - width) * 0.5;
  auto top = Foundation::CGRectGetMinY(frame) + (frame.height() + height) * 0.5;
  auto gap = Foundation::CGRectGetMaxY(frame) - top;
  if (gap > 15) top += gap * 0.5;
  return {x, top};
}

CGRect frameExcludingSafeArea(const AppKit::NSScreen& screen) {
  auto frame = screen.frame();
  if (AppProcessInfo::isDisplaySafeAreaCompatibilityEnabled()) frame.size.height -= screen.safeAreaInsets().top;
  return frame;
}

bool hasIdentifier(const AppKit::NSScreen& screen, std::string_view identifier) {
  if (identifier == "Main") {
    auto main = AppKit::NSScreen::main();
    return main && main.get() == &screen;
  }
  auto number = screenNumber(screen);
  if (!number) return false;
  auto uuid = ApplicationServices::CGDisplayCreateUUIDFromDisplayID(*number);
  if (!uuid) return false;
  return ApplicationServices::CFUUIDCreateString(*uuid) == identifier;
}

CGRect flippedVisibleFrame(const AppKit::NSScreen& screen, bool excludingStageManager) {
  // The shared manager is made only when it is asked.
  return flippedVisibleFrame(
      screen, excludingStageManager,
      excludingStageManager ? StageManager::shared() : StageManager(std::nullopt, std::nullopt, {}));
}

CGRect flippedVisibleFrame(const AppKit::NSScreen& screen, bool excludingStageManager, const StageManager& manager) {
  Dispatch::preconditionMainThread("The screen helpers");
  auto screens = AppKit::NSScreen::screens();
  if (screens.empty()) return {};
  auto frame = flippedVisible(screen, screens.front()->frame().height());
  if (excludingStageManager) {
    if (manager.isStripVisible()) {
      auto width = manager.stripWidth(screen);
      if (manager.position() == StageManager::Position::left) frame.origin.x += width;
      frame.size.width -= width;
    }
  }
  return frame;
}

}  // namespace tolvane::MacOSUI::NSScreen
