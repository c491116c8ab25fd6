/*
 * Makes, opens, toggles and closes the launcher and the page windows, and reports their focus and
 * visibility to the pages and the backend. Window events arrive through the delegate methods and
 * become tasks, chained per page so that reports leave in order. A close drops a window, keeps it
 * or schedules its release, depending on the cache settings; once nothing else is open, the
 * launcher may be swapped for a fresh copy on a new web process pool. The work belongs on the main
 * thread, and stored tasks hold the controller weakly.
 */
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"

#include <string>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "MainWindow+Log.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/HotkeyRecordingHandlers.hpp"
#include "TolvaneDesktopApp/PageBridge/WebHostPage.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/SystemRequests.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneDesktopApp/RequestDispatch/PageRequestForwarding.hpp"
#include "TolvaneDesktopApp/WebViewHost/SharedWebProcessPool.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewWindows/FeedbackWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow+Interface.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NSWindow+AnimatedResize.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NotesWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ThemeStudioWindow.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Activating.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"
#include "TolvaneMacOSUtils/WebKit/WebKit+Private.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"

namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

constexpr Duration kWindowsReadinessLimit = 30s;
// A loss of the key is published only after this pause, so that a window which gets the key back
// within it reports no loss.
constexpr Duration kFocusLossDelay = 120ms;

// The typed requests over the process's application context.
class ProcessWindowRequests final : public WindowRequests {
 public:
  Async<void> pageFocus(FrontendIdentifier page, bool focused) override {
    auto sending = IPCClient{}.frontend.general.updateWindowFocus(IPCComponent::frontend(page),
                                                                  GeneralUpdateWindowFocusRequestInput{focused});
    co_await std::move(sending);
  }
  // An exception from here is what sendBackendFocus turns into an entry of
  // unpublishedBackendFocus_, so a failure has to reach the caller rather than be swallowed. The
  // same holds for backendVisibility and its map.
  Async<void> backendFocus(FrontendIdentifier window, bool focused) override {
    auto sending = IPCClient{}.backend.system.updateWindowFocus(SystemUpdateWindowFocusRequestInput{window, focused});
    co_await std::move(sending);
  }
  // explicitClose goes to the page alone: windowWillClose sets it from the key event behind the
  // close, while occlusion changes pass false.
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
  // Goes to the launcher's page, not to a settings page, with the route as its only filled field.
  Async<void> openSettings(std::string route) override {
    auto sending = IPCClient{}.frontend.general.openSettings(
        IPCComponent::frontend(FrontendIdentifier::main),
        GeneralOpenSettingsRequestInput{std::move(route), std::nullopt, std::nullopt});
    co_await std::move(sending);
  }
  // openMainWindowFromHost awaits this before it reveals the launcher, so an exception here,
  // cancellation included, keeps the launcher from being shown.
  Async<void> prepareIfOpenedByHost() override {
    auto sending = IPCClient{}.frontend.general.prepareIfOpenedByHost(IPCComponent::frontend(FrontendIdentifier::main));
    co_await std::move(sending);
  }
  // Without an identifier the backend is asked for the current window's data, with one for that
  // note's. An empty optional is therefore a valid request, not an error.
  Async<AnyCodableValue> notesWindowData(std::optional<std::string> noteId) override {
    if (!noteId) {
      auto fetching = IPCClient{}.backend.notes.getCurrentWindowData();
      co_return co_await std::move(fetching);
    }
    auto fetching = IPCClient{}.backend.notes.getWindowData(NotesGetWindowDataRequestInput{std::move(noteId)});
    co_return co_await std::move(fetching);
  }
  Async<void> navigateToNote(NotesNavigateToNoteRequestInput input) override {
    auto sending =
        IPCClient{}.frontend.notes.navigateToNote(IPCComponent::frontend(FrontendIdentifier::notes), std::move(input));
    co_await std::move(sending);
  }
  Async<void> aiPrepareForReveal() override {
    auto sending = IPCClient{}.frontend.ai.prepareForReveal(IPCComponent::frontend(FrontendIdentifier::ai));
    co_await std::move(sending);
  }
  Async<void> aiAttachFiles(AiAttachFilesRequestInput input) override {
    auto sending =
        IPCClient{}.frontend.ai.attachFiles(IPCComponent::frontend(FrontendIdentifier::ai), std::move(input));
    co_await std::move(sending);
  }
  Async<void> aiAddText(AiAddTextRequestInput input) override {
    auto sending = IPCClient{}.frontend.ai.addText(IPCComponent::frontend(FrontendIdentifier::ai), std::move(input));
    co_await std::move(sending);
  }
  Async<void> aiOpenChat(AiOpenChatRequestInput input) override {
    auto sending = IPCClient{}.frontend.ai.openChat(IPCComponent::frontend(FrontendIdentifier::ai), std::move(input));
    co_await std::move(sending);
  }
  Async<void> aiCreateNewChat(AiCreateNewChatRequestInput input) override {
    auto sending =
        IPCClient{}.frontend.ai.createNewChat(IPCComponent::frontend(FrontendIdentifier::ai), std::move(input));
    co_await std::move(sending);
  }
  Async<void> updateWindowFloating(FrontendIdentifier page, bool floating) override {
    auto sending = pageWindows_->updateWindowFloating(page, floating);
    co_await std::move(sending);
  }
  Async<bool> shouldCloseWindow(FrontendIdentifier page) override {
    auto asking = pageWindows_->shouldCloseWindow(page);
    co_return co_await std::move(asking);
  }
  std::shared_ptr<PerformanceLogger> performanceLogger() const override { return pageWindows_->performanceLogger(); }

 private:
  // The page windows' own requests: one path for each.
  std::shared_ptr<PageWindowRequests> pageWindows_ = PageWindowRequests::fromProcess();
};

// Awaits a task's end, whatever it ended with.
Async<void> windowsAwaitEnd(std::optional<Task<void>> task) {
  // The first publish of a page has no predecessor and goes on at once. For later ones the
  // predecessor's error is dropped, or one failed send would stop the chain behind it.
  if (!task) co_return;
  try {
    co_await task->value();
  } catch (...) {
    // Only its end matters here.
  }
}

}  // namespace

std::shared_ptr<WindowRequests> WindowRequests::fromProcess() { return std::make_shared<ProcessWindowRequests>(); }

// The tasks kept here hold the controller weakly and can outlive it; cancelling ends their sleeps
// and stream waits early, instead of letting a five-minute release timer run out for nothing.
ApplicationWindows::~ApplicationWindows() {
  if (mainToggleTask_) mainToggleTask_->cancel();
  if (resetMainWindowStateTask_) resetMainWindowStateTask_->cancel();
  if (effectiveAppearanceObserverTask_) effectiveAppearanceObserverTask_->cancel();
  for (auto& [page, task] : focusUpdateTasks_) task.cancel();
  for (auto& [page, task] : visibilityPublishTasks_) task.cancel();
  for (auto& [page, task] : deferredReleaseTasks_) task.cancel();
  if (welcomeDismissalTask_) welcomeDismissalTask_->cancel();
}

std::shared_ptr<ApplicationWindows> ApplicationWindows::make(Dependencies dependencies) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  // The order matters for the first two: pageRequests falls back to requests, which must have its
  // own default by then. A caller that gives only requests thereby supplies both.
  if (!dependencies.requests) dependencies.requests = WindowRequests::fromProcess();
  if (!dependencies.pageRequests) dependencies.pageRequests = dependencies.requests;
  if (!dependencies.registry) dependencies.registry = std::make_shared<PageWindowRegistry>();
  if (!dependencies.placeholders) dependencies.placeholders = std::make_shared<PlaceholderSteps>();
  if (!dependencies.presentationScreen)
    dependencies.presentationScreen = [](MainWindow::PresentationMode mode) { return MacOSUI::NSWindow::screen(mode); };
  if (!dependencies.managedSignInRequests) dependencies.managedSignInRequests = ManagedSignInRequests::fromProcess();
  std::shared_ptr<ApplicationWindows> windows(new ApplicationWindows(std::move(dependencies)));
  // The observers start only now because startEffectiveAppearanceObserver calls shared_from_this,
  // which throws until the shared pointer above owns the object; the constructor would be too
  // early.
  windows->startEffectiveAppearanceObserver();
  windows->startManagedSignInPolicyObserver();
  return windows;
}

// The launcher is handed to the base class wrapped in an adapter. didSetMain takes it out again
// and ends the process on any other type, so a launcher has to come in through here.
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
  // main_ keeps the concrete launcher the rest of the class works with, next to the adapter the
  // interface sees. Code that replaces it must keep main_, the adapter and the registry in step,
  // as the swap in resetMainWindowState does.
  main_ = adapter->mainWindow();
  main_->setDelegate(shared_from_this());
  dependencies_.registry->setWindow(FrontendIdentifier::main, std::make_shared<WebHostPage>(main_));
}

std::shared_ptr<AppKit::NSWindow> ApplicationWindows::window(FrontendIdentifier page) const {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  if (page == FrontendIdentifier::main) return main_;
  return pageField(page);
}

std::shared_ptr<AppKit::NSWindow> ApplicationWindows::pageField(FrontendIdentifier page) const {
  auto found = pageWindows_.find(page);
  return found == pageWindows_.end() ? nullptr : found->second;
}

// Stores, replaces or, given null, removes a page's window, and keeps the registry in step. The
// launcher is ignored here because didSetMain registers it; the hud and quickLook pages are not
// kept in this map.
void ApplicationWindows::setPageField(FrontendIdentifier page, std::shared_ptr<AppKit::NSWindow> window) {
  if (page == FrontendIdentifier::main || page == FrontendIdentifier::hud || page == FrontendIdentifier::quickLook)
    return;
  // Every window that hosts its page is where the page dispatcher finds it
  // (its readiness report, the requests to it).
  auto host = std::dynamic_pointer_cast<NSWindow::WebHost>(window);
  dependencies_.registry->setWindow(page, host ? std::make_shared<WebHostPage>(host) : nullptr);
  auto found = pageWindows_.find(page);
  std::shared_ptr<AppKit::NSWindow> dropped;
  if (found != pageWindows_.end()) dropped = std::move(found->second);
  if (window) {
    pageWindows_.insert_or_assign(page, std::move(window));
  } else if (found != pageWindows_.end()) {
    pageWindows_.erase(found);
  }
  // A window dropped while it closes is still inside its own close: it
  // goes once the main loop turns.
  if (dropped) boost::asio::post(MainActor::executor(), [dropped = std::move(dropped)] {});
}

// A window already kept is returned as it is, hidden or not; that is why openPage drops a hidden
// welcome window before it calls this. A page that makePageWindow cannot make yields null, and
// nothing is stored.
std::shared_ptr<AppKit::NSWindow> ApplicationWindows::pageWindowOrMake(FrontendIdentifier page) {
  if (auto kept = pageField(page)) return kept;
  auto made = makePageWindow(page);
  if (made) setPageField(page, made);
  return made;
}

// The callbacks capture the controller weakly because it owns the windows they are handed to; a
// strong capture could keep both alive for good. Should the controller be gone, they answer not
// caching and moveToActiveSpace. Being callbacks, they give the setting of the moment, not that of
// the window's making.
WebViewWindow::Environment ApplicationWindows::pageWindowEnvironment() {
  WebViewWindow::Environment environment;
  environment.clock = dependencies_.clock;
  environment.defaults = dependencies_.defaults;
  if (main_) environment.emulatedOS = main_->environment().emulatedOS;
  std::weak_ptr<ApplicationWindows> weak = shared_from_this();
  environment.isCachingWindows = [weak] {
    auto self = weak.lock();
    return self && self->cache_;
  };
  environment.activationBehavior = [weak] {
    auto self = weak.lock();
    return self ? self->activationBehavior_ : ActivationBehavior::moveToActiveSpace;
  };
  environment.requests = dependencies_.pageRequests;
  return environment;
}

std::shared_ptr<AppKit::NSWindow> ApplicationWindows::makePageWindow(FrontendIdentifier page,
                                                                     std::optional<double> uiZoom) {
  std::shared_ptr<AppKit::NSWindow> made;
  // The page windows open on the placement screen at the launcher's zoom.
  auto screen = placementScreen();
  // The zoom asked for wins, then the launcher's, then 1.0: with the launcher at 1.2, no argument
  // gives 1.2 and an argument of 0.9 gives 0.9. The playground and welcome windows take no zoom.
  double zoom = uiZoom.value_or(main_ ? main_->uiZoom() : 1.0);
  switch (page) {
    case FrontendIdentifier::notes:
      // Made ahead of its first opening: no note, no boot data.
      made = NotesWindow::make(screen, std::nullopt, std::nullopt, zoom, pageWindowEnvironment());
      break;
    // The chat returns directly, so the delegate set after the switch does not reach it; its
    // making is left to makeAiChatWindow altogether.
    case FrontendIdentifier::ai:
      // Made ahead of its first opening: floating, with no request.
      return makeAiChatWindow(true, {}, zoom);
    case FrontendIdentifier::settings:
      made = SettingsWindow::make(screen, std::nullopt, zoom, pageWindowEnvironment());
      break;
    case FrontendIdentifier::themeStudio:
      made = ThemeStudioWindow::make(screen, zoom, pageWindowEnvironment());
      break;
    case FrontendIdentifier::playground:
      made = PlaygroundWindow::make(screen, pageWindowEnvironment());
      break;
    case FrontendIdentifier::welcome:
      made = WelcomeWindow::make(screen, pageWindowEnvironment());
      break;
    case FrontendIdentifier::feedback:
      made = FeedbackWindow::make(screen, zoom, pageWindowEnvironment());
      break;
    default:
      return nullptr;
  }
  // As delegate, the controller hears of this window's key, occlusion, resize and close events;
  // without it nothing would be published for the window and nothing released.
  made->setDelegate(shared_from_this());
  return made;
}

// Compares addresses after a cast to the common base, so it answers for the present launcher only;
// one retired by a reset no longer matches.
std::shared_ptr<MainWindow> ApplicationWindows::launcher(const AppKit::NSWindow& window) const {
  if (main_ && static_cast<const AppKit::NSWindow*>(main_.get()) == &window) return main_;
  return nullptr;
}

// Any one of the three flags is enough, and a missing one counts as false. Accepted terms alone
// therefore count as finished here, while reactivateWelcomeIfNeeded looks only at the other two.
bool ApplicationWindows::hasFinishedOnboarding() const {
  auto flag = [this](const char* key) {
    return dependencies_.defaults.value(Defaults::Key<bool>(key)).value_or(false);
  };
  return flag("tolvane_WelcomeTosAccepted") || flag("tolvane_OnboardingCompleted") || flag("tolvane_OnboardingSkipped");
}

// Takes the launcher weakly and lets go of it before the wait, so that waiting up to 30 seconds
// does not by itself keep a replaced launcher alive; only its web view controller stays held. A
// launcher already gone gives false, and callers treat that like a page that never became ready.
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
  // Keeps the controller alive across the waits below; the other coroutines here that take self do
  // the same.
  auto self = shared_from_this();
  // Both pending clean-ups, this reset and the page's deferred release, are called off before the
  // first wait. Otherwise the release could drop the window, or the reset replace the launcher,
  // while the sign-in check is still running.
  if (resetMainWindowStateTask_) {
    resetMainWindowStateTask_->cancel();
    resetMainWindowStateTask_.reset();
  }
  cancelDeferredRelease(page);
  auto gating = isBlockedByManagedSignIn(page);
  if (co_await std::move(gating)) {
    placeholder("Application.Delegate.Windows.applyThemeBackgroundColors()");
    co_return;
  }
  if (page == FrontendIdentifier::main) {
    std::optional<MainWindowOpenContext> context;
    if (auto* given = std::get_if<MainWindowOpenContext>(&payload)) context = *given;
    auto showing = showMain(std::move(context));
    co_await std::move(showing);
  } else {
    auto opening = openPage(page, std::move(payload));
    co_await std::move(opening);
  }
  // Tinting goes through the windows that exist, so a window made by this call can get its colours
  // only now.
  applyThemeBackgroundColors();
}

Async<void> ApplicationWindows::openPage(FrontendIdentifier page, WindowOpenPayload payload) {
  auto self = shared_from_this();
  switch (page) {
    case FrontendIdentifier::ai: {
      std::optional<TolvaneShowAiChatWindowHandler::Input> input;
      if (auto* given = std::get_if<TolvaneShowAiChatWindowHandler::Input>(&payload)) input = std::move(*given);
      auto opening = openAiChat(std::move(input));
      co_await std::move(opening);
      co_return;
    }
    case FrontendIdentifier::settings:
    case FrontendIdentifier::themeStudio:
    case FrontendIdentifier::notes: {
      // The route or the note its handler's input names; any other payload
      // gives none.
      std::optional<std::string> value;
      if (auto* settings = std::get_if<TolvaneShowSettingsWindowHandler::Input>(&payload)) value = settings->query;
      if (auto* studio = std::get_if<TolvaneShowThemeStudioWindowHandler::Input>(&payload)) value = studio->query;
      if (auto* notes = std::get_if<TolvaneShowNotesWindowHandler::Input>(&payload)) value = notes->noteId;
      auto opening = page == FrontendIdentifier::settings      ? showSettings(std::move(value))
                     : page == FrontendIdentifier::themeStudio ? showThemeStudio(std::move(value))
                                                               : openNotes(std::move(value));
      co_await std::move(opening);
      co_return;
    }
    case FrontendIdentifier::welcome:
      // A hidden welcome window is dropped: a fresh one opens.
      if (auto kept = pageField(page); kept && !kept->isVisible()) setPageField(page, nullptr);
      break;
    case FrontendIdentifier::playground:
    case FrontendIdentifier::feedback:
      break;
    default:
      co_return;
  }
  // Reached by the welcome, playground and feedback pages only; the other cases have returned. An
  // existing window is reused, and a page that could not be made opens nothing.
  if (auto window = pageWindowOrMake(page)) activate(*window, false, {});
}

Async<void> ApplicationWindows::showMain(std::optional<MainWindowOpenContext> context) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  if (resetMainWindowStateTask_) {
    resetMainWindowStateTask_->cancel();
    resetMainWindowStateTask_.reset();
  }
  // The launcher stays closed until the onboarding is done. The call back into open cannot loop,
  // as the welcome page goes to openPage and not here.
  if (!hasFinishedOnboarding()) {
    auto opening = open(FrontendIdentifier::welcome, {});
    co_await std::move(opening);
    co_return;
  }
  // The page has to be ready before the launcher is shown. main_ is read again afterwards, since a
  // reset may have swapped it during the wait.
  auto waiting = waitForMainPage(main_);
  if (!co_await std::move(waiting)) co_return;
  auto window = main_;
  if (!window) co_return;
  if (!context) {
    // Prepared before the launcher takes the key and restored below if it did not get it, so a
    // show without the key leaves no preparation behind.
    window->prepareInputSourceForShow();
    applyThemeBackgroundColors();
    window->makeKeyAndOrderFront(self, nullptr);
    if (!window->isKeyWindow()) window->restoreInputSourceIfNeeded();
    co_return;
  }
  window.reset();
  if (context->source == MainWindowOpenContext::Source::onboarding) {
    auto opening = openFromOnboarding(self);
    co_await std::move(opening);
    co_return;
  }
  auto opening = openMainWindowFromHost(context->screen);
  co_await std::move(opening);
}

// Closes only a window that is both visible and key. One that is visible without the key goes
// through open instead, so the first toggle activates it and the next one closes it.
Async<void> ApplicationWindows::toggle(FrontendIdentifier page, WindowOpenPayload payload) {
  auto self = shared_from_this();
  auto found = window(page);
  if (found && found->isVisible() && found->isKeyWindow()) {
    found.reset();
    auto closing = close(page);
    co_await std::move(closing);
    co_return;
  }
  found.reset();
  auto opening = open(page, std::move(payload));
  co_await std::move(opening);
}

Async<void> ApplicationWindows::close(FrontendIdentifier page) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto found = window(page);
  if (!found) co_return;
  auto closing = closeWindow(std::move(found));
  co_await std::move(closing);
}

// Unlike toggle, the choice between showing and closing rests on isRevealed, not on the key state,
// and is made only after the page is ready. The older toggle task is cancelled, so presses in
// quick succession leave one task registered.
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

void ApplicationWindows::launcherHotkeyPressed() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  // While the welcome window is visible, the hotkey goes on from it instead of toggling. The task
  // is not kept, so it locks the controller itself and ends quietly if that has gone.
  if (auto welcome = pageField(FrontendIdentifier::welcome); welcome && welcome->isVisible()) {
    MainActor::startTask([weak = std::weak_ptr<ApplicationWindows>(shared_from_this())]() -> Async<void> {
      auto self = weak.lock();
      if (!self) co_return;
      auto opening = self->openMainFromWelcome();
      co_await std::move(opening);
    });
    return;
  }
  toggleMain();
}

// Once prepareInputSourceForShow has run, each way out that does not end with the launcher as key
// window has to call restoreInputSourceIfNeeded: a cancelled or failed preparation, a cancellation
// before the reveal, and a reveal that got no key.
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
  // Only in this view is the page asked to prepare first. Cancellation just undoes the input
  // source, while any other failure also orders the launcher out and is logged as an error.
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
  // The preparation may return normally although this task was cancelled meanwhile, and without a
  // preparation nothing here has checked yet; this is the last test before the launcher becomes
  // visible.
  if (CurrentTask::isCancelled()) {
    mainWindowLog::debug("Cancelled opening main window for host before reveal");
    window->restoreInputSourceIfNeeded();
    co_return;
  }
  applyThemeBackgroundColors();
  window->makeKeyAndOrderFront(self, std::move(screen));
  if (!window->isKeyWindow()) window->restoreInputSourceIfNeeded();
}

// --- Window events and publishing ----------------------------------------------------

bool ApplicationWindows::isExplicitClose() {
  // Reads the event the application is handling at the moment, so the answer is only meaningful
  // inside the close itself. A close with no key press as its current event, such as one by mouse,
  // counts as not explicit.
  const auto& event = AppKit::NSApplication::shared()->currentEvent();
  if (!event || event->type != AppKit::NSEvent::EventType::keyDown) return false;
  constexpr std::uint64_t kDeviceIndependent = 0xFFFF0000;
  constexpr std::uint64_t kCommand = 0x100000;
  constexpr std::uint16_t kEscape = 53;
  constexpr std::uint16_t kW = 13;
  // Escape counts with any modifiers, W only with command and nothing else among the
  // device-independent flags. Flags of 0x100108 are masked to 0x100000 and match; 0x120000 stays
  // as it is and does not.
  return event->keyCode == kEscape ||
         (event->keyCode == kW && (event->modifierFlags.rawValue & kDeviceIndependent) == kCommand);
}

void ApplicationWindows::windowWillClose(AppKit::NSWindow& window) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  if (auto* activating = dynamic_cast<NSWindow::Activating*>(&window)) activating->releaseActivationToken();
  // This may take the window out of pageWindows_, yet the reference stays usable below because
  // setPageField puts off letting go of it until the main loop turns.
  releaseOnClose(window);
  auto closing = launcher(window);
  if (!closing) {
    // Any other window hosting a page: the backend hears of its close.
    if (const auto* host = dynamic_cast<const NSWindow::WebHost*>(&window)) {
      auto page = host->id();
      serializeVisibilityPublish(page, [page](std::shared_ptr<WindowRequests> requests) -> Async<void> {
        co_await requests->backendClosed(page);
      });
    }
    return;
  }
  // Taken now and carried into the operation by value: by the time the queued publish runs, the
  // application's current event may be another one.
  bool explicitClose = isExplicitClose();
  serializeVisibilityPublish(FrontendIdentifier::main,
                             [explicitClose](std::shared_ptr<WindowRequests> requests) -> Async<void> {
                               co_await requests->pageVisibility(FrontendIdentifier::main, false, explicitClose);
                               co_await requests->backendClosed(FrontendIdentifier::main);
                             });
}

// Decides what a close does to the controller's reference. The welcome, feedback, theme studio and
// playground windows are dropped at once; settings stays when caching is on; notes and chat stay
// when caching is on, or for the deferred time in mode auto; the launcher stays in any case.
void ApplicationWindows::releaseOnClose(AppKit::NSWindow& window) {
  // Matches by address and not by kind, so a late close of a window that has been replaced does
  // not drop its successor.
  auto is = [this, &window](FrontendIdentifier page) {
    auto kept = pageField(page);
    return kept && kept.get() == &window;
  };
  auto flag = [this](const char* key) {
    return dependencies_.defaults.value(Defaults::Key<bool>(key)).value_or(false);
  };
  if (is(FrontendIdentifier::welcome)) {
    // Closing the welcome window after accepting the terms, but before completing, counts as
    // skipping the rest. Without accepted terms nothing is recorded.
    if (!flag("tolvane_OnboardingCompleted") && flag("tolvane_WelcomeTosAccepted"))
      dependencies_.defaults.setValue(Defaults::Key<bool>("tolvane_OnboardingSkipped"), std::optional<bool>(true));
    setPageField(FrontendIdentifier::welcome, nullptr);
    return;
  }
  for (auto page : {FrontendIdentifier::feedback, FrontendIdentifier::themeStudio, FrontendIdentifier::playground}) {
    if (is(page)) {
      setPageField(page, nullptr);
      return;
    }
  }
  if (is(FrontendIdentifier::settings)) {
    if (!cache_) setPageField(FrontendIdentifier::settings, nullptr);
    return;
  }
  if (is(FrontendIdentifier::notes)) {
    // With caching off, scheduleDeferredRelease answers whether it took the release over; false
    // means no timer runs and the window has to go now.
    if (!cache_ && !scheduleDeferredRelease(FrontendIdentifier::notes))
      setPageField(FrontendIdentifier::notes, nullptr);
    return;
  }
  if (is(FrontendIdentifier::ai)) {
    if (window.level() != AppKit::NSNormalWindowLevel) {
      // A floating chat closed while this application owns the menu bar
      // stays; else the owner gets the focus back.
      auto owner = AppKit::NSWorkspace::shared().menuBarOwningApplication();
      auto current = AppKit::NSRunningApplication::current();
      if (owner && owner->processIdentifier == current.processIdentifier) return;
      if (owner) owner->activate();
    }
    if (!cache_ && !scheduleDeferredRelease(FrontendIdentifier::ai)) setPageField(FrontendIdentifier::ai, nullptr);
    return;
  }
  if (!launcher(window)) return;
  // The launcher is never dropped. Closing it over a shown notes panel,
  // with the user coming from another application, keeps the panel from
  // taking the key on its own.
  auto notes = std::dynamic_pointer_cast<NotesWindow>(pageField(FrontendIdentifier::notes));
  if (!notes || !notes->isVisible()) return;
  auto entity = NSWorkspace::lastFrontmostEntity(std::vector<std::shared_ptr<AppKit::NSWindow>>{main_});
  auto cameFrom = entity ? entity->windowObject() : nullptr;
  if (cameFrom && cameFrom.get() == static_cast<AppKit::NSWindow*>(notes.get())) return;
  notes->setPreventNextBecomeKey(true);
}

void ApplicationWindows::windowDidBecomeKey(AppKit::NSWindow& window) {
  keyChanged(window, "Window did become key", "Unknown NSWindow key become notification");
}

void ApplicationWindows::windowDidResignKey(AppKit::NSWindow& window) {
  keyChanged(window, "Window did resign key", "Unknown NSWindow key resign notification");
}

// Null means the window hosts no page and its events are not published. Callers check this first,
// because publishedPage ends the process for such a window.
std::shared_ptr<AppKit::NSWindow> ApplicationWindows::publishingWindow(const AppKit::NSWindow& window) const {
  if (auto host = launcher(window)) return host;
  if (dynamic_cast<const NSWindow::WebHost*>(&window) != nullptr)
    return const_cast<AppKit::NSWindow&>(window).shared_from_this();
  return nullptr;
}

FrontendIdentifier ApplicationWindows::publishedPage(const AppKit::NSWindow& window) {
  const auto* host = dynamic_cast<const NSWindow::WebHost*>(&window);
  if (host == nullptr) Foundation::fatalError("Application.Delegate.Windows: a published window hosts no page");
  return host->id();
}

// Both key events share this path, and neither passes on a direction: publishWindowFocus reads the
// key state itself shortly before it sends, so a queued publish does not report the state of an
// event long past.
void ApplicationWindows::keyChanged(AppKit::NSWindow& window, const char* known, const char* unknown) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto host = publishingWindow(window);
  if (!host) {
    mainWindowLog::debug(unknown);
    return;
  }
  auto name = std::string(rawValue(publishedPage(*host)));
  mainWindowLog::debug(known, [&name](Log::MessageEvent& event) { event.metadata().set("Window", name); });
  publishWindowFocus(host);
}

// One chain of tasks per page: the new one cancels its predecessor but still waits for its end, so
// two sends for a page do not overlap and the later state goes out last.
void ApplicationWindows::publishWindowFocus(const std::shared_ptr<AppKit::NSWindow>& window) {
  auto page = publishedPage(*window);
  std::optional<Task<void>> previous;
  if (auto found = focusUpdateTasks_.find(page); found != focusUpdateTasks_.end()) {
    found->second.cancel();
    previous = found->second;
  }
  auto clock = dependencies_.clock;
  auto requests = dependencies_.requests;
  auto controller = weak_from_this();
  focusUpdateTasks_.insert_or_assign(
      page, MainActor::startTask([previous, weak = std::weak_ptr<AppKit::NSWindow>(window), page, clock, requests,
                                  controller]() -> Async<void> {
        auto ending = windowsAwaitEnd(previous);
        co_await std::move(ending);
        {
          auto host = weak.lock();
          if (!host) co_return;
          if (host->isKeyWindow()) {
            if (CurrentTask::isCancelled()) co_return;
          } else {
            // Gaining the key is published without a pause, losing it after 120 ms. If the key
            // goes at 0 ms and returns at 50 ms, the second event cancels this sleep, the check
            // after it ends the publish, and only focused true is sent.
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
        // The state sent is the one after the pause, not the one that started the publish. The
        // window is then released, so that sending does not keep it alive.
        bool focused = host->isKeyWindow();
        host.reset();
        auto name = std::string(rawValue(page));
        mainWindowLog::debug("Publishing window focus", [&](Log::MessageEvent& event) {
          event.metadata().set("Window", name);
          event.metadata().set("Focused", focused);
        });
        try {
          co_await requests->pageFocus(page, focused);
          co_await sendBackendFocus(controller, requests, page, focused);
        } catch (...) {
          auto failure = Foundation::currentError();
          Log::logger::warning(Log::Domains::App{}, "Failed to publish window focus", failure, false,
                               [&](Log::MessageEvent& event) {
                                 event.metadata().set("Window", name);
                                 event.metadata().set("Focused", focused);
                               });
        }
      }));
}

// Unlike focus, an earlier visibility publish is not cancelled: each operation runs in the order
// of the events, because they differ in content and a close must not swallow the hiding before it.
// The requests reach the operation as an argument, so it needs no controller to send.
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
  bool visible = window.occlusionState().contains(AppKit::NSWindowOcclusionState::visible());
  auto host = launcher(window);
  if (!host) {
    if (!publishingWindow(window)) {
      mainWindowLog::debug("Unknown NSWindow occlusion state notification");
      return;
    }
    // Any other page window shown again ends a waiting launcher reset.
    if (visible && resetMainWindowStateTask_) {
      resetMainWindowStateTask_->cancel();
      resetMainWindowStateTask_.reset();
    }
    auto page = publishedPage(window);
    serializeVisibilityPublish(
        page, [page, visible, controller = weak_from_this()](std::shared_ptr<WindowRequests> requests) -> Async<void> {
          co_await requests->pageVisibility(page, visible, false);
          co_await sendBackendVisibility(controller, requests, page, visible);
        });
    return;
  }
  // A launcher that is visible by occlusion but not revealed leaves the waiting reset alone. Once
  // revealed it cancels the reset, which would otherwise swap a launcher in use.
  if (visible && host->isRevealed() && resetMainWindowStateTask_) {
    resetMainWindowStateTask_->cancel();
    resetMainWindowStateTask_.reset();
  }
  // Worked out now, from the state at the event. Hidden with keepVisibleOnResignKey false gives
  // true, and backendClosed follows the two visibility sends; with it true the launcher is
  // reported hidden but not closed.
  bool closed = !visible && !host->keepVisibleOnResignKey();
  serializeVisibilityPublish(
      FrontendIdentifier::main,
      [visible, closed, controller = weak_from_this()](std::shared_ptr<WindowRequests> requests) -> Async<void> {
        co_await requests->pageVisibility(FrontendIdentifier::main, visible, false);
        co_await sendBackendVisibility(controller, requests, FrontendIdentifier::main, visible);
        if (closed) co_await requests->backendClosed(FrontendIdentifier::main);
      });
}

// A send that fails (the backend not running yet, at launch) leaves its
// state to be sent again once the backend runs; one that succeeds settles
// the window's state. The error goes on to the publish's warning.
Async<void> ApplicationWindows::sendBackendVisibility(std::weak_ptr<ApplicationWindows> controller,
                                                      std::shared_ptr<WindowRequests> requests, FrontendIdentifier page,
                                                      bool visible) {
  try {
    co_await requests->backendVisibility(page, visible);
  } catch (...) {
    // One entry per page: a newer failed state replaces the older, so the backend is later sent
    // the last state and not the history.
    if (auto self = controller.lock()) self->unpublishedBackendVisibility_.insert_or_assign(page, visible);
    throw;
  }
  if (auto self = controller.lock()) self->unpublishedBackendVisibility_.erase(page);
}

Async<void> ApplicationWindows::sendBackendFocus(std::weak_ptr<ApplicationWindows> controller,
                                                 std::shared_ptr<WindowRequests> requests, FrontendIdentifier page,
                                                 bool focused) {
  try {
    co_await requests->backendFocus(page, focused);
  } catch (...) {
    if (auto self = controller.lock()) self->unpublishedBackendFocus_.insert_or_assign(page, focused);
    throw;
  }
  if (auto self = controller.lock()) self->unpublishedBackendFocus_.erase(page);
}

void ApplicationWindows::backendDidStart() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  // Each after the window's publishes already under way, so the latest
  // state is the one the backend keeps; a newer publish that got through
  // meanwhile has settled it and nothing is sent.
  for (const auto& entry : unpublishedBackendVisibility_) {
    auto page = entry.first;
    serializeVisibilityPublish(
        page, [page, controller = weak_from_this()](std::shared_ptr<WindowRequests> requests) -> Async<void> {
          auto self = controller.lock();
          if (!self) co_return;
          auto found = self->unpublishedBackendVisibility_.find(page);
          if (found == self->unpublishedBackendVisibility_.end()) co_return;
          const bool visible = found->second;
          self.reset();
          co_await sendBackendVisibility(controller, requests, page, visible);
        });
  }
  // The focus chain is joined without cancelling what is under way, in contrast to
  // publishWindowFocus. A later key change cancels this task in turn, and the check after the wait
  // then leaves the sending to that newer publish.
  for (const auto& entry : unpublishedBackendFocus_) {
    auto page = entry.first;
    std::optional<Task<void>> previous;
    if (auto found = focusUpdateTasks_.find(page); found != focusUpdateTasks_.end()) previous = found->second;
    focusUpdateTasks_.insert_or_assign(
        page, MainActor::startTask([previous, page, controller = weak_from_this(),
                                    requests = dependencies_.requests]() -> Async<void> {
          auto ending = windowsAwaitEnd(previous);
          co_await std::move(ending);
          auto self = controller.lock();
          if (!self || CurrentTask::isCancelled()) co_return;
          auto found = self->unpublishedBackendFocus_.find(page);
          if (found == self->unpublishedBackendFocus_.end()) co_return;
          const bool focused = found->second;
          self.reset();
          try {
            co_await sendBackendFocus(controller, requests, page, focused);
          } catch (...) {
            Log::logger::warning(
                Log::Domains::App{}, "Failed to publish window focus", Foundation::currentError(), false,
                [page](Log::MessageEvent& event) { event.metadata().set("Window", std::string(rawValue(page))); });
          }
        }));
  }
}

void ApplicationWindows::windowDidResize(AppKit::NSWindow& window) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  // Only a window whose recorded layout has both a zoom and a toolbar height gets its buttons
  // placed again; other windows are left as they are.
  if (auto state = existingTrafficLightButtonLayoutState(window); state && state->uiZoom && state->toolbarBaseHeight)
    applyTrafficLightButtonsLayout(window, *state->uiZoom, *state->toolbarBaseHeight);
  auto* pageWindow = dynamic_cast<WebViewWindow*>(&window);
  if (!pageWindow) return;
  try {
    pageWindow->removeSnapshot();
  } catch (...) {
    // A snapshot that cannot be removed only costs a stale picture.
  }
}

AppKit::NSApplicationPresentationOptions ApplicationWindows::windowWillUseFullScreenPresentationOptions(
    AppKit::NSWindow& /*window*/, AppKit::NSApplicationPresentationOptions proposed) {
  // Only the AI chat window hides its toolbar; it is not built yet.
  return proposed;
}

// --- The window cache and the deferred release ----------------------------------------

std::string ApplicationWindows::windowCacheMode() const {
  // A missing or unknown value reads as no-cache, so callers need to compare only with the known
  // modes.
  auto mode = dependencies_.defaults.value(Defaults::Key<std::string>("tolvane_WindowCacheMode_v2"));
  if (mode && (*mode == "auto" || *mode == "always-cached")) return *mode;
  return "no-cache";
}

// The entry is erased before the cancel. The release task tells by its entry whether it still
// counts, so once woken it finds none and changes nothing.
void ApplicationWindows::cancelDeferredRelease(FrontendIdentifier page) {
  auto found = deferredReleaseTasks_.find(page);
  if (found == deferredReleaseTasks_.end()) return;
  auto task = found->second;
  deferredReleaseTasks_.erase(found);
  task.cancel();
}

// True means a timer now holds the release; on false the caller has to drop the window itself.
// False is the answer with caching on, in any mode but auto, and for a page without a window. An
// earlier timer for the page is cancelled first in every case, so closing again restarts the five
// minutes.
bool ApplicationWindows::scheduleDeferredRelease(FrontendIdentifier page) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  cancelDeferredRelease(page);
  if (cache_ || windowCacheMode() != "auto") return false;
  auto window = pageField(page);
  if (!window) return false;
  std::string name = page == FrontendIdentifier::ai ? "Release AI chat window after deferred close"
                                                    : "Release notes window after deferred close";
  deferredReleaseTasks_.insert_or_assign(
      page,
      MainActor::startTask(
          [weak = std::weak_ptr<ApplicationWindows>(shared_from_this()),
           closed = std::weak_ptr<AppKit::NSWindow>(window), page, clock = dependencies_.suspending]() -> Async<void> {
            try {
              // Five minutes, as the cache mode "auto" keeps a closed window.
              auto sleeping = clock->sleep(Duration(std::chrono::seconds(300)));
              co_await std::move(sleeping);
            } catch (const Foundation::CancellationError&) {
              // A cancelled wait ends here too; the checks below decide.
            }
            auto self = weak.lock();
            if (!self) co_return;
            if (!CurrentTask::isCancelled()) {
              auto kept = self->pageField(page);
              // Drops the window only if it is still the one that was closed and still hidden; it
              // may have been shown again or replaced during the five minutes.
              if (!self->cache_ && kept && kept == closed.lock() && !kept->isVisible())
                self->setPageField(page, nullptr);
            }
            // Only the release still registered for its kind ends it: a
            // cancelled one finds its entry gone or another's there.
            auto entry = self->deferredReleaseTasks_.find(page);
            if (entry == self->deferredReleaseTasks_.end() ||
                std::static_pointer_cast<detail::TaskCore>(entry->second.state()) != CurrentTask::core())
              co_return;
            // Erased before the call, because scheduleWebContentProcessResetIfNeeded starts
            // nothing while a release is registered. The call is made also when the window was
            // kept; hasNoAuxiliaryWindows then judges it.
            self->deferredReleaseTasks_.erase(entry);
            self->scheduleWebContentProcessResetIfNeeded();
          },
          std::move(name)));
  return true;
}

// --- The launcher's web-content reset ---------------------------------------------------

namespace {

// Quiet time before a reset, counted afresh from each scheduling. A notes window closed in mode
// auto is released after 300 s, so the reset that follows its release starts at 305 s at the
// earliest.
constexpr Duration kResetDelay = std::chrono::seconds(5);
constexpr Duration kReplacementReadinessLimit = std::chrono::seconds(5);

}  // namespace

// Compares by address, and can be true only between the making of the copy and the end of the
// attempt: replacementMain_ is emptied both by the swap and by revertMainWindowState.
bool ApplicationWindows::isReplacementMainWebView(const WebViewController& controller) const {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  return replacementMain_ && replacementMain_->webViewController().get() == &controller;
}

bool ApplicationWindows::hasNoAuxiliaryWindows() const {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  // A page window closed but kept for the cache is still the application's
  // window; the application's list of this platform drops closed windows,
  // so the kept ones are asked here as well.
  for (const auto& [page, kept] : pageWindows_) {
    if (dynamic_cast<const WebViewWindow*>(kept.get()) != nullptr) return false;
  }
  // A page window counts here even when hidden, any other window only when it is visible with a
  // non-zero alpha, so a launcher on screen blocks the reset and a hidden one does not. Status bar
  // windows are passed over, or a menu bar item would block it for good.
  for (const auto& window : AppKit::NSApplication::shared()->windows()) {
    if (!window || window->className() == "NSStatusBarWindow") continue;
    if (dynamic_cast<const WebViewWindow*>(window.get()) != nullptr) return false;
    if (window->isVisible() && window->alphaValue() != 0) return false;
  }
  return true;
}

void ApplicationWindows::cancelMainWindowStateReset() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  if (!resetMainWindowStateTask_) return;
  auto task = *resetMainWindowStateTask_;
  resetMainWindowStateTask_.reset();
  task.cancel();
}

// Cancels the waiting reset first, so at most one is pending and each call starts the delay
// afresh. A new one starts only in mode auto, with no other window and no release outstanding;
// each release that runs its course calls this again.
void ApplicationWindows::scheduleWebContentProcessResetIfNeeded() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  cancelMainWindowStateReset();
  if (windowCacheMode() != "auto" || !hasNoAuxiliaryWindows()) return;
  if (!deferredReleaseTasks_.empty()) return;
  mainWindowLog::debug("Schedule main window state reset");
  // Holds the controller weakly: it ends at its next check once the
  // controller is gone; any window coming up cancels it.
  resetMainWindowStateTask_ = MainActor::startTask(
      [weak = std::weak_ptr<ApplicationWindows>(shared_from_this()), clock = dependencies_.clock]() -> Async<void> {
        try {
          auto sleeping = clock->sleep(kResetDelay);
          co_await std::move(sleeping);
        } catch (const Foundation::CancellationError&) {
          co_return;
        }
        auto self = weak.lock();
        if (!self || CurrentTask::isCancelled()) co_return;
        if (self->windowCacheMode() != "auto" || !self->hasNoAuxiliaryWindows() || !self->deferredReleaseTasks_.empty())
          co_return;
        auto resetting = self->resetMainWindowState();
        self.reset();
        co_await std::move(resetting);
      },
      "Reset main window web content process", TaskPriority::low);
}

// Makes a copy of the launcher on a fresh process pool, waits for its page and swaps it in, or
// drops the copy and puts the pool back. Until the swap main_ stays untouched, so the launcher in
// use survives a failed attempt.
Async<void> ApplicationWindows::resetMainWindowState() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  std::weak_ptr<ApplicationWindows> weak = shared_from_this();
  if (!hasNoAuxiliaryWindows() || !main_) co_return;
  mainWindowLog::debug("Resetting main window state");
  auto shortcut = main_->shortcut();
  std::shared_ptr<WebKit::WKProcessPool> previousPool;
  try {
    // The rotation comes before the copy, so that the copy is made with the new pool in place. The
    // pool it returns is kept for revertMainWindowState. If the rotation throws, no copy exists
    // yet and the reset just ends.
    previousPool = WebViewController::rotateSharedWebProcessPool();
  } catch (...) {
    mainWindowLog::error("Failed to create process pool for the main window reset. Canceling the reset...",
                         Foundation::currentError());
    co_return;
  }
  auto replacement = MainWindow::makeCopy(*main_);
  replacementMain_ = replacement;
  std::weak_ptr<MainWindow> replacementWeak = replacement;
  // Leaves replacementMain_ as the only strong reference kept here, so the comparison after the
  // wait can tell whether it was dropped or replaced.
  replacement.reset();

  enum class Outcome : std::uint8_t { ready, notReady, cancelled, timedOut, failed };
  Outcome outcome = Outcome::notReady;
  Foundation::AnyError failure;
  try {
    // The outer limit of 5 seconds governs, not the 30 inside: a page ready after 3 seconds goes
    // on to the checks before the swap, one that needs 8 ends at 5 as TimeoutError and is
    // reverted.
    auto waiting = withTaskTimeout(
        kReplacementReadinessLimit, std::nullopt, dependencies_.clock, [replacementWeak]() -> Async<bool> {
          auto window = replacementWeak.lock();
          if (!window) co_return false;
          auto controller = window->webViewController();
          window.reset();
          co_return co_await controller->loadIfNeeded(WebView::LoadState::ready, kWindowsReadinessLimit);
        });
    outcome = co_await std::move(waiting) ? Outcome::ready : Outcome::notReady;
  } catch (const Foundation::CancellationError&) {
    outcome = Outcome::cancelled;
  } catch (const TimeoutError&) {
    outcome = Outcome::timedOut;
  } catch (...) {
    outcome = Outcome::failed;
    failure = Foundation::currentError();
  }
  auto self = weak.lock();
  if (!self) co_return;
  switch (outcome) {
    case Outcome::cancelled:
      mainWindowLog::debug(
          "Main window state reset was canceled while waiting for replacement readiness. Restoring previous state...");
      revertMainWindowState(previousPool);
      co_return;
    case Outcome::timedOut:
      mainWindowLog::debug(
          "Main window state reset timed out while waiting for replacement readiness. Restoring previous state...");
      revertMainWindowState(previousPool);
      co_return;
    case Outcome::failed:
      Log::logger::warning(
          Log::Domains::App{},
          "Main window state reset failed while waiting for replacement readiness. Restoring previous state...",
          std::move(failure));
      revertMainWindowState(previousPool);
      co_return;
    case Outcome::ready:
    case Outcome::notReady:
      break;
  }
  auto fresh = replacementMain_;
  // Windows may have opened and the reset may have been cancelled during the wait, so the
  // conditions are tested again. The last comparison rejects a replacementMain_ that is not the
  // copy made above.
  if (outcome != Outcome::ready || CurrentTask::isCancelled() || !hasNoAuxiliaryWindows() || !fresh ||
      fresh != replacementWeak.lock()) {
    mainWindowLog::debug("Canceled main window state reset. Restoring previous state...");
    revertMainWindowState(previousPool);
    co_return;
  }
  // The swap, in this order: the old launcher leaves the screen, the fresh
  // one takes its place and its shortcut, then its page is primed and told
  // its state, and only then the old content process ends.
  auto old = main_;
  old->retireForReplacement(self);
  main_ = fresh;
  // The adapter stays and only its launcher changes, so whoever holds the interface's main window
  // goes on with the fresh one.
  if (auto adapter = std::dynamic_pointer_cast<MainWindowAdapter>(WindowControllerInterface::main()))
    adapter->replaceMainWindow(fresh);
  dependencies_.registry->setWindow(FrontendIdentifier::main, std::make_shared<WebHostPage>(fresh));
  fresh->setShortcut(shortcut);
  replacementMain_.reset();
  // Copied while the controller is still held, since that hold ends before the waits below. It may
  // be empty, and then no state is sent; a failed sync is logged and does not undo the swap.
  auto sync = dependencies_.syncMainPageState;
  self.reset();
  auto priming = MainWindow::primePersistentWebKitVisibility(fresh);
  co_await std::move(priming);
  if (sync) {
    try {
      auto syncing = sync(fresh);
      co_await std::move(syncing);
    } catch (...) {
      mainWindowLog::error("Failed sync main window state after reset.", Foundation::currentError());
    }
  }
  terminateWebContentProcess(old);
}

void ApplicationWindows::terminateWebContentProcess(const std::shared_ptr<MainWindow>& old) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto webView = old->webView();
  // Set before the kill, so that the end of the process finds the flag in place. It is taken back
  // if the kill throws, where closing the old launcher has to do instead.
  webView->setExpectsContentProcessTermination(true);
  try {
    WKWebView::killWebContentProcessAndResetState(*webView);
  } catch (...) {
    webView->setExpectsContentProcessTermination(false);
    mainWindowLog::error(
        "Failed to terminate the web content process of the main window during sanity refresh. Falling back to "
        "regular closing.",
        Foundation::currentError());
    old->close();
  }
}

// Called only before the swap, so main_ needs no restoring. Waiters on the dropped copy are
// cancelled first, then its state goes back to starting, and last the former pool becomes the
// shared one again.
void ApplicationWindows::revertMainWindowState(std::shared_ptr<WebKit::WKProcessPool> previousPool) {
  auto dropped = std::move(replacementMain_);
  replacementMain_.reset();
  if (dropped) {
    auto webView = dropped->webView();
    webView->cancelLoadStateWaiters();
    webView->setLoadState(WebView::LoadState::starting);
  }
  WebViewController::replaceSharedWebProcessPool(std::move(previousPool));
  mainWindowLog::debug("Previous main window state successfully restored");
}

// --- The rest of the interface --------------------------------------------------------

namespace {

FrontendIdentifier windowsPageOf(WindowControllerInterface::PageWindow window) {
  using PageWindow = WindowControllerInterface::PageWindow;
  switch (window) {
    case PageWindow::aiChat:
      return FrontendIdentifier::ai;
    case PageWindow::settings:
      return FrontendIdentifier::settings;
    case PageWindow::notes:
      return FrontendIdentifier::notes;
    case PageWindow::feedback:
      return FrontendIdentifier::feedback;
    case PageWindow::themeStudio:
      return FrontendIdentifier::themeStudio;
  }
  return FrontendIdentifier::settings;
}

}  // namespace

std::shared_ptr<PageWindowInterface> ApplicationWindows::pageWindow(PageWindow window) const {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  return std::dynamic_pointer_cast<PageWindowInterface>(pageField(windowsPageOf(window)));
}

// A page that is no NSWindow becomes null in the cast, and null clears the entry, as it does in
// setPageField.
void ApplicationWindows::setPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  // Only the windows the controller made can be stored.
  setPageField(windowsPageOf(window), std::dynamic_pointer_cast<AppKit::NSWindow>(page));
}

std::shared_ptr<PageWindowInterface> ApplicationWindows::makeCachedWindow(PageWindow window,
                                                                          MainWindowInterface::ScreenIdentifier,
                                                                          std::optional<double> uiZoom) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  // Made, not stored: the caller stores it.
  // Every kind is made at the zoom asked for.
  return std::dynamic_pointer_cast<PageWindowInterface>(makePageWindow(windowsPageOf(window), uiZoom));
}

Async<void> ApplicationWindows::toggleFeedback() {
  auto toggling = toggle(FrontendIdentifier::feedback, {});
  co_await std::move(toggling);
}

// With the chat or the notes window as key, settings are asked to open at that window's own route
// through a request to the launcher's page; otherwise the settings window opens here without a
// route. The key window is compared by identity, not by kind.
Async<void> ApplicationWindows::openSettings() {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto key = AppKit::NSApplication::shared()->keyWindow();
  std::optional<std::string> route;
  if (auto chat = pageField(FrontendIdentifier::ai); chat && chat == key) {
    route = "/extensions/e:t:ai";
  } else if (auto notes = pageField(FrontendIdentifier::notes); notes && notes == key) {
    route = "/extensions/e:t:notes";
  }
  key.reset();
  if (!route) {
    auto opening = open(FrontendIdentifier::settings, {});
    co_await std::move(opening);
    co_return;
  }
  auto sending = dependencies_.requests->openSettings(std::move(*route));
  co_await std::move(sending);
}

Async<void> ApplicationWindows::openWelcome() {
  auto opening = open(FrontendIdentifier::welcome, {});
  co_await std::move(opening);
}

Async<void> ApplicationWindows::openMainFromWelcome() {
  auto self = shared_from_this();
  auto waiting = waitForMainPage(main_);
  if (!co_await std::move(waiting)) co_return;
  if (reactivateWelcomeIfNeeded(self)) co_return;
  auto opening = openFromOnboarding(self);
  co_await std::move(opening);
}

// True tells the caller to stop, because the welcome window has been brought forward. With only
// the terms accepted, a visible welcome window still gives true, although hasFinishedOnboarding
// already agrees; it takes the completed or the skipped flag to let the launcher open.
bool ApplicationWindows::reactivateWelcomeIfNeeded(const AppKit::NSActionSender& sender) {
  auto welcome = pageField(FrontendIdentifier::welcome);
  auto activating = std::dynamic_pointer_cast<NSWindow::Activating>(welcome);
  if (!welcome || !activating || !welcome->isVisible()) return false;
  auto flag = [this](const char* key) {
    return dependencies_.defaults.value(Defaults::Key<bool>(key)).value_or(false);
  };
  if (flag("tolvane_OnboardingCompleted") || flag("tolvane_OnboardingSkipped")) return false;
  activating->makeActive(sender, false, {});
  return true;
}

Async<void> ApplicationWindows::openFromOnboarding(const AppKit::NSActionSender& sender) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto welcome = pageField(FrontendIdentifier::welcome);
  std::weak_ptr<AppKit::NSWindow> foundWelcome = welcome;
  if (welcome && welcome->isVisible()) {
    if (!hasFinishedOnboarding()) {
      if (auto activating = std::dynamic_pointer_cast<NSWindow::Activating>(welcome))
        activating->makeActive(sender, false, {});
      co_return;
    }
    // No shortcut recording the onboarding started outlives its window.
    HotkeyToggleRecordingHandler::stopRecording();
    if (!dependencies_.defaults.value(Defaults::Key<bool>("tolvane_OnboardingCompleted")).value_or(false))
      dependencies_.defaults.setValue(Defaults::Key<bool>("tolvane_OnboardingSkipped"), std::optional<bool>(true));
    // The screen is taken before the window is ordered out, as AppKit gives none for a window off
    // screen; the launcher is then opened on the screen where the welcome window stood.
    auto screen = welcome->screen();
    // Ordered out and not closed, so the window stays in pageWindows_ for now;
    // dismissWelcomeOnNextActivation arranges its dismissal at the next application activation.
    welcome->orderOut({});
    welcome.reset();
    try {
      auto pausing = dependencies_.clock->sleep(std::chrono::milliseconds(300));
      co_await std::move(pausing);
    } catch (const Foundation::CancellationError&) {
      // A cancelled pause goes on at once.
    }
    auto opening = openMainWindowFromHost(std::move(screen));
    co_await std::move(opening);
  } else {
    welcome.reset();
    auto opening = openMainWindowFromHost(nullptr);
    co_await std::move(opening);
  }
  dismissWelcomeOnNextActivation(std::move(foundWelcome));
}

// Nothing is waited for when there was no welcome window. Only the first activation counts, and a
// second call replaces the waiting task.
void ApplicationWindows::dismissWelcomeOnNextActivation(std::weak_ptr<AppKit::NSWindow> welcome) {
  if (welcome.expired()) return;
  // Registered now, so an activation that comes before the task first runs
  // still counts.
  auto activations =
      notifications(AppKit::NSWorkspace::shared().notificationCenter(),
                    {Foundation::Notification::Name(AppKit::NSWorkspaceDidActivateApplicationNotification)});
  if (welcomeDismissalTask_) welcomeDismissalTask_->cancel();
  welcomeDismissalTask_ =
      MainActor::startTask([activations = std::move(activations), welcome = std::move(welcome),
                            weak = std::weak_ptr<ApplicationWindows>(shared_from_this())]() mutable -> Async<void> {
        auto iterator = activations.makeAsyncIterator();
        auto waiting = iterator.next();
        // Cancelled or ended without an activation: the window stays.
        if (!co_await std::move(waiting)) co_return;
        // The window is held weakly until the activation comes, so one that has gone meanwhile is
        // simply not dismissed.
        auto window = std::dynamic_pointer_cast<WebViewWindow>(welcome.lock());
        auto self = weak.lock();
        if (!window || !self) co_return;
        auto dismissing = window->dismiss(self);
        window.reset();
        co_await std::move(dismissing);
      });
}

}  // namespace tolvane::WebViewWindows
