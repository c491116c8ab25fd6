#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/Neighbours/PlaceholderSteps.hpp"
#include "TolvaneDesktopApp/Records/AiRequests.hpp"
#include "TolvaneDesktopApp/Records/NotesRequests.hpp"
#include "TolvaneDesktopApp/Records/WindowOpenPayload.hpp"
#include "TolvaneDesktopApp/RequestDispatch/PerformanceLogger.hpp"
#include "TolvaneDesktopApp/WebViewWindows/AiChatWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/MainWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ManagedSignInPolicyObserver.hpp"
#include "TolvaneDesktopApp/WebViewWindows/ManagedSignInRequests.hpp"
#include "TolvaneDesktopApp/WebViewWindows/PageWindowStandIns.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Theme.hpp"
#include "TolvaneDesktopApp/WebViewWindows/WebViewWindow.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace WebKit {
class WKProcessPool;
}

namespace tolvane {
class WebViewController;
}

namespace tolvane::WebViewWindows {

// The requests the window controller sends about its windows: to a page
// through the page dispatcher, to the backend through its handle (the
// typed request operation), and those of the page windows themselves (the
// should-close question, the floating state), which the windows it makes
// send through it unless given others. The program's is `fromProcess`;
// tests record. Main actor.
class WindowRequests : public PageWindowRequests {
 public:
  virtual Async<void> pageFocus(FrontendIdentifier page, bool focused) = 0;
  virtual Async<void> backendFocus(FrontendIdentifier window, bool focused) = 0;
  virtual Async<void> pageVisibility(FrontendIdentifier page, bool visible, bool explicitClose) = 0;
  virtual Async<void> backendVisibility(FrontendIdentifier window, bool visible) = 0;
  virtual Async<void> backendClosed(FrontendIdentifier window) = 0;
  // "general.prepareIfOpenedByHost" to the launcher page.
  virtual Async<void> prepareIfOpenedByHost() = 0;
  // "general.openSettings" {to: route} to the launcher page.
  virtual Async<void> openSettings(std::string route) = 0;
  // The notes window's data from the backend: "notes.getCurrentWindowData"
  // without a note, "notes.getWindowData" with one.
  virtual Async<AnyCodableValue> notesWindowData(std::optional<std::string> noteId) = 0;
  // "notes.navigateToNote" to the notes page.
  virtual Async<void> navigateToNote(NotesNavigateToNoteRequestInput input) = 0;
  // The AI chat page's requests.
  virtual Async<void> aiPrepareForReveal() = 0;
  virtual Async<void> aiAttachFiles(AiAttachFilesRequestInput input) = 0;
  virtual Async<void> aiAddText(AiAddTextRequestInput input) = 0;
  virtual Async<void> aiOpenChat(AiOpenChatRequestInput input) = 0;
  virtual Async<void> aiCreateNewChat(AiCreateNewChatRequestInput input) = 0;
  // Sends through the process's application context.
  static std::shared_ptr<WindowRequests> fromProcess();
};

// The window controller (`Application.Delegate.Windows`): it holds the
// launcher, is its delegate, opens, toggles and closes it (the launcher's
// toggle waits for its page), opens it for the host, and tells the page and
// the backend which window is key, visible or closed, in order per page.
// It makes the other page windows (the notes panel, the AI chat,
// settings, theme studio, welcome, playground and feedback windows), opens,
// closes, keeps them for the window cache and drops them by its rules.
//
// Main actor only (each entry checks it). Made shared (`make`); the
// application delegate owns it for the run; it owns the launcher. Its tasks
// hold it weakly.
class ApplicationWindows final : public WindowControllerInterface,
                                 public AppKit::NSWindowDelegate,
                                 public std::enable_shared_from_this<ApplicationWindows> {
 public:
  using MainWindowOpenContext = ::tolvane::MainWindowOpenContext;

  struct Dependencies {
    std::shared_ptr<const Clock> clock = continuousClock();
    // The deferred release of a closed AI chat or notes window sleeps on it,
    // so time the computer sleeps does not count.
    std::shared_ptr<const Clock> suspending = suspendingClock();
    Defaults defaults;
    std::shared_ptr<WindowRequests> requests;
    // Where the page dispatcher finds the page windows; the controller
    // keeps it current. None: a registry of its own.
    std::shared_ptr<PageWindowRegistry> registry;
    // The screen a presentation mode resolves to (none without screens).
    std::function<std::shared_ptr<AppKit::NSScreen>(MainWindow::PresentationMode)> presentationScreen;
    // The steps of what is not built yet. None: a set of its own.
    std::shared_ptr<PlaceholderSteps> placeholders;
    // What the page windows ask their pages. None: `requests`.
    std::shared_ptr<PageWindowRequests> pageRequests;
    // The backend's "themes.getById". None: the process's.
    Theme::ThemeRequest themes;
    // What the managed sign-in policy asks the pages. None: the process's.
    std::shared_ptr<ManagedSignInRequests> managedSignInRequests;
    // The page state sync of a launcher that replaced the old one after a
    // web-content reset: its page receives its appearance, keyboard layout
    // selection, frontmost and menu-bar-owning applications. None: nothing
    // is pushed.
    std::function<Async<void>(std::shared_ptr<MainWindow>)> syncMainPageState;
  };

  static std::shared_ptr<ApplicationWindows> make(Dependencies dependencies);

  // The launcher: set once (through the interface's slot, which then holds
  // a `MainWindowAdapter`); the controller becomes its delegate and puts it
  // in the registry.
  const std::shared_ptr<MainWindow>& mainWindow() const { return main_; }
  using WindowControllerInterface::setMain;
  void setMain(std::shared_ptr<MainWindow> window);
  const std::shared_ptr<PageWindowRegistry>& registry() const { return dependencies_.registry; }
  // The window of `page` while it exists (the launcher once set); none for
  // the hud and Quick Look (`window(for:)`).
  std::shared_ptr<AppKit::NSWindow> window(FrontendIdentifier page) const override;
  // --- The launcher's web-content reset --------------------------------------------
  // The launcher being built to replace the current one; none outside a
  // reset's readiness wait.
  bool hasReplacementMain() const override { return replacementMain_ != nullptr; }
  std::shared_ptr<AppKit::NSWindow> replacementMain() const override { return replacementMain_; }
  const std::shared_ptr<MainWindow>& replacementMainWindow() const { return replacementMain_; }
  // Whether `controller` is the content of the replacement launcher (the
  // web view host tells its content process apart by it).
  bool isReplacementMainWebView(const WebViewController& controller) const;
  // Whether nothing of the application is up but status-bar windows: no
  // `WebViewWindow` exists (visible or not) and no other window is visible
  // with an alpha above 0 (a hidden launcher or notes panel counts as none).
  bool hasNoAuxiliaryWindows() const;
  // Cancels a pending reset, then, in the "auto" cache mode with no
  // auxiliary window and no deferred release pending, starts the reset task
  // ("Reset main window web content process", low priority): 5 s on the
  // continuous clock, the conditions again, then `resetMainWindowState`.
  void scheduleWebContentProcessResetIfNeeded() override;
  // The backend runs: each window's visibility or focus whose send to the
  // backend failed (before the backend ran, at launch) goes out again, the
  // latest state only. Main actor.
  void backendDidStart() override;
  // Replaces the launcher by a fresh copy whose page runs in a fresh
  // process pool once that page is ready (within 5 s), then ends the old
  // launcher's content process; any failure or cancellation before the
  // swap restores the previous state (`revert`).
  Async<void> resetMainWindowState();
  // Clears and cancels the pending reset, when there is one (the session
  // observer and the cache mode's setting call it).
  void cancelMainWindowStateReset() override;
  const std::optional<Task<void>>& resetMainWindowStateTask() const { return resetMainWindowStateTask_; }
  // What the launcher's hotkey does: with the welcome window shown, a task
  // opens the launcher from it; else the launcher toggles.
  void launcherHotkeyPressed();
  // The window cache mode, read afresh: "auto", "always-cached" or
  // "no-cache" (also for a missing or unknown value).
  std::string windowCacheMode() const;
  // Keeps a closed AI chat or notes window for 300 s (suspending clock) in
  // the "auto" mode without the cache; false: drop it now.
  bool scheduleDeferredRelease(FrontendIdentifier page);
  void cancelDeferredRelease(FrontendIdentifier page);
  bool hasDeferredRelease(FrontendIdentifier page) const { return deferredReleaseTasks_.contains(page); }
  // Re-activates a shown welcome window whose onboarding goes on.
  bool reactivateWelcomeIfNeeded(const AppKit::NSActionSender& sender);
  // The hand-over from the welcome window to the launcher; the welcome
  // window it found is dismissed at the next activation of any application.
  Async<void> openFromOnboarding(const AppKit::NSActionSender& sender);
  // The latest task waiting to dismiss a handed-over welcome window (a new
  // hand-over replaces it).
  const std::optional<Task<void>>& welcomeDismissalTask() const { return welcomeDismissalTask_; }

  // Opens `page`'s window (the launcher through `showMain`).
  Async<void> open(FrontendIdentifier page, WindowOpenPayload payload) override;
  // Reveals the launcher, or the welcome window before the onboarding
  // ended; with a host's context through `openMainWindowFromHost`.
  Async<void> showMain(std::optional<MainWindowOpenContext> context);
  // Closes a visible key window, else opens it.
  Async<void> toggle(FrontendIdentifier page, WindowOpenPayload payload) override;
  // Closes `page`'s window; the launcher waits up to 1 s for its occlusion.
  Async<void> close(FrontendIdentifier page) override;
  // Hides or reveals the launcher once its page is ready; a newer toggle
  // cancels the one still waiting.
  void toggleMain() override;

  // --- The rest of the controller's interface -------------------------------------
  std::shared_ptr<PageWindowInterface> pageWindow(PageWindow window) const override;
  void setPageWindow(PageWindow window, std::shared_ptr<PageWindowInterface> page) override;
  std::shared_ptr<PageWindowInterface> makeCachedWindow(PageWindow window, MainWindowInterface::ScreenIdentifier screen,
                                                        std::optional<double> uiZoom) override;
  Async<void> toggleFeedback() override;
  Async<void> openSettings() override;
  Async<void> openWelcome() override;
  Async<void> openMainFromWelcome() override;
  Async<void> closeAll() override;
  void applyActivationBehavior(ActivationBehavior behavior) override;
  ActivationBehavior activationBehavior() const { return activationBehavior_; }
  // Loads the settings' theme colours, stores them and applies them; a
  // failure is logged ("Failed to refresh theme background colors") and
  // changes nothing.
  Async<void> refreshThemeBackgroundColors(SettingsGetGeneralSettingsRequestOutput settings) override;
  // Tints the launcher, settings, AI chat, feedback, playground and notes
  // windows (those with a window container) with the preview colours, else
  // the stored ones: the dark pair while the application looks dark, else
  // the light one; without colours, no tint.
  void applyThemeBackgroundColors() override;
  const std::optional<Theme::BackgroundColors>& themeBackgroundColors() const { return themeBackgroundColors_; }
  const std::optional<Theme::BackgroundColors>& previewThemeBackgroundColors() const {
    return previewThemeBackgroundColors_;
  }
  // Store only: the caller applies them.
  void setThemeBackgroundColors(const std::optional<Theme::BackgroundColors>& colors) override {
    themeBackgroundColors_ = colors;
  }
  void setPreviewThemeBackgroundColors(const std::optional<Theme::BackgroundColors>& colors) override {
    previewThemeBackgroundColors_ = colors;
  }
  bool isCachingWindows() const override { return cache_; }
  void setCachingWindows(bool caching) override { cache_ = caching; }
  // Waits for the launcher page, lets it prepare a hotkey-presented view
  // and reveals the launcher on `screen`.
  Async<void> openMainWindowFromHost(std::shared_ptr<AppKit::NSScreen> screen);

  // --- Openings of the AI chat, notes, settings and theme studio windows ----------
  // The AI chat window: made (then the payload's files, text and chat, in
  // that order, once the page is ready) or revealed with the payload's first
  // given part. Without a payload it keeps an existing window's floating.
  Async<void> openAiChat(std::optional<TolvaneShowAiChatWindowHandler::Input> payload);
  // The notes window: made with its boot data, or told to show `noteId`.
  Async<void> openNotes(std::optional<std::string> noteId);
  // The settings window, or the welcome window before the onboarding ended.
  Async<void> showSettings(std::optional<std::string> route);
  Async<void> showThemeStudio(std::optional<std::string> route);
  // Where a new page window goes: the launcher's presentation screen, else
  // the first screen.
  std::shared_ptr<AppKit::NSScreen> placementScreen() const;

  // --- The notes window's boot data ---------------------------------------------
  // The backend's window data for the note (the current one without an id);
  // none, logged, when the request fails.
  Async<std::optional<AnyCodableValue>> fetchNotesWindowData(std::optional<std::string> noteId);
  // That data as the shared encoder writes it; none when it failed.
  Async<std::optional<std::string>> makeNotesBootJSON(std::optional<std::string> noteId);

  // --- The managed sign-in policy (forced "RequiredSignInDomain") ------------------
  // Whether opening `page` is refused: with a required domain, the main
  // page (then an open window's own page) reports the user blocked or cannot
  // be asked; the main window is then presented.
  Async<bool> isBlockedByManagedSignIn(FrontendIdentifier page);
  // Asks the main page for its verdict, then forwards the question to every
  // other open page (timed); true when the main page blocks or fails.
  Async<bool> refreshManagedSignInPolicy();
  // Tells the main page, then every other open page, the signed-in user's
  // e-mail; true when the main page took it.
  Async<bool> sendManagedSignInUserEmail(std::optional<std::string> email);
  // A change of the signed-in user: with a required domain, its e-mail to
  // the pages and a refresh, presenting when either fails or blocks.
  Async<void> updateManagedSignInUserEmail(std::optional<std::string> email) override;
  // Closes the other visible windows and brings up the launcher (the
  // welcome window before the onboarding ended).
  Async<void> presentMainWindowForManagedSignIn();
  // The observer of the managed preference (registered by `make`).
  const std::shared_ptr<ManagedSignInPolicyObserver>& managedSignInPolicyObserver() const {
    return managedSignInPolicyObserver_;
  }

  // Whether any of the three onboarding flags is set.
  bool hasFinishedOnboarding() const;
  // The latest launcher toggle (kept after it ended).
  const std::optional<Task<void>>& mainToggleTask() const { return mainToggleTask_; }

  // --- The windows' delegate ----------------------------------------------------
  void windowWillClose(AppKit::NSWindow& window) override;
  void windowDidBecomeKey(AppKit::NSWindow& window) override;
  void windowDidResignKey(AppKit::NSWindow& window) override;
  void windowDidChangeOcclusionState(AppKit::NSWindow& window) override;
  // Lays the window's title-bar buttons out again at their stored zoom and
  // height, and removes a page window's cached snapshot (errors ignored).
  void windowDidResize(AppKit::NSWindow& window) override;
  AppKit::NSApplicationPresentationOptions windowWillUseFullScreenPresentationOptions(
      AppKit::NSWindow& window, AppKit::NSApplicationPresentationOptions proposed) override;

  // Publishes `window`'s focus (the launcher's or the notes panel's) to its
  // page and the backend after the previous publish of its page; a loss
  // waits 0.12 s for a newer event.
  void publishWindowFocus(const std::shared_ptr<AppKit::NSWindow>& window);
  // Runs `operation` after the page's previous visibility publish.
  using VisibilityOperation = std::function<Async<void>(std::shared_ptr<WindowRequests>)>;
  void serializeVisibilityPublish(FrontendIdentifier page, VisibilityOperation operation);
  static Async<void> sendBackendVisibility(std::weak_ptr<ApplicationWindows> controller,
                                           std::shared_ptr<WindowRequests> requests, FrontendIdentifier page,
                                           bool visible);
  static Async<void> sendBackendFocus(std::weak_ptr<ApplicationWindows> controller,
                                      std::shared_ptr<WindowRequests> requests, FrontendIdentifier page, bool focused);
  // Whether the application's current event makes a close explicit: a
  // key-down of Escape, or of W with exactly Command.
  static bool isExplicitClose();

  // Cancels every task it started: they hold the windows weakly and end at
  // their next check.
  ~ApplicationWindows() override;

 protected:
  void didSetMain() override;

 private:
  explicit ApplicationWindows(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}
  // Logs a key change (`known` for a window that publishes, else
  // `unknown`) and publishes its focus.
  void keyChanged(AppKit::NSWindow& window, const char* known, const char* unknown);
  // The window itself when its focus and visibility are published (the
  // launcher and every other window hosting a page); none for any other.
  std::shared_ptr<AppKit::NSWindow> publishingWindow(const AppKit::NSWindow& window) const;
  // The page a published window hosts.
  static FrontendIdentifier publishedPage(const AppKit::NSWindow& window);
  // The launcher when `window` is it (object identity).
  std::shared_ptr<MainWindow> launcher(const AppKit::NSWindow& window) const;
  // Waits for the launcher page: ready within 30 s.
  static Async<bool> waitForMainPage(std::weak_ptr<MainWindow> window);
  // The window kept for `page` (none for the launcher, the hud and Quick
  // Look), and storing or dropping it; the notes panel's also in the
  // registry.
  std::shared_ptr<AppKit::NSWindow> pageField(FrontendIdentifier page) const;
  void setPageField(FrontendIdentifier page, std::shared_ptr<AppKit::NSWindow> window);
  // The kept window of `page`, else a new one from its maker with the
  // controller as its delegate.
  std::shared_ptr<AppKit::NSWindow> pageWindowOrMake(FrontendIdentifier page);
  // A new window of `page` from its maker, not stored, with the controller
  // as its delegate; the zoomable kinds at `uiZoom`, else the launcher's.
  std::shared_ptr<AppKit::NSWindow> makePageWindow(FrontendIdentifier page,
                                                   std::optional<double> uiZoom = std::nullopt);
  // What a page window takes from the controller.
  WebViewWindow::Environment pageWindowEnvironment();
  // The launcher's zoom, which new page windows open at.
  double pageWindowZoom() const;
  // A new AI chat window on the placement screen, with the controller as its
  // delegate, not stored.
  std::shared_ptr<AiChatWindow> makeAiChatWindow(bool floating, AiChatWindow::Request request, double zoom);
  // Opens a page window other than the launcher.
  Async<void> openPage(FrontendIdentifier page, WindowOpenPayload payload);
  // The release on close of a page window other than the launcher, and the
  // launcher's rule for the notes panel.
  void releaseOnClose(AppKit::NSWindow& window);
  void placeholder(const char* step) const { dependencies_.placeholders->reached(step); }
  // Waits until `window`'s page is ready, at most 30 s; a window without a
  // page counts as ready.
  static Async<bool> waitForPage(std::weak_ptr<AppKit::NSWindow> window);
  // Moves a hidden window to its cached place on the launcher's
  // presentation screen (else, with `fallBack`, the launcher's screen).
  void replaceIfHidden(AppKit::NSWindow& window, bool fallBack) const;
  // Waits for the next "NSWorkspaceDidActivateApplicationNotification",
  // then dismisses `welcome` if it still exists, the controller the sender.
  void dismissWelcomeOnNextActivation(std::weak_ptr<AppKit::NSWindow> welcome);
  // Makes `window` active with the controller as the sender.
  void activate(AppKit::NSWindow& window, bool isFloating, std::vector<Foundation::URLQueryItem> queryItems);
  // The close of one window by its kind: the notes panel's should-close
  // request, a page window's dismissal, else its close.
  Async<void> closeWindow(std::shared_ptr<AppKit::NSWindow> window);

  // Applies the theme colours at each change of the application's
  // effective appearance, while the controller exists.
  void startEffectiveAppearanceObserver();

  // Registers the managed sign-in observer on the controller's defaults.
  void startManagedSignInPolicyObserver();
  // The forced domain of the controller's defaults.
  std::optional<std::string> requiredSignInDomain() const;

  // The reset's restore: drops the replacement, ends its page's waits and
  // reinstates `previousPool` as the shared pool.
  void revertMainWindowState(std::shared_ptr<WebKit::WKProcessPool> previousPool);
  // Ends the retired launcher's content process; closes it when that fails.
  static void terminateWebContentProcess(const std::shared_ptr<MainWindow>& old);

  Dependencies dependencies_;
  bool cache_ = false;
  std::optional<Theme::BackgroundColors> themeBackgroundColors_;
  std::optional<Theme::BackgroundColors> previewThemeBackgroundColors_;
  std::optional<Task<void>> effectiveAppearanceObserverTask_;
  std::shared_ptr<MainWindow> replacementMain_;
  ActivationBehavior activationBehavior_ = ActivationBehavior::moveToActiveSpace;
  std::optional<Task<void>> mainToggleTask_;
  std::optional<Task<void>> resetMainWindowStateTask_;
  std::map<FrontendIdentifier, Task<void>> focusUpdateTasks_;
  std::map<FrontendIdentifier, Task<void>> visibilityPublishTasks_;
  // The last state of each window the backend could not be told, until a
  // send of that kind gets through.
  std::map<FrontendIdentifier, bool> unpublishedBackendVisibility_;
  std::map<FrontendIdentifier, bool> unpublishedBackendFocus_;
  std::map<FrontendIdentifier, Task<void>> deferredReleaseTasks_;
  std::optional<Task<void>> welcomeDismissalTask_;
  std::shared_ptr<MainWindow> main_;
  // The other page windows while they exist, by page.
  std::map<FrontendIdentifier, std::shared_ptr<AppKit::NSWindow>> pageWindows_;
  std::shared_ptr<ManagedSignInPolicyObserver> managedSignInPolicyObserver_;
};

}  // namespace tolvane::WebViewWindows
