/*
 * Turns query items into a popover configuration, shows the popover, corrects the platform's
 * placement and reports mouse-downs outside it. Showing comes first, because the correction reads
 * the popover's window and positioning view through private keys and does nothing when either is
 * absent. The global mouse monitor starts in show when a callback is set, and ends on close, on
 * destruction on the main thread, or at the first mouse-down that finds the popover no longer
 * shown.
 */
#include "TolvaneDesktopApp/PortalWindows/Popover.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>

#include <algorithm>
#include <any>
#include <string_view>
#include <utility>

#include "AppKit/NSEvent.hpp"
#include "AppKit/NSScreen.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "PortalWindow+Chrome.hpp"
#include "PortalWindow+Script.hpp"
#include "PortalWindows+Log.hpp"
#include "TolvaneDesktopApp/BackendHost/EmulatedOS.hpp"
#include "TolvaneFoundation/NSObject+KVO.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"

namespace tolvane::PortalWindows {

namespace {

// The popover's margin from the screen's sides, and the platform's own
// inset of the window that the correction takes back.
constexpr Foundation::CGFloat kPopoverScreenMargin = 8;
constexpr Foundation::CGFloat kPopoverWindowInset = 12;

// The first item with the name decides, even if it has no value and a later duplicate does. Null
// covers both an absent item and one without a value, and the pointer is valid only as long as the
// vector is unchanged.
const std::string* popoverItem(const std::vector<Foundation::URLQueryItem>& items, std::string_view name) {
  for (const auto& item : items) {
    if (item.name == name) return item.value ? &*item.value : nullptr;
  }
  return nullptr;
}

// A number as strtod reads it in the "C" locale: not empty, no leading
// white space, consumed whole, finite.
std::optional<double> popoverNumber(const std::vector<Foundation::URLQueryItem>& items, std::string_view name) {
  // Built once and kept for the life of the process. Under a locale with a decimal comma, plain
  // strtod would stop at the point in "1.5".
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const auto* text = popoverItem(items, name);
  if (text == nullptr || text->empty() || cLocale == static_cast<locale_t>(nullptr)) return std::nullopt;
  auto first = static_cast<unsigned char>(text->front());
  // strtod skips leading white space by itself, so " 5" would otherwise pass the check on the end
  // pointer.
  if (std::isspace(first) != 0) return std::nullopt;
  char* end = nullptr;
  double value = strtod_l(text->c_str(), &end, cLocale);
  // "12px" fails because reading stops at the p, and "1e999" fails because it overflows to
  // infinity. A NUL inside the text also stops the reading short of the size.
  if (end != text->c_str() + text->size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

template <class Value>
std::optional<Value> popoverKey(const Popover& popover, std::string_view key) {
  try {
    return safeValue<Value>(popover, key);
  } catch (...) {
    // A private key the system lacks: the step that needs it is skipped.
    return std::nullopt;
  }
}

std::shared_ptr<AppKit::NSWindow> popoverWindowOf(const Popover& popover) {
  return popoverKey<std::shared_ptr<AppKit::NSWindow>>(popover, "_popoverWindow").value_or(nullptr);
}

}  // namespace

// All or nothing: each field must be present and well formed, and no default stands in for a bad
// one. Sides and alignments match exactly, in lower case.
std::optional<Popover::Configuration> Popover::Configuration::fromQueryItems(
    const std::vector<Foundation::URLQueryItem>& items) {
  Configuration configuration;
  auto x = popoverNumber(items, "referenceX");
  auto y = popoverNumber(items, "referenceY");
  auto width = popoverNumber(items, "referenceWidth");
  auto height = popoverNumber(items, "referenceHeight");
  if (!x || !y || !width || !height) return std::nullopt;
  configuration.referenceRect = {{*x, *y}, {*width, *height}};
  const auto* side = popoverItem(items, "side");
  if (side == nullptr || (*side != "top" && *side != "bottom")) return std::nullopt;
  configuration.edge = *side == "top" ? Edge::top : Edge::bottom;
  auto gap = popoverNumber(items, "sideOffset");
  if (!gap) return std::nullopt;
  configuration.gap = *gap;
  const auto* align = popoverItem(items, "align");
  if (align == nullptr) return std::nullopt;
  auto offset = popoverNumber(items, "alignOffset");
  if (!offset) return std::nullopt;
  configuration.alignmentOffset = *offset;
  const auto* arrow = popoverItem(items, "hasArrow");
  if (arrow == nullptr) return std::nullopt;
  // Only the exact text "true" keeps the arrow; "1" or "TRUE" hides it.
  configuration.shouldHideArrow = *arrow != "true";
  if (*align == "start") {
    configuration.alignment = Alignment::start;
  } else if (*align == "center") {
    configuration.alignment = Alignment::center;
  } else if (*align == "end") {
    configuration.alignment = Alignment::end;
  } else {
    return std::nullopt;
  }
  return configuration;
}

Popover::WebView::WebView(Foundation::CGRect frame, std::shared_ptr<WebKit::WKWebViewConfiguration> configuration)
    : WebKit::WKWebView(frame, std::move(configuration)) {
  setUpPortalWebView(*this);
  setInspectable(currentBuildFlavor() == BuildFlavor::development);
}

Async<void> Popover::Controller::notifyWeb(std::string side) {
  auto evaluating = evaluatePortalScript(webView_, "window.onPlace('" + side + "');");
  auto failure = co_await std::move(evaluating);
  if (failure) portalWindowsLog::error("Failed to notify popover web content of placement side", std::move(*failure));
}

Popover::Popover(Configuration configuration) : configuration_(configuration) {
  Dispatch::preconditionMainThread("Popover");
  try {
    safelySetValue(*this, std::any(configuration_.shouldHideArrow), "shouldHideAnchor");
  } catch (...) {
    // A system without the private key shows its arrow.
  }
}

Popover::~Popover() {
  // The watch's token belongs to the main actor's application.
  if (globalPointerDownMonitor_ && Dispatch::DispatchQueue::isMainThread()) removeGlobalPointerDownMonitor();
}

// Reads the popover's own state instead of the configuration, so corner radius and placement
// follow what the system accepted. A failed read counts as a visible arrow.
bool Popover::shouldHideArrow() const {
  try {
    return safeValue<bool>(*this, "shouldHideAnchor");
  } catch (...) {
    portalWindowsLog::error("Failed to get `NSPopover.shouldHideAnchor`", Foundation::currentError());
    return false;
  }
}

std::optional<Foundation::CGFloat> Popover::cornerRadius() const {
  if (!shouldHideArrow()) return std::nullopt;
  const auto& emulated = EmulatedOS::current();
  return emulated && emulated->kind == EmulatedOS::Kind::windows ? 6 : 18;
}

void Popover::show(Foundation::CGRect rect, const std::shared_ptr<AppKit::NSView>& view,
                   AppKit::NSRectEdge preferredEdge) {
  Dispatch::preconditionMainThread("Popover");
  // NSPopover raises an exception when shown without a content controller or from a view outside a
  // window, so both cases are logged and dropped before the base call.
  if (!contentViewController()) {
    portalWindowsLog::debug("Cannot show popover: contentViewController is nil.");
    return;
  }
  auto host = view ? view->window() : nullptr;
  if (!host) {
    portalWindowsLog::debug("Cannot show popover: positioningView is not in a window.");
    return;
  }
  AppKit::NSPopover::show(rect, view, preferredEdge);
  // Done after the base show, when the popover has a window to take the host's appearance.
  if (auto appearance = host->appearance()) {
    if (auto window = popoverWindowOf(*this)) window->setAppearance(appearance);
  }
  // Showing again while a monitor exists keeps that one, so a mouse-down is not reported twice.
  // Global monitors see only events bound for other applications.
  if (onPointerDownOutside_ && !globalPointerDownMonitor_) {
    std::weak_ptr<Popover> weak = std::static_pointer_cast<Popover>(shared_from_this());
    globalPointerDownMonitor_ =
        AppKit::NSApplication::shared()->addGlobalMonitorForEvents(kPointerDownMask, [weak](const AppKit::NSEvent&) {
          // Each mouse-down is looked at on the main actor's next turn.
          MainActor::startDetachedTask([weak]() -> Async<void> {
            if (auto popover = weak.lock()) popover->handleGlobalPointerDown();
            co_return;
          });
        });
  }
}

void Popover::close() {
  Dispatch::preconditionMainThread("Popover");
  // A mouse-down task queued before this point still runs, but finds the popover not shown and
  // returns without calling back.
  removeGlobalPointerDownMonitor();
  AppKit::NSPopover::close();
}

void Popover::removeGlobalPointerDownMonitor() {
  // Makes removal repeatable, as when close is followed by the destructor.
  if (!globalPointerDownMonitor_) return;
  auto monitor = std::move(globalPointerDownMonitor_);
  globalPointerDownMonitor_.reset();
  AppKit::NSApplication::shared()->removeMonitor(monitor);
}

void Popover::handleGlobalPointerDown() {
  Dispatch::preconditionMainThread("Popover");
  // Covers a popover that went away without passing through close: the leftover monitor is removed
  // at the next mouse-down.
  auto window = isShown() ? popoverWindowOf(*this) : nullptr;
  if (!window) {
    removeGlobalPointerDownMonitor();
    return;
  }
  // Both values are in screen coordinates with y upward, hence false for flipped.
  if (AppKit::NSMouseInRect(AppKit::NSEvent::mouseLocation(), window->frame(), false)) return;
  // Copied: the callback may clear or replace itself.
  if (auto callback = onPointerDownOutside_) callback();
}

void Popover::reposition() {
  Dispatch::preconditionMainThread("Popover");
  // Kept after the first successful read and retried on later calls until then. While it is empty,
  // the edge test below returns and the platform's placement stays.
  if (!cachedAnchorEdge_) {
    auto edge = popoverKey<std::optional<std::uint64_t>>(*this, "anchorEdge");
    // The range is checked before the cast, so a number outside the enum's edges is ignored.
    if (edge && *edge && **edge <= static_cast<std::uint64_t>(AppKit::NSRectEdge::maxY)) {
      cachedAnchorEdge_ = static_cast<AppKit::NSRectEdge>(**edge);
    }
  }
  auto window = popoverWindowOf(*this);
  auto view = popoverKey<std::shared_ptr<AppKit::NSView>>(*this, "_positioningView").value_or(nullptr);
  if (!window || !view) return;
  auto content = window->contentView();
  auto host = view->window();
  if (!content || !host) return;
  // The platform's own place stands beside the rectangle (minX, maxX).
  if (cachedAnchorEdge_ != AppKit::NSRectEdge::minY && cachedAnchorEdge_ != AppKit::NSRectEdge::maxY) return;
  auto screen = host->screen();
  if (!screen) return;
  auto bounds = MacOSUI::NSScreen::frameExcludingSafeArea(*screen);
  auto rect = positioningRect();
  // A null target converts to window coordinates; adding the host's frame origin then gives screen
  // coordinates.
  auto inWindow = view->convertPointToView(rect.origin, nullptr);
  Foundation::CGPoint p{inWindow.x + host->frame().origin.x, inWindow.y + host->frame().origin.y};
  auto width = rect.size.width;
  auto contentWidth = content->frame().size.width;
  Foundation::CGFloat offset = 0;
  // With an anchor 100 wide, content 300 wide and an alignment offset of 10, start gives 10,
  // center gives -100 and end gives -210.
  switch (configuration_.alignment) {
    case Configuration::Alignment::start:
      offset = configuration_.alignmentOffset;
      break;
    case Configuration::Alignment::center:
      offset = (width - contentWidth) / 2;
      break;
    case Configuration::Alignment::end:
      offset = width - contentWidth - configuration_.alignmentOffset;
      break;
  }
  auto low = Foundation::CGRectGetMinX(bounds) + kPopoverScreenMargin;
  // The limits apply to the content's left side. For bounds from 0 to 1440 and content 300 wide
  // they are 8 and 1132, so 1200 becomes 1132 and the window goes to 1120. Content 1500 wide gives
  // a high of -68, and std::clamp is undefined when high is below low.
  auto high = Foundation::CGRectGetMaxX(bounds) - kPopoverScreenMargin - contentWidth;
  // Content wider than the screen less its margins: the left bound.
  auto x = (high < low ? low : std::clamp(p.x + offset, low, high)) - kPopoverWindowInset;
  Foundation::CGFloat arrowInset = shouldHideArrow() ? 12 : 1;
  auto size = window->frame().size;
  // Here p.y is the anchor's upper side. With p.y 500, height 20, gap 4 and a hidden arrow, the
  // window's top goes to 500 - 20 - 4 + 12 = 488 below the anchor, or its bottom to 500 + 4 - 12 =
  // 492 above it.
  if (cachedAnchorEdge_ == AppKit::NSRectEdge::maxY) {
    window->setFrameTopLeftPoint({x, p.y - rect.size.height - configuration_.gap + arrowInset});
  } else {
    window->setFrame({{x, p.y + configuration_.gap - arrowInset}, size});
  }
}

Async<void> Popover::notifyResolvedSide(std::weak_ptr<Popover> popover, bool below) {
  auto live = popover.lock();
  if (!live) co_return;
  auto controller = std::dynamic_pointer_cast<Controller>(live->contentViewController());
  // Released before the wait, so a slow script does not keep the popover alive; the controller
  // stays held by this coroutine.
  live.reset();
  if (!controller) co_return;
  auto notifying = controller->notifyWeb(below ? "bottom" : "top");
  co_await std::move(notifying);
}

}  // namespace tolvane::PortalWindows
