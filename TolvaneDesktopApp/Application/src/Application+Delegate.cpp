/*
 * Drives the app's launch, menu actions, activation and exit as AppKit's application delegate. The
 * will-finish step sets up logging and stops a second instance; the did-finish step then starts
 * the backend on a detached task, makes the main window and opens the first window in a main-actor
 * task. Both paths share the injected dependencies, the startup tracer and the termination
 * coordinator, whose tasks are appended during launch and which later answers the quit request.
 * Work that has to wait runs in tasks holding copies of the pointers they use, and the AppKit
 * callbacks check that they are on the main actor.
 */
#include "TolvaneDesktopApp/Application/Application+Delegate.hpp"

#include <array>
#include <chrono>
#include <exception>
#include <system_error>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/Application/HyperKeyTerminationTask.hpp"
#include "TolvaneDesktopApp/Application/TerminationTasks.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/Records/ReleasesRequests.hpp"
#include "TolvaneDesktopApp/Records/SystemRequests.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"

namespace tolvane {

namespace {

using namespace std::chrono_literals;

// These keys are read through flag(), where an unset key counts as false, so with empty defaults
// the user counts as not onboarded and the welcome window opens.
const Defaults::Key<bool> kWelcomeTosAccepted("tolvane_WelcomeTosAccepted");
const Defaults::Key<bool> kOnboardingCompleted("tolvane_OnboardingCompleted");
const Defaults::Key<bool> kOnboardingSkipped("tolvane_OnboardingSkipped");
const Defaults::Key<bool> kAlwaysShowWelcomeWindowOnStart("tolvane_AlwaysShowWelcomeWindowOnStart");
const Defaults::Key<bool> kHasOpenedAIChat("tolvane_HasOpenedAIChat");
const Defaults::Key<bool> kHasOpenedTolvaneNotes("tolvane_HasOpenedTolvaneNotes");

// The pause before each cached window is made, so that prewarming does not
// compete with what the user is doing.
constexpr auto kCachedWindowDelay = 2s;

// The launch's in-memory ring of records.
constexpr std::int64_t kLogRingCapacity = 100;

// Names the log record after the delegate method it belongs to. Most log calls here sit in lambdas
// or pass a selector-like name, so the function given by the caller replaces the one in the
// location. The default argument is evaluated at each call that omits it, not once for the whole
// file.
Log::SourceCodeLocation in(std::string_view function,
                           Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  location.function = function;
  return location;
}

// A link as a failure record may show it: its scheme, host and path; a
// query or fragment (one-time codes travel there) is masked.
std::string maskedLink(const Foundation::URL& url) {
  const auto& text = url.absoluteString();
  // Rebuilt from the parsed parts and not cut out of the text, so user info or a port does not get
  // into the record unless host() itself returns it. Without a host there is no "//": mailto:a
  // gives the scheme, the colon and the path.
  std::string shown = url.scheme() + ":";
  auto host = url.host();
  if (!host.empty()) shown += "//" + host;
  shown += url.path();
  auto query = text.find('?');
  auto fragment = text.find('#');
  if (query != std::string::npos && (fragment == std::string::npos || query < fragment)) shown += "?<masked>";
  if (fragment != std::string::npos) shown += "#<masked>";
  return shown;
}

}  // namespace

// Gives the fixed text that the update check writes to its log record. The views point at string
// literals, so they stay valid after the call.
std::string_view updateStatusText(ReleasesCheckForUpdatesRequestOutput::Status status) {
  using Status = ReleasesCheckForUpdatesRequestOutput::Status;
  switch (status) {
    case Status::downloading:
      return "downloading";
    case Status::downloaded:
      return "downloaded";
    case Status::upToDate:
      return "up_to_date";
    case Status::noReleaseFound:
      return "no_release_found";
    case Status::disabledForDevelopment:
      return "disabled_for_development";
  }
  // Reached when the value matches none of the cases above. The switch has no default, which lets
  // a compiler warn when an enumerator is added without a text.
  return "unknown";
}

namespace {

// Carries the tracer's trace id and baggage over to the type that the backend factory takes. No
// metadata stays no metadata, so the backend is then made without a parent trace.
std::optional<DistributedTracingMetadata> tracingMetadata(const std::optional<Trace::DistributedMetadata>& metadata) {
  if (!metadata) return std::nullopt;
  return DistributedTracingMetadata{metadata->traceId, metadata->baggage};
}

}  // namespace

// Splits the dependencies in two: five must be given, since later code uses them without a null
// test, and three get system defaults when left out. The menu and status bar hooks belong to
// neither group; they may stay empty and are tested where they are called.
ApplicationDelegate::ApplicationDelegate(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
  if (!dependencies_.services || !dependencies_.swizzles || !dependencies_.context ||
      !dependencies_.terminationCoordinator || !dependencies_.makeBackend) {
    Foundation::fatalError("The application delegate needs its services, context, coordinator and backend factory");
  }
  if (!dependencies_.defaults) dependencies_.defaults = Defaults();
  if (!dependencies_.accounting) dependencies_.accounting = UserAccountingDatabase::system();
  if (!dependencies_.clock) dependencies_.clock = continuousClock();
}

// The actions and the launch need a delegate that a shared_ptr already owns: startBackend and
// openFirstWindow call shared_from_this(), which throws std::bad_weak_ptr on an object without
// such an owner. Registration is therefore a second step, after construction.
std::shared_ptr<ApplicationDelegate> ApplicationDelegate::make(Dependencies dependencies) {
  auto delegate = std::shared_ptr<ApplicationDelegate>(new ApplicationDelegate(std::move(dependencies)));
  delegate->registerActions();
  return delegate;
}

void ApplicationDelegate::registerActions() {
  // The handlers live in the delegate: they hold the window controller and
  // the context, never the delegate itself.
  auto windows = dependencies_.services->windows;
  setAction("toggleMain:", [windows](const AppKit::NSActionSender&) {
    MainActor::preconditionIsolated();
    windows->toggleMain();
  });
  // Each of these awaits one call on the window controller in a task.
  auto inTask = [windows](Async<void> (WindowControllerInterface::*call)()) {
    // The action itself returns at once; the awaited call runs later in the task. Controller
    // pointer and member pointer are copied into both lambdas, as the locals of registerActions
    // are long gone by the time a menu item fires.
    return [windows, call](const AppKit::NSActionSender&) {
      MainActor::preconditionIsolated();
      MainActor::startTask([windows, call]() -> Async<void> {
        auto calling = ((*windows).*call)();
        co_await std::move(calling);
      });
    };
  };
  setAction("undo:", [](const AppKit::NSActionSender&) { undoInKeyWindow(false); });
  setAction("redo:", [](const AppKit::NSActionSender&) { undoInKeyWindow(true); });
  setAction("toggleFeedback", inTask(&WindowControllerInterface::toggleFeedback));
  setAction("openMainFromWelcome:", inTask(&WindowControllerInterface::openMainFromWelcome));
  setAction("openSettings", inTask(&WindowControllerInterface::openSettings));
  setAction("openWelcome", inTask(&WindowControllerInterface::openWelcome));
  setAction("checkForUpdates:", [windows, context = dependencies_.context](const AppKit::NSActionSender&) {
    MainActor::preconditionIsolated();
    MainActor::startTask([windows, context]() -> Async<void> {
      // The main window is opened and awaited before the request goes out, so its page is up while
      // the check runs.
      auto opening = windows->open(FrontendIdentifier::main, {});
      co_await std::move(opening);
      // Declared outside the try block so that it outlives it. Reading it below without a test
      // relies on the catch branch returning: past that point the reply has been assigned.
      std::optional<ReleasesCheckForUpdatesRequestOutput> reply;
      try {
        auto sending = sendRequest<ReleasesCheckForUpdatesRequestOutput>(
            context, MainActor::executor(), IPCComponent::backend(), "releases.checkForUpdates",
            ReleasesCheckForUpdatesRequestInput{true});
        reply = co_await std::move(sending);
      } catch (...) {
        // A failed check is not logged: the page shows its own state.
        co_return;
      }
      std::string status(updateStatusText(reply->status));
      Log::logger::info(
          Log::Domains::App{}, "Check for updates", nullptr, false,
          [&status](Log::MessageEvent& event) { event.metadata().set("Status", Log::MetadataValue(status)); },
          in("checkForUpdates(_:)"));
    });
  });
}

// Walks from the key window to its first responder to that responder's undo manager, so the undo
// applies where the user is typing. A missing link anywhere in this chain, or a manager with
// nothing to undo or redo, ends in one beep and changes nothing.
void ApplicationDelegate::undoInKeyWindow(bool redo) {
  MainActor::preconditionIsolated();
  auto application = AppKit::NSApplication::shared();
  auto window = application->keyWindow();
  auto responder = window ? window->firstResponder() : nullptr;
  auto undoManager = responder ? responder->undoManager() : nullptr;
  if (!undoManager || !(redo ? undoManager->canRedo() : undoManager->canUndo())) {
    application->beep();
    return;
  }
  if (redo) {
    undoManager->redo();
  } else {
    undoManager->undo();
  }
}

// Takes the raw name and not a typed key, so that prewarmCachedWindows can keep the names in its
// table of steps. An absent value reads as false.
bool ApplicationDelegate::flag(std::string_view key) const {
  return dependencies_.defaults->value(Defaults::Key<bool>(std::string(key))).value_or(false);
}

bool ApplicationDelegate::hasFinishedOnboarding() const {
  MainActor::preconditionIsolated();
  // Read in this order, stopping at the first true.
  return flag(kWelcomeTosAccepted.rawValue) || flag(kOnboardingCompleted.rawValue) || flag(kOnboardingSkipped.rawValue);
}

// Stricter than hasFinishedOnboarding, which is also content with accepted terms. With only the
// terms flag set, that one returns true and this one false, and openFirstWindow then shows the
// welcome window.
bool ApplicationDelegate::hasCompletedOrSkippedOnboarding() const {
  MainActor::preconditionIsolated();
  return flag(kOnboardingCompleted.rawValue) || flag(kOnboardingSkipped.rawValue);
}

// The order matters. Log options, the record ring, the file log and Sentry come first, so they are
// in place for the checks that follow. The location and instance checks come before the process
// session, the swizzles and the hotkeys, so a launch that ends at the instance check has started
// none of these.
void ApplicationDelegate::applicationWillFinishLaunching(AppKit::NSApplication& /*application*/) {
  MainActor::preconditionIsolated();
  const auto& services = *dependencies_.services;
  auto& app = *services.application;
  auto& process = *services.process;
  app.setUpLogOptions();
  process.setBufferLogs(kLogRingCapacity);
  app.setUpFileLog();
  app.setUpSentry();
  process.terminateIfRunningFromUnsupportedLocation();
  // True selects the branch for another running instance; false lets this launch go on.
  if (process.acquireSingleInstance()) {
    process.handleAnotherInstanceRunning();
    // The program's exit does not return; a recording one does, and then
    // nothing of the launch may run either.
    process.exitProcess(0);
    return;
  }
  // Paired with endProcessSession in applicationWillTerminate.
  process.startProcessSession();
  app.setUpAppRelocationMonitor();
  auto& swizzles = *dependencies_.swizzles;
  swizzles.installWindowCornerRadiusSwizzle();
  swizzles.installTrafficLightButtonsHidingSwizzle();
  swizzles.installRTLFlippingSwizzle();
  swizzles.installPopoverCornerRadiusSwizzle();
  services.webKitWindowVisibilitySwizzle->install();
  // A hotkeys value that is already set is kept, and makeHotkeys is then not called at all.
  if (!app.hotkeysRegistry().isSet()) app.hotkeysRegistry().setProjectedValue(services.makeHotkeys());
  app.registerDefaults();
  app.setUpWebKitLogging();
  services.userNotificationManager->becomeNotificationCenterDelegate();
}

// Runs synchronously on the main actor, so the main-actor tasks started from here or from the
// backend's task wait until it returns. By then the main window has been handed to the window
// controller and the menu installed, which openFirstWindow and backendDidStart can rely on.
void ApplicationDelegate::applicationDidFinishLaunching(AppKit::NSApplication& /*application*/) {
  MainActor::preconditionIsolated();
  const auto& services = *dependencies_.services;
  const bool launchedAtLogin = services.process->isLaunchedAtLogin();
  const bool silentRestart = services.process->isSilentRestart();

  // Made before the backend and the main window because both take it: the backend gets its trace
  // metadata, the window the callback that ends it.
  startupTracer_ =
      std::make_shared<StartupTracer>(services.application->startTime(), launchedAtLogin, dependencies_.accounting);
  Log::logger::info(Log::Domains::App{}, "Tolvane started\u2026", nullptr, false,
                    in("applicationDidFinishLaunching(_:)"));

  // Appended before startBackend is called, so this task precedes the backend's and the Hyper
  // key's in the coordinator's list.
  dependencies_.terminationCoordinator->appendTask(
      menuBarCleanUpTerminationTask([application = services.application]() -> Async<void> {
        auto cleaning = application->cleanUpMenuBarForTermination();
        co_await std::move(cleaning);
      }));

  startBackend(startupTracer_);

  // The window ends the trace when its page is first ready; the trace
  // lives on the main actor, where the window calls.
  auto mainWindow = services.makeMainWindow([tracer = startupTracer_] { tracer->end(); });
  services.windows->setMain(std::move(mainWindow));

  if (dependencies_.installMainMenu) dependencies_.installMainMenu();

  const bool silently = launchedAtLogin || silentRestart;
  MainActor::startTask(
      [self = shared_from_this(), silently]() -> Async<void> { co_await self->openFirstWindow(silently); });
}

// Runs in a strict sequence: make the backend, store it in the context, register its termination
// tasks, start it, tell the windows, harmonize the settings. Each step is awaited before the next.
// A failed start ends the sequence there, but the stored handle and the termination tasks stay.
void ApplicationDelegate::startBackend(std::shared_ptr<StartupTracer> startupTracer) {
  // Detached: on the pool, no actor. It holds what it uses, never the
  // delegate's `this` alone.
  startDetachedTask(
      [self = shared_from_this(), startupTracer = std::move(startupTracer)]() -> Async<void> {
        auto metadata = tracingMetadata(startupTracer->distributedMetadata());
        auto backend = self->dependencies_.makeBackend(std::move(metadata));
        // Stored before start(), so the context already has the backend handle while the backend
        // is still starting.
        auto storing = self->dependencies_.context->backend().set(std::static_pointer_cast<BackendHandle>(backend));
        co_await std::move(storing);
        auto registering =
            MainActor::startTask([coordinator = self->dependencies_.terminationCoordinator, backend]() -> Async<void> {
              coordinator->appendTask(backendShutdownTerminationTask(backend));
              // After the backend's, as the Hyper key is set up once the
              // backend runs; it acts only on an enabled Hyper key.
              coordinator->appendTask(hyperKeyResetTerminationTask());
              co_return;
            });
        // Waiting here makes sure the shutdown task is appended before the backend starts.
        // Otherwise a quit during the start could reach the coordinator without it. The append
        // itself hops to the main actor because this code runs on the pool.
        co_await registering.value();
        try {
          auto starting = backend->start();
          co_await std::move(starting);
        } catch (...) {
          // The backend has told the user (the failure alert); nothing of
          // the settings runs in this launch.
          co_return;
        }
        // What the windows could not tell the backend before it ran (the
        // launcher's first order-in) goes out now.
        auto telling = MainActor::startTask([windows = self->dependencies_.services->windows]() -> Async<void> {
          windows->backendDidStart();
          co_return;
        });
        // The windows' held-back messages are handed over before the settings are harmonized.
        co_await telling.value();
        auto harmonizing =
            harmonizeSettings(SettingsHarmonization{self->dependencies_.context, self->dependencies_.services,
                                                    std::static_pointer_cast<SettingsHarmonizationDelegate>(self),
                                                    self->dependencies_.flavor, self->dependencies_.defaults});
        co_await std::move(harmonizing);
      },
      TaskOptions{std::string("startBackend(startupTracer:)"), std::nullopt, {}});
}

// Picks one of three starts. A silent one, after login or a silent restart, primes the main
// window's WebKit visibility and opens nothing here. Otherwise the welcome window opens if its
// always-show flag is set or onboarding is neither completed nor skipped; failing that, the main
// window opens.
Async<void> ApplicationDelegate::openFirstWindow(bool silently) {
  // Keeps the delegate alive across the awaits below; windows is a reference into its dependencies
  // and would dangle without it.
  auto self = shared_from_this();
  const auto& windows = dependencies_.services->windows;
  if (silently) {
    auto priming = windows->main()->primePersistentWebKitVisibility();
    co_await std::move(priming);
    co_return;
  }
  if (flag(kAlwaysShowWelcomeWindowOnStart.rawValue) || !hasCompletedOrSkippedOnboarding() ||
      !hasFinishedOnboarding()) {
    auto opening = windows->open(FrontendIdentifier::welcome, {});
    co_await std::move(opening);
    co_return;
  }
  windows->main()->orderFrontRegardless();
  auto opening = windows->open(FrontendIdentifier::main, {});
  co_await std::move(opening);
}

// Adds no decision of its own: AppKit gets the coordinator's reply unchanged.
AppKit::NSApplicationTerminateReply ApplicationDelegate::applicationShouldTerminate(
    AppKit::NSApplication& /*application*/) {
  MainActor::preconditionIsolated();
  return dependencies_.terminationCoordinator->handleShouldTerminate();
}

void ApplicationDelegate::applicationOpenURLs(AppKit::NSApplication& /*application*/,
                                              const std::vector<Foundation::URL>& urls) {
  MainActor::preconditionIsolated();
  for (const auto& url : urls) {
    // One task per link, so a link that fails is logged without holding up the rest. The URL is
    // copied, since the vector belongs to the caller and the task can outlive this call. The links
    // are not awaited in turn, so their order of completion is not fixed.
    MainActor::startTask([context = dependencies_.context, url]() -> Async<void> {
      try {
        auto sending = sendRequest<void>(context, MainActor::executor(), IPCComponent::backend(),
                                         "system.handleDeeplink", SystemHandleDeeplinkRequestInput{url});
        co_await std::move(sending);
      } catch (...) {
        auto shown = maskedLink(url);
        Log::logger::warning(
            Log::Domains::App{}, "Failed to handle deeplink request", Foundation::currentError(), false,
            [&shown](Log::MessageEvent& event) { event.metadata().set("URL", Log::MetadataValue(shown)); },
            in("application(_:open:)"));
      }
    });
  }
}

// True leaves the reopen to AppKit's usual handling; false tells it that the click has been dealt
// with, here by opening the main window in a task.
bool ApplicationDelegate::applicationShouldHandleReopen(AppKit::NSApplication& /*application*/,
                                                        bool hasVisibleWindows) {
  MainActor::preconditionIsolated();
  if (hasVisibleWindows) return true;
  MainActor::startTask([windows = dependencies_.services->windows]() -> Async<void> {
    // On behalf of the host, on the launcher's own screen.
    auto opening =
        windows->open(FrontendIdentifier::main, MainWindowOpenContext{MainWindowOpenContext::Source::host, nullptr});
    co_await std::move(opening);
  });
  return false;
}

void ApplicationDelegate::applicationDidBecomeActive(AppKit::NSApplication& /*application*/) {
  MainActor::preconditionIsolated();
  Log::logger::debug(Log::Domains::App{}, "Application did become active", nullptr, false,
                     in("applicationDidBecomeActive(_:)"));
}

// Does no more than log unless a re-activation was requested beforehand through the flag.
void ApplicationDelegate::applicationDidResignActive(AppKit::NSApplication& /*application*/) {
  MainActor::preconditionIsolated();
  Log::logger::debug(Log::Domains::App{}, "Application did resign active", nullptr, false,
                     in("applicationDidResignActive(_:)"));
  if (!reactivateAfterResignActive_) return;
  // Consumed before anything else can run: one re-activation per request.
  reactivateAfterResignActive_ = false;
  Log::logger::debug(Log::Domains::App{}, "Application did resign active, re-activating immediately.", nullptr, false,
                     in("applicationDidResignActive(_:)"));
  // Holds just the clock, so a pending activation does not keep the delegate alive.
  MainActor::startTask([clock = dependencies_.clock]() -> Async<void> {
    try {
      auto activating = NSApplication::activate(1s, Duration(100ms), clock);
      co_await std::move(activating);
    } catch (...) {
      // A refused or late activation is not worth more than the next one.
    }
  });
}

void ApplicationDelegate::applicationWillTerminate(AppKit::NSApplication& /*application*/) {
  MainActor::preconditionIsolated();
  dependencies_.services->process->endProcessSession();
}

// Makes the settings, AI chat and notes windows ahead of use, one after another. With no window
// made yet and both defaults set, they come about 2, 4 and 6 seconds after the call. Windows that
// are skipped cost no wait: without the AI chat default, notes comes at about 4 seconds.
Async<void> ApplicationDelegate::prewarmCachedWindows() {
  MainActor::preconditionIsolated();
  // Held for the waits: the caller may let go of the delegate meanwhile.
  auto self = shared_from_this();
  auto windows = dependencies_.services->windows;
  auto clock = dependencies_.clock;
  // Set before the early returns, so caching is on even when there is no main window or screen and
  // nothing gets prewarmed.
  windows->setCachingWindows(true);
  if (!windows->hasMain()) co_return;
  // Taken once, before the first wait, and used for all the windows made below. AppKit gives no
  // screen for a window that is off screen, and prewarming then stops.
  auto screen = windows->main()->screen();
  if (!screen) co_return;
  using PageWindow = WindowControllerInterface::PageWindow;
  // Each window with the default that asks for it (none: always) and
  // whether it takes the launcher's zoom; a default is read when its step
  // comes.
  struct Step {
    PageWindow window;
    std::string_view wantedIf;
    bool zoomed;
  };
  const std::array<Step, 3> steps{{
      {PageWindow::settings, {}, false},
      {PageWindow::aiChat, kHasOpenedAIChat.rawValue, true},
      {PageWindow::notes, kHasOpenedTolvaneNotes.rawValue, true},
  }};
  for (const auto& step : steps) {
    if (!step.wantedIf.empty() && !flag(step.wantedIf)) continue;
    if (windows->pageWindow(step.window)) continue;
    try {
      auto waiting = clock->sleep(kCachedWindowDelay);
      co_await std::move(waiting);
    } catch (const Foundation::CancellationError&) {
      // A cancelled wait counts as done: the window is still worth having.
    }
    // The user may have opened it meanwhile.
    if (windows->pageWindow(step.window)) continue;
    // Stays empty for the settings window. For the others it is read after the wait, so a zoom
    // changed in the meantime is picked up.
    std::optional<double> zoom;
    if (step.zoomed) zoom = windows->main()->uiZoom();
    // A null result leaves the slot empty, so the window can still be made later on demand.
    if (auto made = windows->makeCachedWindow(step.window, *screen, zoom)) {
      windows->setPageWindow(step.window, std::move(made));
    }
  }
}

// Undoes the prewarming: turns caching off and clears the slots of windows that are not showing. A
// visible window keeps its slot, so nothing closes under the user.
void ApplicationDelegate::releaseCachedWindows() {
  MainActor::preconditionIsolated();
  const auto& windows = dependencies_.services->windows;
  windows->setCachingWindows(false);
  using PageWindow = WindowControllerInterface::PageWindow;
  for (auto window : {PageWindow::settings, PageWindow::aiChat, PageWindow::notes}) {
    auto page = windows->pageWindow(window);
    if (page && !page->isVisible()) windows->setPageWindow(window, nullptr);
  }
}

// No name is passed on as no appearance; a given name is copied into a string, so the view need
// not outlive the call.
void ApplicationDelegate::setAppearance(std::optional<std::string_view> appearanceName) {
  MainActor::preconditionIsolated();
  AppKit::NSApplication::shared()->setAppearance(appearanceName ? std::optional<std::string>(*appearanceName)
                                                                : std::nullopt);
}

// Does nothing when the hook was not supplied, as with the shortcut update below.
void ApplicationDelegate::setStatusBarItemVisible(bool visible) {
  MainActor::preconditionIsolated();
  if (dependencies_.setStatusBarItemVisible) dependencies_.setStatusBarItemVisible(visible);
}

void ApplicationDelegate::updateStatusBarShortcut() {
  MainActor::preconditionIsolated();
  if (dependencies_.updateStatusBarShortcut) dependencies_.updateStatusBarShortcut();
}

// The first candidate holding the bundle wins, so the order of the list is the order of
// preference. Given an empty path, /a and /b, with the bundle only in /b, the first is skipped,
// the second fails the inner test and the third is returned. The error_code overloads turn an
// unreadable path into a plain false instead of an exception.
std::optional<std::filesystem::path> findModuleBundle(const std::vector<std::filesystem::path>& candidates) {
  for (const auto& candidate : candidates) {
    std::error_code error;
    if (candidate.empty() || !std::filesystem::is_directory(candidate, error)) continue;
    auto bundle = candidate / kModuleBundleName;
    if (std::filesystem::is_directory(bundle, error)) return bundle;
  }
  return std::nullopt;
}

// For callers that cannot go on without the bundle: having none among the candidates is fatal,
// while findModuleBundle leaves that decision to its caller.
std::filesystem::path moduleBundle(const std::vector<std::filesystem::path>& candidates) {
  auto found = findModuleBundle(candidates);
  if (!found) Foundation::fatalError("unable to find bundle named macos-app_TolvaneDesktopApp");
  return *found;
}

}  // namespace tolvane
