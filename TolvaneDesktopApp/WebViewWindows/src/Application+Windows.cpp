#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"

#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "MainWindow+Log.hpp"
#include "TolvaneDesktopApp/PageBridge/WebHostPage.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/SystemRequests.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow+Interface.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Activating.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

constexpr Duration kWindowsReadinessLimit = 30s;
constexpr Duration kMainCloseOcclusionWait = 1s;
constexpr Duration kFocusLossDelay = 120ms;

// The typed requests over the process's application context.
class ProcessWindowRequests final : public WindowRequests {
 public:
  Async<void> pageFocus(FrontendIdentifier page, bool focused) override {
    auto sending = IPCClient{}.frontend.general.updateWindowFocus(IPCComponent::frontend(page),
                                                                  GeneralUpdateWindowFocusRequestInput{focused});
    co_await std::move(sending);
  }
  Async<void> backendFocus(FrontendIdentifier window, bool focused) override {
    auto sending = IPCClient{}.backend.system.updateWindowFocus(SystemUpdateWindowFocusRequestInput{window, focused});
    co_await std::move(sending);
  }
  Async<void> pageVisibility(FrontendIdentifier page, bool visible, bool explicitClose) override {
    auto sending = IPCClient{}.frontend.general.updateWindowVisibility(
        IPCComponent::frontend(page), GeneralUpdateWindowVisibilityRequestInput{visible, explicitClose});
    co_await std::move(sending);
  }
  Async<void> backendVisibility(FrontendIdentifier window, bool visible) override {
    auto sending =
        IPCClient{}.backend.system.updateWindowVisibility(SystemUpdateWindowVisibilityRequestInput{window, visible});
    co_await std::move(sending);
  }
  Async<void> backendClosed(FrontendIdentifier window) override {
    auto sending = IPCClient{}.backend.system.updateWindowClosed(SystemUpdateWindowClosedRequestInput{window});
    co_await std::move(sending);
  }
  Async<void> prepareIfOpenedByHost() override {
    auto sending = IPCClient{}.frontend.general.prepareIfOpenedByHost(IPCComponent::frontend(FrontendIdentifier::main));
    co_await std::move(sending);
  }
};

// Awaits a task's end, whatever it ended with.
Async<void> windowsAwaitEnd(std::optional<Task<void>> task) {
  if (!task) co_return;
  try {
    co_await task->value();
  } catch (...) {
    // Only its end matters here.
  }
}

}  // namespace

std::shared_ptr<WindowRequests> WindowRequests::fromProcess() { return std::make_shared<ProcessWindowRequests>(); }

ApplicationWindows::~ApplicationWindows() {
  if (mainToggleTask_) mainToggleTask_->cancel();
  if (resetMainWindowStateTask_) resetMainWindowStateTask_->cancel();
  for (auto& [page, task] : focusUpdateTasks_) task.cancel();
  for (auto& [page, task] : visibilityPublishTasks_) task.cancel();
}

std::shared_ptr<ApplicationWindows> ApplicationWindows::make(Dependencies dependencies) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  if (!dependencies.requests) dependencies.requests = WindowRequests::fromProcess();
  if (!dependencies.registry) dependencies.registry = std::make_shared<PageWindowRegistry>();
  if (!dependencies.placeholders) dependencies.placeholders = std::make_shared<PlaceholderSteps>();
  return std::shared_ptr<ApplicationWindows>(new ApplicationWindows(std::move(dependencies)));
}

void ApplicationWindows::setMain(std::shared_ptr<MainWindow> window) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  WindowControllerInterface::setMain(
      std::make_shared<MainWindowAdapter>(std::move(window), dependencies_.placeholders));
}

void ApplicationWindows::didSetMain() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto adapter = std::dynamic_pointer_cast<MainWindowAdapter>(WindowControllerInterface::main());
  // Only the launcher made here can be the controller's.
  if (!adapter) Foundation::fatalError("Application.Delegate.Windows: the launcher is no MainWindow");
  main_ = adapter->window();
  main_->setDelegate(shared_from_this());
  dependencies_.registry->setWindow(FrontendIdentifier::main, std::make_shared<WebHostPage>(main_));
}

std::shared_ptr<AppKit::NSWindow> ApplicationWindows::window(FrontendIdentifier page) const {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  if (page == FrontendIdentifier::main) return main_;
  return nullptr;
}

std::shared_ptr<MainWindow> ApplicationWindows::launcher(const AppKit::NSWindow& window) const {
  if (main_ && static_cast<const AppKit::NSWindow*>(main_.get()) == &window) return main_;
  return nullptr;
}

bool ApplicationWindows::hasFinishedOnboarding() const {
  auto flag = [this](const char* key) {
    return dependencies_.defaults.value(Defaults::Key<bool>(key)).value_or(false);
  };
  return flag("tolvane_WelcomeTosAccepted") || flag("tolvane_OnboardingCompleted") || flag("tolvane_OnboardingSkipped");
}

Async<bool> ApplicationWindows::waitForMainPage(std::weak_ptr<MainWindow> weak) {
  auto window = weak.lock();
  if (!window) co_return false;
  auto controller = window->webViewController();
  window.reset();
  co_return co_await controller->loadIfNeeded(WebView::LoadState::ready, kWindowsReadinessLimit);
}

// --- Opening, toggling, closing --------------------------------------------------

Async<void> ApplicationWindows::open(FrontendIdentifier page, WindowOpenPayload payload) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  if (resetMainWindowStateTask_) {
    resetMainWindowStateTask_->cancel();
    resetMainWindowStateTask_.reset();
  }
  if (page != FrontendIdentifier::main) {
    // The other page kinds are not built yet.
    dependencies_.placeholders->reached("Application.Delegate.Windows.open(_:payload:)");
    co_return;
  }
  std::optional<MainWindowOpenContext> context;
  if (auto* given = std::get_if<MainWindowOpenContext>(&payload)) context = *given;
  auto showing = showMain(std::move(context));
  co_await std::move(showing);
}

Async<void> ApplicationWindows::showMain(std::optional<MainWindowOpenContext> context) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  if (resetMainWindowStateTask_) {
    resetMainWindowStateTask_->cancel();
    resetMainWindowStateTask_.reset();
  }
  // Before the onboarding ended the welcome window opens instead; it is
  // not built yet.
  if (!hasFinishedOnboarding()) co_return;
  auto waiting = waitForMainPage(main_);
  if (!co_await std::move(waiting)) co_return;
  auto window = main_;
  if (!window) co_return;
  if (!context) {
    window->prepareInputSourceForShow();
    window->makeKeyAndOrderFront(self, nullptr);
    if (!window->isKeyWindow()) window->restoreInputSourceIfNeeded();
    co_return;
  }
  // From the onboarding as from the host: the welcome window is not built
  // yet, so there is none to retire first.
  auto opening = openMainWindowFromHost(context->screen);
  co_await std::move(opening);
}

Async<void> ApplicationWindows::toggle(FrontendIdentifier page, WindowOpenPayload payload) {
  auto self = shared_from_this();
  if (page == FrontendIdentifier::main && main_ && main_->isRevealed() && main_->isKeyWindow()) {
    auto closing = close(page);
    co_await std::move(closing);
    co_return;
  }
  auto opening = open(page, std::move(payload));
  co_await std::move(opening);
}

Async<void> ApplicationWindows::close(FrontendIdentifier page) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  if (page != FrontendIdentifier::main || !main_) co_return;
  auto closing = MainWindow::closeAndAwaitOcclusionChange(main_, kMainCloseOcclusionWait);
  co_await std::move(closing);
}

void ApplicationWindows::toggleMain() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  if (!main_) return;
  mainWindowLog::debug("Main window toggle requested", [window = main_](Log::MessageEvent& event) {
    event.metadata().set("Really Visible", window->isRevealed());
    event.metadata().set("Key", window->isKeyWindow());
    event.metadata().set("Load State Ready", window->webView()->loadState() == WebView::LoadState::ready);
  });
  if (mainToggleTask_) {
    mainToggleTask_->cancel();
    mainToggleTask_.reset();
  }
  std::weak_ptr<ApplicationWindows> weak = shared_from_this();
  // Kept until the next toggle replaces it; it holds the controller weakly.
  mainToggleTask_ = MainActor::startTask([weak, window = std::weak_ptr<MainWindow>(main_)]() -> Async<void> {
    auto waiting = waitForMainPage(window);
    if (!co_await std::move(waiting)) {
      mainWindowLog::debug("Main window toggle dropped, the web view never became ready");
      co_return;
    }
    auto self = weak.lock();
    auto launcher = window.lock();
    if (!self || !launcher) co_return;
    if (launcher->isRevealed()) {
      launcher.reset();
      auto closing = self->close(FrontendIdentifier::main);
      co_await std::move(closing);
    } else {
      launcher.reset();
      auto showing = self->showMain(std::nullopt);
      co_await std::move(showing);
    }
  });
}

Async<void> ApplicationWindows::openMainWindowFromHost(std::shared_ptr<AppKit::NSScreen> screen) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto waiting = waitForMainPage(main_);
  if (!co_await std::move(waiting)) {
    mainWindowLog::debug("Main window host open dropped, the web view never became ready");
    co_return;
  }
  // Before the onboarding ended the welcome window opens instead; it is
  // not built yet.
  if (!hasFinishedOnboarding()) co_return;
  auto window = main_;
  if (!window) co_return;
  window->prepareInputSourceForShow();
  if (window->isHotkeyPresentedView()) {
    mainWindowLog::debug("Will prepare main window for host");
    try {
      auto preparing = dependencies_.requests->prepareIfOpenedByHost();
      co_await std::move(preparing);
      mainWindowLog::debug("Did prepare main window for host");
    } catch (const Foundation::CancellationError&) {
      window->restoreInputSourceIfNeeded();
      mainWindowLog::debug("Cancelled opening main window for host");
      co_return;
    } catch (...) {
      auto failure = Foundation::currentError();
      window->restoreInputSourceIfNeeded();
      window->orderOut(self);
      mainWindowLog::error("Failed to prepare main window for host", failure);
      co_return;
    }
  }
  if (CurrentTask::isCancelled()) {
    mainWindowLog::debug("Cancelled opening main window for host before reveal");
    window->restoreInputSourceIfNeeded();
    co_return;
  }
  window->makeKeyAndOrderFront(self, std::move(screen));
  if (!window->isKeyWindow()) window->restoreInputSourceIfNeeded();
}

// --- Window events and publishing ----------------------------------------------------

bool ApplicationWindows::isExplicitClose() {
  const auto& event = AppKit::NSApplication::shared()->currentEvent();
  if (!event || event->type != AppKit::NSEvent::EventType::keyDown) return false;
  constexpr std::uint64_t kDeviceIndependent = 0xFFFF0000;
  constexpr std::uint64_t kCommand = 0x100000;
  constexpr std::uint16_t kEscape = 53;
  constexpr std::uint16_t kW = 13;
  return event->keyCode == kEscape ||
         (event->keyCode == kW && (event->modifierFlags.rawValue & kDeviceIndependent) == kCommand);
}

void ApplicationWindows::windowWillClose(AppKit::NSWindow& window) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  if (auto* activating = dynamic_cast<NSWindow::Activating*>(&window)) activating->releaseActivationToken();
  auto closing = launcher(window);
  if (!closing) return;
  // The launcher is never dropped; the notes window's next become-key is
  // not built yet.
  bool explicitClose = isExplicitClose();
  serializeVisibilityPublish(FrontendIdentifier::main,
                             [explicitClose](std::shared_ptr<WindowRequests> requests) -> Async<void> {
                               co_await requests->pageVisibility(FrontendIdentifier::main, false, explicitClose);
                               co_await requests->backendClosed(FrontendIdentifier::main);
                             });
}

void ApplicationWindows::windowDidBecomeKey(AppKit::NSWindow& window) {
  keyChanged(window, "Window did become key", "Unknown NSWindow key become notification");
}

void ApplicationWindows::windowDidResignKey(AppKit::NSWindow& window) {
  keyChanged(window, "Window did resign key", "Unknown NSWindow key resign notification");
}

void ApplicationWindows::keyChanged(AppKit::NSWindow& window, const char* known, const char* unknown) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto host = launcher(window);
  if (!host) {
    mainWindowLog::debug(unknown);
    return;
  }
  mainWindowLog::debug(known, [](Log::MessageEvent& event) { event.metadata().set("Window", std::string("main")); });
  publishWindowFocus(host);
}

void ApplicationWindows::publishWindowFocus(const std::shared_ptr<MainWindow>& window) {
  auto page = window->id();
  std::optional<Task<void>> previous;
  if (auto found = focusUpdateTasks_.find(page); found != focusUpdateTasks_.end()) {
    found->second.cancel();
    previous = found->second;
  }
  auto clock = dependencies_.clock;
  auto requests = dependencies_.requests;
  focusUpdateTasks_.insert_or_assign(page, MainActor::startTask([previous, weak = std::weak_ptr<MainWindow>(window),
                                                                 page, clock, requests]() -> Async<void> {
                                       auto ending = windowsAwaitEnd(previous);
                                       co_await std::move(ending);
                                       {
                                         auto host = weak.lock();
                                         if (!host) co_return;
                                         if (host->isKeyWindow()) {
                                           if (CurrentTask::isCancelled()) co_return;
                                         } else {
                                           host.reset();
                                           try {
                                             co_await clock->sleep(kFocusLossDelay);
                                           } catch (const Foundation::CancellationError&) {
                                             // A newer event: the check below ends this publish.
                                           }
                                           if (CurrentTask::isCancelled()) co_return;
                                         }
                                       }
                                       auto host = weak.lock();
                                       if (!host) co_return;
                                       bool focused = host->isKeyWindow();
                                       host.reset();
                                       auto name = std::string(rawValue(page));
                                       mainWindowLog::debug("Publishing window focus", [&](Log::MessageEvent& event) {
                                         event.metadata().set("Window", name);
                                         event.metadata().set("Focused", focused);
                                       });
                                       try {
                                         co_await requests->pageFocus(page, focused);
                                         co_await requests->backendFocus(page, focused);
                                       } catch (...) {
                                         auto failure = Foundation::currentError();
                                         Log::logger::warning(Log::Domains::App{}, "Failed to publish window focus",
                                                              failure, false, [&](Log::MessageEvent& event) {
                                                                event.metadata().set("Window", name);
                                                                event.metadata().set("Focused", focused);
                                                              });
                                       }
                                     }));
}

void ApplicationWindows::serializeVisibilityPublish(FrontendIdentifier page, VisibilityOperation operation) {
  std::optional<Task<void>> previous;
  if (auto found = visibilityPublishTasks_.find(page); found != visibilityPublishTasks_.end()) previous = found->second;
  auto requests = dependencies_.requests;
  visibilityPublishTasks_.insert_or_assign(
      page, MainActor::startTask([previous, page, requests, operation = std::move(operation)]() -> Async<void> {
        auto ending = windowsAwaitEnd(previous);
        co_await std::move(ending);
        try {
          auto operating = operation(requests);
          co_await std::move(operating);
        } catch (...) {
          auto failure = Foundation::currentError();
          Log::logger::warning(
              Log::Domains::App{}, "Failed to publish window visibility", failure, false,
              [page](Log::MessageEvent& event) { event.metadata().set("Window", std::string(rawValue(page))); });
        }
      }));
}

void ApplicationWindows::windowDidChangeOcclusionState(AppKit::NSWindow& window) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto host = launcher(window);
  if (!host) {
    mainWindowLog::debug("Unknown NSWindow occlusion state notification");
    return;
  }
  bool visible = window.occlusionState().contains(AppKit::NSWindowOcclusionState::visible());
  if (visible && host->isRevealed() && resetMainWindowStateTask_) {
    resetMainWindowStateTask_->cancel();
    resetMainWindowStateTask_.reset();
  }
  bool closed = !visible && !host->keepVisibleOnResignKey();
  serializeVisibilityPublish(FrontendIdentifier::main,
                             [visible, closed](std::shared_ptr<WindowRequests> requests) -> Async<void> {
                               co_await requests->pageVisibility(FrontendIdentifier::main, visible, false);
                               co_await requests->backendVisibility(FrontendIdentifier::main, visible);
                               if (closed) co_await requests->backendClosed(FrontendIdentifier::main);
                             });
}

AppKit::NSApplicationPresentationOptions ApplicationWindows::windowWillUseFullScreenPresentationOptions(
    AppKit::NSWindow& /*window*/, AppKit::NSApplicationPresentationOptions proposed) {
  // Only the AI chat window hides its toolbar; it is not built yet.
  return proposed;
}

// --- The rest of the interface --------------------------------------------------------

std::shared_ptr<PageWindowInterface> ApplicationWindows::pageWindow(PageWindow /*window*/) const { return nullptr; }

void ApplicationWindows::setPageWindow(PageWindow /*window*/, std::shared_ptr<PageWindowInterface> page) {
  if (page) dependencies_.placeholders->reached("Application.Delegate.Windows.setPageWindow(_:)");
}

std::shared_ptr<PageWindowInterface> ApplicationWindows::makeCachedWindow(PageWindow /*window*/,
                                                                          MainWindowInterface::ScreenIdentifier,
                                                                          std::optional<double>) {
  dependencies_.placeholders->reached("Application.Delegate.Windows.makeCachedWindow(_:screen:uiZoom:)");
  return nullptr;
}

Async<void> ApplicationWindows::toggleFeedback() {
  auto toggling = toggle(FrontendIdentifier::feedback, {});
  co_await std::move(toggling);
}

Async<void> ApplicationWindows::openSettings() {
  auto opening = open(FrontendIdentifier::settings, {});
  co_await std::move(opening);
}

Async<void> ApplicationWindows::openWelcome() {
  auto opening = open(FrontendIdentifier::welcome, {});
  co_await std::move(opening);
}

Async<void> ApplicationWindows::openMainFromWelcome() {
  auto self = shared_from_this();
  auto waiting = waitForMainPage(main_);
  if (!co_await std::move(waiting)) co_return;
  auto opening = openMainWindowFromHost(nullptr);
  co_await std::move(opening);
}

Async<void> ApplicationWindows::closeAll() {
  // Closing every window at a quit from the Dock is not built yet.
  dependencies_.placeholders->reached("Application.Delegate.Windows.closeAll()");
  co_return;
}

void ApplicationWindows::applyActivationBehavior(ActivationBehavior behavior) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  activationBehavior_ = behavior;
  // Applying it to the open windows is not built yet.
  dependencies_.placeholders->reached("Application.Delegate.Windows.applyActivationBehavior(_:)");
}

Async<void> ApplicationWindows::refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput /*settings*/) {
  // The theme background colours are not built yet.
  dependencies_.placeholders->reached("Application.Delegate.Windows.refreshThemeBackgroundColors(settings:)");
  co_return;
}

}  // namespace tolvane::WebViewWindows
