/*
 * Turns steps written as JSON into changes of a simulated world. Decoding finds the kind by its
 * name and reads its fields into a variant; carrying out picks the prepareStep overload of that
 * value, which checks what it can against the world and returns a closure that applyWorldStep
 * calls at once and journals. A seed's steps are checked as a whole by checkSeedSteps and run in
 * order by runWorldSteps, which leaves the rest to the world's clock at each wait. Lines typed
 * into a running program are checked by readWorldStepLines and sent over a WorldLink.
 */
#include "SimulatedDesktop/WorldStep.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

#include <boost/describe/class.hpp>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldAudio.hpp"
#include "SimulatedDesktop/WorldCaptures.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktop/WorldGestures.hpp"
#include "SimulatedDesktop/WorldHIDSystem.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldLocation.hpp"
#include "SimulatedDesktop/WorldMicrophones.hpp"
#include "SimulatedDesktop/WorldNotifications.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldSystemChanges.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"

namespace SimulatedDesktop {

namespace {

using tolvane::DecodingError;

// The longest wait a step may ask for: a day.
constexpr double kMaximumWaitSeconds = 86'400;
// The deepest menu path a click may name.
constexpr std::size_t kMaximumMenuDepth = 16;
// Escape's key code: it dismisses a popped-up menu.
constexpr std::uint16_t kPopUpMenuDismissKeyCode = 53;
// The most types a copied text may carry beside its plain text.
constexpr std::size_t kMaximumCopiedTypes = 16;

// The kinds' names, in the order of `WorldStepKind` (and of the step
// variant's alternatives).
constexpr std::array<std::string_view, 47> kStepKindNames{"activate",
                                                          "launch",
                                                          "terminate",
                                                          "hide",
                                                          "unhide",
                                                          "answerAlert",
                                                          "grant",
                                                          "revoke",
                                                          "setCurrentSpace",
                                                          "orderFront",
                                                          "orderOut",
                                                          "moveWindow",
                                                          "pressKeys",
                                                          "clickMenuItem",
                                                          "copyText",
                                                          "setSystemAppearance",
                                                          "setIconAppearance",
                                                          "click",
                                                          "setScreenAreaSelection",
                                                          "wait",
                                                          "setNetwork",
                                                          "changeCalendars",
                                                          "changeContacts",
                                                          "clickStatusItem",
                                                          "removeStatusItem",
                                                          "lockScreen",
                                                          "unlockScreen",
                                                          "sleep",
                                                          "wake",
                                                          "connectKeyboard",
                                                          "disconnectKeyboard",
                                                          "clickNotification",
                                                          "dismissNotification",
                                                          "setReduceMotion",
                                                          "setDefaultOutput",
                                                          "removeOutputDevice",
                                                          "trackpadSwipe",
                                                          "holdKeys",
                                                          "releaseKeys",
                                                          "setLocation",
                                                          "failLocation",
                                                          "speak",
                                                          "plugMicrophone",
                                                          "unplugMicrophone",
                                                          "setDefaultInput",
                                                          "setLid",
                                                          "movePointer"};

template <std::size_t... I>
constexpr bool stepAlternativesFollowTheKinds(std::index_sequence<I...>) {
  return ((std::variant_alternative_t<I, WorldStep::Value>::kKind == static_cast<WorldStepKind>(I)) && ...);
}
// A kind added to the variant but not to the names, or the other way round, stops the build here.
// The next check takes its indices from the size of the name table, so it covers the whole variant
// only when the two sizes agree.
static_assert(std::variant_size_v<WorldStep::Value> == kStepKindNames.size());
static_assert(stepAlternativesFollowTheKinds(std::make_index_sequence<kStepKindNames.size()>{}),
              "each alternative of a step sits at the place of its kind");

// Builds the error and leaves the throwing to the caller, so that the compiler sees a throw at
// each place of refusal. The path comes by value, and adding the key does not touch the reader's
// own path. An empty key adds nothing: the fault then belongs to the object as a whole, as in
// requireOneOf.
DecodingError corrupt(std::vector<tolvane::CodingKey> path, std::string_view key, std::string what) {
  if (!key.empty()) path.emplace_back(std::string(key));
  return DecodingError::dataCorrupted({std::move(path), std::move(what), nullptr});
}

// Reads an integer field and checks it lies in [minimum, maximum] before it
// is converted to its own type.
template <class T>
T decodeInteger(tolvane::KeyedDecodingContainer& container, std::string_view key, std::int64_t minimum,
                std::int64_t maximum, std::string_view what) {
  // Reading at 64 bits first keeps a large number from wrapping into a valid one: 65537 cast
  // straight to 16 bits would be 1, but here it is compared whole and refused. The caller must
  // give bounds that fit T, since the cast itself checks nothing.
  auto value = container.decode<std::int64_t>(tolvane::CodingKeyRef(key));
  if (value < minimum || value > maximum) throw corrupt(container.codingPath(), key, std::string(what));
  return static_cast<T>(value);
}

// A step's JSON object being read: its container, its path and its kind's
// name, for the errors.
struct StepReader {
  // Held by reference, so a reader may not outlive the container that decode keeps on its stack.
  tolvane::KeyedDecodingContainer& container;
  std::vector<tolvane::CodingKey> path;
  std::string name;

  bool has(std::string_view key) const { return container.contains(tolvane::CodingKeyRef(key)); }
  // "missing" for the first of `keys` the step lacks.
  void require(std::initializer_list<std::string_view> keys) const {
    // Goes through the keys in the order given, so a step that lacks several is refused for the
    // first one listed.
    for (auto key : keys) {
      if (!has(key)) throw corrupt(path, key, "missing");
    }
  }
  // Exactly one of two fields.
  void requireOneOf(std::string_view first, std::string_view second) const {
    // One comparison catches both mistakes: the two answers are equal when both fields are there
    // and when neither is.
    if (has(first) == has(second)) {
      throw corrupt(path, "",
                    "\"" + name + "\" steps take exactly one of \"" + std::string(first) + "\" and \"" +
                        std::string(second) + "\"");
    }
  }
};

// The one decoder of the application a step names.
StepApplication decodeStepApplication(const StepReader& reader) {
  // After this check exactly one of the two blocks below runs, so the result has either a name or
  // a pid. Later code counts on it: resolve takes the name whenever there is no pid.
  reader.requireOneOf("application", "pid");
  StepApplication named;
  if (reader.has("application")) {
    named.name = reader.container.decode<std::string>("application");
    if (named.name->empty()) throw corrupt(reader.path, "application", "empty");
  }
  if (reader.has("pid")) {
    // Starts at 1 because 0 means "no process known" in the lookup of the application itself.
    named.pid = decodeInteger<pid_t>(reader.container, "pid", 1, std::numeric_limits<pid_t>::max(), "not a process id");
  }
  return named;
}

WindowNumber decodeStepWindow(const StepReader& reader) {
  return decodeInteger<WindowNumber>(reader.container, "window", 1, std::numeric_limits<WindowNumber>::max(),
                                     "not a window number");
}

// Each kind reads its own fields (those it lists, checked before).
template <WorldStepKind K>
ApplicationStep<K> readStep(const StepReader& reader, std::type_identity<ApplicationStep<K>> /*kind*/) {
  // The second argument holds no data. readStepAt passes the identity of the alternative's type,
  // and overload resolution finds the reader from it; a template such as this one serves every
  // kind that shares the shape.
  return ApplicationStep<K>{decodeStepApplication(reader)};
}

template <WorldStepKind K>
PermissionStep<K> readStep(const StepReader& reader, std::type_identity<PermissionStep<K>> /*kind*/) {
  PermissionStep<K> step{decodeStepApplication(reader), std::nullopt, {}};
  if (reader.has("permission")) {
    step.permission = permissionKindFromRawValue(reader.container.decode<std::string>("permission"));
    // A name that is not known comes back as an empty optional. It must be refused here, because
    // an empty permission further on means that the step is about trust instead.
    if (!step.permission) throw corrupt(reader.path, "permission", "not a permission");
  }
  if (reader.has("target")) {
    // An absent permission compares unequal to automation too, so a target on its own is refused
    // as well.
    if (step.permission != PermissionKind::automation) {
      throw corrupt(reader.path, "target", "only automation has a target");
    }
    step.target = reader.container.decode<std::string>("target");
    if (step.target.empty()) throw corrupt(reader.path, "target", "empty");
  }
  // Together with the check above this leaves two cases: automation with a non-empty target, or
  // anything else with an empty one.
  if (step.permission == PermissionKind::automation && step.target.empty()) {
    throw corrupt(reader.path, "target", "missing for automation");
  }
  return step;
}

template <WorldStepKind K>
WindowStep<K> readStep(const StepReader& reader, std::type_identity<WindowStep<K>> /*kind*/) {
  reader.require({"window"});
  return WindowStep<K>{decodeStepWindow(reader)};
}

LaunchStep readStep(const StepReader& reader, std::type_identity<LaunchStep> /*kind*/) {
  // Only the shape is read here. What a description may contain is judged by descriptionFault,
  // called from decodeWorldStep and from checkSeedSteps.
  reader.requireOneOf("description", "bundlePath");
  LaunchStep step;
  if (reader.has("description")) step.description = reader.container.decode<SeedApplication>("description");
  if (reader.has("bundlePath")) step.bundlePath = reader.container.decode<std::string>("bundlePath");
  return step;
}

AnswerAlertStep readStep(const StepReader& reader, std::type_identity<AnswerAlertStep> /*kind*/) {
  reader.require({"response"});
  return AnswerAlertStep{reader.container.decode<std::int64_t>("response")};
}

SetCurrentSpaceStep readStep(const StepReader& reader, std::type_identity<SetCurrentSpaceStep> /*kind*/) {
  // Whether the space exists cannot be known while decoding. A seed's steps are compared with its
  // count of spaces, and prepareStep looks among the world's screens.
  reader.require({"space"});
  return SetCurrentSpaceStep{
      decodeInteger<SpaceID>(reader.container, "space", 1, std::numeric_limits<std::int64_t>::max(), "not a space id")};
}

MoveWindowStep readStep(const StepReader& reader, std::type_identity<MoveWindowStep> /*kind*/) {
  reader.require({"window", "frame"});
  MoveWindowStep step{decodeStepWindow(reader), reader.container.decode<SeedRect>("frame")};
  if (auto what = seedRectFault(step.frame)) throw corrupt(reader.path, "frame", *what);
  return step;
}

PressKeysStep readStep(const StepReader& reader, std::type_identity<PressKeysStep> /*kind*/) {
  reader.require({"keyCode"});
  // Zero is a key like any other, so the range starts there and not at 1.
  PressKeysStep step{decodeInteger<std::uint16_t>(reader.container, "keyCode", 0, 127, "not a key code"), {}};
  if (reader.has("modifiers")) {
    for (auto modifier : reader.container.decode<std::vector<std::int64_t>>("modifiers")) {
      // The modifiers of this step are key codes themselves, not flags and not names as in
      // clickStatusItem: 55 is the command key and 56 shift. One bad code refuses the whole step.
      if (modifier < 54 || modifier > 63) throw corrupt(reader.path, "modifiers", "not a modifier key code");
      step.modifiers.push_back(static_cast<std::uint16_t>(modifier));
    }
  }
  return step;
}

ClickMenuItemStep readStep(const StepReader& reader, std::type_identity<ClickMenuItemStep> /*kind*/) {
  reader.require({"menu"});
  ClickMenuItemStep step{reader.container.decode<std::vector<std::string>>("menu"), std::nullopt};
  // The titles lead from the outer menu to the item, so ["File", "Open"] is a path of two. An
  // empty path would name nothing and is refused along with one that is too deep.
  if (step.menu.empty() || step.menu.size() > kMaximumMenuDepth) {
    throw corrupt(reader.path, "menu", "not a path of 1 to " + std::to_string(kMaximumMenuDepth) + " titles");
  }
  if (std::any_of(step.menu.begin(), step.menu.end(), [](const std::string& title) { return title.empty(); })) {
    throw corrupt(reader.path, "menu", "an empty title");
  }
  if (reader.has("statusItem")) {
    step.statusItem = decodeInteger<std::uint64_t>(reader.container, "statusItem", 1,
                                                   std::numeric_limits<std::int64_t>::max(), "not a status item id");
  }
  if (reader.has("contextMenu")) {
    step.contextMenu = reader.container.decode<bool>("contextMenu");
    // Only a true contextMenu clashes with a status item; false beside one is accepted and means
    // the same as leaving it out.
    if (step.contextMenu && step.statusItem) throw corrupt(reader.path, "contextMenu", "not with a statusItem");
  }
  return step;
}

// --- Status items: clickStatusItem, removeStatusItem ---------------------------

std::uint64_t decodeStatusItemId(const StepReader& reader) {
  reader.require({"statusItem"});
  // The upper bound is that of a signed number although the id is unsigned, because decodeInteger
  // reads and compares signed values.
  return decodeInteger<std::uint64_t>(reader.container, "statusItem", 1, std::numeric_limits<std::int64_t>::max(),
                                      "not a status item id");
}

ClickStatusItemStep readStep(const StepReader& reader, std::type_identity<ClickStatusItemStep> /*kind*/) {
  ClickStatusItemStep step;
  step.statusItem = decodeStatusItemId(reader);
  if (reader.has("button")) {
    auto button = reader.container.decode<std::string>("button");
    if (button == "left") {
      step.button = 0;
    } else if (button == "right") {
      step.button = 1;
    } else {
      throw corrupt(reader.path, "button", "not \"left\" or \"right\"");
    }
  }
  if (reader.has("modifiers")) {
    for (const auto& name : reader.container.decode<std::vector<std::string>>("modifiers")) {
      // Starts empty for each name, so one that matches none of the four comparisons is still
      // empty afterwards and is refused.
      std::optional<AppKit::NSEvent::ModifierFlags> flag;
      if (name == "command") flag = AppKit::NSEvent::ModifierFlags::command();
      if (name == "shift") flag = AppKit::NSEvent::ModifierFlags::shift();
      if (name == "option") flag = AppKit::NSEvent::ModifierFlags::option();
      if (name == "control") flag = AppKit::NSEvent::ModifierFlags::control();
      if (!flag) throw corrupt(reader.path, "modifiers", "not a modifier key name");
      // The flags are joined bit by bit, which makes order and repetition irrelevant: "shift"
      // (0x20000) and "command" (0x100000) give 0x120000, however often either is listed.
      step.modifiers |= flag->rawValue;
    }
  }
  return step;
}

RemoveStatusItemStep readStep(const StepReader& reader, std::type_identity<RemoveStatusItemStep> /*kind*/) {
  return RemoveStatusItemStep{decodeStatusItemId(reader)};
}

CopyTextStep readStep(const StepReader& reader, std::type_identity<CopyTextStep> /*kind*/) {
  reader.require({"text"});
  CopyTextStep step{reader.container.decode<std::string>("text"), {}};
  if (reader.has("types")) {
    step.types = reader.container.decode<std::vector<std::string>>("types");
    // An empty list passes: the text is then copied without further types.
    if (step.types.size() > kMaximumCopiedTypes) throw corrupt(reader.path, "types", "more than 16 types");
    if (std::any_of(step.types.begin(), step.types.end(), [](const std::string& type) { return type.empty(); })) {
      throw corrupt(reader.path, "types", "an empty type");
    }
  }
  return step;
}

SetSystemAppearanceStep readStep(const StepReader& reader, std::type_identity<SetSystemAppearanceStep> /*kind*/) {
  reader.require({"appearance"});
  auto appearance = reader.container.decode<std::string>("appearance");
  if (appearance != "dark" && appearance != "light")
    throw corrupt(reader.path, "appearance", "not \"dark\" or \"light\"");
  // Just two words reach this line, so a single comparison settles it: "light" gives false.
  return SetSystemAppearanceStep{appearance == "dark"};
}

SetIconAppearanceStep readStep(const StepReader& reader, std::type_identity<SetIconAppearanceStep> /*kind*/) {
  reader.require({"raw"});
  return SetIconAppearanceStep{reader.container.decode<std::int64_t>("raw")};
}

// The point's two fields, finite; nothing else.
struct StepPoint {
  double x = 0;
  double y = 0;
};
// Lists the members for Boost.Describe, from which generic code learns them at compile time. A
// member added to the struct must be added here as well, or that code will not see it.
BOOST_DESCRIBE_STRUCT(StepPoint, (), (x, y))

ClickStep readStep(const StepReader& reader, std::type_identity<ClickStep> /*kind*/) {
  reader.require({"point"});
  auto point = reader.container.decode<StepPoint>("point");
  // Checked here once, so that prepareStep can build its point from the two numbers without
  // looking at them again.
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) throw corrupt(reader.path, "point", "not a finite point");
  return ClickStep{point.x, point.y};
}

SetScreenAreaSelectionStep readStep(const StepReader& reader, std::type_identity<SetScreenAreaSelectionStep> /*kind*/) {
  reader.require({"screenAreaSelection"});
  SetScreenAreaSelectionStep step{reader.container.decode<SeedAreaSelection>("screenAreaSelection")};
  if (auto what = seedAreaSelectionFault(step.selection)) throw corrupt(reader.path, "screenAreaSelection", *what);
  return step;
}

WaitStep readStep(const StepReader& reader, std::type_identity<WaitStep> /*kind*/) {
  reader.require({"seconds"});
  auto seconds = reader.container.decode<double>("seconds");
  // The test for a finite number has to be there: NaN is neither below 0 nor above the maximum and
  // would pass both comparisons. Zero is allowed, and continueRun goes straight past such a wait.
  if (!std::isfinite(seconds) || seconds < 0 || seconds > kMaximumWaitSeconds) {
    throw corrupt(reader.path, "seconds", "not between 0 and 86400");
  }
  // Seconds become nanoseconds, rounded to the nearest: 1.5 gives 1500000000. The longest wait
  // comes to 86400000000000, far inside the range of 64 bits, so the rounding cannot overflow.
  return WaitStep{tolvane::Duration(std::llround(seconds * 1e9))};
}

SetNetworkStep readStep(const StepReader& reader, std::type_identity<SetNetworkStep> /*kind*/) {
  reader.require({"status"});
  NetworkPathRecord path;
  path.status = reader.container.decode<std::string>("status");
  // Absent fields take plain defaults, an empty list and two times false, before the path is
  // judged. networkPathFault thus sees a complete record and can weigh the fields against one
  // another; the place it names becomes the key of the error.
  path.interfaces =
      reader.container.decodeIfPresent<std::vector<std::string>>("interfaces").value_or(std::vector<std::string>{});
  path.isExpensive = reader.container.decodeIfPresent<bool>("isExpensive").value_or(false);
  path.isConstrained = reader.container.decodeIfPresent<bool>("isConstrained").value_or(false);
  if (auto fault = networkPathFault(path)) throw corrupt(reader.path, fault->where, fault->what);
  return SetNetworkStep{std::move(path)};
}

template <WorldStepKind K>
StoreChangeStep<K> readStep(const StepReader& /*reader*/, std::type_identity<StoreChangeStep<K>> /*kind*/) {
  // Nothing to read: readStepAt has already refused any field that the kind does not list.
  return {};
}

ChangeContactsStep readStep(const StepReader& reader, std::type_identity<ChangeContactsStep> /*kind*/) {
  // Both fields may be missing; the step then touches no contact and only announces a change.
  ChangeContactsStep step{reader.container.decodeIfPresent<SeedContact>("contact"),
                          reader.container.decodeIfPresent<std::string>("deleteContact")};
  if (step.contact) {
    // The check takes a list, so the one contact is wrapped in one; this is where the "[0]" in the
    // fault's place comes from.
    if (auto fault = contactsSeedFault({*step.contact})) {
      // The fault's place below the one-element list ("[0].id" → "contact.id").
      throw corrupt(reader.path, "contact" + fault->where.substr(fault->where.find(']') + 1), fault->what);
    }
  }
  if (step.deleteContact && step.deleteContact->empty()) throw corrupt(reader.path, "deleteContact", "empty");
  return step;
}

// --- The screen lock, sleep and keyboards -------------------------------------

template <WorldStepKind K>
SystemStateStep<K> readStep(const StepReader& /*reader*/, std::type_identity<SystemStateStep<K>> /*kind*/) {
  return {};
}

// The keyboard's fields, each number checked before it is converted.
SeedHIDKeyboard readHIDKeyboard(tolvane::KeyedDecodingContainer& container) {
  // Typed as 64 bits so that it stays a positive number when decodeInteger compares it as signed.
  constexpr std::int64_t kMaximum32 = 0xFFFFFFFF;
  SeedHIDKeyboard keyboard;
  // Works on the nested object, for which StepReader has no check of its own; the path in the
  // error is that of this container and not that of the step.
  if (!container.contains(tolvane::CodingKeyRef("locationId")))
    throw corrupt(container.codingPath(), "locationId", "missing");
  keyboard.locationId =
      decodeInteger<std::uint32_t>(container, "locationId", 1, kMaximum32, "not between 1 and 4294967295");
  if (container.contains(tolvane::CodingKeyRef("product"))) keyboard.product = container.decode<std::string>("product");
  // A number that is not given stays unset. The defaults are filled in only when the keyboard is
  // connected, so the step keeps the difference between absent and 0.
  if (container.contains(tolvane::CodingKeyRef("vendorId"))) {
    keyboard.vendorId = decodeInteger<std::uint32_t>(container, "vendorId", 0, kMaximum32, "not a 32-bit number");
  }
  if (container.contains(tolvane::CodingKeyRef("productId"))) {
    keyboard.productId = decodeInteger<std::uint32_t>(container, "productId", 0, kMaximum32, "not a 32-bit number");
  }
  if (container.contains(tolvane::CodingKeyRef("refusesKeyMapping"))) {
    keyboard.refusesKeyMapping = container.decode<bool>("refusesKeyMapping");
  }
  // readStepAt looks at the fields of the step alone, so the nested object needs its own search
  // for unknown ones. A new field of a keyboard must be named here too, or it will be refused
  // after having been read.
  for (const auto& key : container.allKeys()) {
    if (key != "locationId" && key != "product" && key != "vendorId" && key != "productId" &&
        key != "refusesKeyMapping") {
      throw corrupt(container.codingPath(), key, "not a field of a keyboard");
    }
  }
  return keyboard;
}

ConnectKeyboardStep readStep(const StepReader& reader, std::type_identity<ConnectKeyboardStep> /*kind*/) {
  reader.require({"keyboard"});
  // Needs a name of its own, since readHIDKeyboard takes a non-const reference, which cannot bind
  // to a temporary.
  auto nested = reader.container.nestedContainer("keyboard");
  return ConnectKeyboardStep{readHIDKeyboard(nested)};
}

DisconnectKeyboardStep readStep(const StepReader& reader, std::type_identity<DisconnectKeyboardStep> /*kind*/) {
  reader.require({"locationId"});
  return DisconnectKeyboardStep{
      decodeInteger<std::uint32_t>(reader.container, "locationId", 1, 0xFFFFFFFF, "not between 1 and 4294967295")};
}

// clickNotification, dismissNotification: a non-empty identifier.
template <WorldStepKind K>
NotificationStep<K> readStep(const StepReader& reader, std::type_identity<NotificationStep<K>> /*kind*/) {
  reader.require({"id"});
  NotificationStep<K> step{reader.container.decode<std::string>("id")};
  if (step.id.empty()) throw corrupt(reader.path, "id", "empty");
  return step;
}

// --- setReduceMotion -------------------------------------------------------------

SetReduceMotionStep readStep(const StepReader& reader, std::type_identity<SetReduceMotionStep> /*kind*/) {
  reader.require({"reduceMotion"});
  return SetReduceMotionStep{reader.container.decode<bool>("reduceMotion")};
}

std::function<void()> prepareStep(World& world, const SetReduceMotionStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  // The closure owns a copy of the value and refers to the world, so the world has to live until
  // it has been called.
  return [&world, reduceMotion = step.reduceMotion] { world.setReduceMotion(reduceMotion); };
}

// setDefaultOutput, removeOutputDevice: a non-empty device name.
template <WorldStepKind K>
OutputDeviceStep<K> readStep(const StepReader& reader, std::type_identity<OutputDeviceStep<K>> /*kind*/) {
  reader.require({"name"});
  OutputDeviceStep<K> step{reader.container.decode<std::string>("name")};
  if (step.name.empty()) throw corrupt(reader.path, "name", "empty");
  return step;
}

// trackpadSwipe: a motion of 16 bits, a finite progress, 1 to 16 named
// phases; holdKeys, releaseKeys: 1 to 16 key codes.
TrackpadSwipeStep readStep(const StepReader& reader, std::type_identity<TrackpadSwipeStep> /*kind*/) {
  reader.require({"progress"});
  TrackpadSwipeStep step;
  if (reader.has("motion")) {
    // Without the field the motion keeps the default that the step type gives it.
    step.motion = decodeInteger<std::int64_t>(reader.container, "motion", 0, 0xFFFF, "not a motion");
  }
  step.progress = reader.container.decode<double>("progress");
  if (!std::isfinite(step.progress)) throw corrupt(reader.path, "progress", "not a finite number");
  // By default the swipe is a complete one, begun and ended, with no change in between.
  std::vector<std::string> phases{"began", "ended"};
  if (reader.has("phases")) phases = reader.container.decode<std::vector<std::string>>("phases");
  if (phases.empty() || phases.size() > 16) throw corrupt(reader.path, "phases", "not 1 to 16 phases");
  // The phases are kept in the order written, repeats included. Whether the order makes sense is
  // not checked, so a script can also send an end without a begin.
  for (const auto& phase : phases) {
    if (phase == "began") {
      step.phases.push_back(kGesturePhaseBegan);
    } else if (phase == "changed") {
      step.phases.push_back(kGesturePhaseChanged);
    } else if (phase == "ended") {
      step.phases.push_back(kGesturePhaseEnded);
    } else if (phase == "cancelled") {
      step.phases.push_back(kGesturePhaseCancelled);
    } else {
      throw corrupt(reader.path, "phases", "not one of began, changed, ended, cancelled");
    }
  }
  if (reader.has("reversed")) step.reversed = reader.container.decode<bool>("reversed");
  return step;
}

template <WorldStepKind K>
HeldKeysStep<K> readStep(const StepReader& reader, std::type_identity<HeldKeysStep<K>> /*kind*/) {
  reader.require({"keyCodes"});
  auto codes = reader.container.decode<std::vector<std::int64_t>>("keyCodes");
  // The count is limited before the codes are looked at; below, each code is checked before it is
  // narrowed to 16 bits. A single bad code refuses the step, so a list is never taken in part.
  if (codes.empty() || codes.size() > 16) throw corrupt(reader.path, "keyCodes", "not 1 to 16 key codes");
  HeldKeysStep<K> step;
  for (auto code : codes) {
    if (code < 0 || code > 127) throw corrupt(reader.path, "keyCodes", "not a key code");
    step.keyCodes.push_back(static_cast<std::uint16_t>(code));
  }
  return step;
}

// --- The position (WorldLocation.hpp) ---

SetLocationStep readStep(const StepReader& reader, std::type_identity<SetLocationStep> /*kind*/) {
  reader.require({"latitude", "longitude"});
  SetLocationStep step;
  step.latitude = reader.container.decode<double>("latitude");
  step.longitude = reader.container.decode<double>("longitude");
  // The poles themselves are valid, as the comparison is strict; NaN is stopped by the first half,
  // because it would pass the second.
  if (!std::isfinite(step.latitude) || std::fabs(step.latitude) > 90) {
    throw corrupt(reader.path, "latitude", "not between -90 and 90");
  }
  if (!std::isfinite(step.longitude) || std::fabs(step.longitude) > 180) {
    throw corrupt(reader.path, "longitude", "not between -180 and 180");
  }
  step.horizontalAccuracy = reader.container.decodeIfPresent<double>("horizontalAccuracy");
  // Any finite number is accepted, a negative one included. An absent accuracy stays absent and is
  // handed on that way.
  if (step.horizontalAccuracy && !std::isfinite(*step.horizontalAccuracy)) {
    throw corrupt(reader.path, "horizontalAccuracy", "not a finite number");
  }
  return step;
}

FailLocationStep readStep(const StepReader& reader, std::type_identity<FailLocationStep> /*kind*/) {
  reader.require({"code"});
  return FailLocationStep{
      decodeInteger<std::int64_t>(reader.container, "code", 0, 0x7FFFFFFF, "not between 0 and 2147483647")};
}

// --- The microphones (WorldMicrophones.hpp) ---

constexpr double kMaximumSpeakSeconds = 3600;

SpeakStep readStep(const StepReader& reader, std::type_identity<SpeakStep> /*kind*/) {
  reader.require({"seconds"});
  auto seconds = reader.container.decode<double>("seconds");
  // Unlike a wait, speech of no length is refused. The upper bound, one hour, gives 3600000000000
  // nanoseconds at most.
  if (!std::isfinite(seconds) || seconds <= 0 || seconds > kMaximumSpeakSeconds) {
    throw corrupt(reader.path, "seconds", "not more than 0 and at most 3600");
  }
  return SpeakStep{tolvane::Duration(std::llround(seconds * 1e9))};
}

// Meant for a key that is known to be there: callers first use require or has, so that a missing
// field is reported as "missing" and an empty one as "empty".
std::string nonEmptyText(const StepReader& reader, std::string_view key) {
  auto text = reader.container.decode<std::string>(std::string(key));
  if (text.empty()) throw corrupt(reader.path, key, "empty");
  return text;
}

PlugMicrophoneStep readStep(const StepReader& reader, std::type_identity<PlugMicrophoneStep> /*kind*/) {
  reader.require({"uid", "name"});
  PlugMicrophoneStep step;
  step.uid = nonEmptyText(reader, "uid");
  step.name = nonEmptyText(reader, "name");
  if (reader.has("transport")) step.transport = nonEmptyText(reader, "transport");
  // Taken as it is, without the check for emptiness that the other texts get.
  step.dataSource = reader.container.decodeIfPresent<std::string>("dataSource");
  if (reader.has("sampleRate")) {
    // Read as a whole number, so that the range check is exact, and only then widened to the
    // floating-point type of the field.
    step.sampleRate = static_cast<double>(
        decodeInteger<std::int64_t>(reader.container, "sampleRate", 8000, 192000, "not between 8000 and 192000"));
  }
  if (reader.has("channels")) {
    step.channels = static_cast<std::uint32_t>(
        decodeInteger<std::int64_t>(reader.container, "channels", 1, 8, "not between 1 and 8"));
  }
  if (reader.has("format")) {
    auto format = reader.container.decode<std::string>("format");
    if (format != "float32" && format != "int16") throw corrupt(reader.path, "format", "not float32 or int16");
    // Two formats reach this line, so false stands for int16; prepareStep turns the flag back into
    // a format of the microphones.
    step.isFloat = format == "float32";
  }
  return step;
}

// --- The pointer's movement: movePointer ----------------------------------------

MovePointerStep readStep(const StepReader& reader, std::type_identity<MovePointerStep> /*kind*/) {
  reader.require({"point"});
  auto point = reader.container.decode<StepPoint>("point");
  if (!std::isfinite(point.x) || !std::isfinite(point.y)) throw corrupt(reader.path, "point", "not a finite point");
  // The modifiers start at 0 and are gathered by name as for clickStatusItem. A step without the
  // field moves the pointer with no key held.
  MovePointerStep step{point.x, point.y, 0};
  if (reader.has("modifiers")) {
    for (const auto& name : reader.container.decode<std::vector<std::string>>("modifiers")) {
      std::optional<AppKit::NSEvent::ModifierFlags> flag;
      if (name == "command") flag = AppKit::NSEvent::ModifierFlags::command();
      if (name == "shift") flag = AppKit::NSEvent::ModifierFlags::shift();
      if (name == "option") flag = AppKit::NSEvent::ModifierFlags::option();
      if (name == "control") flag = AppKit::NSEvent::ModifierFlags::control();
      if (!flag) throw corrupt(reader.path, "modifiers", "not a modifier key name");
      step.modifiers |= flag->rawValue;
    }
  }
  return step;
}

template <WorldStepKind K>
MicrophoneUIDStep<K> readStep(const StepReader& reader, std::type_identity<MicrophoneUIDStep<K>> /*kind*/) {
  reader.require({"uid"});
  return MicrophoneUIDStep<K>{nonEmptyText(reader, "uid")};
}

SetLidStep readStep(const StepReader& reader, std::type_identity<SetLidStep> /*kind*/) {
  reader.require({"closed"});
  return SetLidStep{reader.container.decode<bool>("closed")};
}

// Reads the step of the kind at `index`: any field the kind does not list
// is refused first, then the kind reads its own.
template <std::size_t I>
WorldStep::Value readStepAt(const StepReader& reader) {
  using Step = std::variant_alternative_t<I, WorldStep::Value>;
  // Comes before the kind's own reading, so a misspelt "windw" is reported as an unknown field
  // instead of as a missing "window". The field "step" belongs to every kind and is let through
  // without being listed.
  for (const auto& key : reader.container.allKeys()) {
    if (key != "step" && std::find(Step::kFields.begin(), Step::kFields.end(), key) == Step::kFields.end()) {
      throw corrupt(reader.path, key, "not a field of \"" + reader.name + "\" steps");
    }
  }
  return WorldStep::Value(std::in_place_index<I>, readStep(reader, std::type_identity<Step>{}));
}

template <std::size_t... I>
WorldStep::Value readStepOfKind(std::size_t index, const StepReader& reader, std::index_sequence<I...>) {
  using Reader = WorldStep::Value (*)(const StepReader&);
  // Turns a number known only at run time into a template argument: entry 5 is readStepAt<5>, the
  // reader of "answerAlert". The table is indexed without a check, so the caller must pass a
  // number below its size; decode takes it from the place of a name it has found.
  constexpr std::array<Reader, sizeof...(I)> kReaders{&readStepAt<I>...};
  return kReaders[index](reader);
}

// The application a step names, when its kind names one.
const StepApplication* stepNamedApplication(const WorldStep& step) {
  // The requires-expression asks each alternative whether it has an application, so a new kind
  // with such a member is covered without a change here. The pointer leads into the step and is
  // good only as long as the step is.
  return std::visit(
      [](const auto& value) -> const StepApplication* {
        if constexpr (requires { value.application; }) {
          return &value.application;
        } else {
          return nullptr;
        }
      },
      step.value);
}

// What is wrong with an application a step launches, or nothing; its
// windows' spaces are checked among `spaces` when given.
std::optional<SeedFault> descriptionFault(const SeedApplication& description, std::optional<std::int64_t> spaces) {
  // An unset flag counts as "not self", and below an unset running counts as true, so only an
  // explicit contradiction is refused.
  if (description.self.value_or(false)) return SeedFault{".self", "the application itself runs already"};
  // Callers rely on this: once no fault is reported, the identifier may be read without asking
  // whether it is there.
  if (!description.bundleIdentifier) return SeedFault{".bundleIdentifier", "missing for a simulated application"};
  if (*description.bundleIdentifier == "self")
    return SeedFault{".bundleIdentifier", "\"self\" names the application itself"};
  if (!description.running.value_or(true)) return SeedFault{".running", "a launched application runs"};
  return seedApplicationContentFault(description, spaces);
}

[[noreturn]] void failToCarryOut(std::string_view source, std::string_view field, const std::string& what) {
  // The field goes into the text and into the error on its own as well, because applyWorldStep
  // journals it apart from the message. Being marked as not returning lets itself and the
  // prepareStep for waits end with this call.
  throw WorldStepError(
      "The world step " + std::string(source) + " cannot be carried out: " + std::string(field) + ": " + what,
      std::string(field));
}

// The application itself: the step's own "self", else the one the world
// knows (a step typed into the desktop daemon's control comes without one).
pid_t itself(const World& world, const SelfProcess& self, std::string_view source, std::string_view field) {
  if (self.pid != 0) return self.pid;
  if (auto pid = world.applicationItself(); pid != 0) return pid;
  failToCarryOut(source, field, "the application itself has not connected yet");
}

// The pid of the running application a step names.
pid_t resolve(const World& world, const StepApplication& named, const SelfProcess& self, std::string_view source) {
  // The name of the field the step really used, so that an error points at something its writer
  // can find.
  std::string_view field = named.pid ? "pid" : "application";
  pid_t pid = 0;
  if (named.pid) {
    pid = *named.pid;
  } else if (named.name == "self") {
    pid = itself(world, self, source, field);
  } else {
    auto running = world.runningApplications();
    // The first match counts when several running applications share an identifier; a step that
    // means another one has to give its pid.
    auto it = std::find_if(running.begin(), running.end(),
                           [&](const RunningApplication& app) { return app.bundleIdentifier == named.name; });
    if (it == running.end()) {
      failToCarryOut(source, field, "no running application has the bundle identifier \"" + *named.name + "\"");
    }
    pid = it->pid;
  }
  // All three ways of naming meet here, so a pid written in the step is checked like one that was
  // looked up. An application that the world still lists but has marked as terminated is refused
  // too.
  auto app = world.application(pid);
  if (!app || app->terminated) failToCarryOut(source, field, "no running application has pid " + std::to_string(pid));
  return pid;
}

void requireWindow(const World& world, WindowNumber number, std::string_view source) {
  if (!world.window(number)) failToCarryOut(source, "window", "no window has number " + std::to_string(number));
}

bool spaceExists(const World& world, SpaceID space) {
  const auto& screens = world.screens();
  return std::any_of(screens.begin(), screens.end(), [space](const Screen& screen) {
    return std::find(screen.spaces.begin(), screen.spaces.end(), space) != screen.spaces.end();
  });
}

// Each kind checks itself against the world and returns what carries it
// out; it throws `WorldStepError` (changing nothing) when the world cannot.
std::function<void()> prepareStep(World& world, const LaunchStep& step, const SelfProcess& self,
                                  std::string_view source) {
  if (step.bundlePath) {
    // The world knows its installed applications: opening an unknown
    // path changes nothing but its journal.
    return [&world, &step, source] {
      if (!world.openApplication(worldBundlePath(world, *step.bundlePath), true)) {
        failToCarryOut(source, "bundlePath", "no application is installed at that path");
      }
    };
  }
  const auto windows = step.description->windows.value_or(std::vector<SeedWindow>{});
  for (std::size_t index = 0; index < windows.size(); ++index) {
    // Checked before the bundle is written, so a wrong space leaves no files behind. The index
    // goes into the field's name, as in "description.windows[2].space".
    if (windows[index].space && !spaceExists(world, static_cast<SpaceID>(*windows[index].space))) {
      failToCarryOut(source, "description.windows[" + std::to_string(index) + "].space", "no such space");
    }
  }
  try {
    // The bundle is written during preparation, not in the closure, so a failure here ends the
    // step before the application is added to the world.
    materializeSeedBundle(world, *step.description, source);
  } catch (const WorldSeedError&) {
    failToCarryOut(source, "description.bundlePath", "the bundle cannot be written under the world's root folder");
  }
  // Step and self are captured by reference, with no copy of the description. That holds only
  // because applyWorldStep calls the closure while both are alive; a closure kept for later would
  // need copies.
  return [&world, &step, &self] { applySeedApplication(world, *step.description, self); };
}

// activate, terminate, hide, unhide.
template <WorldStepKind K>
std::function<void()> prepareStep(World& world, const ApplicationStep<K>& step, const SelfProcess& self,
                                  std::string_view source) {
  auto pid = resolve(world, step.application, self, source);
  // The kind is a template argument, so each instance keeps just the branch of its own kind.
  if constexpr (K == WorldStepKind::activate) {
    return [&world, pid] { world.activate(pid); };
  } else if constexpr (K == WorldStepKind::terminate) {
    // resolve has just found this application, which is why the result is used without a test.
    if (!world.application(pid)->simulated) {
      failToCarryOut(source, step.application.pid ? "pid" : "application",
                     "a process of the system is not ended by a step");
    }
    return [&world, pid] { world.terminate(pid); };
  } else {
    // One call serves both remaining kinds: true for hide, false for unhide.
    return [&world, pid] { world.setHidden(pid, K == WorldStepKind::hide); };
  }
}

std::function<void()> prepareStep(World& world, const AnswerAlertStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world, response = step.response] { world.scriptAlertAnswer(response); };
}

// grant, revoke: of the permission a step names, else of the trust.
template <WorldStepKind K>
std::function<void()> prepareStep(World& world, const PermissionStep<K>& step, const SelfProcess& self,
                                  std::string_view source) {
  auto pid = resolve(world, step.application, self, source);
  if (step.permission) {
    // The target is part of the key, so for automation each pair of application and target has an
    // answer of its own. For other permissions it is empty.
    return [&world, key = PermissionKey{pid, *step.permission, step.target}] {
      if constexpr (K == WorldStepKind::grant) {
        world.permissions().grant(key);
      } else {
        world.permissions().revoke(key);
      }
    };
  }
  // Reached only by a step without a permission.
  return [&world, pid] { world.setTrusted(pid, K == WorldStepKind::grant); };
}

std::function<void()> prepareStep(World& world, const SetCurrentSpaceStep& step, const SelfProcess& /*self*/,
                                  std::string_view source) {
  // Refused here, before setCurrentSpace is called with a number that no screen has.
  if (!spaceExists(world, step.space)) failToCarryOut(source, "space", "no such space");
  return [&world, space = step.space] { world.setCurrentSpace(space); };
}

// orderFront, orderOut.
template <WorldStepKind K>
std::function<void()> prepareStep(World& world, const WindowStep<K>& step, const SelfProcess& /*self*/,
                                  std::string_view source) {
  // Existence is settled during preparation; the closure then needs nothing but the number.
  requireWindow(world, step.window, source);
  if constexpr (K == WorldStepKind::orderFront) {
    return [&world, number = step.window] { world.orderFront(number); };
  } else {
    return [&world, number = step.window] { world.orderOut(number); };
  }
}

std::function<void()> prepareStep(World& world, const MoveWindowStep& step, const SelfProcess& /*self*/,
                                  std::string_view source) {
  requireWindow(world, step.window, source);
  Foundation::CGRect frame{{step.frame.x, step.frame.y}, {step.frame.width, step.frame.height}};
  return [&world, number = step.window, frame] { world.setFrame(number, frame); };
}

std::function<void()> prepareStep(World& world, const PressKeysStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world, key = step.keyCode, modifiers = step.modifiers] {
    // A popped-up menu tracks the keyboard while it shows: Escape closes it.
    if (key == kPopUpMenuDismissKeyCode && modifiers.empty()) {
      // Escape goes to the menu only when one is open and no modifier is given; in every other
      // case it is typed like any key.
      if (auto owner = world.applicationLayer().popUpMenuProcess()) {
        // The empty optional means that no item was chosen, whereas a click on a context menu
        // passes the titles. Returning here keeps the same press from reaching the keyboard too.
        world.applicationLayer().closePopUpMenu(*owner, std::nullopt);
        return;
      }
    }
    world.keyboard().press(key, modifiers);
  };
}

// The pid is looked up while the closure is being made, so an application that has not connected
// fails the step before a menu is asked. Whether the item exists is learnt only from the answer to
// the choice itself.
std::function<void()> prepareStep(World& world, const ClickMenuItemStep& step, const SelfProcess& self,
                                  std::string_view source) {
  // The menus are the application's own: a menu that lacks the item
  // changes nothing but the journal.
  return [&world, &step, pid = itself(world, self, source, "menu"), source] {
    // A popped-up menu and the standing menus are reached through different calls; for the latter
    // an absent status item is passed on as an empty optional.
    if (step.contextMenu) {
      if (!world.applicationLayer().closePopUpMenu(pid, step.menu)) {
        failToCarryOut(source, "menu", "the application shows no popped-up menu with such an enabled item");
      }
      return;
    }
    if (!world.applicationLayer().chooseMenuItem(pid, step.statusItem, step.menu)) {
      failToCarryOut(source, "menu", "the application's menu has no such item");
    }
  };
}

std::function<void()> prepareStep(World& world, const CopyTextStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  // Copied by a process outside the world (pid 0), as another application
  // or device would.
  return [&world, text = step.text, types = step.types] { world.pasteboard().copyText(0, text, types); };
}

std::function<void()> prepareStep(World& world, const SetSystemAppearanceStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  // Every connected application hears of it, as of the system's own change.
  return [&world, dark = step.dark] {
    // The user's choice is also the global default programs read
    // ("AppleInterfaceStyle" "Dark", none for light).
    auto defaults = world.globalDefaults();
    // The changes are made to a local copy, and the whole set is put back afterwards, so the other
    // global defaults stay as they were.
    if (dark) {
      defaults.insert_or_assign("AppleInterfaceStyle", CoreFoundation::PropertyList("Dark"));
    } else {
      defaults.erase("AppleInterfaceStyle");
    }
    world.setGlobalDefaults(std::move(defaults));
    // Comes after the defaults have been stored: a program that answers the change by reading the
    // style then finds the new one.
    world.applicationLayer().setSystemAppearance(dark ? "NSAppearanceNameDarkAqua" : "NSAppearanceNameAqua");
  };
}

std::function<void()> prepareStep(World& world, const ClickStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  // A click where no window shows is still a click (the journal has it).
  return [&world, point = Foundation::CGPoint{step.x, step.y}] { world.screenState().click(point); };
}

std::function<void()> prepareStep(World& world, const SetIconAppearanceStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world, raw = step.raw] { world.applicationLayer().setIconAppearance(raw); };
}

std::function<void()> prepareStep(World& world, const SetScreenAreaSelectionStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  std::optional<Foundation::CGRect> rect;
  // A selection without a rectangle is passed on as an empty optional, so a step can also set
  // "nothing selected".
  if (step.selection.rect) {
    const auto& chosen = *step.selection.rect;
    rect = Foundation::CGRect{{chosen.x, chosen.y}, {chosen.width, chosen.height}};
  }
  return [&world, rect] { world.captures().setScreenAreaSelection(rect); };
}

// --- The network and the stores (WorldSystemChanges.hpp) ---

std::function<void()> prepareStep(World& world, const SetNetworkStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world, path = step.path] { world.systemChanges().setNetworkPath(path); };
}

template <WorldStepKind K>
std::function<void()> prepareStep(World& world, const StoreChangeStep<K>& /*step*/, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  // The kind K is not looked at, so a second kind of this shape would announce a calendar change
  // as well.
  return [&world] { world.systemChanges().changeCalendars(); };
}

// A deletion of a contact the store does not have (nor the step adds)
// fails the step, changing nothing.
std::function<void()> prepareStep(World& world, const ChangeContactsStep& step, const SelfProcess& /*self*/,
                                  std::string_view source) {
  return [&world, step, source] {
    // All checks come before the first change. A contact that this same step adds may be deleted
    // by it: adding "a" and deleting "a" passes even when the store has no "a" yet.
    if (step.deleteContact && !(step.contact && step.contact->id == *step.deleteContact) &&
        !world.contacts().contacts().contains(*step.deleteContact)) {
      failToCarryOut(source, "deleteContact", "no contact of this identifier");
    }
    // Adding goes before removing, so a contact named in both fields is gone at the end.
    if (step.contact) applyContactsSeed(world, {*step.contact});
    if (step.deleteContact) world.contacts().remove(*step.deleteContact);
    // Announced once, after both changes, so a listener that reads the store finds its final
    // state.
    world.systemChanges().changeContacts();
  };
}

// The status items are the application's own: one the world does not know
// (or, for a removal, one the user may not remove) fails the step.
std::function<void()> prepareStep(World& world, const ClickStatusItemStep& step, const SelfProcess& self,
                                  std::string_view source) {
  return [&world, step, pid = itself(world, self, source, "statusItem"), source] {
    // An item that exists but is not visible is refused in the same way as one that is unknown.
    if (!world.applicationLayer().clickStatusItem(pid, step.statusItem, step.button, step.modifiers)) {
      failToCarryOut(source, "statusItem", "the application has no such visible status item");
    }
  };
}

std::function<void()> prepareStep(World& world, const RemoveStatusItemStep& step, const SelfProcess& self,
                                  std::string_view source) {
  return [&world, id = step.statusItem, pid = itself(world, self, source, "statusItem"), source] {
    if (!world.applicationLayer().removeStatusItemByUser(pid, id)) {
      failToCarryOut(source, "statusItem", "the application has no such status item that the user may remove");
    }
  };
}

std::function<void()> prepareStep(World& /*world*/, const WaitStep& /*step*/, const SelfProcess& /*self*/,
                                  std::string_view source) {
  // std::visit needs an overload for every alternative, so waits have one that always fails.
  // continueRun handles a wait before it would get here; what does get here is a wait applied on
  // its own.
  failToCarryOut(source, "step", "\"wait\" is carried out by the runner of a seed's steps");
}

std::function<void()> prepareStep(World& world, const LockScreenStep& /*step*/, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world] { world.hidSystem().lockScreen(); };
}

std::function<void()> prepareStep(World& world, const UnlockScreenStep& /*step*/, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world] { world.hidSystem().unlockScreen(); };
}

std::function<void()> prepareStep(World& world, const SleepStep& /*step*/, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world] { world.hidSystem().sleep(); };
}

std::function<void()> prepareStep(World& world, const WakeStep& /*step*/, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world] { world.hidSystem().wake(); };
}

std::function<void()> prepareStep(World& world, const ConnectKeyboardStep& step, const SelfProcess& /*self*/,
                                  std::string_view source) {
  return [&world, keyboard = step.keyboard, source = std::string(source)] {
    // The values the step left out are filled in here: a keyboard without a product gets an empty
    // name and the product number 0.
    HIDKeyboardDescription description{keyboard.vendorId.value_or(0x05AC), keyboard.productId.value_or(0),
                                       keyboard.locationId, keyboard.product.value_or("")};
    // The answer tells whether the location was free, so a second keyboard at the same place fails
    // the step.
    if (!world.hidSystem().connectKeyboard(description, {false, keyboard.refusesKeyMapping.value_or(false)})) {
      failToCarryOut(source, "keyboard.locationId", "a keyboard with that location is connected already");
    }
  };
}

std::function<void()> prepareStep(World& world, const DisconnectKeyboardStep& step, const SelfProcess& /*self*/,
                                  std::string_view source) {
  return [&world, locationId = step.locationId, source = std::string(source)] {
    if (!world.hidSystem().disconnectKeyboard(locationId)) {
      failToCarryOut(source, "locationId", "no keyboard with that location is connected");
    }
  };
}

// clickNotification, dismissNotification: of a notification the centre holds.
template <WorldStepKind K>
std::function<void()> prepareStep(World& world, const NotificationStep<K>& step, const SelfProcess& /*self*/,
                                  std::string_view source) {
  // Looked up before the closure is made, so a click on a notification that was never delivered,
  // or is no longer held, fails the step.
  if (!world.notifications().hasDelivered(step.id)) failToCarryOut(source, "id", "no delivered notification");
  return [&world, id = step.id] {
    if (K == WorldStepKind::clickNotification) {
      world.notifications().click(id);
    } else {
      world.notifications().dismiss(id);
    }
  };
}

// trackpadSwipe: to whichever connections are hooked (none is no fault).
std::function<void()> prepareStep(World& world, const TrackpadSwipeStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  // The whole step is copied, list of phases included, so the closure depends on nothing but the
  // world.
  return [&world, step] { world.dock().gestures().swipe(step.motion, step.phases, step.progress, step.reversed); };
}

// holdKeys, releaseKeys: the world's one keyboard.
template <WorldStepKind K>
std::function<void()> prepareStep(World& world, const HeldKeysStep<K>& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world, codes = step.keyCodes] {
    // Keys go down in the order listed, and a release follows its own list in the same way, not in
    // reverse. Nothing here lets go of a held key by itself; a later releaseKeys has to name it.
    for (auto code : codes) {
      if (K == WorldStepKind::holdKeys) {
        world.keyboard().hold(code);
      } else {
        world.keyboard().release(code);
      }
    }
  };
}

std::function<void()> prepareStep(World& world, const SetLocationStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  // The accuracy is handed on as an optional; no default is chosen at this point.
  return [&world, fix = LocationFixRecord{step.latitude, step.longitude, step.horizontalAccuracy}] {
    world.location().setFix(fix);
  };
}

std::function<void()> prepareStep(World& world, const FailLocationStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world, code = step.code] { world.location().fail(code); };
}

std::function<void()> prepareStep(World& world, const SpeakStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world, duration = step.duration] { world.microphones().speak(duration); };
}

std::function<void()> prepareStep(World& world, const PlugMicrophoneStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  // Filled by position, so the order must follow the members of MicrophoneRecord. Two neighbours
  // of the same type that change places would still compile.
  MicrophoneRecord record{
      step.uid,       step.name,
      step.transport, step.dataSource,
      true,           step.sampleRate,
      step.channels,  step.isFloat ? MicrophoneSampleFormat::float32 : MicrophoneSampleFormat::int16};
  return [&world, record] { world.microphones().plug(record); };
}

// unplugMicrophone, setDefaultInput: of a microphone the world has.
template <WorldStepKind K>
std::function<void()> prepareStep(World& world, const MicrophoneUIDStep<K>& step, const SelfProcess& /*self*/,
                                  std::string_view source) {
  // Shared by both kinds: a microphone has to be plugged in before it can be made the default or
  // be unplugged.
  if (!world.microphones().microphone(step.uid)) failToCarryOut(source, "uid", "no microphone has that uid");
  return [&world, uid = step.uid] {
    if (K == WorldStepKind::unplugMicrophone) {
      world.microphones().unplug(uid);
    } else {
      world.microphones().setDefaultInput(uid);
    }
  };
}

std::function<void()> prepareStep(World& world, const SetLidStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world, closed = step.closed] { world.microphones().setLidClosed(closed); };
}

std::function<void()> prepareStep(World& world, const MovePointerStep& step, const SelfProcess& /*self*/,
                                  std::string_view /*source*/) {
  return [&world, point = Foundation::CGPoint{step.x, step.y}, modifiers = step.modifiers] {
    world.screenState().movePointer(point, modifiers);
  };
}

// A seed's steps on their way: shared by the wait that holds them, never by
// the world (a wait must not keep a world alive).
struct StepRun {
  // Locked only when a wait ends. If the world is gone by then, the remaining steps are dropped
  // without a word.
  std::weak_ptr<World> world;
  std::vector<WorldStep> steps;
  SelfProcess self;
  // The index of the first step not yet started. It moves before a step runs, so a run taken up
  // after a wait goes on behind that wait.
  std::size_t next = 0;
};

std::string waitingText(const StepRun& run, tolvane::ClockInstant deadline) {
  // The wait itself is not counted, as next already points past it. With five steps and a wait at
  // index 1, next is 2 and the text begins "3 steps wait until".
  auto remaining = run.steps.size() - run.next;
  char seconds[32];
  // The time is counted from the origin of the clock, so the text gives a moment and not the
  // length of the wait.
  std::snprintf(seconds, sizeof seconds, "%.3f", std::chrono::duration<double>(deadline.sinceOrigin).count());
  std::string text =
      std::to_string(remaining) + (remaining == 1 ? " step waits" : " steps wait") + " until " + seconds + "s";
  // A wait at the very end leaves nothing to name, and indexing the steps there would go past the
  // end.
  if (remaining > 0) text += ", the next: " + std::string(rawValue(run.steps[run.next].kind()));
  return text;
}

void continueRun(World& world, const std::shared_ptr<StepRun>& run) {
  while (run->next < run->steps.size()) {
    // Advanced at once, so neither a step that fails nor a wait that is resumed can run the same
    // step twice.
    auto index = run->next++;
    const auto& step = run->steps[index];
    std::string source = "steps[" + std::to_string(index) + "]";
    if (const auto* wait = std::get_if<WaitStep>(&step.value)) {
      // No timer is started for an empty wait; the following step runs in the same turn.
      if (wait->duration <= tolvane::Duration{0}) continue;
      const auto& clock = world.clocks().continuous;
      // Counted from the moment this step is reached, so time taken by the steps before it is
      // added to the schedule and not made up.
      auto deadline = clock->now() + wait->duration;
      // Noted before the sleep begins, because the completion needs the number in order to take
      // the note back.
      auto waiting = world.noteWaitingSteps(waitingText(*run, deadline));
      auto sleeper = std::make_shared<tolvane::detail::Sleeper>();
      // The wait ends on the clock's thread (the test's, under virtual
      // time); the rest runs on the world's queue.
      sleeper->setCompletion([run, waiting](tolvane::SleepOutcome) {
        // The lock gives a shared owner, which the block on the queue captures: the world thus
        // stays alive until that block has run, but not during the sleep.
        auto world = run->world.lock();
        if (!world) return;
        world->queue().async([world, run, waiting] {
          // The old note goes first. If the next steps include another wait, waitingSteps then
          // lists that one alone for this run.
          world->forgetWaitingSteps(waiting);
          continueRun(*world, run);
        });
      });
      // Called last, when the completion is already set, so even a deadline that has passed finds
      // something to call.
      tolvane::detail::startSleep(clock, deadline, std::nullopt, sleeper, world.queue().executor());
      // The loop ends here although steps may be left; the completion starts it again from next.
      return;
    }
    try {
      // A failing step does not stop the run. Only WorldStepError is swallowed; any other
      // exception leaves the loop and ends the run.
      applyWorldStep(world, step, run->self, source);
    } catch (const WorldStepError&) {
      // Already journaled by `applyWorldStep`; the rest go on.
    }
  }
}

// setDefaultOutput: of a device added when none has the name;
// removeOutputDevice: of a device the world has.
template <WorldStepKind K>
std::function<void()> prepareStep(World& world, const OutputDeviceStep<K>& step, const SelfProcess& /*self*/,
                                  std::string_view source) {
  auto found = world.audio().outputDeviceNamed(step.name);
  // The check leaves a found device for the removal below, which is why that branch reads the
  // optional without asking.
  if (K == WorldStepKind::removeOutputDevice && !found) failToCarryOut(source, "name", "no output device of that name");
  return [&world, name = step.name, found] {
    if (K == WorldStepKind::removeOutputDevice) {
      world.audio().removeDevice(*found);
    } else {
      // A name that no device has is no error here: a device of that name is added first, and what
      // the call returns becomes the default. This happens only when the closure runs, so
      // preparation adds nothing.
      world.audio().setDefaultOutputDevice(found ? *found : world.audio().addOutputDevice(name));
    }
  };
}

}  // namespace

// at() throws for a number beyond the table, so a kind made by a bad cast does not read past the
// end.
std::string_view rawValue(WorldStepKind kind) { return kStepKindNames.at(static_cast<std::size_t>(kind)); }

WorldStep decode(tolvane::Decoder& decoder, tolvane::Tag<WorldStep>) {
  auto container = decoder.container();
  const auto path = container.codingPath();
  if (!container.contains("step")) throw corrupt(path, "step", "missing");
  auto name = container.decode<std::string>("step");
  auto known = std::find(kStepKindNames.begin(), kStepKindNames.end(), name);
  if (known == kStepKindNames.end()) throw corrupt(path, "step", "\"" + name + "\" is not a kind of step");
  StepReader reader{container, path, name};
  // The distance from the start of the table is the kind's number, and by the checks at compile
  // time also the place of its alternative.
  auto index = static_cast<std::size_t>(known - kStepKindNames.begin());
  return WorldStep{readStepOfKind(index, reader, std::make_index_sequence<kStepKindNames.size()>{})};
}

WorldStep decodeWorldStep(std::string_view json, std::string_view source) {
  // Returns the error for the caller to throw. All failures of decoding get the same beginning,
  // with the source in it, so one of many lines or steps can be found.
  auto invalid = [source](const std::string& where, const std::string& what) {
    return WorldStepError("The world step " + std::string(source) + " is not valid: " + where + ": " + what);
  };
  WorldStep step;
  try {
    step = tolvane::JSONDecoder().decode<WorldStep>(json);
  } catch (const DecodingError& error) {
    // Errors of the decoder are turned into WorldStepError, so a caller has one type to catch,
    // whether the text is not JSON, a field is wrong or a description does not hold up.
    throw invalid(codingPathText(error.codingPath()), error.contextDescription());
  }
  if (const auto* launch = std::get_if<LaunchStep>(&step.value); launch && launch->description) {
    // No world is at hand here, so the count of spaces is left open; prepareStep compares the
    // windows' spaces with the real screens.
    if (auto fault = descriptionFault(*launch->description, std::nullopt)) {
      throw invalid("description" + fault->where, fault->what);
    }
  }
  return step;
}

void checkSeedSteps(const WorldSeed& seed, std::string_view source) {
  if (!seed.steps) return;
  auto fail = [source](const std::string& where, const std::string& what) {
    return WorldSeedError("The world seed " + std::string(source) + " is not valid: " + where + ": " + what);
  };
  std::int64_t spaces = 0;
  // A screen that does not give a number counts as one space. Screens with 2, none given and 3
  // make 6, and the steps may then name the spaces 1 to 6.
  for (const auto& screen : seed.screens.value_or(std::vector<SeedScreen>{})) spaces += screen.spaces.value_or(1);
  // The applications a step may name: the seed's running ones, and those
  // earlier steps launch.
  std::set<std::string> known;
  const auto applications = seed.applications.value_or(std::vector<SeedApplication>{});
  for (const auto& app : applications) {
    // The application itself is "self" only: in the world it has the
    // process's own identity, not the seed's.
    if (app.self.value_or(false)) {
      // Added under this one name even if the seed gives the application an identifier, so a step
      // that uses that identifier instead is refused below.
      known.insert("self");
    } else if (app.bundleIdentifier && app.running.value_or(true)) {
      known.insert(*app.bundleIdentifier);
    }
  }
  // The steps are taken in order and known grows on the way: an application launched by step 3 may
  // be named from step 3 on, but not by step 1. Terminating one does not take it out again; a
  // later step that names it passes here and fails when it is carried out.
  for (std::size_t index = 0; index < seed.steps->size(); ++index) {
    const auto& step = (*seed.steps)[index];
    std::string where = "steps[" + std::to_string(index) + "]";
    if (const auto* launch = std::get_if<LaunchStep>(&step.value)) {
      if (launch->description) {
        if (auto fault = descriptionFault(*launch->description, spaces)) {
          throw fail(where + ".description" + fault->where, fault->what);
        }
        // Only after the check for faults, which makes sure that the identifier is there.
        known.insert(*launch->description->bundleIdentifier);
      }
      if (launch->bundlePath) {
        // The path in the step is set, so an application without a path never matches it.
        auto it = std::find_if(applications.begin(), applications.end(),
                               [&](const SeedApplication& app) { return app.bundlePath == launch->bundlePath; });
        if (it == applications.end()) throw fail(where + ".bundlePath", "names no application of the seed");
        known.insert(it->self.value_or(false) ? "self" : it->bundleIdentifier.value_or(""));
      }
    }
    // A step that gives a pid has no name and is let through: process ids are not known before the
    // world runs.
    if (const auto* named = stepNamedApplication(step); named && named->name && !known.contains(*named->name)) {
      throw fail(where + ".application", "names no running application of the seed or of an earlier step");
    }
    // Zero cannot occur, as decoding starts the range at 1, so the upper end is all that is left
    // to compare.
    if (const auto* space = std::get_if<SetCurrentSpaceStep>(&step.value);
        space && space->space > static_cast<std::uint64_t>(spaces)) {
      throw fail(where + ".space", "no such space");
    }
  }
}

void applyWorldStep(World& world, const WorldStep& step, const SelfProcess& self, std::string_view source) {
  auto kind = rawValue(step.kind());
  try {
    // The visit returns the closure, and the last pair of parentheses calls it within the same
    // expression. Step, self and source therefore outlive the call, which the closures that hold
    // references to them depend on.
    std::visit([&](const auto& value) { return prepareStep(world, value, self, source); }, step.value)();
  } catch (const WorldStepError& error) {
    // The failure is journaled and then thrown on unchanged, so callers may treat it as already
    // recorded. It makes no difference whether the preparation or the closure failed.
    world.journalStep(source, kind, error.field());
    throw;
  }
  // Written after the step has taken effect, so entries that the change itself makes stand before
  // this one.
  world.journalStep(source, kind, std::nullopt);
}

void runWorldSteps(World& world, std::vector<WorldStep> steps, const SelfProcess& self) {
  // The weak pointer is empty unless a shared_ptr owns the world; the steps up to the first real
  // wait would still run, but those behind it would not.
  auto run = std::make_shared<StepRun>(StepRun{world.weak_from_this(), std::move(steps), self, 0});
  continueRun(world, run);
}

// --- The world's record of waiting steps --------------------------------------

std::vector<std::string> World::waitingSteps() const {
  // The lock is what protects this read: the method does not ask to be on the world's queue, while
  // both writers do.
  std::lock_guard lock(waitingMutex_);
  std::vector<std::string> lines;
  for (const auto& [id, line] : waitingSteps_) lines.push_back(line);
  return lines;
}

std::uint64_t World::noteWaitingSteps(std::string description) {
  checkOnQueue();
  std::lock_guard lock(waitingMutex_);
  // The number only rises, so a note is not mistaken for an earlier one that has been taken back.
  auto id = nextWaitingSteps_++;
  waitingSteps_.emplace(id, std::move(description));
  return id;
}

void World::forgetWaitingSteps(std::uint64_t id) {
  checkOnQueue();
  std::lock_guard lock(waitingMutex_);
  // Erasing a number that is not there does nothing.
  waitingSteps_.erase(id);
}

void World::journalStep(std::string_view source, std::string_view kind, std::optional<std::string_view> failedField) {
  checkOnQueue();
  std::map<std::string, std::string> fields{{"source", std::string(source)}, {"step", std::string(kind)}};
  // The field is present in failed entries alone, and its presence also picks the kind of entry
  // below.
  if (failedField) fields.emplace("field", std::string(*failedField));
  record(0, failedField ? journal::kWorldStepFailed : journal::kWorldStep, std::move(fields));
}

// --- Steps typed into a running program -----------------------------------------

void readWorldStepLines(int fd, WorldLink& link, const SelfProcess& self,
                        const std::function<void(const std::string&)>& report,
                        const std::function<bool(const std::string& line, const std::string& source)>& divert) {
  // These three outlive a single read, because a line may arrive in pieces over several buffers,
  // and one buffer may hold several lines.
  std::string line;
  bool overLong = false;
  std::size_t number = 0;
  auto finishLine = [&] {
    // Blank and over-long lines are counted too, so the number in a message is that of the line in
    // the input.
    ++number;
    std::string source = "line " + std::to_string(number);
    // Lets input with CR LF line ends through; just one CR at the very end is taken off.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (overLong) {
      report("The world step " + source + " is longer than 64 KiB; it is ignored");
    } else if (line.find_first_not_of(" \t") != std::string::npos && !(divert && divert(line, source))) {
      try {
        // Decoded on this side to report mistakes at once and to learn the kind. What goes over
        // the link is the text of the line, not the decoded step.
        auto step = decodeWorldStep(line, source);
        if (step.kind() == WorldStepKind::wait) {
          throw WorldStepError("The world step " + source +
                               " is not valid: step: \"wait\" belongs in a seed; a running program's time passes "
                               "by itself");
        }
        // The reply is a refusal or nothing, so an empty optional means that the step was
        // accepted. Both a refusal and a failing link are reported, and reading goes on with the
        // next line.
        if (auto refusal = link.query(ApplyWorldStep{line, source, self.pid, self.bundleIdentifier, self.bundlePath})) {
          report(*refusal);
        }
      } catch (const WorldStepError& error) {
        report(error.message());
      } catch (const WorldLinkError& error) {
        report(error.what());
      }
    }
    // Reset for every line, whichever way it was handled, or the next one would begin with the
    // remains of this one.
    line.clear();
    overLong = false;
  };
  std::array<char, 4096> buffer{};
  for (;;) {
    // No time limit: the reader waits for the developer's next line for as
    // long as the program runs; the end of input ends it.
    auto got = ::read(fd, buffer.data(), buffer.size());
    // A signal may interrupt the wait before anything has been read; that is no error, and the
    // read is started again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      report(std::string("Reading world steps failed: ") + std::strerror(errno));
      return;
    }
    if (got == 0) {
      // A last line without a line break still counts. The flag is asked as well, because the text
      // of an over-long line has already been thrown away and looks empty.
      if (!line.empty() || overLong) finishLine();
      return;
    }
    for (auto character : std::string_view(buffer.data(), static_cast<std::size_t>(got))) {
      if (character == '\n') {
        finishLine();
      } else if (!overLong) {
        // A line of exactly the maximum is accepted, and the next character tips it over. From
        // then on characters are dropped until the line break, so memory stays bounded however
        // long the line grows, and its tail is not taken for a step of its own.
        if (line.size() == kMaximumStepLineLength) {
          overLong = true;
          line.clear();
        } else {
          line.push_back(character);
        }
      }
    }
  }
}

}  // namespace SimulatedDesktop
