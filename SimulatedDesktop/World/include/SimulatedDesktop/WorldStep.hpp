#pragma once

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "Foundation/Error.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace SimulatedDesktop {

class World;
class WorldLink;

// What a step does: one thing the world can carry out.
enum class WorldStepKind : std::uint8_t {
  activate,
  launch,
  terminate,
  hide,
  unhide,
  answerAlert,
  grant,
  revoke,
  setCurrentSpace,
  orderFront,
  orderOut,
  moveWindow,
  // A key stroke on the world's keyboard: "keyCode" (0 to 127) with the
  // modifier keys "modifiers" (their key codes, 54 to 63) held around it.
  // Escape (53) alone while a popped-up menu shows dismisses that menu.
  pressKeys,
  // A click on an item of the application's own menus: "menu" (the titles
  // from the menu bar's item down to the chosen one) in its main menu, or
  // in the menu of its status item "statusItem".
  clickMenuItem,
  // A text copied by a process outside the world: "text" as the general
  // pasteboard's plain-text item, with the other "types" (empty data) on
  // it, such as "com.apple.is-remote-clipboard".
  copyText,
  // The system's appearance: "appearance" "dark" or "light", as the user
  // picks it in the system's settings.
  setSystemAppearance,
  // The icon and widget appearance: "raw", the window server's setting, as
  // the user picks it in the system's settings.
  setIconAppearance,
  // A left click of the pointer: a press and a release at "point" ("x",
  // "y", the world's coordinates, origin at the top left of the first
  // screen), on the window shown there.
  click,
  // What the user picks at the next area selections of the screen:
  // "screenAreaSelection", a rectangle or "cancel".
  setScreenAreaSelection,
  // Seeds only: the rest of the seed's steps wait this long on the world's
  // continuous clock.
  wait,
  // The network path changes: "status", optionally "interfaces",
  // "isExpensive", "isConstrained" (WorldSystemChanges.hpp); one update to
  // every observer of the path.
  setNetwork,
  // The calendar store changed (another application edited it).
  changeCalendars,
  // The contacts store changed.
  changeContacts,
  // A click on the application's status item "statusItem" with the mouse
  // "button" ("left", the default, or "right") and the "modifiers" held
  // ("command", "shift", "option", "control"): its menu opens, or its
  // button's action is sent.
  clickStatusItem,
  // The user's Command-drag of the application's status item "statusItem"
  // out of the status bar (only an item whose behaviour allows it).
  removeStatusItem,
  // The screen locks or unlocks; the system goes to sleep or wakes (every
  // connected application's workspace hears of it). Sleep and wake move no
  // clock of the world: the continuous clock runs on through the sleep.
  lockScreen,
  unlockScreen,
  sleep,
  wake,
  // A keyboard is connected ("keyboard": "locationId", 1 to 4294967295,
  // optionally "product", "vendorId", "productId", "refusesKeyMapping") or
  // disconnected ("locationId").
  connectKeyboard,
  disconnectKeyboard,
  // The user clicks, or closes, the delivered notification "id" (the
  // latest one of that identifier): its process's notification centre
  // hears the response.
  clickNotification,
  dismissNotification,
  // The accessibility display setting: "reduceMotion" true or false, as the
  // user sets it in the system's settings.
  setReduceMotion,
  // The output device "name" becomes the default output, added first
  // (volume 0.5, not muted) when the world has none of that name; or the
  // output device "name" goes away (the default output is then none when it
  // was that one), as headphones unplugged.
  setDefaultOutput,
  removeOutputDevice,
  // The user's dock swipe on the trackpad ("motion", default 3; "progress",
  // a finite number; "phases", 1 to 16 of "began", "changed", "ended",
  // "cancelled", default ["began", "ended"]; "reversed", default false):
  // one gesture event per phase to every hooked gesture connection.
  trackpadSwipe,
  // The user holds keys down, or lets them up ("keyCodes": 1 to 16 key
  // codes, 0 to 127); a held modifier key sets its flags.
  holdKeys,
  releaseKeys,
  // The Mac's position changes ("latitude", "longitude", optionally
  // "horizontalAccuracy" in metres), or every location request fails with
  // the Core Location error "code" (0 unknown, 1 denied) until the next.
  setLocation,
  failLocation,
  // The user speaks for "seconds" (more than 0, at most 3600) into every
  // running microphone capture; a microphone is plugged in ("uid", "name";
  // optional "transport" default "usb", "dataSource", "sampleRate" 8000 to
  // 192000 default 48000, "channels" 1 to 8 default 1, "format" "float32"
  // or "int16" default "float32") or unplugged ("uid"); the default input
  // becomes the microphone "uid"; the lid is closed or opened ("closed").
  speak,
  plugMicrophone,
  unplugMicrophone,
  setDefaultInput,
  setLid,
  // The pointer moves to "point" ("x", "y", the world's coordinates) with
  // the "modifiers" held ("command", "shift", "option", "control"): a
  // mouse-moved event for the window under it and for the other
  // applications' global monitors of mouse movements.
  movePointer,
};

// Returns the kind's name in a step's JSON ("activate", "answerAlert", …).
std::string_view rawValue(WorldStepKind kind);

// An application a step names: "self" or a bundle identifier
// (`application`), or a process id (`pid`); exactly one of the two, read by
// one decoder for every kind that names an application.
struct StepApplication {
  std::optional<std::string> name;
  std::optional<pid_t> pid;
  bool operator==(const StepApplication&) const = default;
};

// One record per kind of step, each with the kind it is and the fields its
// JSON may carry (`kFields`, beside "step"); each reads and checks itself
// (WorldStep.cpp).
//   activate, terminate, hide, unhide, grant, revoke: "application" ("self"
//     or a bundle identifier) or "pid"; grant and revoke change the
//     accessibility trust, or the permission "permission" names (a
//     `PermissionKind` name; automation with its "target" bundle);
//   launch: "description" (an application as a seed describes one) or
//     "bundlePath" (an installed application);
//   answerAlert: "response" (the next alert's answer);
//   setCurrentSpace: "space";
//   orderFront, orderOut: "window" (its number); moveWindow: "window", "frame";
//   wait: "seconds" (0 to 86,400);
//   pressKeys: "keyCode", optionally "modifiers";
//   clickMenuItem: "menu", optionally "statusItem" or "contextMenu";
//   copyText: "text", optionally "types";
//   setSystemAppearance: "appearance" ("dark" or "light");
//   setIconAppearance: "raw" (any integer; the world keeps what it is told);
//   click: "point" (two finite numbers "x" and "y");
//   clickNotification, dismissNotification: "id" (not empty).

// activate, terminate, hide, unhide: the application a step acts on.
template <WorldStepKind K>
struct ApplicationStep {
  static constexpr WorldStepKind kKind = K;
  static constexpr std::array<std::string_view, 2> kFields{"application", "pid"};
  StepApplication application;
};
using ActivateStep = ApplicationStep<WorldStepKind::activate>;
using TerminateStep = ApplicationStep<WorldStepKind::terminate>;
using HideStep = ApplicationStep<WorldStepKind::hide>;
using UnhideStep = ApplicationStep<WorldStepKind::unhide>;

struct LaunchStep {
  static constexpr WorldStepKind kKind = WorldStepKind::launch;
  static constexpr std::array<std::string_view, 2> kFields{"description", "bundlePath"};
  // Exactly one of the two.
  std::optional<SeedApplication> description;
  std::optional<std::string> bundlePath;
};

struct AnswerAlertStep {
  static constexpr WorldStepKind kKind = WorldStepKind::answerAlert;
  static constexpr std::array<std::string_view, 1> kFields{"response"};
  std::int64_t response = 0;
};

// grant, revoke: of the accessibility trust, or of `permission`
// (automation of `target`).
template <WorldStepKind K>
struct PermissionStep {
  static constexpr WorldStepKind kKind = K;
  static constexpr std::array<std::string_view, 4> kFields{"application", "pid", "permission", "target"};
  StepApplication application;
  std::optional<PermissionKind> permission;
  std::string target;
};
using GrantStep = PermissionStep<WorldStepKind::grant>;
using RevokeStep = PermissionStep<WorldStepKind::revoke>;

struct SetCurrentSpaceStep {
  static constexpr WorldStepKind kKind = WorldStepKind::setCurrentSpace;
  static constexpr std::array<std::string_view, 1> kFields{"space"};
  SpaceID space = 0;
};

// orderFront, orderOut: the window a step orders.
template <WorldStepKind K>
struct WindowStep {
  static constexpr WorldStepKind kKind = K;
  static constexpr std::array<std::string_view, 1> kFields{"window"};
  WindowNumber window = 0;
};
using OrderFrontStep = WindowStep<WorldStepKind::orderFront>;
using OrderOutStep = WindowStep<WorldStepKind::orderOut>;

struct MoveWindowStep {
  static constexpr WorldStepKind kKind = WorldStepKind::moveWindow;
  static constexpr std::array<std::string_view, 2> kFields{"window", "frame"};
  WindowNumber window = 0;
  SeedRect frame;
};

struct PressKeysStep {
  static constexpr WorldStepKind kKind = WorldStepKind::pressKeys;
  static constexpr std::array<std::string_view, 2> kFields{"keyCode", "modifiers"};
  std::uint16_t keyCode = 0;
  std::vector<std::uint16_t> modifiers;
};

struct ClickMenuItemStep {
  static constexpr WorldStepKind kKind = WorldStepKind::clickMenuItem;
  static constexpr std::array<std::string_view, 3> kFields{"menu", "statusItem", "contextMenu"};
  std::vector<std::string> menu;
  std::optional<std::uint64_t> statusItem;
  // "contextMenu": true chooses in the menu the application popped up (not
  // with "statusItem"), which then closes.
  bool contextMenu = false;
};

struct CopyTextStep {
  static constexpr WorldStepKind kKind = WorldStepKind::copyText;
  static constexpr std::array<std::string_view, 2> kFields{"text", "types"};
  std::string text;
  std::vector<std::string> types;
};

struct SetSystemAppearanceStep {
  static constexpr WorldStepKind kKind = WorldStepKind::setSystemAppearance;
  static constexpr std::array<std::string_view, 1> kFields{"appearance"};
  bool dark = false;
};

struct SetIconAppearanceStep {
  static constexpr WorldStepKind kKind = WorldStepKind::setIconAppearance;
  static constexpr std::array<std::string_view, 1> kFields{"raw"};
  std::int64_t raw = 0;
};

struct ClickStep {
  static constexpr WorldStepKind kKind = WorldStepKind::click;
  static constexpr std::array<std::string_view, 1> kFields{"point"};
  double x = 0;
  double y = 0;
};

struct SetScreenAreaSelectionStep {
  static constexpr WorldStepKind kKind = WorldStepKind::setScreenAreaSelection;
  static constexpr std::array<std::string_view, 1> kFields{"screenAreaSelection"};
  SeedAreaSelection selection;
};

struct WaitStep {
  static constexpr WorldStepKind kKind = WorldStepKind::wait;
  static constexpr std::array<std::string_view, 1> kFields{"seconds"};
  tolvane::Duration duration{0};
};

struct SetNetworkStep {
  static constexpr WorldStepKind kKind = WorldStepKind::setNetwork;
  static constexpr std::array<std::string_view, 4> kFields{"status", "interfaces", "isExpensive", "isConstrained"};
  NetworkPathRecord path;
};

// changeCalendars: no fields.
template <WorldStepKind K>
struct StoreChangeStep {
  static constexpr WorldStepKind kKind = K;
  static constexpr std::array<std::string_view, 0> kFields{};
};
using ChangeCalendarsStep = StoreChangeStep<WorldStepKind::changeCalendars>;

// changeContacts: optionally "contact" (a seed contact, added or replacing
// the one of its id) and "deleteContact" (an identifier the store has),
// each entering the store's change history, the deletion after the
// addition; then the store's observers hear the change.
struct ChangeContactsStep {
  static constexpr WorldStepKind kKind = WorldStepKind::changeContacts;
  static constexpr std::array<std::string_view, 2> kFields{"contact", "deleteContact"};
  std::optional<SeedContact> contact;
  std::optional<std::string> deleteContact;
};

struct ClickStatusItemStep {
  static constexpr WorldStepKind kKind = WorldStepKind::clickStatusItem;
  static constexpr std::array<std::string_view, 3> kFields{"statusItem", "button", "modifiers"};
  std::uint64_t statusItem = 0;
  // 0 left, 1 right.
  std::int64_t button = 0;
  // `NSEvent::ModifierFlags`' raw value.
  std::uint64_t modifiers = 0;
};

struct RemoveStatusItemStep {
  static constexpr WorldStepKind kKind = WorldStepKind::removeStatusItem;
  static constexpr std::array<std::string_view, 1> kFields{"statusItem"};
  std::uint64_t statusItem = 0;
};

// lockScreen, unlockScreen, sleep, wake: no fields.
template <WorldStepKind K>
struct SystemStateStep {
  static constexpr WorldStepKind kKind = K;
  static constexpr std::array<std::string_view, 0> kFields{};
};
using LockScreenStep = SystemStateStep<WorldStepKind::lockScreen>;
using UnlockScreenStep = SystemStateStep<WorldStepKind::unlockScreen>;
using SleepStep = SystemStateStep<WorldStepKind::sleep>;
using WakeStep = SystemStateStep<WorldStepKind::wake>;

// The keyboard a step connects (`SeedHIDKeyboard`, WorldHIDSystem.hpp).
struct ConnectKeyboardStep {
  static constexpr WorldStepKind kKind = WorldStepKind::connectKeyboard;
  static constexpr std::array<std::string_view, 1> kFields{"keyboard"};
  SeedHIDKeyboard keyboard;
};
struct DisconnectKeyboardStep {
  static constexpr WorldStepKind kKind = WorldStepKind::disconnectKeyboard;
  static constexpr std::array<std::string_view, 1> kFields{"locationId"};
  std::uint32_t locationId = 0;
};

// clickNotification, dismissNotification: the notification's identifier.
template <WorldStepKind K>
struct NotificationStep {
  static constexpr WorldStepKind kKind = K;
  static constexpr std::array<std::string_view, 1> kFields{"id"};
  std::string id;
};
using ClickNotificationStep = NotificationStep<WorldStepKind::clickNotification>;
using DismissNotificationStep = NotificationStep<WorldStepKind::dismissNotification>;

struct SetReduceMotionStep {
  static constexpr WorldStepKind kKind = WorldStepKind::setReduceMotion;
  static constexpr std::array<std::string_view, 1> kFields{"reduceMotion"};
  bool reduceMotion = false;
};

// setDefaultOutput, removeOutputDevice: the output device's name.
template <WorldStepKind K>
struct OutputDeviceStep {
  static constexpr WorldStepKind kKind = K;
  static constexpr std::array<std::string_view, 1> kFields{"name"};
  std::string name;
};
using SetDefaultOutputStep = OutputDeviceStep<WorldStepKind::setDefaultOutput>;
using RemoveOutputDeviceStep = OutputDeviceStep<WorldStepKind::removeOutputDevice>;

// trackpadSwipe: the swipe's motion, progress, phase bits (1 began, 2
// changed, 4 ended, 8 cancelled) and whether the scrolling is reversed.
struct TrackpadSwipeStep {
  static constexpr WorldStepKind kKind = WorldStepKind::trackpadSwipe;
  static constexpr std::array<std::string_view, 4> kFields{"motion", "progress", "phases", "reversed"};
  std::int64_t motion = 3;
  double progress = 0;
  std::vector<std::int64_t> phases;
  bool reversed = false;
};
// holdKeys, releaseKeys: the keys, in order.
template <WorldStepKind K>
struct HeldKeysStep {
  static constexpr WorldStepKind kKind = K;
  static constexpr std::array<std::string_view, 1> kFields{"keyCodes"};
  std::vector<std::uint16_t> keyCodes;
};
using HoldKeysStep = HeldKeysStep<WorldStepKind::holdKeys>;
using ReleaseKeysStep = HeldKeysStep<WorldStepKind::releaseKeys>;

struct SetLocationStep {
  static constexpr WorldStepKind kKind = WorldStepKind::setLocation;
  static constexpr std::array<std::string_view, 3> kFields{"latitude", "longitude", "horizontalAccuracy"};
  double latitude = 0;
  double longitude = 0;
  std::optional<double> horizontalAccuracy;
};
struct FailLocationStep {
  static constexpr WorldStepKind kKind = WorldStepKind::failLocation;
  static constexpr std::array<std::string_view, 1> kFields{"code"};
  std::int64_t code = 0;
};

// speak, plugMicrophone, unplugMicrophone, setDefaultInput, setLid (see
// `WorldMicrophones`).
struct SpeakStep {
  static constexpr WorldStepKind kKind = WorldStepKind::speak;
  static constexpr std::array<std::string_view, 1> kFields{"seconds"};
  tolvane::Duration duration{0};
};
struct PlugMicrophoneStep {
  static constexpr WorldStepKind kKind = WorldStepKind::plugMicrophone;
  static constexpr std::array<std::string_view, 7> kFields{"uid",        "name",     "transport", "dataSource",
                                                           "sampleRate", "channels", "format"};
  std::string uid;
  std::string name;
  std::string transport = "usb";
  std::optional<std::string> dataSource;
  double sampleRate = 48000;
  std::uint32_t channels = 1;
  bool isFloat = true;
};
template <WorldStepKind K>
struct MicrophoneUIDStep {
  static constexpr WorldStepKind kKind = K;
  static constexpr std::array<std::string_view, 1> kFields{"uid"};
  std::string uid;
};
using UnplugMicrophoneStep = MicrophoneUIDStep<WorldStepKind::unplugMicrophone>;
using SetDefaultInputStep = MicrophoneUIDStep<WorldStepKind::setDefaultInput>;
struct SetLidStep {
  static constexpr WorldStepKind kKind = WorldStepKind::setLid;
  static constexpr std::array<std::string_view, 1> kFields{"closed"};
  bool closed = false;
};
struct MovePointerStep {
  static constexpr WorldStepKind kKind = WorldStepKind::movePointer;
  static constexpr std::array<std::string_view, 2> kFields{"point", "modifiers"};
  double x = 0;
  double y = 0;
  // `NSEvent::ModifierFlags`' raw value.
  std::uint64_t modifiers = 0;
};

// One timed step of a seed, or one line a developer types into a running
// demo. Its JSON is one object: `"step"` names the kind, and the kind's own
// fields follow; any other field is an error. The alternatives are in the
// order of `WorldStepKind`.
struct WorldStep {
  using Value =
      std::variant<ActivateStep, LaunchStep, TerminateStep, HideStep, UnhideStep, AnswerAlertStep, GrantStep,
                   RevokeStep, SetCurrentSpaceStep, OrderFrontStep, OrderOutStep, MoveWindowStep, PressKeysStep,
                   ClickMenuItemStep, CopyTextStep, SetSystemAppearanceStep, SetIconAppearanceStep, ClickStep,
                   SetScreenAreaSelectionStep, WaitStep, SetNetworkStep, ChangeCalendarsStep, ChangeContactsStep,
                   ClickStatusItemStep, RemoveStatusItemStep, LockScreenStep, UnlockScreenStep, SleepStep, WakeStep,
                   ConnectKeyboardStep, DisconnectKeyboardStep, ClickNotificationStep, DismissNotificationStep,
                   SetReduceMotionStep, SetDefaultOutputStep, RemoveOutputDeviceStep, TrackpadSwipeStep, HoldKeysStep,
                   ReleaseKeysStep, SetLocationStep, FailLocationStep, SpeakStep, PlugMicrophoneStep,
                   UnplugMicrophoneStep, SetDefaultInputStep, SetLidStep, MovePointerStep>;
  Value value;

  WorldStepKind kind() const {
    return std::visit([](const auto& step) { return std::decay_t<decltype(step)>::kKind; }, value);
  }
};

// Reads a step's JSON object; checks its kind, its fields and the range of
// each number before converting it.
WorldStep decode(tolvane::Decoder& decoder, tolvane::Tag<WorldStep>);
constexpr tolvane::TypeNameDeclaration codingTypeName(tolvane::Tag<WorldStep>) {
  return {"SimulatedDesktop", "WorldStep"};
}

// A step that cannot be read, or that the world cannot carry out; the
// message names the step and the field, which `field` holds alone.
class WorldStepError : public Foundation::ErrorBase<WorldStepError> {
 public:
  explicit WorldStepError(std::string message, std::string field = {})
      : message_(std::move(message)), field_(std::move(field)) {}
  std::string typeName() const override { return "SimulatedDesktop.WorldStepError"; }
  std::optional<std::string> errorDescription() const override { return message_; }
  const std::string& message() const { return message_; }
  const std::string& field() const { return field_; }

 private:
  std::string message_;
  std::string field_;
};

// Reads one step from JSON text and checks it as a seed's steps are checked
// (except the applications it names, which only the world knows); throws
// `WorldStepError` "The world step <source> is not valid: <field>: <what>".
WorldStep decodeWorldStep(std::string_view json, std::string_view source);

// Checks a seed's steps: the described applications they launch, and that
// each application named by "application" is the seed's, or launched by an
// earlier step. Throws `WorldSeedError` naming `source` and "steps[<n>]…".
void checkSeedSteps(const WorldSeed& seed, std::string_view source);

// Carries out one step on the world (on its queue) and journals it
// ("worldStep"); `wait` is refused. A step naming what the world does not
// have (an application that is not running, a window, a space or a bundle
// path it does not know) is journaled ("worldStepFailed") and throws
// `WorldStepError` "The world step <source> cannot be carried out: <field>:
// <what>", changing nothing else.
void applyWorldStep(World& world, const WorldStep& step, const SelfProcess& self, std::string_view source);

// Runs a seed's steps in order, from the world's queue: each `wait` sleeps
// on the world's continuous clock (no thread waits) and the rest run on the
// world's queue when it ends; while they wait, `World::waitingSteps` names
// them. A step that fails is journaled ("worldStepFailed", with its index
// and kind) and the rest go on.
void runWorldSteps(World& world, std::vector<WorldStep> steps, const SelfProcess& self);

// --- Steps typed into a running program --------------------------------------

// The longest line `readWorldStepLines` accepts (64 KiB, its newline not
// counted).
inline constexpr std::size_t kMaximumStepLineLength = std::size_t{64} << 10U;

// Reads `fd` line by line until its end and carries out each line as one
// step on the world through `link` ("line <n>" is its source). An empty
// line is skipped; a line that is not a valid step, a `wait` (time passes
// by itself in a running program), a step the world cannot carry out or a
// line longer than 64 KiB is reported through `report` (one line, no
// newline) and otherwise ignored. Blocks its thread: run it on a thread of
// its own. Returns at the end of input or a read error (reported).
// `divert`, when given, sees each line (not blank, not over-long, its "\r"
// removed) with its source first, in order; a line it takes (true) is
// not a world step and is left to it.
void readWorldStepLines(int fd, WorldLink& link, const SelfProcess& self,
                        const std::function<void(const std::string&)>& report,
                        const std::function<bool(const std::string& line, const std::string& source)>& divert = {});

}  // namespace SimulatedDesktop
