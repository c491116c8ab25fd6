/*
 * Lets the user place another application's window by choosing grid cells on an overlay that
 * covers the screens. show suspends its caller on a continuation, while setUp opens a highlight
 * and a grid window per screen and starts an event monitor. Choosing cells, cancelling, opening
 * the settings and pressing outside the grids lead to dismiss, which takes everything down and
 * resumes the caller. The windows, the monitor and the continuation are shared state of the main
 * thread, and dismiss empties them before new ones are stored.
 */
#include "TolvaneDesktopApp/PortalWindows/GridPlacementController.hpp"

#include <string>
#include <utility>

#include "AppKit/NSEvent.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneDesktopApp/WindowManagement/AXUIElement+WindowManagement.hpp"
#include "TolvaneDesktopApp/WindowManagement/WindowManagement+StageManager.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::PortalWindows {

namespace {

// Left-mouse-down and mouse-moved.
constexpr AppKit::NSEvent::EventTypeMask kMonitoredEvents{0x22};

// The settings request, on a task of its own; its failure is logged, as
// the overlay it came from is gone by then. The function is a parameter,
// so the coroutine's frame holds its own copy.
Async<void> openWindowManagementSettings(std::function<Async<void>(GeneralOpenSettingsRequestInput)> openSettings) {
  Foundation::AnyError failure;
  try {
    // An empty function takes the same path as a failed request: it is thrown here, caught below
    // and logged.
    if (!openSettings) throw CommonError(Log::Domains::App{}, "The settings cannot be opened");
    auto sending = openSettings(
        GeneralOpenSettingsRequestInput{GridPlacementController::kSettingsRoute, std::nullopt, std::nullopt});
    co_await std::move(sending);
  } catch (...) {
    failure = Foundation::currentError();
  }
  if (failure) Log::logger::error(Log::Domains::App{}, GridPlacementController::kSettingsFailed, failure);
}

}  // namespace

std::shared_ptr<GridPlacementController> GridPlacementController::make(Environment environment) {
  return std::make_shared<GridPlacementController>(std::move(environment));
}

GridPlacementController::GridPlacementController(Environment environment) : environment_(std::move(environment)) {}

GridPlacementController::~GridPlacementController() = default;

Async<void> GridPlacementController::show(AXUIElement axWindow, Foundation::CGRect windowRect, std::string appName,
                                          std::shared_ptr<AppKit::NSImage> appIcon) {
  MainActor::preconditionIsolated();
  // A second request while the overlay is up closes it and shows nothing.
  if (isShown()) {
    dismiss();
    co_return;
  }
  // Even with no overlay up, this removes a leftover monitor and resumes a leftover continuation,
  // which the code below would otherwise overwrite and leave waiting.
  dismiss();
  auto target = MacOSUI::NSScreen::currentScreen(windowRect);
  if (!target) target = AppKit::NSScreen::main();
  // Thrown before a continuation exists, so there is no suspended caller to release.
  if (!target) throw CommonError(Log::Domains::App{}, kNoScreenFound);
  // Held while the overlay is up: the controller outlives its windows.
  auto self = shared_from_this();
  auto body = [self, axWindow, target, appName, appIcon](Continuation<void> continuation) {
    // Stored before the windows open, so that a dismissal during setUp finds the continuation and
    // can resume it.
    self->continuation_ = std::move(continuation);
    self->setUp(axWindow, target, appName, appIcon);
  };
  auto waiting = withCheckedContinuation<void>("GridPlacementController.show", std::move(body));
  // Resumes on dismissal for whatever reason, so returning does not tell the caller that the
  // window was placed.
  co_await std::move(waiting);
}

void GridPlacementController::setUp(const AXUIElement& axWindow, const std::shared_ptr<AppKit::NSScreen>& target,
                                    const std::string& appName, const std::shared_ptr<AppKit::NSImage>& appIcon) {
  // The screens are read once; the overlay keeps its windows until it goes.
  for (const auto& screen : AppKit::NSScreen::screens()) {
    // Compared by identity. If the target is not among the listed screens, no grid starts active
    // and no window is made key until the mouse moves over a screen.
    const bool active = screen == target;
    auto highlight = GridHighlightWindow::make(screen);
    highlightWindows_.push_back(highlight);
    // Ordered front before the grid of the same screen, so at an equal window level the grid ends
    // up above its highlight.
    highlight->orderFrontRegardless();
    auto model = std::make_shared<GridPlacementViewModel>(active, appName, appIcon, callbacks(axWindow, screen));
    auto grid = GridPlacementWindow::make(screen, model);
    gridWindows_.push_back(grid);
    grid->orderFrontRegardless();
  }
  makeActiveGridKey();
  // The controller holds the monitor, so a strong capture in the monitor's block would keep the
  // two alive together.
  std::weak_ptr<GridPlacementController> weak = weak_from_this();
  eventMonitor_ = AppKit::NSApplication::shared()->addLocalMonitorForEvents(
      kMonitoredEvents, [weak](const AppKit::NSEvent& event) -> std::optional<AppKit::NSEvent> {
        auto controller = weak.lock();
        if (!controller) return event;
        if (event.type == AppKit::NSEvent::EventType::leftMouseDown) {
          // Returning no event swallows the press, so the click that closes the overlay does not
          // also act on what it hit.
          if (controller->handleMouseDown(event.windowNumber)) return std::nullopt;
          return event;
        }
        if (event.type == AppKit::NSEvent::EventType::mouseMoved) {
          // Read in screen coordinates, to compare with screen frames. The event itself is passed
          // on below, so the cells can still follow the pointer.
          controller->handleMouseMoved(AppKit::NSEvent::mouseLocation());
        }
        return event;
      });
}

GridPlacementViewModel::Callbacks GridPlacementController::callbacks(const AXUIElement& axWindow,
                                                                     const std::shared_ptr<AppKit::NSScreen>& screen) {
  // The callbacks end up in view models that the controller's own windows use, so they refer back
  // to it weakly. Each set is bound to one screen.
  std::weak_ptr<GridPlacementController> weak = weak_from_this();
  GridPlacementViewModel::Callbacks callbacks;
  callbacks.onSelection = [weak, axWindow, screen](GridSelection selection) {
    if (auto controller = weak.lock()) controller->applyPlacement(axWindow, screen, selection);
  };
  callbacks.onHover = [weak, screen](std::optional<GridSelection> selection) {
    auto controller = weak.lock();
    if (!controller) return;
    for (const auto& highlight : controller->highlightWindows_) {
      if (highlight->targetScreen() == screen) {
        // Owned through the update, whatever it sets off.
        auto owned = highlight;
        owned->update(selection, *screen);
        // Leaving at once also matters because the update may dismiss the overlay, which empties
        // the vector this loop walks.
        return;
      }
    }
  };
  callbacks.onCancel = [weak] {
    if (auto controller = weak.lock()) controller->dismiss();
  };
  callbacks.onOpenSettings = [weak, openSettings = environment_.openSettings] {
    // The overlay goes first, so the caller of show is resumed before the settings request is
    // started. The request uses its own copy of the function and needs no controller.
    if (auto controller = weak.lock()) controller->dismiss();
    // Sent also when the controller is gone: the user asked for it.
    MainActor::startTask([openSettings] { return openWindowManagementSettings(openSettings); });
  };
  return callbacks;
}

std::shared_ptr<GridPlacementWindow> GridPlacementController::activeGridWindow() const {
  for (const auto& window : gridWindows_) {
    if (window->viewModel()->isActiveScreen()) return window;
  }
  return nullptr;
}

void GridPlacementController::makeActiveGridKey() const {
  // With no active grid the key window is left as it is.
  if (auto window = activeGridWindow()) window->makeKeyWindow();
}

bool GridPlacementController::handleMouseDown(AppKit::NSWindowNumber windowNumber) {
  Dispatch::preconditionMainThread("GridPlacementController");
  // Just the grid windows count as inside; a press numbered for a highlight window closes the
  // overlay like one on any other window.
  for (const auto& window : gridWindows_) {
    if (window->windowNumber() == windowNumber) return false;
  }
  dismiss();
  return true;
}

void GridPlacementController::handleMouseMoved(Foundation::CGPoint location) {
  Dispatch::preconditionMainThread("GridPlacementController");
  std::shared_ptr<AppKit::NSScreen> pointed;
  for (const auto& screen : AppKit::NSScreen::screens()) {
    // The unflipped test counts a screen's top edge as inside and its bottom edge as outside. With
    // a screen 900 points high at y 0, a pointer at y 900 belongs to it and not to a screen
    // stacked above.
    if (AppKit::NSMouseInRect(location, screen->frame(), false)) {
      pointed = screen;
      break;
    }
  }
  // A point on no screen leaves the active grid as it was.
  if (!pointed) return;
  if (auto active = activeGridWindow()) {
    // Moves within the active screen stop here, so they neither rewrite the models nor make the
    // window key again.
    if (active->targetScreen() == pointed) return;
    // The screen left behind loses its hover and, unless a drag runs
    // there, its preview.
    auto model = active->viewModel();
    // Done while that model is still active: once it is not, its cells ignore the exit event and
    // the hover would stay behind.
    if (auto cell = model->hoveredCell()) model->hoverEnded(cell->row, cell->col);
  }
  // Every model is written in the same pass, so the old screen is switched off as the new one is
  // switched on.
  for (const auto& window : gridWindows_) window->viewModel()->setIsActiveScreen(window->targetScreen() == pointed);
  makeActiveGridKey();
}

// The result tells applyPlacement whether there is a switch to put back. Without an application
// there is none, hence false.
bool GridPlacementController::disableEnhancedUserInterface(const std::optional<AXUIElement>& application) {
  if (!application) return false;
  try {
    return WindowManagement::suspendEnhancedUserInterface(*application);
  } catch (const AXUIElement::Error&) {
    // It read on: the writes go ahead and the switch is put back afterwards
    // all the same.
    return true;
  }
}

void GridPlacementController::applyPlacement(const AXUIElement& axWindow,
                                             const std::shared_ptr<AppKit::NSScreen>& screen,
                                             const GridSelection& selection) {
  Dispatch::preconditionMainThread("GridPlacementController");
  // Owned through the placement: dismissing lets go of what called it.
  auto self = shared_from_this();
  // The accessibility interface measures positions down from the top, hence the flipped frame.
  auto visible = MacOSUI::NSScreen::flippedVisibleFrame(*screen, WindowManagement::respectStageManager());
  auto frame = gridSelectionFrame(selection, visible);
  std::optional<AXUIElement> application;
  try {
    application = axWindow.application();
  } catch (const AXUIElement::Error&) {
    // Placed without touching the application's switch.
  }
  // Has to come before the writes, and its result is kept because the switch is put back only
  // after the overlay has gone.
  const bool wasEnhanced = disableEnhancedUserInterface(application);
  Foundation::AnyError lastError;
  bool placed = false;
  // Stops at the first success and retries at once otherwise. If the first try fails and the
  // second works, nothing is logged.
  for (int attempt = 0; attempt < kPlacementAttempts && !placed; ++attempt) {
    try {
      WindowManagement::setWindowRect(axWindow, frame);
      placed = true;
    } catch (const AXUIElement::Error& error) {
      // Cloned because the caught object ends with its handler, while the log call comes after the
      // loop.
      lastError = error.clone();
    }
  }
  if (!placed) {
    Log::logger::error(
        Log::Domains::App{},
        "Failed to set window bounds for grid placement after " + std::to_string(kPlacementAttempts) + " attempts",
        lastError);
  }
  // Reached after failed attempts as well, so the caller of show is not left waiting when the
  // window refuses its new frame.
  dismiss();
  if (wasEnhanced && application) {
    try {
      WindowManagement::restoreEnhancedUserInterface(*application);
    } catch (const AXUIElement::Error&) {
      // Nothing more to do: the application keeps the switch off.
    }
  }
}

void GridPlacementController::dismiss() {
  Dispatch::preconditionMainThread("GridPlacementController");
  // Comes first, so no press or move is handled while the windows are being closed.
  removeEventMonitor();
  // Taken out first: a window's closing may reach back into the controller.
  auto grids = std::move(gridWindows_);
  gridWindows_.clear();
  for (const auto& window : grids) window->close();
  auto highlights = std::move(highlightWindows_);
  highlightWindows_.clear();
  for (const auto& window : highlights) window->close();
  auto continuation = std::move(continuation_);
  // Emptied before the resume, as a continuation may be resumed just once: a dismissal set off by
  // the resumed code finds nothing here. Resuming last means the caller goes on after the windows
  // have closed.
  continuation_.reset();
  if (continuation) continuation->resume();
}

void GridPlacementController::removeEventMonitor() {
  // Makes a repeated dismissal harmless, since a monitor is handed back once.
  if (!eventMonitor_) return;
  auto monitor = std::move(eventMonitor_);
  eventMonitor_.reset();
  AppKit::NSApplication::shared()->removeMonitor(monitor);
}

// Connects the controller to the running program: settings requests go to the main frontend. A
// failure of the request passes through the await to openWindowManagementSettings, which logs it.
GridPlacementController::Environment programGridPlacementEnvironment() {
  GridPlacementController::Environment environment;
  environment.openSettings = [](GeneralOpenSettingsRequestInput input) -> Async<void> {
    auto sending =
        sendRequest<void>(ApplicationContext::current(), MainActor::executor(),
                          IPCComponent::frontend(FrontendIdentifier::main), "general.openSettings", std::move(input));
    co_await std::move(sending);
  };
  return environment;
}

}  // namespace tolvane::PortalWindows
