#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

#include <array>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneFoundation/CGPoint+CGSize.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/Log+DesktopUI.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::MacOSUI::NSWindow {

namespace {

constexpr RawTextTable<PresentationMode, 3> kModes{{{
    {PresentationMode::screenContainingMouse, "mouse-screen"},
    {PresentationMode::screenWithActiveWindow, "active-screen"},
    {PresentationMode::primaryScreen, "primary-screen"},
}}};

constexpr std::array<PresentationMode, 3> kAllModes{
    PresentationMode::screenContainingMouse, PresentationMode::screenWithActiveWindow, PresentationMode::primaryScreen};

void warn(const char* message) { Log::logger::warning(Log::Domains::DesktopUI{}, Log::Message(message)); }
void fail(const char* message) { Log::logger::error(Log::Domains::DesktopUI{}, Log::Message(message)); }

// Whether the rectangle lies wholly in the frame.
bool fits(const Foundation::CGRect& frame, const Foundation::CGRect& rect) {
  return Foundation::CGRectGetMinX(frame) <= Foundation::CGRectGetMinX(rect) &&
         Foundation::CGRectGetMinY(frame) <= Foundation::CGRectGetMinY(rect) &&
         Foundation::CGRectGetMaxX(rect) <= Foundation::CGRectGetMaxX(frame) &&
         Foundation::CGRectGetMaxY(rect) <= Foundation::CGRectGetMaxY(frame);
}

}  // namespace

std::string description(const TopLeftOrigin& origin) {
  return Foundation::description(Foundation::CGPoint{origin.x, origin.y});
}

std::string_view rawValue(PresentationMode mode) { return kModes.text(mode); }

ScreenSources ScreenSources::system() {
  return {[] { return AppKit::NSScreen::screens(); }, [] { return AppKit::NSScreen::main(); },
          [] { return NSScreen::screenContainingMouse(); }, [] { return NSScreen::screenWithActiveWindow(); }};
}

std::shared_ptr<AppKit::NSScreen> screen(PresentationMode mode) { return screen(mode, ScreenSources::system()); }

std::shared_ptr<AppKit::NSScreen> screen(PresentationMode mode, const ScreenSources& sources) {
  Dispatch::preconditionMainThread("Window positions");
  auto first = [&sources]() -> std::shared_ptr<AppKit::NSScreen> {
    auto screens = sources.screens();
    return screens.empty() ? nullptr : screens.front();
  };
  switch (mode) {
    case PresentationMode::screenContainingMouse: {
      if (auto found = sources.containingMouse()) return found;
      auto fallback = sources.main();
      if (!fallback) fallback = first();
      if (fallback) {
        warn("Failed to find screen containing mouse, fell back to primary screen");
      } else {
        fail("Failed to find screen containing mouse nor primary screen");
      }
      return fallback;
    }
    case PresentationMode::screenWithActiveWindow: {
      if (auto found = sources.withActiveWindow()) return found;
      auto fallback = sources.main();
      if (!fallback) fallback = first();
      if (fallback) {
        warn("Failed to find screen containing the active window, fell back to primary screen");
      } else {
        fail("Failed to find screen containing the active window nor primary screen");
      }
      return fallback;
    }
    case PresentationMode::primaryScreen: {
      if (auto found = first()) return found;
      auto fallback = sources.main();
      if (fallback) {
        warn("Failed to find primary screen, fell back to primary screen");
      } else {
        fail("Failed to find the primary window nor the main screen");
      }
      return fallback;
    }
  }
  return nullptr;
}

Foundation::CGPoint topLeftOrigin(const Foundation::CGRect& rect) {
  return {Foundation::CGRectGetMinX(rect), Foundation::CGRectGetMinY(rect) + rect.height()};
}

void setTopLeftOrigin(Foundation::CGRect& rect, Foundation::CGPoint origin) {
  rect.origin = {origin.x, origin.y - rect.height()};
}

std::shared_ptr<AppKit::NSScreen> currentScreen(const AppKit::NSWindow& window) {
  Dispatch::preconditionMainThread("Window positions");
  auto point = topLeftOrigin(window.frame());
  for (const auto& screen : AppKit::NSScreen::screens()) {
    if (AppKit::NSMouseInRect(point, screen->frame(), false)) return screen;
  }
  return nullptr;
}

// --- The position cache ------------------------------------------------------------

Defaults::Key<CacheablePosition::Positions> CacheablePosition::key() const {
  return Defaults::Key<Positions>(std::string(kCachedPositionKeyPrefix) + id());
}

bool CacheablePosition::cachePosition() {
  Dispatch::preconditionMainThread("Window positions");
  auto& window = cacheableWindow();
  auto screen = currentScreen(window);
  if (!screen) screen = window.screen();
  if (!screen) return false;
  auto frame = window.frame();
  auto point = topLeftOrigin(frame);
  Foundation::CGRect placed{{point.x, point.y - frame.height()}, {frame.width(), frame.height()}};
  if (!fits(screen->frame(), placed)) return false;
  auto defaults = positionDefaults();
  auto positions = defaults.value(key()).value_or(Positions{});
  positions[NSScreen::id(*screen)] = TopLeftOrigin{point.x, point.y};
  defaults.setValue(key(), std::optional<Positions>(std::move(positions)));
  return true;
}

std::optional<TopLeftOrigin> CacheablePosition::cachedTopLeftOrigin(const AppKit::NSScreen& screen) {
  Dispatch::preconditionMainThread("Window positions");
  auto defaults = positionDefaults();
  auto positions = defaults.value(key());
  if (!positions) return std::nullopt;
  auto entry = positions->find(NSScreen::id(screen));
  if (entry == positions->end()) return std::nullopt;
  auto size = cacheableWindow().frame();
  Foundation::CGRect placed{{entry->second.x, entry->second.y - size.height()}, {size.width(), size.height()}};
  if (fits(screen.frame(), placed)) return entry->second;
  // A stale place is forgotten the first time it is found not to fit.
  positions->erase(entry);
  defaults.setValue(key(), positions);
  return std::nullopt;
}

void CacheablePosition::removeCachedPosition(const AppKit::NSScreen& screen) {
  Dispatch::preconditionMainThread("Window positions");
  auto defaults = positionDefaults();
  auto positions = defaults.value(key());
  if (!positions) return;
  positions->erase(NSScreen::id(screen));
  defaults.setValue(key(), positions);
}

void CacheablePosition::removeCachedPositions() {
  Dispatch::preconditionMainThread("Window positions");
  positionDefaults().setValue(key(), std::optional<Positions>());
}

void CacheablePosition::restorePosition(const AppKit::NSScreen& screen) {
  Dispatch::preconditionMainThread("Window positions");
  auto& window = cacheableWindow();
  if (auto cached = cachedTopLeftOrigin(screen)) {
    window.setFrameTopLeftPoint({cached->x, cached->y});
    return;
  }
  auto frame = window.frame();
  window.setFrameTopLeftPoint(NSScreen::defaultWindowOrigin(screen, frame.width(), frame.height()));
}

}  // namespace tolvane::MacOSUI::NSWindow

namespace tolvane {

template <>
std::optional<MacOSUI::NSWindow::PresentationMode> fromRawValue<MacOSUI::NSWindow::PresentationMode>(
    std::string_view rawValue) {
  return MacOSUI::NSWindow::kModes.find(rawValue);
}

template <>
std::span<const MacOSUI::NSWindow::PresentationMode> allCases<MacOSUI::NSWindow::PresentationMode>() {
  return MacOSUI::NSWindow::kAllModes;
}

}  // namespace tolvane
