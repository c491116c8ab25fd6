/*
 * Opens or reuses the page windows and delivers what the caller wants shown in them. Each opening
 * looks up the page's field; an existing window is put back in place if hidden and then revealed,
 * while a missing one is made, stored in the field and activated. Requests to a page go out
 * through the dependencies' request interface, and their failures do not stop the opening. Across
 * waits the windows are held weakly, so one that closes in between ends or skips the remaining
 * steps.
 */
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSScreen.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/WebViewHost/NSWindow+WebHost.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebView.hpp"
#include "TolvaneDesktopApp/WebViewHost/WebViewController.hpp"
#include "TolvaneDesktopApp/WebViewWindows/Application+Windows.hpp"
#include "TolvaneDesktopApp/WebViewWindows/NotesWindow.hpp"
#include "TolvaneDesktopApp/WebViewWindows/SettingsWindow.hpp"
#include "TolvaneDesktopApp/Windows/NSWindow+Activating.hpp"
#include "TolvaneMacOSUI/NSWindow+PresentationMode.hpp"

// The openings of the AI chat, notes, settings and theme studio windows.
namespace tolvane::WebViewWindows {

namespace {

using namespace std::chrono_literals;

constexpr Duration kOpeningsReadinessLimit = 30s;

// Sends one page request whose failure must not stop the steps after it.
Async<void> openingsSendIgnoringFailure(Async<void> sending) {
  // Errors are swallowed around the await itself, so the caller can await the result without a
  // handler of its own.
  try {
    co_await std::move(sending);
  } catch (...) {
    // The opening goes on: the window is what the user asked for.
  }
}

void openingsSetFlag(Defaults& defaults, const char* key) {
  defaults.setValue(Defaults::Key<bool>(key), std::optional<bool>(true));
}

// The route travels under the key "query". No route gives an empty list, not an item without a
// value.
std::vector<Foundation::URLQueryItem> openingsRouteItems(const std::optional<std::string>& route) {
  if (!route) return {};
  return {Foundation::URLQueryItem{"query", route}};
}

}  // namespace

// Page windows take on the launcher's zoom; without a launcher they open at 1.
double ApplicationWindows::pageWindowZoom() const { return main_ ? main_->uiZoom() : 1.0; }

std::shared_ptr<AiChatWindow> ApplicationWindows::makeAiChatWindow(bool floating, AiChatWindow::Request request,
                                                                   double zoom) {
  auto made = AiChatWindow::make(placementScreen(), floating, std::move(request), zoom, pageWindowEnvironment());
  made->setDelegate(shared_from_this());
  return made;
}

// Prefers the screen that the launcher's presentation mode selects, then the first screen. With no
// screens at all the result is null, and AiChatWindow::make then skips placement.
std::shared_ptr<AppKit::NSScreen> ApplicationWindows::placementScreen() const {
  if (main_) {
    if (auto screen = dependencies_.presentationScreen(main_->presentationMode())) return screen;
  }
  auto screens = AppKit::NSScreen::screens();
  return screens.empty() ? nullptr : screens.front();
}

// True means that requests may be sent to the page. A window that is gone or has no controller
// gives false, while a window that hosts no web page gives true, since there is nothing to wait
// for.
Async<bool> ApplicationWindows::waitForPage(std::weak_ptr<AppKit::NSWindow> weak) {
  auto window = weak.lock();
  if (!window) co_return false;
  auto* host = dynamic_cast<NSWindow::WebHost*>(window.get());
  if (host == nullptr) co_return true;
  auto controller = host->webViewController();
  // Dropped before the wait so that the window can be closed and freed while its page loads.
  window.reset();
  if (!controller) co_return false;
  auto waiting = controller->loadIfNeeded(WebView::LoadState::ready, kOpeningsReadinessLimit);
  co_return co_await std::move(waiting);
}

// A visible window is left where the user put it. For a hidden one, fallBack decides whether the
// launcher's own screen may stand in when the presentation mode yields none; without a screen the
// window keeps its frame.
void ApplicationWindows::replaceIfHidden(AppKit::NSWindow& window, bool fallBack) const {
  if (window.isVisible()) return;
  std::shared_ptr<AppKit::NSScreen> screen;
  if (main_) {
    screen = dependencies_.presentationScreen(main_->presentationMode());
    if (!screen && fallBack) screen = main_->screen();
  }
  if (!screen) return;
  for (auto page : {FrontendIdentifier::ai, FrontendIdentifier::notes, FrontendIdentifier::settings,
                    FrontendIdentifier::themeStudio}) {
    // The position cache is kept per page, so the window is matched by address against the page
    // fields to find its page. A window found in none of the four fields is not moved.
    if (pageField(page).get() != &window) continue;
    PageWindowPositionCache cache(window, page, dependencies_.defaults);
    cache.restorePosition(*screen);
    return;
  }
}

// Windows that implement Activating run their own opening, as the chat does with its wait for the
// page. Others are simply made key, and the floating flag and query items are dropped.
void ApplicationWindows::activate(AppKit::NSWindow& window, bool isFloating,
                                  std::vector<Foundation::URLQueryItem> queryItems) {
  auto self = shared_from_this();
  if (auto* activating = dynamic_cast<NSWindow::Activating*>(&window)) {
    activating->makeActive(self, isFloating, std::move(queryItems));
  } else {
    window.makeKeyAndOrderFront(self);
  }
}

Async<void> ApplicationWindows::openAiChat(std::optional<TolvaneShowAiChatWindowHandler::Input> payload) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto requests = dependencies_.requests;
  auto existing = pageField(FrontendIdentifier::ai);
  // A payload decides floating by itself. Without one, an existing chat keeps its present level,
  // and a new chat opens as a normal window.
  bool floating = payload ? payload->floating : (existing && existing->level() == AppKit::NSModalPanelWindowLevel);
  // An empty list of files counts as none.
  bool hasFiles = payload && payload->filePaths && !payload->filePaths->empty();

  if (!existing) {
    AiChatWindow::Request request;
    // Query, mode, model and mention format go into the new page's URL, so just files, text and
    // chat id are left to send as requests below.
    if (payload) request = {payload->query, payload->aiModeId, payload->modelId, payload->mentionFormat};
    std::shared_ptr<AppKit::NSWindow> made = makeAiChatWindow(floating, std::move(request), pageWindowZoom());
    // Stored before the first wait, so an opening that starts meanwhile finds this window instead
    // of making a second one.
    setPageField(FrontendIdentifier::ai, made);
    activate(*made, floating, {});
    if (!payload) {
      openingsSetFlag(dependencies_.defaults, "tolvane_HasOpenedAIChat");
      co_return;
    }
    std::weak_ptr<AppKit::NSWindow> weak = made;
    // From here on the window is held weakly; its page field keeps it alive while it is open.
    made.reset();
    // The three parts are independent here: a payload with files and text sends the files first
    // and then the text. If the page does not become ready, the opening ends without the remaining
    // parts and without setting the flag.
    if (hasFiles) {
      auto waiting = waitForPage(weak);
      if (!co_await std::move(waiting)) co_return;
      auto sending = openingsSendIgnoringFailure(
          requests->aiAttachFiles(AiAttachFilesRequestInput{*payload->filePaths, floating}));
      co_await std::move(sending);
    }
    if (payload->text) {
      // The field is checked again because the window may have been closed while the previous
      // request was under way.
      if (!pageField(FrontendIdentifier::ai)) co_return;
      auto waiting = waitForPage(weak);
      if (!co_await std::move(waiting)) co_return;
      auto sending = openingsSendIgnoringFailure(requests->aiAddText(AiAddTextRequestInput{*payload->text, floating}));
      co_await std::move(sending);
    }
    if (payload->chatId) {
      if (!pageField(FrontendIdentifier::ai)) co_return;
      auto waiting = waitForPage(weak);
      if (!co_await std::move(waiting)) co_return;
      auto sending =
          openingsSendIgnoringFailure(requests->aiOpenChat(AiOpenChatRequestInput{*payload->chatId, floating}));
      co_await std::move(sending);
    }
    openingsSetFlag(dependencies_.defaults, "tolvane_HasOpenedAIChat");
    co_return;
  }

  replaceIfHidden(*existing, true);
  // The strong reference is given up before the requests below, and reveal locks the window again
  // when it is needed.
  std::weak_ptr<AppKit::NSWindow> weak = existing;
  existing.reset();
  // Reveals the window (when it still exists) with the given items.
  auto reveal = [this, &weak, floating](std::vector<Foundation::URLQueryItem> items) {
    if (auto window = weak.lock()) activate(*window, floating, std::move(items));
  };
  // Reveals, waits for the page and sends.
  auto revealThenSend = [&](Async<void> sending) -> Async<void> {
    reveal({});
    auto waiting = waitForPage(weak);
    if (!co_await std::move(waiting)) co_return;
    auto sent = openingsSendIgnoringFailure(std::move(sending));
    co_await std::move(sent);
  };
  // A mention format alone does not start a new chat; such a payload falls through to the plain
  // reveal.
  bool newChat = payload && (payload->query || payload->aiModeId || payload->modelId);
  // On an existing window the first matching part wins: a payload with files and text attaches the
  // files and does not send the text, unlike on a new window.
  if (payload && hasFiles) {
    auto opening = revealThenSend(requests->aiAttachFiles(AiAttachFilesRequestInput{*payload->filePaths, floating}));
    co_await std::move(opening);
  } else if (payload && payload->text) {
    auto opening = revealThenSend(requests->aiAddText(AiAddTextRequestInput{*payload->text, floating}));
    co_await std::move(opening);
  } else if (payload && payload->chatId) {
    auto opening = revealThenSend(requests->aiOpenChat(AiOpenChatRequestInput{*payload->chatId, floating}));
    co_await std::move(opening);
  } else if (newChat) {
    // The new chat is requested before the reveal, so the page can switch away from the old chat
    // while the window is still hidden.
    auto sending = openingsSendIgnoringFailure(requests->aiCreateNewChat(AiCreateNewChatRequestInput{
        payload->query, payload->aiModeId, payload->modelId, payload->mentionFormat, floating}));
    co_await std::move(sending);
    // The same fields are offered again as query items for a window that reads them on activation.
    // AiChatWindow::makeActive ignores its items, so there the request above does the work.
    std::vector<Foundation::URLQueryItem> items;
    if (payload->query) items.push_back({"query", payload->query});
    if (payload->aiModeId) items.push_back({"aiModeId", payload->aiModeId});
    if (payload->modelId) items.push_back({"modelId", payload->modelId});
    if (payload->mentionFormat) items.push_back({"mentionFormat", payload->mentionFormat});
    reveal(std::move(items));
  } else {
    // Awaited before the reveal, so the page has had its chance to prepare before it is seen.
    auto sending = openingsSendIgnoringFailure(requests->aiPrepareForReveal());
    co_await std::move(sending);
    reveal({});
  }
}

Async<void> ApplicationWindows::openNotes(std::optional<std::string> noteId) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto requests = dependencies_.requests;
  auto revealNotes = [&self](AppKit::NSWindow& window) {
    // The notes panel shows once its page has presented a frame.
    if (auto* notes = dynamic_cast<NotesWindow*>(&window)) {
      notes->makeKeyAndOrderFrontAferPresentationUpdate(self);
    } else {
      window.makeKeyAndOrderFront(self);
    }
  };
  if (auto existing = pageField(FrontendIdentifier::notes)) {
    applyThemeBackgroundColors();
    // Unlike the other openings, notes does not fall back to the launcher's screen: without a
    // presentation screen the panel stays where it was.
    replaceIfHidden(*existing, false);
    std::weak_ptr<AppKit::NSWindow> weak = existing;
    existing.reset();
    // The note's data is fetched and sent before the reveal, so the panel does not first show the
    // previous note. Without an id the panel comes back as it was.
    if (noteId) {
      auto fetching = fetchNotesWindowData(noteId);
      auto data = co_await std::move(fetching);
      auto sending = openingsSendIgnoringFailure(
          requests->navigateToNote(NotesNavigateToNoteRequestInput{*noteId, std::move(data)}));
      co_await std::move(sending);
    }
    if (auto window = weak.lock()) revealNotes(*window);
    co_return;
  }
  // The boot data is gathered before the window exists, because the page receives it at creation.
  auto making = makeNotesBootJSON(noteId);
  auto bootJSON = co_await std::move(making);
  // Another opening may have made the window while the data came.
  if (auto made = pageField(FrontendIdentifier::notes)) {
    revealNotes(*made);
    co_return;
  }
  std::shared_ptr<AppKit::NSWindow> made =
      NotesWindow::make(placementScreen(), noteId, std::move(bootJSON), pageWindowZoom(), pageWindowEnvironment());
  made->setDelegate(self);
  setPageField(FrontendIdentifier::notes, made);
  // The colours are applied after the window is stored in its field and before it is revealed.
  applyThemeBackgroundColors();
  revealNotes(*made);
  openingsSetFlag(dependencies_.defaults, "tolvane_HasOpenedTolvaneNotes");
}

Async<void> ApplicationWindows::showSettings(std::optional<std::string> route) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  // Settings stay closed until onboarding is finished; the welcome window opens in their place.
  if (!hasFinishedOnboarding()) {
    auto opening = open(FrontendIdentifier::welcome, {});
    co_await std::move(opening);
    co_return;
  }
  if (auto existing = pageField(FrontendIdentifier::settings)) {
    replaceIfHidden(*existing, true);
    activate(*existing, false, openingsRouteItems(route));
    co_return;
  }
  auto made = makePageWindow(FrontendIdentifier::settings);
  // No window could be made, so the field is left untouched and a later call can try again.
  if (!made) co_return;
  setPageField(FrontendIdentifier::settings, made);
  activate(*made, false, {});
}

Async<void> ApplicationWindows::showThemeStudio(std::optional<std::string> route) {
  Dispatch::preconditionMainThread("Application.Delegate.Windows");
  auto self = shared_from_this();
  auto window = pageField(FrontendIdentifier::themeStudio);
  if (window) {
    replaceIfHidden(*window, true);
  } else {
    window = makePageWindow(FrontendIdentifier::themeStudio);
    if (!window) co_return;
    setPageField(FrontendIdentifier::themeStudio, window);
  }
  // New and existing windows meet here, so both are given the route.
  activate(*window, false, openingsRouteItems(route));
  // The body awaits nothing; its co_return statements are what make it a coroutine, as the Async
  // return type needs.
  co_return;
}

}  // namespace tolvane::WebViewWindows
