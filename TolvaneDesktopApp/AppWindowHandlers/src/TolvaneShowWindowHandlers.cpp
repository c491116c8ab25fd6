/*
 * Opens, toggles or closes the app's windows on request, through withWindowController, and waits
 * for the controller to finish. Most handlers use one of two helpers: one asks the controller to
 * open the page, the other leaves it to the controller's toggle. The launcher, the chat and the
 * step from welcome to launcher have logic of their own, because they look at window state or set
 * something before opening.
 */
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "AppKit/NSWindow.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/WindowVisibilityHandlers.hpp"
#include "WindowHandlers+MainActor.hpp"

// The show handlers: each hands its window kind, with its input as the
// payload where it takes one, to the window controller.
namespace tolvane::AppWindowHandlers {

namespace {

using ShowController = std::shared_ptr<WindowControllerInterface>;

// Opens (or toggles) `page` with `payload` on the main actor.
Async<void> showWindowOpen(FrontendIdentifier page, WindowOpenPayload payload) {
  auto showing =
      withWindowController<void>([page, payload = std::move(payload)](ShowController windows) -> Async<void> {
        auto opening = windows->open(page, payload);
        co_await std::move(opening);
      });
  co_await std::move(showing);
}

Async<void> showWindowToggle(FrontendIdentifier page, WindowOpenPayload payload) {
  auto showing =
      withWindowController<void>([page, payload = std::move(payload)](ShowController windows) -> Async<void> {
        auto toggling = windows->toggle(page, payload);
        co_await std::move(toggling);
      });
  co_await std::move(showing);
}

}  // namespace

Async<void> TolvaneShowMainWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto showing = withWindowController<void>([input](ShowController windows) -> Async<void> {
    // An unset compactMode keeps the current display mode, true selects compact and false regular.
    // The mode is set before opening, so the launcher is asked to show only after the change; if
    // it doesn't exist yet, the setting is skipped.
    if (input.compactMode && windows->hasMain()) {
      windows->main()->setDisplayMode(*input.compactMode ? MainWindow::DisplayMode::compact
                                                         : MainWindow::DisplayMode::regular);
    }
    auto opening = windows->open(FrontendIdentifier::main, std::monostate{});
    co_await std::move(opening);
  });
  co_await std::move(showing);
}

// Makes an empty string mean the same as an absent one, so that carriesContent can test presence
// alone: a query of "" with nothing else set counts as a bare request. An empty filePaths is left
// in place and handled there.
TolvaneShowAiChatWindowHandler::Input TolvaneShowAiChatWindowHandler::normalized(Input input) {
  for (auto* text : {&input.query, &input.aiModeId, &input.modelId, &input.mentionFormat, &input.text, &input.chatId}) {
    if (*text && (*text)->empty()) text->reset();
  }
  return input;
}

// Expects normalized input, since a string that is present but empty would count as content.
// Neither a mentionFormat alone nor an empty list of files counts, so such a request can still
// close a focused chat.
bool TolvaneShowAiChatWindowHandler::carriesContent(const Input& input) {
  return input.query || input.aiModeId || input.modelId || input.text || input.chatId ||
         (input.filePaths && !input.filePaths->empty());
}

Async<void> TolvaneShowAiChatWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto request = normalized(std::move(input));
  auto showing = withWindowController<void>([request](ShowController windows) -> Async<void> {
    auto chat = windows->window(FrontendIdentifier::ai);
    // A bare request toggles a focused chat away.
    if (chat && chat->isVisible() && chat->isKeyWindow() && !carriesContent(request)) {
      auto closing = windows->close(FrontendIdentifier::ai);
      co_await std::move(closing);
      co_return;
    }
    // Reached when the chat is absent, hidden or not the key window, and also when it is focused
    // but the request carries content, which is then delivered to it.
    auto opening = windows->open(FrontendIdentifier::ai, WindowOpenPayload(request));
    co_await std::move(opening);
  });
  co_await std::move(showing);
}

Async<void> TolvaneShowFeedbackWindowHandler::handle(IPCComponent /*source*/) {
  auto showing = showWindowToggle(FrontendIdentifier::feedback, std::monostate{});
  co_await std::move(showing);
}

Async<void> TolvaneShowNotesWindowHandler::handle(Input input, IPCComponent /*source*/) {
  // Naming a note asks the controller to open, not to toggle, so repeating the request isn't taken
  // as a wish to hide the window.
  if (input.noteId) {
    auto showing = showWindowOpen(FrontendIdentifier::notes, input);
    co_await std::move(showing);
  } else {
    auto showing = showWindowToggle(FrontendIdentifier::notes, input);
    co_await std::move(showing);
  }
}

Async<void> TolvaneShowPlaygroundWindowHandler::handle(IPCComponent /*source*/) {
  auto showing = showWindowOpen(FrontendIdentifier::playground, std::monostate{});
  co_await std::move(showing);
}

Async<void> TolvaneShowSettingsWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto showing = showWindowOpen(FrontendIdentifier::settings, input);
  co_await std::move(showing);
}

Async<void> TolvaneShowThemeStudioWindowHandler::handle(Input input, IPCComponent /*source*/) {
  auto showing = showWindowOpen(FrontendIdentifier::themeStudio, input);
  co_await std::move(showing);
}

Async<void> TolvaneShowWelcomeWindowHandler::handle(IPCComponent /*source*/) {
  auto showing = showWindowOpen(FrontendIdentifier::welcome, std::monostate{});
  co_await std::move(showing);
}

Async<void> TolvaneOpenMainWindowFromWelcomeHandler::handle(IPCComponent /*source*/) {
  auto showing = withWindowController<void>([](ShowController windows) -> Async<void> {
    auto welcome = windows->window(FrontendIdentifier::welcome);
    // Passes on the screen of the welcome window, or null when there is no such window. It is read
    // before the launcher is opened.
    MainWindowOpenContext context{MainWindowOpenContext::Source::onboarding, welcome ? welcome->screen() : nullptr};
    auto opening = windows->open(FrontendIdentifier::main, context);
    co_await std::move(opening);
  });
  co_await std::move(showing);
}

}  // namespace tolvane::AppWindowHandlers
