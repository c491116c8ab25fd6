/*
 * Names window-server messages and supplies two simple connection behaviours: a base policy
 * request built on send, and a null connection that discards what it is given. messageName visits
 * the message variant and lets overload resolution pick the matching nameOf. The null connection
 * still numbers windows, so each created window gets its own number, but it keeps no messages or
 * event sink.
 */
#include "AppKit/WindowServerConnection.hpp"

namespace AppKit {

namespace {

constexpr std::string_view nameOf(const OrderWindow&) { return "OrderWindow"; }
constexpr std::string_view nameOf(const SetWindowFrame&) { return "SetWindowFrame"; }
constexpr std::string_view nameOf(const SetWindowLevel&) { return "SetWindowLevel"; }
constexpr std::string_view nameOf(const CloseWindow&) { return "CloseWindow"; }
constexpr std::string_view nameOf(const ActivateApplication&) { return "ActivateApplication"; }
constexpr std::string_view nameOf(const YieldActivation&) { return "YieldActivation"; }
constexpr std::string_view nameOf(const SetActivationPolicy&) { return "SetActivationPolicy"; }
constexpr std::string_view nameOf(const Beep&) { return "Beep"; }
constexpr std::string_view nameOf(const SetMainMenu&) { return "SetMainMenu"; }
constexpr std::string_view nameOf(const SetStatusItem&) { return "SetStatusItem"; }
constexpr std::string_view nameOf(const RemoveStatusItem&) { return "RemoveStatusItem"; }
constexpr std::string_view nameOf(const SetGlobalEventMask&) { return "SetGlobalEventMask"; }
constexpr std::string_view nameOf(const SetWindowCollectionBehavior&) { return "SetWindowCollectionBehavior"; }
constexpr std::string_view nameOf(const PerformHapticFeedback&) { return "PerformHapticFeedback"; }
constexpr std::string_view nameOf(const SetWindowAlpha&) { return "SetWindowAlpha"; }
constexpr std::string_view nameOf(const SetKeyWindow&) { return "SetKeyWindow"; }
constexpr std::string_view nameOf(const BeginDraggingSession&) { return "BeginDraggingSession"; }
constexpr std::string_view nameOf(const EndDraggingSession&) { return "EndDraggingSession"; }
constexpr std::string_view nameOf(const PopUpMenu&) { return "PopUpMenu"; }

}  // namespace

std::string_view messageName(const WindowServerMessage& message) {
  // The lambda is instantiated for every alternative of the variant, so a new message type without
  // a nameOf overload fails to compile here. The view refers to a string literal and so outlives
  // the message.
  return std::visit([](const auto& value) { return nameOf(value); }, message);
}

bool WindowServerConnection::setActivationPolicy(NSApplicationActivationPolicy policy) {
  // The result is true whatever becomes of the message, since send returns nothing; a connection
  // that can refuse must override this.
  send(SetActivationPolicy{policy});
  return true;
}

NSWindowNumber NullWindowServerConnection::createWindow(const CreateWindow& /*window*/) { return nextWindow_++; }

void NullWindowServerConnection::send(WindowServerMessage /*message*/) {}

void NullWindowServerConnection::setEventSink(std::function<void(const WindowServerEvent&)> /*sink*/) {}

// The work is dropped without being run, so code that relies on it to continue gets no further on
// this connection.
void NullWindowServerConnection::after(std::chrono::nanoseconds /*delay*/, std::function<void()> /*work*/) {}

}  // namespace AppKit
