#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "Foundation/Geometry.hpp"

namespace ApplicationServices {

// A virtual key code: the layout-independent code of a key on a Mac
// keyboard, which key events carry.
using CGKeyCode = std::uint16_t;

// The flags word of a key event: device-independent modifier bits in the
// upper half, device-dependent side bits (left and right keys) below 0x10000.
struct CGEventFlags {
  std::uint64_t rawValue = 0;

  static constexpr CGEventFlags maskAlphaShift() { return {0x10000}; }
  static constexpr CGEventFlags maskShift() { return {0x20000}; }
  static constexpr CGEventFlags maskControl() { return {0x40000}; }
  static constexpr CGEventFlags maskAlternate() { return {0x80000}; }
  static constexpr CGEventFlags maskCommand() { return {0x100000}; }
  static constexpr CGEventFlags maskNumericPad() { return {0x200000}; }
  static constexpr CGEventFlags maskHelp() { return {0x400000}; }
  static constexpr CGEventFlags maskSecondaryFn() { return {0x800000}; }

  constexpr bool contains(CGEventFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
  friend constexpr CGEventFlags operator|(CGEventFlags a, CGEventFlags b) { return {a.rawValue | b.rawValue}; }
  friend constexpr bool operator==(CGEventFlags, CGEventFlags) = default;
};

// The event types, by the platform's numbers. System-defined events (media
// keys and the like) are type 14; the two tap-disabled types are
// notifications a tap's callback gets, never events of the stream.
enum CGEventType : std::uint32_t {
  kCGEventNull = 0,
  kCGEventLeftMouseDown = 1,
  kCGEventLeftMouseUp = 2,
  kCGEventKeyDown = 10,
  kCGEventKeyUp = 11,
  kCGEventFlagsChanged = 12,
  kCGEventSystemDefined = 14,
  kCGEventTapDisabledByTimeout = 0xFFFFFFFEU,
  kCGEventTapDisabledByUserInput = 0xFFFFFFFFU,
};

// A set of event types: bit n stands for type n.
using CGEventMask = std::uint64_t;
// Returns the mask bit of `type` (nothing for a type of 64 or more).
constexpr CGEventMask CGEventMaskBit(CGEventType type) {
  return type < 64 ? (CGEventMask{1} << static_cast<std::uint32_t>(type)) : 0;
}

// The integer fields of an event that the system reads, by the platform's
// field numbers.
enum CGEventField : std::uint32_t {
  kCGMouseEventButtonNumber = 3,
  kCGKeyboardEventAutorepeat = 8,
  kCGKeyboardEventKeycode = 9,
};

// The button of a mouse event, by the platform's numbers.
enum CGMouseButton : std::uint32_t {
  kCGMouseButtonLeft = 0,
};

// Where an event enters the event stream (and where a tap sits): at the
// hardware's entry, at the login session's entry, or after the session's
// annotation. A tap sees the events that enter at or before its place.
enum CGEventTapLocation : std::uint32_t {
  kCGHIDEventTap = 0,
  kCGSessionEventTap = 1,
  kCGAnnotatedSessionEventTap = 2,
};

// Where a new tap goes among the taps of its place.
enum CGEventTapPlacement : std::uint32_t {
  kCGHeadInsertEventTap = 0,
  kCGTailAppendEventTap = 1,
};

// An active filter (may change and delete events) or a passive listener.
enum CGEventTapOptions : std::uint32_t {
  kCGEventTapOptionDefault = 0,
  kCGEventTapOptionListenOnly = 1,
};

// The state tables an event source reads and posts through.
enum CGEventSourceStateID : std::int32_t {
  kCGEventSourceStatePrivate = -1,
  kCGEventSourceStateCombinedSessionState = 0,
  kCGEventSourceStateHIDSystemState = 1,
};

// The data of a system-defined event (the application framework's "other"
// events: subtype and two data words), which media keys carry.
struct CGSystemDefinedData {
  std::int16_t subtype = 0;
  std::int64_t data1 = 0;
  std::int64_t data2 = -1;
  friend bool operator==(const CGSystemDefinedData&, const CGSystemDefinedData&) = default;
};

// A record appended to an event's serialised bytes (the gesture data of a
// dock swipe, key 4205): kept through a rebuild and written again after the
// event's own fields.
struct CGEventExtensionRecord {
  // Its key, masked to 14 bits.
  std::uint16_t key = 0;
  std::vector<std::uint8_t> payload;
  friend bool operator==(const CGEventExtensionRecord&, const CGEventExtensionRecord&) = default;
};

// One input event: its type, flags, integer and floating-point fields,
// location, the state table of its source, for system-defined events their
// data, and the extension records it was rebuilt with. A plain value;
// events travel as shared references (`CGEventRef`).
class CGEvent {
 public:
  // Returns the field's value; a field never set reads as 0, as on the
  // platform. The key-code field holds 16 bits, so it reads back as what
  // its low 16 bits were set to.
  std::int64_t getIntegerValueField(CGEventField field) const;
  void setIntegerValueField(CGEventField field, std::int64_t value);
  // The floating-point fields, kept apart from the integer ones (a field
  // never set reads as 0).
  double getDoubleValueField(CGEventField field) const;
  void setDoubleValueField(CGEventField field, double value);
  const std::map<std::uint32_t, std::int64_t>& integerFields() const { return fields_; }
  const std::map<std::uint32_t, double>& doubleFields() const { return doubleFields_; }
  const std::vector<CGEventExtensionRecord>& extensionRecords() const { return extensions_; }
  void setExtensionRecords(std::vector<CGEventExtensionRecord> records) { extensions_ = std::move(records); }

  CGEventFlags flags() const { return flags_; }
  void setFlags(CGEventFlags flags) { flags_ = flags; }
  CGEventType type() const { return type_; }
  void setType(CGEventType type) { type_ = type; }
  Foundation::CGPoint location() const { return location_; }
  void setLocation(Foundation::CGPoint location) { location_ = location; }
  CGEventSourceStateID sourceStateID() const { return sourceState_; }
  void setSourceStateID(CGEventSourceStateID state) { sourceState_ = state; }
  const std::optional<CGSystemDefinedData>& systemDefinedData() const { return systemDefined_; }
  void setSystemDefinedData(std::optional<CGSystemDefinedData> data) { systemDefined_ = data; }

  friend bool operator==(const CGEvent&, const CGEvent&) = default;

 private:
  std::map<std::uint32_t, std::int64_t> fields_;
  std::map<std::uint32_t, double> doubleFields_;
  std::vector<CGEventExtensionRecord> extensions_;
  CGEventFlags flags_;
  CGEventType type_ = kCGEventNull;
  Foundation::CGPoint location_;
  CGEventSourceStateID sourceState_ = kCGEventSourceStateHIDSystemState;
  std::optional<CGSystemDefinedData> systemDefined_;
};

// An event as the calls pass it: shared, changed in place by its holders.
using CGEventRef = std::shared_ptr<CGEvent>;

// A source of synthetic events: the state table it posts through, and what
// local events it lets pass while it suppresses them (kept, not modelled).
class CGEventSource {
 public:
  explicit CGEventSource(CGEventSourceStateID state) : state_(state) {}
  CGEventSourceStateID stateID() const { return state_; }
  std::optional<std::uint32_t> localEventsFilter(std::uint32_t suppressionState) const;
  void setLocalEventsFilter(std::uint32_t suppressionState, std::uint32_t filter);

 private:
  CGEventSourceStateID state_;
  std::map<std::uint32_t, std::uint32_t> filters_;
};
using CGEventSourceRef = std::shared_ptr<CGEventSource>;

// The suppression states and local-event filter bits.
inline constexpr std::uint32_t kCGEventSuppressionStateSuppressionInterval = 0;
inline constexpr std::uint32_t kCGEventSuppressionStateRemoteMouseDrag = 1;
inline constexpr std::uint32_t kCGEventFilterMaskPermitLocalMouseEvents = 1;
inline constexpr std::uint32_t kCGEventFilterMaskPermitLocalKeyboardEvents = 2;
inline constexpr std::uint32_t kCGEventFilterMaskPermitSystemDefinedEvents = 4;

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID state);
void CGEventSourceSetLocalEventsFilterDuringSuppressionState(const CGEventSourceRef& source, std::uint32_t filter,
                                                             std::uint32_t state);
// Whether the key is held in the state table (asks the installed event
// service; false without one).
bool CGEventSourceKeyState(CGEventSourceStateID state, CGKeyCode key);

// Makes a key-down or key-up event of `key` (no flags); its source's state
// table, else the HID system's.
CGEventRef CGEventCreateKeyboardEvent(const CGEventSourceRef& source, CGKeyCode key, bool keyDown);
// Makes a system-defined event with its data (the stand-in's form of the
// application framework's "other" event turned into an event here).
CGEventRef CGEventCreateSystemDefined(CGSystemDefinedData data, CGEventFlags flags = {});
CGEventRef CGEventCreateCopy(const CGEventRef& event);
// Makes an empty event (type null, no fields) of the source's state table,
// else the HID system's, at the cursor's location (global display
// coordinates: origin at the top left of the primary screen, y downwards;
// the zero point without an installed event service).
CGEventRef CGEventCreate(const CGEventSourceRef& source);
// Makes a mouse event of `mouseType` at `mouseCursorPosition` (global
// display coordinates) with `mouseButton` in its button-number field; its
// source's state table, else the HID system's. Nothing for a type that is
// no mouse event's.
CGEventRef CGEventCreateMouseEvent(const CGEventSourceRef& source, CGEventType mouseType,
                                   Foundation::CGPoint mouseCursorPosition, CGMouseButton mouseButton);
double CGEventGetDoubleValueField(const CGEventRef& event, CGEventField field);
void CGEventSetDoubleValueField(const CGEventRef& event, CGEventField field, double value);

// The event's serialised form, in a byte format of our own: the magic
// "TCGE", a version byte (1), the big-endian length of the body, the body
// (type, flags, location, source state, integer fields, floating-point
// fields as bit patterns, system-defined data; all big-endian), then the
// event's extension records. Nothing for no event.
std::optional<std::vector<std::uint8_t>> CGEventCreateData(const CGEventRef& event);
// Rebuilds an event from its serialised form. Bytes appended after the
// body are extension records, each a 16-bit big-endian payload length, a
// 16-bit big-endian key (its low 14 bits kept) and the payload; the event
// keeps them. Nothing when the bytes are not that form (a wrong magic or
// version, a length past the end, a record cut short).
CGEventRef CGEventCreateFromData(std::span<const std::uint8_t> data);
CGEventType CGEventGetType(const CGEventRef& event);
void CGEventSetType(const CGEventRef& event, CGEventType type);
CGEventFlags CGEventGetFlags(const CGEventRef& event);
void CGEventSetFlags(const CGEventRef& event, CGEventFlags flags);
std::int64_t CGEventGetIntegerValueField(const CGEventRef& event, CGEventField field);
void CGEventSetIntegerValueField(const CGEventRef& event, CGEventField field, std::int64_t value);
Foundation::CGPoint CGEventGetLocation(const CGEventRef& event);
void CGEventSetLocation(const CGEventRef& event, Foundation::CGPoint location);

// Posts the event into the stream at `location` (taps at and after it see
// it); through the installed event service, nothing without one.
void CGEventPost(CGEventTapLocation location, const CGEventRef& event);
// Posts the event to one process.
void CGEventPostToPid(pid_t pid, const CGEventRef& event);

// Moves the cursor to `newCursorPosition` (global display coordinates)
// without making a mouse event; `kCGErrorFailure` without an installed
// event service or when the event system refuses.
CGError CGWarpMouseCursorPosition(Foundation::CGPoint newCursorPosition);

}  // namespace ApplicationServices
