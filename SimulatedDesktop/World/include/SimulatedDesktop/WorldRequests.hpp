#pragma once

// The coded requests of the world, one record per question or message (see
// `WorldRequest.hpp`). Fields are the arguments; each record's handler is
// defined in `src/WorldRequests.cpp` and registered in its table.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"
#include "SimulatedDesktop/WorldValueCoding.hpp"

namespace SimulatedDesktop {

// --- Trust ---------------------------------------------------------------------

// Whether the process is trusted for accessibility.
struct IsProcessTrusted {
  static constexpr std::string_view kName = "isProcessTrusted";
  using Reply = bool;
  pid_t pid = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(IsProcessTrusted, (), (pid))

// The same question, asking the user when trust is not granted yet.
struct IsProcessTrustedWithPrompt {
  static constexpr std::string_view kName = "isProcessTrustedWithPrompt";
  using Reply = bool;
  pid_t pid = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(IsProcessTrustedWithPrompt, (), (pid))

// Lets the child processes of `pid` (the helpers it spawns, which name it
// as the process they act for) act in its name on a world served to other
// processes (`World::allowChildAgents`). Only the process itself grants
// it.
struct AllowChildAgents {
  static constexpr std::string_view kName = "allowChildAgents";
  using Reply = void;
  pid_t pid = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(AllowChildAgents, (), (pid))

// Whether any process holds secure event input.
struct IsSecureEventInputEnabled {
  static constexpr std::string_view kName = "isSecureEventInputEnabled";
  using Reply = bool;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(IsSecureEventInputEnabled, (), ())

// --- The window list -------------------------------------------------------------

// The window list front to back; none when the world has no screen.
struct CopyWindowInfo {
  static constexpr std::string_view kName = "copyWindowInfo";
  using Reply = std::optional<std::vector<WindowListEntry>>;
  bool onScreenOnly = false;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(CopyWindowInfo, (), (onScreenOnly))

// --- Event taps and posted events -------------------------------------------------

// Makes an event tap of the process `pid`; its deliveries go to the
// caller's callback address `callbacks` (each an `EventTapDelivered`).
// Nothing when the world refuses one.
struct CreateEventTap {
  static constexpr std::string_view kName = "createEventTap";
  using Reply = std::optional<std::uint64_t>;
  pid_t pid = 0;
  std::uint32_t location = 0;
  std::uint32_t placement = 0;
  std::uint32_t options = 0;
  std::uint64_t mask = 0;
  std::string callbacks;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(CreateEventTap, (), (pid, location, placement, options, mask, callbacks))

// A callback: what a tap is handed (an event, and the sequence its verdict
// names; 0 for a notification).
struct EventTapDelivered {
  static constexpr std::string_view kName = "eventTapDelivered";
  std::uint64_t sequence = 0;
  ApplicationServices::CGEvent event;
};
BOOST_DESCRIBE_STRUCT(EventTapDelivered, (), (sequence, event))

// Enables or disables an event tap (one-way).
struct EnableEventTap {
  static constexpr std::string_view kName = "enableEventTap";
  using Reply = void;
  std::uint64_t tap = 0;
  bool enable = false;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(EnableEventTap, (), (tap, enable))

struct IsEventTapEnabled {
  static constexpr std::string_view kName = "isEventTapEnabled";
  using Reply = bool;
  std::uint64_t tap = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(IsEventTapEnabled, (), (tap))

// Lets an event tap go (one-way).
struct ReleaseEventTap {
  static constexpr std::string_view kName = "releaseEventTap";
  using Reply = void;
  std::uint64_t tap = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ReleaseEventTap, (), (tap))

// A tap's verdict on the key event in flight (`sequence`): the event to
// pass on, or none to drop it (one-way).
struct AnswerEventTap {
  static constexpr std::string_view kName = "answerEventTap";
  using Reply = void;
  std::uint64_t tap = 0;
  std::uint64_t sequence = 0;
  std::optional<ApplicationServices::CGEvent> verdict;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(AnswerEventTap, (), (tap, sequence, verdict))

// Posts a synthetic event into the event stream at `location` (one-way).
struct PostEvent {
  static constexpr std::string_view kName = "postEvent";
  using Reply = void;
  pid_t poster = 0;
  std::uint32_t location = 0;
  ApplicationServices::CGEvent event;
  Reply handle(World& world) const;
  pid_t callerPid() const { return poster; }
};
BOOST_DESCRIBE_STRUCT(PostEvent, (), (poster, location, event))

// Posts a synthetic event to one process (one-way).
struct PostEventToPid {
  static constexpr std::string_view kName = "postEventToPid";
  using Reply = void;
  pid_t poster = 0;
  pid_t target = 0;
  ApplicationServices::CGEvent event;
  Reply handle(World& world) const;
  pid_t callerPid() const { return poster; }
};
BOOST_DESCRIBE_STRUCT(PostEventToPid, (), (poster, target, event))

// Whether a key is down in a source state table.
struct EventSourceKeyState {
  static constexpr std::string_view kName = "eventSourceKeyState";
  using Reply = bool;
  std::int32_t state = 0;
  ApplicationServices::CGKeyCode key = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(EventSourceKeyState, (), (state, key))

// The cursor's location in global display coordinates (the world's own).
struct EventCursorLocation {
  static constexpr std::string_view kName = "eventCursorLocation";
  using Reply = Foundation::CGPoint;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(EventCursorLocation, (), ())

// Moves the cursor without a mouse event; whether it moved.
struct WarpCursor {
  static constexpr std::string_view kName = "warpCursor";
  using Reply = bool;
  pid_t pid = 0;
  Foundation::CGPoint location;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(WarpCursor, (), (pid, location))

// --- Facts -----------------------------------------------------------------------

// The platform's version, a fact of the world.
struct PlatformVersion {
  static constexpr std::string_view kName = "platformVersion";
  using Reply = Foundation::OperatingSystemVersion;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(PlatformVersion, (), ())

// The user's global defaults, a dictionary.
struct GlobalDefaults {
  static constexpr std::string_view kName = "globalDefaults";
  using Reply = CoreFoundation::PropertyList;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(GlobalDefaults, (), ())

// The application's own defaults, a dictionary.
struct ApplicationDefaults {
  static constexpr std::string_view kName = "applicationDefaults";
  using Reply = CoreFoundation::PropertyList;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ApplicationDefaults, (), ())

// The values management forces on the application, a dictionary.
struct ManagedDefaults {
  static constexpr std::string_view kName = "managedDefaults";
  using Reply = CoreFoundation::PropertyList;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ManagedDefaults, (), ())

// --- Steps -----------------------------------------------------------------------

// One world step typed into a running program (`step`, its JSON line) for
// the process `self`; the reply is the refusal's message ("The world step
// <source> …"), none when the step was carried out.
struct ApplyWorldStep {
  static constexpr std::string_view kName = "applyWorldStep";
  using Reply = std::optional<std::string>;
  std::string step;
  std::string source;
  pid_t selfPid = 0;
  std::optional<std::string> selfBundleIdentifier;
  std::optional<std::string> selfBundlePath;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ApplyWorldStep, (), (step, source, selfPid, selfBundleIdentifier, selfBundlePath))

}  // namespace SimulatedDesktop
