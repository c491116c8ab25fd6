#include "TolvaneDesktopApp/WindowManagement/WindowManagementOpenAndSetWindowBoundsHandler.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/WindowManagement/AXUIElement+WindowManagement.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+Services.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement.hpp"
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneFoundation/CGRect+Geometry.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUI/Display.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "WindowManagement+MainActor.hpp"

namespace tolvane {

namespace {

using Attr = AXUIElement::Attribute<>;
using Foundation::CGRect;
using Handler = WindowManagementOpenAndSetWindowBoundsHandler;

constexpr auto kOwnWindowPoll = std::chrono::milliseconds(50);
constexpr auto kOwnWindowWait = std::chrono::seconds(5);
constexpr auto kWindowPoll = std::chrono::milliseconds(100);
constexpr auto kWindowWait = std::chrono::seconds(15);
constexpr auto kBeforeSecondWrite = std::chrono::milliseconds(10);
constexpr const char* kOpenApplicationName = "openApplication(source:)";
constexpr const char* kOpenURLsName = "openURLs(_:withApplicationAt:)";

[[noreturn]] void layoutFailure(const char* text) { throw CommonError(Log::Domains::App{}, text); }

// Never destroyed: pool threads may read it while the process exits.
std::atomic<std::shared_ptr<const LayoutServices>>& installedLayouts() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const LayoutServices>>> services(
      std::make_shared<const LayoutServices>());
  return *services;
}

Duration asDuration(std::chrono::milliseconds length) { return std::chrono::duration_cast<Duration>(length); }

// A pause that the request's cancellation does not cut short: the sleep
// runs in a task of its own, which nobody cancels, so a cancelled request
// still ends its poll at the deadline instead of spinning.
Async<void> uncancellablePause(std::chrono::milliseconds length) {
  auto clock = WindowManagement::services().clock;
  auto sleeping = [clock, length]() -> Async<void> { co_await clock->sleep(asDuration(length)); };
  auto task = startTask(std::move(sleeping));
  co_await task.value();
}

// Between top-left and AppKit coordinates (the same rule both ways).
CGRect layoutFlipped(const CGRect& rect) {
  auto height = WindowManagement::primaryScreenHeight();
  return {{rect.origin.x, height - rect.size.height - rect.origin.y}, {rect.size.width, rect.size.height}};
}

bool layoutInside(const CGRect& rect, const CGRect& frame) {
  return Foundation::CGRectIntersection(rect, frame) == rect;
}

// The steps after the first read, for `applyLayoutToWindow`: at most two
// target writes and one clamp.
Async<void> layoutPlace(AXUIElement window, Handler::Target target) {
  co_await WindowManagement::writeWindowRect(window, target.rect);
  if (auto back = co_await WindowManagement::readWindowRectOrNothing(window); back && *back != target.rect) {
    co_await WindowManagement::services().clock->sleep(asDuration(kBeforeSecondWrite));
    co_await WindowManagement::writeWindowRect(window, target.rect);
  }
  auto now = co_await WindowManagement::readWindowRectOrNothing(window);
  if (now && !layoutInside(*now, target.visibleFrame)) {
    co_await WindowManagement::writeWindowRect(window, Foundation::clamped(*now, target.visibleFrame));
  }
}

std::optional<FrontendIdentifier> ownPage(const std::string& appId) {
  if (appId == "tolvane://ai-chat") return FrontendIdentifier::ai;
  if (appId == "tolvane://notes") return FrontendIdentifier::notes;
  return std::nullopt;
}

std::optional<AppKit::NSRunningApplication> runningAt(const Foundation::URL& applicationURL) {
  auto wanted = std::filesystem::path(applicationURL.path()).lexically_normal().string();
  while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
  for (const auto& application : AppKit::NSWorkspace::shared().runningApplications()) {
    if (!application.bundleURL) continue;
    auto path = std::filesystem::path(application.bundleURL->path()).lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (path == wanted) return application;
  }
  return std::nullopt;
}

Foundation::URL fileURLInferred(const std::string& path) {
  std::error_code error;
  return Foundation::URL::fileURL(path, std::filesystem::is_directory(path, error));
}

}  // namespace

void setLayoutServices(LayoutServices services) {
  installedLayouts().store(std::make_shared<const LayoutServices>(std::move(services)));
}

LayoutServices layoutServices() {
  auto services = *installedLayouts().load();
  if (!services.resolveLayoutBounds) {
    services.resolveLayoutBounds = [](WindowManagementResolveLayoutBoundsRequestInput input) {
      return IPCClientMetadata::request<WindowManagementResolveLayoutBoundsRequestOutput>(
          IPCComponent::frontend(FrontendIdentifier::main), "windowManagement.resolveLayoutBounds", std::move(input));
    };
  }
  if (!services.openPage) services.openPage = [](FrontendIdentifier) -> Async<void> { co_return; };
  return services;
}

Async<Handler::Output> Handler::handle(Input input, IPCComponent /*source*/) {
  auto applying = [layouts = std::move(input.layouts)]() mutable -> Async<Output> {
    co_return co_await applyLayouts(std::move(layouts));
  };
  auto task = MainActor::startTask(std::move(applying));
  co_return co_await task.value();
}

Async<Handler::Output> Handler::applyLayouts(std::vector<LayoutItem> layouts) {
  MainActor::preconditionIsolated();
  if (!AXUIElement::isProcessTrusted()) layoutFailure("Accessibility permission is not granted");
  auto sorted = layouts;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const LayoutItem& a, const LayoutItem& b) { return a.zPosition < b.zPosition; });
  std::int64_t succeeded = 0;
  for (auto& item : sorted) {
    try {
      auto own = co_await openOwnWindow(item.source.tolvaneAppId);
      if (own) {
        co_await applyLayoutToOwnWindow(item, own);
        ++succeeded;
        continue;
      }
      auto application = co_await openApplication(item.source);
      auto window = co_await waitForWindow(application, kWindowWait);
      if (!window) continue;
      co_await applyLayoutToWindow(item, *window);
      ++succeeded;
    } catch (const Foundation::CancellationError&) {
      throw;
    } catch (...) {
      // A failed item is counted and otherwise dropped.
    }
  }
  co_return Output{succeeded, static_cast<std::int64_t>(layouts.size()) - succeeded};
}

Async<std::shared_ptr<AppKit::NSWindow>> Handler::openOwnWindow(std::string appId) {
  auto page = ownPage(appId);
  if (!page) co_return nullptr;
  auto services = layoutServices();
  try {
    auto opening = services.openPage(*page);
    co_await std::move(opening);
  } catch (...) {
    co_return nullptr;
  }
  auto window = workspaceContextServices().pageWindow(*page);
  if (!window) co_return nullptr;
  auto clock = WindowManagement::services().clock;
  auto deadline = clock->now() + asDuration(kOwnWindowWait);
  while (clock->now() < deadline && !window->isVisible()) {
    auto pausing = uncancellablePause(kOwnWindowPoll);
    co_await std::move(pausing);
  }
  co_return window->isVisible() ? window : nullptr;
}

Async<void> Handler::applyLayoutToOwnWindow(LayoutItem layout, std::shared_ptr<AppKit::NSWindow> window) {
  auto current = layoutFlipped(window->frame());
  auto target = co_await resolveLayoutTarget(layout, window->screen(), current);
  window->setFrame(layoutFlipped(target.rect), true, false);
  auto now = layoutFlipped(window->frame());
  if (!layoutInside(now, target.visibleFrame)) {
    window->setFrame(layoutFlipped(Foundation::clamped(now, target.visibleFrame)), true, false);
  }
}

Async<Handler::Target> Handler::resolveLayoutTarget(LayoutItem layout, std::shared_ptr<AppKit::NSScreen> fallbackScreen,
                                                    CGRect windowRect) {
  std::shared_ptr<AppKit::NSScreen> screen;
  auto parsed = layout.desktopId ? WindowManagement::parseDesktopId(*layout.desktopId) : std::nullopt;
  if (!parsed) {
    // Unlike a bounds request, an id that does not parse is no error.
    screen = std::move(fallbackScreen);
  } else {
    if (parsed->second) screen = WindowManagement::screen(*parsed->second);
    if (!screen) screen = MacOSUI::Display::Space::withID(parsed->first).screen();
  }
  if (!screen) layoutFailure("Cannot resolve target screen");
  auto visible = WindowManagement::visibleFrame(*screen);
  if (Foundation::CGRectIsNull(visible)) layoutFailure("Invalid target screen rect");
  WindowManagementResolveLayoutBoundsRequestInput request{
      layout.layout, {visible.size.width, visible.size.height}, {windowRect.size.width, windowRect.size.height}};
  auto services = layoutServices();
  auto asking = services.resolveLayoutBounds(std::move(request));
  auto reply = co_await std::move(asking);
  auto rect = WindowManagement::resolvedRect(reply.bounds, visible, windowRect);
  if (!rect) layoutFailure("Invalid target rect");
  co_return Target{visible, *rect};
}

Async<AppKit::NSRunningApplication> Handler::openApplication(LayoutSource source) {
  auto applicationURL = fileURLInferred(source.tolvaneAppId);
  auto configuration = NSWorkspace::defaultOpenConfiguration();
  std::optional<std::string> value;
  if (source.openArgument) value = source.openArgument->url ? source.openArgument->url : source.openArgument->path;
  std::optional<Foundation::URL> document;
  if (value) {
    auto expanded = *value;
    expandTilde(expanded);
    std::error_code error;
    if (std::filesystem::exists(expanded, error)) {
      document = fileURLInferred(expanded);
    } else {
      document = Foundation::URL::fromString(*value);
    }
  }
  auto workspace = AppKit::NSWorkspace::shared();
  if (!document) {
    auto body = [workspace, applicationURL, configuration](Continuation<bool> continuation) {
      workspace.openApplication(applicationURL, configuration, [continuation](Foundation::AnyError error) {
        if (error) {
          continuation.resumeThrowing(*error);
        } else {
          continuation.resume(true);
        }
      });
    };
    auto opening = withCheckedContinuation<bool>(kOpenApplicationName, std::move(body));
    co_await std::move(opening);
    auto running = runningAt(applicationURL);
    if (!running) layoutFailure("The application did not start");
    co_return *running;
  }
  auto body = [workspace, applicationURL, configuration, urls = std::vector<Foundation::URL>{*document}](
                  Continuation<AppKit::NSRunningApplication> continuation) {
    workspace.openURLs(
        urls, applicationURL, configuration,
        [continuation](std::optional<AppKit::NSRunningApplication> application, Foundation::AnyError error) {
          if (error) {
            continuation.resumeThrowing(*error);
          } else if (application) {
            continuation.resume(*application);
          } else {
            continuation.resumeThrowing(CommonError(Log::Domains::App{}, "The application did not start"));
          }
        });
  };
  auto opening = withCheckedContinuation<AppKit::NSRunningApplication>(kOpenURLsName, std::move(body));
  auto running = co_await std::move(opening);
  co_return running;
}

Async<std::optional<AXUIElement>> Handler::waitForWindow(AppKit::NSRunningApplication application,
                                                         std::chrono::milliseconds timeout) {
  auto clock = WindowManagement::services().clock;
  auto deadline = clock->now() + asDuration(timeout);
  auto element = AXUIElement::application(application.processIdentifier);
  bool wasManual = false;
  try {
    wasManual = element[Attr::isManuallyAccessible()].value_or(false);
  } catch (const Foundation::Error&) {
  }
  try {
    element.set(Attr::isManuallyAccessible(), true);
  } catch (const Foundation::Error&) {
  }
  std::optional<AXUIElement> found;
  try {
    while (clock->now() < deadline) {
      found = usableWindow(element);
      if (found) break;
      co_await clock->sleep(asDuration(kWindowPoll));
    }
  } catch (...) {
    WindowManagement::restoreManualAccessibility(wasManual, element);
    throw;
  }
  WindowManagement::restoreManualAccessibility(wasManual, element);
  co_return found;
}

std::optional<AXUIElement> Handler::usableWindow(const AXUIElement& application) {
  std::optional<AXUIElement> candidate;
  try {
    candidate = application.attribute(Attr::focusedWindow());
  } catch (const AXUIElement::Error&) {
  }
  if (!candidate) {
    try {
      candidate = application.attribute(Attr::mainWindow());
    } catch (const AXUIElement::Error&) {
    }
  }
  if (candidate && isUsableWindow(*candidate)) return candidate;
  std::vector<AXUIElement> windows;
  try {
    windows = application.attribute(Attr::windows()).value_or(std::vector<AXUIElement>{});
  } catch (const AXUIElement::Error&) {
  }
  for (const auto& window : windows) {
    if (isUsableWindow(window)) return window;
  }
  return std::nullopt;
}

bool Handler::isUsableWindow(const AXUIElement& window) {
  try {
    auto role = window.attribute(Attr::role());
    if (!role || role->rawValue != "AXWindow") return false;
    auto rect = WindowManagement::windowRect(window);
    for (const auto& screen : AppKit::NSScreen::screens()) {
      auto frame = screen->frame();
      if (frame.size.width >= rect.size.width && frame.size.height >= rect.size.height) return true;
    }
  } catch (const Foundation::Error&) {
  }
  return false;
}

Async<void> Handler::applyLayoutToWindow(LayoutItem layout, AXUIElement window) {
  auto rect = co_await WindowManagement::withWindowManagementRetry(
      window, "Failed to get window rect", [window] { return WindowManagement::windowRect(window); });
  auto target = co_await resolveLayoutTarget(layout, MacOSUI::NSScreen::currentScreen(rect), rect);
  auto application = AXUIElement::application(window.applicationProcessId());
  std::optional<bool> wasEnhanced;
  try {
    wasEnhanced = WindowManagement::suspendEnhancedUserInterface(application);
  } catch (const Foundation::Error&) {
    // Undetermined: never restored.
  }
  std::exception_ptr failure;
  try {
    co_await layoutPlace(window, target);
  } catch (...) {
    failure = std::current_exception();
  }
  if (wasEnhanced == std::optional<bool>(true)) {
    try {
      WindowManagement::restoreEnhancedUserInterface(application);
    } catch (const Foundation::Error&) {
    }
  }
  if (failure) std::rethrow_exception(failure);
}

RequestHandlerSlots& replaceOpenAndSetWindowBoundsHandler(RequestHandlerSlots& slots) {
  return slots.replace<WindowManagementOpenAndSetWindowBoundsHandler>();
}

}  // namespace tolvane
