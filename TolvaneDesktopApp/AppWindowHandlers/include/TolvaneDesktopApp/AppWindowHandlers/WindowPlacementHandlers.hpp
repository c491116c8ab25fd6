#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The "tolvane" requests that place and present the application's windows:
// a page's window resized or moved, the launcher put back at its default
// position, the AI chat floating, the application's appearance, the
// launcher's compact size, a title-bar zoom and a window drag from a press
// in its page. Each handler is stateless, runs its work on the main actor
// in one step (nothing awaited after the switch) and never logs, but for
// the drag that cannot start.
namespace tolvane::AppWindowHandlers {

// "tolvane.resizeWindow": the frame of the named page's window from the
// given numbers, the others kept (the top edge when only the height
// changes); animated only when asked. The notes window records a given
// height as its page's.
struct TolvaneResizeWindowHandler {
  struct Input {
    std::string webViewId;
    std::optional<bool> animated;
    std::optional<double> topLeftPointX;
    std::optional<double> topLeftPointY;
    std::optional<double> width;
    std::optional<double> height;
  };
  static constexpr std::string_view method = "tolvane.resizeWindow";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.resetPosition": the launcher back at its default origin, not
// animated.
struct TolvaneResetPositionHandler {
  static constexpr std::string_view method = "tolvane.resetPosition";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.setAiChatWindowFloating": the AI chat window floats or not;
// floating the key chat of the active application with no other page window
// keeping the Dock icon first asks the application to come back when it
// resigns active.
struct TolvaneSetAiChatWindowFloatingHandler {
  struct Input {
    bool floating = false;
  };
  static constexpr std::string_view method = "tolvane.setAiChatWindowFloating";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.setAppearance": dark, light, or none ("auto": the system's).
struct TolvaneSetAppearanceHandler {
  struct Input {
    // Raw texts "dark", "light", "auto" (exactly).
    enum class Appearance : std::uint8_t { dark, light, automatic };
    Appearance appearance = Appearance::automatic;
  };
  static constexpr std::string_view method = "tolvane.setAppearance";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

std::string_view rawValue(TolvaneSetAppearanceHandler::Input::Appearance appearance);
std::optional<TolvaneSetAppearanceHandler::Input::Appearance> fromRawValue(
    Tag<TolvaneSetAppearanceHandler::Input::Appearance>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<TolvaneSetAppearanceHandler::Input::Appearance>) {
  return {"TolvaneDesktopApp", "TolvaneSetAppearanceHandler.Input.Appearance"};
}

// "tolvane.setCompactMode": the launcher's compact or expanded size.
struct TolvaneSetCompactModeHandler {
  struct Input {
    bool enabled = false;
  };
  static constexpr std::string_view method = "tolvane.setCompactMode";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "tolvane.toggleZoom": the sending page's window zoomed as a double click
// on its title bar would (the notes panel by its own zoom); never fails.
struct TolvaneToggleZoomHandler {
  static constexpr std::string_view method = "tolvane.toggleZoom";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "tolvane.dragStart": the sending page's window follows the pointer from
// the press at (x, y) in its page until the release.
struct TolvaneDragStartHandler {
  struct Input {
    double x = 0;
    double y = 0;
  };
  static constexpr std::string_view method = "tolvane.dragStart";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(TolvaneResizeWindowHandler::Input, (),
                      (webViewId, animated, topLeftPointX, topLeftPointY, width, height))
BOOST_DESCRIBE_STRUCT(TolvaneSetAiChatWindowFloatingHandler::Input, (), (floating))
BOOST_DESCRIBE_STRUCT(TolvaneSetAppearanceHandler::Input, (), (appearance))
BOOST_DESCRIBE_STRUCT(TolvaneSetCompactModeHandler::Input, (), (enabled))
BOOST_DESCRIBE_STRUCT(TolvaneDragStartHandler::Input, (), (x, y))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the seven handlers into their slots.
RequestHandlerSlots& replaceWindowPlacementHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
