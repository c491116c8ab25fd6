#include "TolvaneDesktopApp/WindowManagement/WindowManagementSetWindowBoundsHandler.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <limits>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/AXUIElement+WindowManagement.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"
#include "TolvaneFoundation/CGRect+Geometry.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "WindowManagement+MainActor.hpp"

namespace tolvane {

namespace {

using Attr = AXUIElement::Attribute<>;
using Foundation::CGRect;
using MacOSUI::Display;
using Handler = WindowManagementSetWindowBoundsHandler;

constexpr auto kAfterFullScreen = std::chrono::milliseconds(750);
constexpr auto kBeforeRepeat = std::chrono::milliseconds(10);
constexpr auto kAroundSpaceMove = std::chrono::milliseconds(500);

[[noreturn]] void boundsFailure(std::string text, std::optional<ErrorSubmission> submit = std::nullopt) {
  throw CommonError(Log::Domains::App{}, std::move(text), submit);
}

Async<void> boundsWait(std::chrono::milliseconds length) {
  auto clock = WindowManagement::services().clock;
  co_await clock->sleep(std::chrono::duration_cast<Duration>(length));
}

bool boundsIsWritable(const AXUIElement& element, std::string_view attribute) {
  try {
    return element.isWritable(attribute);
  } catch (const AXUIElement::Error&) {
    return false;
  }
}

std::optional<std::string> boundsSubrole(const AXUIElement& window) {
  try {
    if (auto subrole = window.attribute(Attr::subrole())) return subrole->rawValue;
  } catch (const AXUIElement::Error&) {
  }
  return std::nullopt;
}

std::optional<Display::Space> boundsCurrentSpace(std::uint32_t number, const CGRect& rect,
                                                 const std::optional<std::string>& subrole) {
  auto screen = MacOSUI::NSScreen::currentScreen(rect);
  return WindowManagement::space(number, screen.get(), subrole);
}

// Between top-left and AppKit coordinates (the same rule both ways).
CGRect boundsFlipped(const CGRect& rect) {
  auto height = WindowManagement::primaryScreenHeight();
  return {{Foundation::CGRectGetMinX(rect), height - rect.height() - Foundation::CGRectGetMinY(rect)},
          {rect.size.width, rect.size.height}};
}

bool boundsInside(const CGRect& rect, const CGRect& frame) {
  return Foundation::CGRectIntersection(rect, frame) == rect;
}

std::optional<std::string> boundsBundleIdentifier(const AXUIElement& application) {
  try {
    return application.runningApplication().bundleIdentifier;
  } catch (const Foundation::Error&) {
    return std::nullopt;
  }
}

void boundsLogEnhancedUserInterface(const char* message, const AXUIElement& application) {
  auto bundle = boundsBundleIdentifier(application);
  Log::logger::info(Log::Domains::App{}, message, nullptr, false, [&bundle](Log::MessageEvent& event) {
    if (bundle) event.metadata().set("Bundle Identifier", Log::MetadataValue(*bundle));
  });
}

// Steps 13 to 19: out of full screen, the checks, the space move and the
// writes.
Async<void> boundsApply(AXUIElement window, std::uint32_t number, Handler::Input input, Handler::Target target,
                        CGRect rect, Display::Space current, bool fullScreen, bool fullScreenSettable) {
  if (fullScreen) {
    if (!fullScreenSettable) boundsFailure("Window cannot toggle fullscreen", ErrorSubmission::never);
    window.setAttribute(Attr::isFullscreenWindow(), false);
    co_await boundsWait(kAfterFullScreen);
    auto again = co_await WindowManagement::readWindowRectOrNothing(window);
    // Leaving full screen may change the window's subrole: read it again.
    auto space = boundsCurrentSpace(number, again.value_or(rect), boundsSubrole(window));
    if (!space) boundsFailure("Failed to get space for window");
    current = *space;
  }
  bool resizing = target.rect.size != rect.size;
  bool moving = target.rect.origin != rect.origin;
  if (resizing || moving) {
    // Both questions in one exchange; the size is judged first.
    auto writable = window.areWritable({"AXSize", "AXPosition"});
    auto answer = [&writable](std::size_t index) { return index < writable.size() && writable[index].value_or(false); };
    if (resizing && !answer(0)) boundsFailure("Window is not resizable", ErrorSubmission::never);
    if (moving && !answer(1)) boundsFailure("Window is not positionable", ErrorSubmission::never);
  }
  if (target.space && Handler::spacesShareDisplay(current, *target.space)) {
    co_await Handler::moveSpace(window, number, current, *target.space);
  }
  co_await WindowManagement::writeWindowRect(window, target.rect);
  if (auto back = co_await WindowManagement::readWindowRectOrNothing(window); back && *back != target.rect) {
    co_await boundsWait(kBeforeRepeat);
    co_await WindowManagement::writeWindowRect(window, target.rect);
  }
  if (auto now = co_await WindowManagement::readWindowRectOrNothing(window);
      now && !boundsInside(*now, target.screenFrame)) {
    co_await WindowManagement::writeWindowRect(window, Foundation::clamped(*now, target.screenFrame));
  }
  if (input.bounds.isFullscreen()) window.setAttribute(Attr::isFullscreenWindow(), true);
}

// Steps 5 to 20 for another application's window.
Async<void> boundsOtherWindow(AXUIElement application, std::uint32_t number, Handler::Input input) {
  auto found = co_await WindowManagement::withWindowManagementRetry(
      application, "Failed to get windows",
      [application, number] { return WindowManagement::windowWithNumber(application, number); });
  if (!found) boundsFailure("Cannot get window");
  auto window = *found;
  // Role, subrole and full screen in one exchange; a failed place counts
  // as its failed read does (a different value, false).
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  bool fullScreen = false;
  try {
    auto [roleValue, subroleValue, fullScreenValue] =
        window.attributes(true, Attr::role(), Attr::subrole(), Attr::isFullscreenWindow());
    if (roleValue) role = roleValue->rawValue;
    if (subroleValue) subrole = subroleValue->rawValue;
    fullScreen = fullScreenValue.value_or(false);
  } catch (const AXUIElement::Error&) {
  }
  if (role == std::optional<std::string>("AXSheet") || subrole == std::optional<std::string>("AXSystemDialog")) {
    boundsFailure("Cannot position or resize sheets and dialogs", ErrorSubmission::never);
  }
  bool fullScreenSettable = boundsIsWritable(window, "AXFullScreen");
  auto rect = co_await WindowManagement::withWindowManagementRetry(
      window, "Failed to get window rect", [window] { return WindowManagement::windowRect(window); });
  if (Foundation::CGRectIsNull(rect)) boundsFailure("Invalid window size");
  // The subrole read with the role a moment ago answers the space look-up.
  auto current = boundsCurrentSpace(number, rect, subrole);
  if (!current) boundsFailure("Failed to get space for window");
  auto target = Handler::targetRect(input, *current, rect, nullptr);
  if (input.bounds.isFullscreen() && !target.space) {
    if (fullScreen) co_return;
    if (!fullScreenSettable) boundsFailure("Window cannot toggle fullscreen", ErrorSubmission::never);
    window.setAttribute(Attr::isFullscreenWindow(), true);
    co_return;
  }
  std::optional<bool> suspended;
  try {
    suspended = Handler::disableEnhancedUserInterfaceIfNeeded(application);
  } catch (const Foundation::Error&) {
  }
  std::exception_ptr failure;
  try {
    co_await boundsApply(window, number, input, target, rect, *current, fullScreen, fullScreenSettable);
  } catch (...) {
    failure = std::current_exception();
  }
  if (suspended == std::optional<bool>(true)) {
    try {
      Handler::enableEnhancedUserInterface(application);
    } catch (const Foundation::Error&) {
    }
  }
  if (failure) std::rethrow_exception(failure);
}

}  // namespace

Async<void> Handler::handle(Input input, IPCComponent /*source*/) {
  auto task = MainActor::startTask([input = std::move(input)]() -> Async<void> { co_await setWindowBounds(input); });
  co_await task.value();
}

Async<void> Handler::setWindowBounds(Input input) {
  MainActor::preconditionIsolated();
  auto parsed = WindowManagement::parseWindowId(input.id);
  if (!parsed) boundsFailure("Cannot extract window id and pid from " + input.id);
  auto [pid, number] = *parsed;
  if (auto own = ownWindow(number, pid)) {
    co_await setTolvaneWindowBounds(std::move(own), number, std::move(input));
    co_return;
  }
  if (!AXUIElement::isProcessTrusted())
    boundsFailure("Accessibility permission is not granted", ErrorSubmission::never);
  auto application = AXUIElement::application(pid);
  bool manual = application[Attr::isManuallyAccessible()].value_or(false);
  application.set(Attr::isManuallyAccessible(), true);
  std::exception_ptr failure;
  try {
    co_await boundsOtherWindow(application, number, std::move(input));
  } catch (...) {
    failure = std::current_exception();
  }
  WindowManagement::restoreManualAccessibility(manual, application);
  if (failure) std::rethrow_exception(failure);
}

std::shared_ptr<AppKit::NSWindow> Handler::ownWindow(std::uint32_t number, pid_t pid) {
  if (pid != ::getpid()) return nullptr;
  for (const auto& window : AppKit::NSApplication::shared()->windows()) {
    auto own = window->windowNumber();
    if (own >= 0 && own <= std::numeric_limits<std::uint32_t>::max() && static_cast<std::uint32_t>(own) == number) {
      return window;
    }
  }
  return nullptr;
}

Handler::Target Handler::targetRect(const Input& input, const Display::Space& currentSpace, const CGRect& windowRect,
                                    std::shared_ptr<AppKit::NSScreen> currentScreen) {
  auto screen = currentScreen ? std::move(currentScreen) : MacOSUI::NSScreen::currentScreen(windowRect);
  if (!screen) boundsFailure("Invalid window rect - cannot find screen");
  auto frame = WindowManagement::visibleFrame(*screen);
  if (Foundation::CGRectIsNull(frame)) boundsFailure("Invalid window rect - cannot find screen");
  auto rect = WindowManagement::resolvedRect(input.bounds, frame, windowRect);
  if (!rect) boundsFailure("Invalid target rect");
  if (!input.desktopId) return {*rect, frame, std::nullopt};
  auto desktop = WindowManagement::parseDesktopId(*input.desktopId);
  if (!desktop) boundsFailure("Invalid desktop id");
  auto space = Display::Space::withID(desktop->first);
  if (space.type != Display::SpaceType::user) boundsFailure("Cannot move window to non-user space");
  bool sameDesktop = currentSpace.type == Display::SpaceType::user && currentSpace.id == space.id;
  std::shared_ptr<AppKit::NSScreen> newScreen;
  if (desktop->second) {
    if (auto named = WindowManagement::screen(*desktop->second)) {
      if (sameDesktop && named == screen) return {*rect, frame, std::nullopt};
      newScreen = named;
    }
  }
  if (!newScreen) {
    if (sameDesktop) return {*rect, frame, std::nullopt};
    newScreen = space.screen();
    if (!newScreen) boundsFailure("Invalid target screen rect");
  }
  auto newFrame = WindowManagement::visibleFrame(*newScreen);
  if (Foundation::CGRectIsNull(newFrame)) boundsFailure("Invalid target screen rect");
  auto moved =
      Foundation::CGRectOffset(windowRect, Foundation::CGRectGetMinX(newFrame) - Foundation::CGRectGetMinX(frame),
                               Foundation::CGRectGetMinY(newFrame) - Foundation::CGRectGetMinY(frame));
  auto carried = WindowManagement::resolvedRect(input.bounds, newFrame, moved).value_or(*rect);
  return {carried, newFrame, sameDesktop ? std::nullopt : std::optional<Display::Space>(space)};
}

bool Handler::spacesShareDisplay(const Display::Space& first, const Display::Space& second) {
  for (const auto& display : Display::all()) {
    auto holds = [&display](const Display::Space& space) {
      return std::find(display.spaces.begin(), display.spaces.end(), space) != display.spaces.end();
    };
    if (holds(first) && holds(second)) return true;
  }
  return false;
}

Async<void> Handler::moveSpace(AXUIElement window, std::uint32_t /*id*/, Display::Space from, Display::Space to) {
  if (from == to) co_return;
  for (const auto& display : Display::all()) {
    auto holds = [&display](const Display::Space& space) {
      return std::find(display.spaces.begin(), display.spaces.end(), space) != display.spaces.end();
    };
    if (!holds(from) || !holds(to)) continue;
    auto user = display.userSpaces();
    auto fromPlace = std::find(user.begin(), user.end(), from);
    auto toPlace = std::find(user.begin(), user.end(), to);
    if (fromPlace == user.end() || toPlace == user.end()) boundsFailure("Cannot move window to specified space");
    co_await moveWindowWithMouseClick(window, display, toPlace - fromPlace);
    co_return;
  }
  boundsFailure("Cannot move window to space on different display");
}

Async<void> Handler::moveWindowWithMouseClick(AXUIElement window, Display display, std::int64_t offset) {
  if (!MacOSUI::NSScreen::screenContainingMouse() && !AppKit::NSScreen::main()) boundsFailure("Could not get screen");
  auto mouse = AppKit::NSEvent::mouseLocation();
  auto position = window.attribute(Attr::position());
  if (!position) boundsFailure("Could not get window position");
  auto services = WindowManagement::services();
  auto uptime = std::chrono::duration_cast<std::chrono::seconds>(services.clock->now().sinceOrigin).count();
  auto seconds = static_cast<std::uint64_t>(std::max<std::int64_t>(uptime, 0));
  Foundation::CGPoint grip{position->x + 30, position->y + 5};
  auto down = services.makeMouseButtonEvent(true, grip, seconds);
  auto up = services.makeMouseButtonEvent(false, grip, seconds + 1);
  if (!down || !up) boundsFailure("Could not create mouse down/up event for clicking on window");
  down();
  co_await boundsWait(kAroundSpaceMove);
  display.setCurrentSpace(offset, true);
  up();
  co_await boundsWait(kAroundSpaceMove);
  services.moveCursor({mouse.x, WindowManagement::primaryScreenHeight() - mouse.y});
  WindowManagement::activateWindow(window);
}

bool Handler::disableEnhancedUserInterfaceIfNeeded(const AXUIElement& application) {
  bool suspended = WindowManagement::suspendEnhancedUserInterface(application);
  if (suspended)
    boundsLogEnhancedUserInterface("AXEnhancedUserInterface enabled - disabling to set window rect", application);
  return suspended;
}

void Handler::enableEnhancedUserInterface(const AXUIElement& application) {
  boundsLogEnhancedUserInterface("Re-enabling AXEnhancedUserInterface", application);
  WindowManagement::restoreEnhancedUserInterface(application);
}

Async<void> Handler::setTolvaneWindowBounds(std::shared_ptr<AppKit::NSWindow> window, std::uint32_t id, Input input) {
  auto services = WindowManagement::services();
  auto rect = boundsFlipped(window->frame());
  if (Foundation::CGRectIsNull(rect)) boundsFailure("Invalid window size");
  auto spaceOf = [&window, id]() -> Display::Space {
    auto space = Display::Space::forWindow(id);
    if (!space) {
      if (auto screen = window->screen()) space = WindowManagement::currentSpace(*screen);
    }
    if (!space) {
      if (auto display = Display::current()) space = display->currentSpace;
    }
    if (!space) boundsFailure("Failed to get space for window");
    return *space;
  };
  auto current = spaceOf();
  auto target = targetRect(input, current, rect, window->screen());
  bool fullScreen = window->styleMask().contains(AppKit::NSWindowStyleMask::fullScreen());
  bool fullScreenNone = window->collectionBehavior().contains(AppKit::NSWindowCollectionBehavior::fullScreenNone());
  if (input.bounds.isFullscreen() && !target.space) {
    if (fullScreen) co_return;
    if (fullScreenNone) boundsFailure("Window cannot toggle fullscreen", ErrorSubmission::never);
    services.toggleFullScreen(*window);
    co_return;
  }
  if (fullScreen) {
    if (fullScreenNone) boundsFailure("Window cannot toggle fullscreen", ErrorSubmission::never);
    services.toggleFullScreen(*window);
    co_await boundsWait(kAfterFullScreen);
    current = spaceOf();
  }
  auto present = boundsFlipped(window->frame());
  if (target.rect.size != present.size && !window->styleMask().contains(AppKit::NSWindowStyleMask::resizable())) {
    boundsFailure("Window is not resizable", ErrorSubmission::never);
  }
  if (target.rect.origin != present.origin && !window->isMovable()) {
    boundsFailure("Window is not positionable", ErrorSubmission::never);
  }
  if (target.space && spacesShareDisplay(current, *target.space)) {
    boundsFailure("Cannot move Tolvane window to another space");
  }
  // The origin comes from the requested height, so a cut to the maximum
  // size keeps the requested bottom edge.
  auto frame = boundsFlipped(target.rect);
  frame.size.width = std::min(frame.size.width, window->maxSize().width);
  frame.size.height = std::min(frame.size.height, window->maxSize().height);
  window->setFrame(frame);
  if (window->frame() != frame) {
    co_await boundsWait(kBeforeRepeat);
    window->setFrame(frame);
  }
  auto screenFrame = boundsFlipped(target.screenFrame);
  if (!boundsInside(window->frame(), screenFrame)) window->setFrame(Foundation::clamped(window->frame(), screenFrame));
  if (input.bounds.isFullscreen()) {
    if (fullScreenNone) boundsFailure("Window cannot toggle fullscreen", ErrorSubmission::never);
    services.toggleFullScreen(*window);
  }
}

RequestHandlerSlots& replaceSetWindowBoundsHandler(RequestHandlerSlots& slots) {
  return slots.replace<WindowManagementSetWindowBoundsHandler>();
}

}  // namespace tolvane
