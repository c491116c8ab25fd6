#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/WindowOpenPayload.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The "tolvane" requests that show and hide the application's own windows,
// open the launcher page at a route, report the key window, hand the focus
// back to the application the user came from and record the launcher's
// hotkey-presented view. Each handler is stateless and never logs (the
// window controller logs its own steps); each runs its window work on the
// main actor, in a task of its own that the request awaits, over the
// installed window controller (`AppWindowHandlers::services`). The inputs
// of the four window kinds that take one are the payload records the
// window controller reads (`WindowOpenPayload`).
namespace tolvane::AppWindowHandlers {

// "tolvane.showMainWindow": switches the launcher to the compact or the
// expanded size when asked, then opens it.
struct TolvaneShowMainWindowHandler {
  struct Input {
    std::optional<bool> compactMode;
  };
  static constexpr std::string_view method = "tolvane.showMainWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.showAiChatWindow": a request without content closes a visible
// key chat, else the chat opens with the input (empty texts count as
// absent).
struct TolvaneShowAiChatWindowHandler {
  using Input = ::tolvane::TolvaneShowAiChatWindowHandler::Input;
  static constexpr std::string_view method = "tolvane.showAiChatWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
  // Empty `query`, `aiModeId`, `modelId`, `mentionFormat`, `text` and
  // `chatId` become absent.
  static Input normalized(Input input);
  // Whether it asks for more than showing the chat: a query, mode, model,
  // text, chat or at least one file (the mention format and the floating
  // state do not count).
  static bool carriesContent(const Input& input);
};

// "tolvane.showFeedbackWindow": toggles the feedback window.
struct TolvaneShowFeedbackWindowHandler {
  static constexpr std::string_view method = "tolvane.showFeedbackWindow";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.showNotesWindow": with a note, opens the notes window on it;
// without, toggles the window.
struct TolvaneShowNotesWindowHandler {
  using Input = ::tolvane::TolvaneShowNotesWindowHandler::Input;
  static constexpr std::string_view method = "tolvane.showNotesWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.showPlaygroundWindow".
struct TolvaneShowPlaygroundWindowHandler {
  static constexpr std::string_view method = "tolvane.showPlaygroundWindow";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.showSettingsWindow": opens the settings at the input's query.
struct TolvaneShowSettingsWindowHandler {
  using Input = ::tolvane::TolvaneShowSettingsWindowHandler::Input;
  static constexpr std::string_view method = "tolvane.showSettingsWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.showThemeStudioWindow": opens the theme studio at the input's
// query.
struct TolvaneShowThemeStudioWindowHandler {
  using Input = ::tolvane::TolvaneShowThemeStudioWindowHandler::Input;
  static constexpr std::string_view method = "tolvane.showThemeStudioWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.showWelcomeWindow".
struct TolvaneShowWelcomeWindowHandler {
  static constexpr std::string_view method = "tolvane.showWelcomeWindow";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.hideMainWindow": closes the launcher while it is visible and not
// fully transparent.
struct TolvaneHideMainWindowHandler {
  static constexpr std::string_view method = "tolvane.hideMainWindow";
  using Output = void;
  static Async<void> handle(IPCComponent source);
  // The same on the main actor.
  static Async<void> hideMainWindow();
};

// "tolvane.hideWindow": the launcher as "tolvane.hideMainWindow" hides it;
// any other visible window by its own `close()`; a page without a window
// (the hud, Quick Look, a closed one) succeeds without doing anything.
struct TolvaneHideWindowHandler {
  struct Input {
    FrontendIdentifier identifier = FrontendIdentifier::main;
  };
  static constexpr std::string_view method = "tolvane.hideWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.openMainWindowFromWelcome": the step from the welcome flow into
// the launcher, on the welcome window's screen.
struct TolvaneOpenMainWindowFromWelcomeHandler {
  static constexpr std::string_view method = "tolvane.openMainWindowFromWelcome";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.openTolvaneMainAtRoute": asks the launcher page to open at a
// route, and waits for its reply; no window changes.
struct TolvaneOpenTolvaneMainAtRouteHandler {
  // The page's own request input: the keys pass on as received.
  using Input = GeneralOpenTolvaneMainAtRouteRequestInput;
  static constexpr std::string_view method = "tolvane.openTolvaneMainAtRoute";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.getFocusedTolvaneWindowIdentifier": the page of the key window,
// or null when no window of ours that hosts a page is key.
struct TolvaneGetFocusedTolvaneWindowIdentifierHandler {
  static constexpr std::string_view method = "tolvane.getFocusedTolvaneWindowIdentifier";
  using Output = std::optional<std::string>;
  static Async<Output> handle(IPCComponent source);
};

// "tolvane.resignKeyWindow": the named window resigns the key and the
// application the user came from (taken before) is activated.
struct TolvaneResignKeyWindowHandler {
  struct Input {
    // A page's raw value, resolved by the handler: an unknown one is "no
    // such window", not a decoding failure.
    std::string webViewId;
  };
  static constexpr std::string_view method = "tolvane.resignKeyWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.mainViewHotkeyPresentedChanged": records on the launcher
// whether it shows the view its hotkey presented; ignored while a
// replacement launcher is being built.
struct TolvaneMainViewHotkeyPresentedChangedHandler {
  struct Input {
    bool presented = false;
  };
  static constexpr std::string_view method = "tolvane.mainViewHotkeyPresentedChanged";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(TolvaneShowMainWindowHandler::Input, (), (compactMode))
BOOST_DESCRIBE_STRUCT(TolvaneHideWindowHandler::Input, (), (identifier))
BOOST_DESCRIBE_STRUCT(TolvaneResignKeyWindowHandler::Input, (), (webViewId))
BOOST_DESCRIBE_STRUCT(TolvaneMainViewHotkeyPresentedChangedHandler::Input, (), (presented))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the fifteen handlers into their slots.
RequestHandlerSlots& replaceWindowVisibilityHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
