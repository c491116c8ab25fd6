/*
 * Carries application traffic to the simulated window server and its events back, in two layers.
 * The AppKit half turns messages and events into named encodings and maps enum values to raw
 * numbers and back, refusing numbers that stand for no value. The SimulatedDesktop half gives each
 * request a handle that runs against the World and mostly forwards to its screen state,
 * application layer or keyboard. Applications and the world use different coordinates, so frames
 * and points go through the screen state's flipped on the way in and again on the way out.
 */
#include "SimulatedDesktop/WorldWindowServerRequests.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"

namespace AppKit {

namespace {

// The alternatives' names, in the variants' order.
constexpr std::array<std::string_view, std::variant_size_v<WindowServerMessage>> kMessageNames{
    "OrderWindow",
    "SetWindowFrame",
    "SetWindowLevel",
    "CloseWindow",
    "ActivateApplication",
    "YieldActivation",
    "SetActivationPolicy",
    "Beep",
    "SetMainMenu",
    "SetStatusItem",
    "RemoveStatusItem",
    "SetGlobalEventMask",
    "SetWindowCollectionBehavior",
    "PerformHapticFeedback",
    "SetWindowAlpha",
    "SetKeyWindow",
    "BeginDraggingSession",
    "EndDraggingSession",
    "PopUpMenu"};
// These names follow the order of the WindowServerEvent alternatives in the same way. The size
// comes from the variant, so one name too many fails to compile, while one too few compiles and
// leaves an empty name at the end.
constexpr std::array<std::string_view, std::variant_size_v<WindowServerEvent>> kEventNames{
    "ApplicationActivationChanged",
    "SystemAppearanceChanged",
    "KeyEquivalentPressed",
    "MenuItemChosen",
    "QuitRequested",
    "ReopenRequested",
    "OpenURLsRequested",
    "InputEventReceived",
    "GlobalEventReceived",
    "ScreensChanged",
    "WindowOcclusionChanged",
    "KeyFocusRevoked",
    "WindowLiveResize",
    "DraggingSessionReleased",
    "StatusItemClicked",
    "StatusItemRemovedByUser",
    "PopUpMenuClosed"};

}  // namespace

std::uint32_t rawValue(NSEvent::EventType type) { return static_cast<std::uint32_t>(type); }

// Only the listed types can be read back; a raw number outside the list gives nullopt instead of
// an enum value without a name. A type added to the enum has to be added here too, or rawValue
// writes a number that this refuses.
std::optional<NSEvent::EventType> fromRawValue(tolvane::Tag<NSEvent::EventType>, std::uint32_t raw) {
  using Type = NSEvent::EventType;
  for (auto type : {Type::leftMouseDown, Type::leftMouseUp, Type::rightMouseDown, Type::rightMouseUp, Type::mouseMoved,
                    Type::leftMouseDragged, Type::rightMouseDragged, Type::mouseEntered, Type::mouseExited,
                    Type::keyDown, Type::keyUp, Type::flagsChanged, Type::appKitDefined, Type::systemDefined,
                    Type::applicationDefined, Type::otherMouseDown, Type::otherMouseUp, Type::otherMouseDragged}) {
    if (static_cast<std::uint32_t>(type) == raw) return type;
  }
  return std::nullopt;
}

std::int64_t rawValue(NSApplicationActivationPolicy policy) { return static_cast<std::int64_t>(policy); }

std::optional<NSApplicationActivationPolicy> fromRawValue(tolvane::Tag<NSApplicationActivationPolicy>,
                                                          std::int64_t raw) {
  // The bounds are tested before the cast, which would accept any number by itself: 2 becomes a
  // policy, while 3 and -1 give nullopt.
  if (raw < 0 || raw > 2) return std::nullopt;
  return static_cast<NSApplicationActivationPolicy>(raw);
}

std::uint8_t rawValue(OrderWindow::Place place) { return static_cast<std::uint8_t>(place); }

std::optional<OrderWindow::Place> fromRawValue(tolvane::Tag<OrderWindow::Place>, std::uint8_t raw) {
  // raw is unsigned, so only the upper bound needs a test. The test takes out as the highest
  // place; a place numbered above it would be refused.
  if (raw > static_cast<std::uint8_t>(OrderWindow::Place::out)) return std::nullopt;
  return static_cast<OrderWindow::Place>(raw);
}

// The encoder and the decoder of a variant have to share one name table, here and for the events
// below.
void encodeMessage(tolvane::Encoder& encoder, const WindowServerMessage& message) {
  SimulatedDesktop::detail::encodeTagged(encoder, message, kMessageNames);
}

WindowServerMessage decode(tolvane::Decoder& decoder, tolvane::Tag<WindowServerMessage>) {
  return SimulatedDesktop::detail::decodeTagged<WindowServerMessage>(decoder, kMessageNames);
}

void encodeEvent(tolvane::Encoder& encoder, const WindowServerEvent& event) {
  SimulatedDesktop::detail::encodeTagged(encoder, event, kEventNames);
}

WindowServerEvent decode(tolvane::Decoder& decoder, tolvane::Tag<WindowServerEvent>) {
  return SimulatedDesktop::detail::decodeTagged<WindowServerEvent>(decoder, kEventNames);
}

}  // namespace AppKit

namespace SimulatedDesktop {

WindowNumber CreateApplicationWindow::handle(World& world) const {
  WindowDescription description;
  description.owner = owner;
  description.level = level;
  // The world keeps frames in its own coordinates.
  description.frame = world.screenState().flipped(frame);
  description.title = title;
  // The window starts ordered out, so creating it shows nothing until something orders it in.
  description.orderedIn = false;
  return world.createWindow(description);
}

void SendWindowServerMessage::handle(World& world) const {
  // handle is const, so the frame is converted in a copy. Only SetWindowFrame is changed; the
  // other alternatives reach the application layer as they were sent.
  auto applied = message;
  // The world keeps frames in its own coordinates.
  if (auto* frameMessage = std::get_if<AppKit::SetWindowFrame>(&applied)) {
    frameMessage->frame = world.screenState().flipped(frameMessage->frame);
  }
  world.applicationLayer().applyWindowServerMessage(pid, applied);
}

std::vector<AppKit::ScreenInfo> ApplicationScreens::handle(World& world) const {
  return world.screenState().screenInfos();
}

// The flip that takes application frames into world coordinates is used here in the other
// direction, so it has to be its own inverse.
Foundation::CGPoint MouseLocation::handle(World& world) const {
  auto& screens = world.screenState();
  return screens.flipped(screens.mouseLocation());
}

std::int64_t WindowNumberAtPoint::handle(World& world) const {
  auto& screens = world.screenState();
  // The lookup works in world coordinates, hence the flip first. A miss is answered with 0, so
  // callers must read 0 as no window.
  return screens.windowNumberAt(screens.flipped(point), below).value_or(0);
}

bool RequestActivationPolicy::handle(World& world) const {
  return world.applicationLayer().requestActivationPolicy(pid, policy);
}

void DeclareURLSchemes::handle(World& world) const { world.applicationLayer().declareURLSchemes(pid, schemes); }

std::optional<Foundation::CGRect> StatusItemButtonFrame::handle(World& world) const {
  auto frame = world.applicationLayer().statusItemFrame(pid, statusItem);
  if (!frame) return std::nullopt;
  return world.screenState().flipped(*frame);
}

void ConnectApplication::handle(World& world) const {
  // The world posts each event to the address's executor, where it reaches
  // the address at once.
  const auto& sent = world.callbacks();
  // The lambda captures copies of the callbacks pointer and the address, not this request, because
  // events come long after handle has returned.
  world.applicationLayer().connectApplication(pid, connection, sent->executorOf(callbacks, world.queue().executor()),
                                              [sent, address = callbacks](const AppKit::WindowServerEvent& event) {
                                                sent->deliverNow(address, WindowServerEventSent{event});
                                              });
}

void DisconnectApplication::handle(World& world) const {
  world.applicationLayer().disconnectApplication(pid, connection);
}

void KeyEventHandled::handle(World& world) const { world.keyboard().keyEventHandled(pid, connection); }

// A new request type needs a line here as well as its handle; defining the handle does not put it
// in the table.
void addWindowServerRequests(WorldRequestTable& table) {
  table.add<CreateApplicationWindow>();
  table.add<SendWindowServerMessage>();
  table.add<ApplicationScreens>();
  table.add<MouseLocation>();
  table.add<WindowNumberAtPoint>();
  table.add<RequestActivationPolicy>();
  table.add<DeclareURLSchemes>();
  table.add<ConnectApplication>();
  table.add<DisconnectApplication>();
  table.add<KeyEventHandled>();
  table.add<StatusItemButtonFrame>();
}

}  // namespace SimulatedDesktop
