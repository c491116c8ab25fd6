#include "TolvaneDesktopApp/WindowManagement/WindowManagement.hpp"

#include <unistd.h>

#include <array>
#include <limits>
#include <vector>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+StageManager.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::WindowManagement {

namespace {

using AppError = CommonError<Log::Domains::App>;
using Attr = AXUIElement::Attribute<>;

constexpr const char* kSheetRole = "AXSheet";
constexpr const char* kSystemDialogSubrole = "AXSystemDialog";
constexpr const char* kStandardWindowSubrole = "AXStandardWindow";
constexpr const char* kDialogSubrole = "AXDialog";

[[noreturn]] void modelFailure(const char* text, std::optional<ErrorSubmission> submit = std::nullopt,
                               Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  throw AppError(Log::Domains::App{}, text, submit, std::nullopt, std::nullopt, nullptr, {}, Foundation::Date::now(),
                 location);
}

// The reads that only describe the window, in one round trip; a failed
// read (or a failed round trip) is no value.
struct ModelWindowReads {
  std::optional<std::string> role;
  std::optional<std::string> subrole;
  std::optional<Foundation::CGPoint> position;
  std::optional<Foundation::CGSize> size;
  std::optional<bool> fullScreen;
};

ModelWindowReads modelReadWindow(const AXUIElement& window) {
  ModelWindowReads reads;
  try {
    auto [role, subrole, position, size, fullScreen] = window.attributes(
        true, Attr::role(), Attr::subrole(), Attr::position(), Attr::size(), Attr::isFullscreenWindow());
    if (role) reads.role = role->rawValue;
    if (subrole) reads.subrole = subrole->rawValue;
    reads.position = position;
    reads.size = size;
    reads.fullScreen = fullScreen;
  } catch (const AXUIElement::Error&) {
  }
  return reads;
}

// Whether "AXSize", "AXPosition" and "AXFullScreen" are settable, in one
// exchange; a failed query is false.
std::array<bool, 3> modelWritable(const AXUIElement& element) {
  auto answers = element.areWritable({"AXSize", "AXPosition", "AXFullScreen"});
  std::array<bool, 3> writable{};
  for (std::size_t index = 0; index < writable.size() && index < answers.size(); ++index) {
    writable[index] = answers[index].value_or(false);
  }
  return writable;
}

}  // namespace

std::optional<Application> Application::make(const AppKit::NSRunningApplication& application) {
  if (!application.localizedName) return std::nullopt;
  if (!application.bundleURL) return std::nullopt;
  auto path = std::string(trimmingTrailingSlash(application.bundleURL->path()));
  return Application{path, *application.localizedName, path, application.localizedName, application.bundleIdentifier};
}

const std::string& quickLookSubrole() {
  static const Foundation::NoDestructor<std::string> subrole("Quick Look");
  return *subrole;
}

std::string windowId(pid_t pid, std::uint32_t windowNumber) {
  return std::to_string(pid) + "_" + std::to_string(windowNumber);
}

std::string desktopId(std::int64_t spaceId, std::string_view screenName) {
  return std::to_string(spaceId) + "|" + std::string(screenName);
}

std::optional<std::int64_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  // Accumulated as a negative number, whose range holds the minimum.
  std::int64_t value = 0;
  constexpr auto kMinimum = std::numeric_limits<std::int64_t>::min();
  for (char digit : text) {
    if (digit < '0' || digit > '9') return std::nullopt;
    auto units = static_cast<std::int64_t>(digit - '0');
    if (value < (kMinimum + units) / 10) return std::nullopt;
    value = value * 10 - units;
  }
  if (negative) return value;
  if (value == kMinimum) return std::nullopt;
  return -value;
}

std::optional<std::pair<std::int32_t, std::uint32_t>> parseWindowId(std::string_view text) {
  auto underscore = text.find('_');
  if (underscore == std::string_view::npos) return std::nullopt;
  auto rest = text.substr(underscore + 1);
  if (rest.find('_') != std::string_view::npos) return std::nullopt;
  auto pid = parseDecimal(text.substr(0, underscore));
  auto number = parseDecimal(rest);
  if (!pid || *pid < std::numeric_limits<std::int32_t>::min() || *pid > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  if (!number || *number < 0 || *number > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
  return std::pair{static_cast<std::int32_t>(*pid), static_cast<std::uint32_t>(*number)};
}

std::optional<std::pair<std::int64_t, std::optional<std::string>>> parseDesktopId(std::string_view text) {
  auto bar = text.find('|');
  if (bar == std::string_view::npos) {
    auto space = parseDecimal(text);
    if (!space) return std::nullopt;
    return std::pair{*space, std::optional<std::string>()};
  }
  auto space = parseDecimal(text.substr(0, bar));
  if (!space) return std::nullopt;
  return std::pair{*space, std::optional<std::string>(std::string(text.substr(bar + 1)))};
}

std::optional<Foundation::CGRect> resolvedRect(const Bounds& bounds, const Foundation::CGRect& visibleFrame,
                                               const Foundation::CGRect& windowRect) {
  const auto* rect = std::get_if<Bounds::Rect>(&bounds.value);
  if (!rect) return visibleFrame;
  if (!rect->position && !rect->size) return std::nullopt;
  auto position = rect->position.value_or(Bounds::Position{});
  auto size = rect->size.value_or(Bounds::Size{});
  Foundation::CGRect result;
  result.origin.x =
      position.x ? Foundation::CGRectGetMinX(visibleFrame) + *position.x : Foundation::CGRectGetMinX(windowRect);
  result.origin.y =
      position.y ? Foundation::CGRectGetMinY(visibleFrame) + *position.y : Foundation::CGRectGetMinY(windowRect);
  result.size.width = size.width ? *size.width : windowRect.width();
  result.size.height = size.height ? *size.height : windowRect.height();
  return result;
}

Foundation::CGRect visibleFrame(const AppKit::NSScreen& screen) {
  return MacOSUI::NSScreen::flippedVisibleFrame(screen, respectStageManager());
}

Foundation::CGFloat primaryScreenHeight() {
  auto screens = AppKit::NSScreen::screens();
  if (screens.empty()) return 0;
  return screens.front()->frame().height();
}

std::shared_ptr<AppKit::NSScreen> screen(std::string_view name) {
  for (const auto& candidate : AppKit::NSScreen::screens()) {
    if (candidate->localizedName() == name) return candidate;
  }
  return nullptr;
}

std::optional<MacOSUI::Display::Space> currentSpace(const AppKit::NSScreen& screen) {
  for (const auto& display : MacOSUI::Display::all()) {
    if (MacOSUI::NSScreen::hasIdentifier(screen, display.identifier)) return display.currentSpace;
  }
  return std::nullopt;
}

std::optional<MacOSUI::Display::Space> space(std::uint32_t windowNumber, const AppKit::NSScreen* screen,
                                             const std::optional<std::string>& subrole) {
  if (subrole != quickLookSubrole()) {
    if (auto own = MacOSUI::Display::Space::forWindow(windowNumber)) return own;
  }
  if (screen) {
    if (auto current = currentSpace(*screen)) return current;
  }
  auto display = MacOSUI::Display::current();
  if (!display) return std::nullopt;
  return display->currentSpace;
}

std::optional<std::int64_t> spaceId(std::uint32_t windowNumber, const AppKit::NSScreen* screen,
                                    const std::optional<std::string>& subrole) {
  if (subrole != quickLookSubrole()) {
    if (auto own = MacOSUI::Display::Space::idForWindow(windowNumber)) return own;
  }
  if (screen) {
    if (auto current = currentSpace(*screen)) return current->id;
  }
  auto display = MacOSUI::Display::current();
  if (!display) return std::nullopt;
  return display->currentSpace.id;
}

bool displaysShareOneSpaceSet() {
  auto displays = MacOSUI::Display::all();
  return displays.size() == 1 && displays.front().identifier == "Main";
}

Window Window::make(const AXUIElement& window, std::optional<Application> application,
                    std::optional<std::uint32_t> windowNumber) {
  MainActor::preconditionIsolated();
  auto reads = modelReadWindow(window);
  if (reads.role == std::optional<std::string>(kSheetRole))
    modelFailure("Cannot resize sheets", ErrorSubmission::never);
  if (reads.subrole == std::optional<std::string>(kSystemDialogSubrole)) {
    modelFailure("Cannot resize system dialogs", ErrorSubmission::never);
  }
  bool supported = reads.subrole && (*reads.subrole == kStandardWindowSubrole || *reads.subrole == kDialogSubrole ||
                                     *reads.subrole == quickLookSubrole());
  if (!supported) modelFailure("Unsupported window subrole", ErrorSubmission::never);
  Foundation::CGRect rect{reads.position.value_or(Foundation::CGPoint{}), reads.size.value_or(Foundation::CGSize{})};
  if (Foundation::CGRectIsNull(rect)) modelFailure("Invalid window size");
  auto screen = MacOSUI::NSScreen::currentScreen(rect);
  if (!screen) modelFailure("Cannot find screen for focused window");
  auto visible = visibleFrame(*screen);
  if (Foundation::CGRectIsNull(visible)) modelFailure("Invalid screen size");
  auto number = windowNumber ? windowNumber : window.windowID();
  if (!number) modelFailure("Invalid window id");
  auto found = spaceId(*number, screen.get(), reads.subrole);
  if (!found) modelFailure("Cannot find space for window");
  auto pid = window.applicationProcessId();
  Window record;
  record.id = WindowManagement::windowId(pid, *number);
  record.application = std::move(application);
  if (reads.fullScreen.value_or(false)) {
    record.bounds = Bounds{Bounds::Fullscreen{}};
  } else {
    record.bounds = Bounds{Bounds::Rect{Bounds::Position{rect.origin.x - Foundation::CGRectGetMinX(visible),
                                                         rect.origin.y - Foundation::CGRectGetMinY(visible)},
                                        Bounds::Size{rect.size.width, rect.size.height}}};
  }
  record.desktopId = WindowManagement::desktopId(*found, screen->localizedName());
  auto [resizable, positionable, fullScreenSettable] = modelWritable(window);
  record.resizable = resizable;
  record.positionable = positionable;
  record.fullScreenSettable = fullScreenSettable;
  return record;
}

Window Window::make(const AppKit::NSWindow& window) {
  MainActor::preconditionIsolated();
  auto number = window.windowNumber();
  if (number < 0 || number > std::numeric_limits<std::uint32_t>::max()) {
    modelFailure("Cannot find focused window", ErrorSubmission::never);
  }
  auto windowNumber = static_cast<std::uint32_t>(number);
  auto screen = window.screen();
  if (!screen) modelFailure("Cannot find screen for focused window");
  auto visible = visibleFrame(*screen);
  if (Foundation::CGRectIsNull(visible)) modelFailure("Invalid screen size");
  auto found = spaceId(windowNumber, screen.get(), std::nullopt);
  if (!found) modelFailure("Cannot find space for window");
  Window record;
  record.id = WindowManagement::windowId(::getpid(), windowNumber);
  record.application = Application::make(AppKit::NSRunningApplication::current());
  auto frame = window.frame();
  if (window.styleMask().contains(AppKit::NSWindowStyleMask::fullScreen())) {
    record.bounds = Bounds{Bounds::Fullscreen{}};
  } else {
    auto top = primaryScreenHeight() - Foundation::CGRectGetMaxY(frame);
    record.bounds =
        Bounds{Bounds::Rect{Bounds::Position{Foundation::CGRectGetMinX(frame) - Foundation::CGRectGetMinX(visible),
                                             top - Foundation::CGRectGetMinY(visible)},
                            Bounds::Size{frame.width(), frame.height()}}};
  }
  record.desktopId = WindowManagement::desktopId(*found, screen->localizedName());
  record.resizable = window.styleMask().contains(AppKit::NSWindowStyleMask::resizable());
  record.positionable = window.isMovable();
  record.fullScreenSettable =
      !window.collectionBehavior().contains(AppKit::NSWindowCollectionBehavior::fullScreenNone());
  return record;
}

}  // namespace tolvane::WindowManagement
