#pragma once

// The window server's requests of the world for the application layer (see
// `WorldRequest.hpp`): windows, the one-way messages, the screens and the
// pointer, the activation policy, URL schemes, and the connection whose
// events are callbacks to the caller's address. The messages and events
// cross as tagged records ({"kind": <name>, "value": <record>}). Handlers
// are in `src/WorldWindowServerRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>
#include <boost/mp11/algorithm.hpp>

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "AppKit/NSEvent.hpp"
#include "AppKit/WindowServerConnection.hpp"
#include "Foundation/Geometry.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace Foundation {
BOOST_DESCRIBE_STRUCT(NSEdgeInsets, (), (top, left, bottom, right))
}  // namespace Foundation

namespace AppKit {

BOOST_DESCRIBE_STRUCT(NSEvent::ModifierFlags, (), (rawValue))
BOOST_DESCRIBE_STRUCT(NSEvent, (),
                      (type, modifierFlags, characters, charactersIgnoringModifiers, keyCode, isARepeat,
                       locationInWindow, windowNumber, clickCount, buttonNumber, deltaX, deltaY, timestamp))
BOOST_DESCRIBE_STRUCT(NSWindowCollectionBehavior, (), (rawValue))
BOOST_DESCRIBE_STRUCT(MenuItemSnapshot, (),
                      (title, separator, keyEquivalent, modifierMask, action, hasHandler, imageName, symbolName,
                       enabled, alternate, tag, submenu, imageIsTemplate, hidden, hasView))
BOOST_DESCRIBE_STRUCT(MenuSnapshot, (), (title, items))
BOOST_DESCRIBE_STRUCT(ScreenInfo, (),
                      (displayID, frame, visibleFrame, safeAreaInsets, backingScaleFactor, localizedName,
                       auxiliaryTopLeftArea, auxiliaryTopRightArea, refreshRate))

BOOST_DESCRIBE_STRUCT(OrderWindow, (), (window, place))
BOOST_DESCRIBE_STRUCT(SetWindowFrame, (), (window, frame))
BOOST_DESCRIBE_STRUCT(SetWindowLevel, (), (window, level))
BOOST_DESCRIBE_STRUCT(CloseWindow, (), (window))
BOOST_DESCRIBE_STRUCT(ActivateApplication, (), (ignoringOtherApps))
BOOST_DESCRIBE_STRUCT(YieldActivation, (), (pid))
BOOST_DESCRIBE_STRUCT(SetActivationPolicy, (), (policy))
BOOST_DESCRIBE_STRUCT(Beep, (), ())
BOOST_DESCRIBE_STRUCT(SetMainMenu, (), (menu))
BOOST_DESCRIBE_STRUCT(SetStatusItem, (),
                      (id, length, imageName, menu, imageIsTemplate, visible, title, toolTip, autosaveName,
                       preferredPosition, behavior, hasAction))
BOOST_DESCRIBE_STRUCT(RemoveStatusItem, (), (id))
BOOST_DESCRIBE_STRUCT(SetGlobalEventMask, (), (mask))
BOOST_DESCRIBE_STRUCT(SetWindowCollectionBehavior, (), (window, behavior))
BOOST_DESCRIBE_STRUCT(PerformHapticFeedback, (), (pattern, performanceTime))
BOOST_DESCRIBE_STRUCT(SetWindowAlpha, (), (window, alpha))
BOOST_DESCRIBE_STRUCT(SetKeyWindow, (), (window, nonactivatingPanel))
BOOST_DESCRIBE_STRUCT(BeginDraggingSession, (), (session, items, promises, types))
BOOST_DESCRIBE_STRUCT(EndDraggingSession, (), (session, operation, promisesAsked))
BOOST_DESCRIBE_STRUCT(PopUpMenu, (), (menu, location))

BOOST_DESCRIBE_STRUCT(ApplicationActivationChanged, (), (active))
BOOST_DESCRIBE_STRUCT(SystemAppearanceChanged, (), (name))
BOOST_DESCRIBE_STRUCT(KeyEquivalentPressed, (), (event))
BOOST_DESCRIBE_STRUCT(MenuItemChosen, (), (statusItem, titlePath, event))
BOOST_DESCRIBE_STRUCT(QuitRequested, (), (senderPID))
BOOST_DESCRIBE_STRUCT(ReopenRequested, (), ())
BOOST_DESCRIBE_STRUCT(OpenURLsRequested, (), (urls))
BOOST_DESCRIBE_STRUCT(InputEventReceived, (), (event))
BOOST_DESCRIBE_STRUCT(GlobalEventReceived, (), (event))
BOOST_DESCRIBE_STRUCT(ScreensChanged, (), (screens))
BOOST_DESCRIBE_STRUCT(WindowOcclusionChanged, (), (window, visible))
BOOST_DESCRIBE_STRUCT(KeyFocusRevoked, (), ())
BOOST_DESCRIBE_STRUCT(WindowLiveResize, (), (window, inLiveResize, frame))
BOOST_DESCRIBE_STRUCT(DraggingSessionReleased, (), (session, location, accepted, promiseFolder))
BOOST_DESCRIBE_STRUCT(StatusItemClicked, (), (statusItem, button, modifiers))
BOOST_DESCRIBE_STRUCT(StatusItemRemovedByUser, (), (statusItem))
BOOST_DESCRIBE_STRUCT(PopUpMenuClosed, (), (titlePath))

// The enumerations cross as their numbers; a number that names none does
// not decode.
std::uint32_t rawValue(NSEvent::EventType type);
std::optional<NSEvent::EventType> fromRawValue(tolvane::Tag<NSEvent::EventType>, std::uint32_t raw);
std::int64_t rawValue(NSApplicationActivationPolicy policy);
std::optional<NSApplicationActivationPolicy> fromRawValue(tolvane::Tag<NSApplicationActivationPolicy>,
                                                          std::int64_t raw);
std::uint8_t rawValue(OrderWindow::Place place);
std::optional<OrderWindow::Place> fromRawValue(tolvane::Tag<OrderWindow::Place>, std::uint8_t raw);

// A message or an event is {"kind": <its record's name>, "value": <record>}.
// Templates of exactly the variants: an alternative, which converts to its
// variant, keeps its own rule.
void encodeMessage(tolvane::Encoder& encoder, const WindowServerMessage& message);
void encodeEvent(tolvane::Encoder& encoder, const WindowServerEvent& event);
template <class T>
requires std::same_as<T, WindowServerMessage>
void encode(tolvane::Encoder& encoder, const T& message) { encodeMessage(encoder, message); }
template <class T>
requires std::same_as<T, WindowServerEvent>
void encode(tolvane::Encoder& encoder, const T& event) { encodeEvent(encoder, event); }
WindowServerMessage decode(tolvane::Decoder& decoder, tolvane::Tag<WindowServerMessage>);
WindowServerEvent decode(tolvane::Decoder& decoder, tolvane::Tag<WindowServerEvent>);

}  // namespace AppKit

namespace SimulatedDesktop {

namespace detail {

// Codes a variant as a tagged record, by the names of its alternatives.
template <class... T>
void encodeTagged(tolvane::Encoder& encoder, const std::variant<T...>& value,
                  const std::array<std::string_view, sizeof...(T)>& names) {
  auto container = encoder.container();
  container.encode(std::string(names.at(value.index())), "kind");
  std::visit([&container](const auto& alternative) { container.encode(alternative, "value"); }, value);
}

template <class Variant>
Variant decodeTagged(tolvane::Decoder& decoder,
                     const std::array<std::string_view, std::variant_size_v<Variant>>& names) {
  auto container = decoder.container();
  auto kind = container.template decode<std::string>("kind");
  std::optional<Variant> decoded;
  boost::mp11::mp_for_each<boost::mp11::mp_iota_c<std::variant_size_v<Variant>>>([&](auto index) {
    if (decoded || names[index] != kind) return;
    using Alternative = std::variant_alternative_t<decltype(index)::value, Variant>;
    decoded.emplace(std::in_place_index<decltype(index)::value>, container.template decode<Alternative>("value"));
  });
  if (!decoded) {
    throw tolvane::DecodingError::dataCorrupted(
        tolvane::CodingErrorContext{container.codingPath(), "No alternative is named \"" + kind + "\"", {}});
  }
  return std::move(*decoded);
}

}  // namespace detail

// --- Windows, screens and the pointer -------------------------------------------

// Makes a window of process `owner`, ordered out; `frame` in the
// framework's coordinates. The reply is its number.
struct CreateApplicationWindow {
  static constexpr std::string_view kName = "createWindow";
  using Reply = WindowNumber;
  pid_t owner = 0;
  std::int32_t level = 0;
  Foundation::CGRect frame;
  std::string title;
  Reply handle(World& world) const;
  pid_t callerPid() const { return owner; }
};
BOOST_DESCRIBE_STRUCT(CreateApplicationWindow, (), (owner, level, frame, title))

// One message of process `pid` to the window server (one-way; frames in
// the framework's coordinates).
struct SendWindowServerMessage {
  static constexpr std::string_view kName = "windowServerMessage";
  using Reply = void;
  pid_t pid = 0;
  AppKit::WindowServerMessage message;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(SendWindowServerMessage, (), (pid, message))

// The screens, the first the primary one, in the framework's coordinates.
struct ApplicationScreens {
  static constexpr std::string_view kName = "screens";
  using Reply = std::vector<AppKit::ScreenInfo>;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ApplicationScreens, (), ())

// The pointer, in the framework's coordinates.
struct MouseLocation {
  static constexpr std::string_view kName = "mouseLocation";
  using Reply = Foundation::CGPoint;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(MouseLocation, (), ())

// The front-most shown window at a point of the framework's coordinates,
// below window `below` (0: of all); 0 when none is there.
struct WindowNumberAtPoint {
  static constexpr std::string_view kName = "windowNumberAtPoint";
  using Reply = std::int64_t;
  Foundation::CGPoint point;
  std::int64_t below = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(WindowNumberAtPoint, (), (point, below))

// The application's own switch of its activation policy; whether it was set.
struct RequestActivationPolicy {
  static constexpr std::string_view kName = "setActivationPolicy";
  using Reply = bool;
  pid_t pid = 0;
  ActivationPolicy policy = ActivationPolicy::regular;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(RequestActivationPolicy, (), (pid, policy))

// The URL schemes process `pid` opens (one-way).
struct DeclareURLSchemes {
  static constexpr std::string_view kName = "declareURLSchemes";
  using Reply = void;
  pid_t pid = 0;
  std::vector<std::string> schemes;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(DeclareURLSchemes, (), (pid, schemes))

// Where the status bar lays out the button of process `pid`'s status item
// `statusItem`, in the framework's coordinates; none when it shows nowhere.
struct StatusItemButtonFrame {
  static constexpr std::string_view kName = "statusItemButtonFrame";
  using Reply = std::optional<Foundation::CGRect>;
  pid_t pid = 0;
  std::uint64_t statusItem = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(StatusItemButtonFrame, (), (pid, statusItem))

// --- The connection -----------------------------------------------------------------

// Connects process `pid` under the client's id `connection`: its events go
// to the caller's address, each a `WindowServerEventSent` (one-way).
struct ConnectApplication {
  static constexpr std::string_view kName = "connectApplication";
  using Reply = void;
  pid_t pid = 0;
  std::uint64_t connection = 0;
  std::string callbacks;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ConnectApplication, (), (pid, connection, callbacks))

struct DisconnectApplication {
  static constexpr std::string_view kName = "disconnectApplication";
  using Reply = void;
  pid_t pid = 0;
  std::uint64_t connection = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(DisconnectApplication, (), (pid, connection))

// The connection `connection` of process `pid` has handled the oldest key
// event (key-down, key-up, flags change) sent to it as an input event that
// it had not said so for yet (one-way): a stroke's key comes up after its
// key-down was handled.
struct KeyEventHandled {
  static constexpr std::string_view kName = "keyEventHandled";
  using Reply = void;
  pid_t pid = 0;
  std::uint64_t connection = 0;
  // Only the process itself says it handled its key event.
  pid_t callerPid() const { return pid; }
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(KeyEventHandled, (), (pid, connection))

// A callback: one event of the window server for the connected process.
struct WindowServerEventSent {
  static constexpr std::string_view kName = "windowServerEvent";
  AppKit::WindowServerEvent event;
};
BOOST_DESCRIBE_STRUCT(WindowServerEventSent, (), (event))

// Adds every request above to `table`.
void addWindowServerRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
