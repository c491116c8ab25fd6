/*
 * Reads the window server's displays and spaces into plain values and moves the user from space to
 * space by synthetic events or hot keys. Reading starts from a property list: one helper parses a
 * display entry, another each space inside it, and anything malformed yields nothing or is left
 * out. Look-ups by window or space id query the server afresh and keep no state. Moving goes
 * through a `MoveEnvironment`, a set of replaceable functions, so the same step logic runs over
 * the system's calls or substitutes. An unanimated step builds all its events before posting the
 * first, and falls back to the hot key when building fails.
 */
#include "TolvaneMacOSUI/Display.hpp"

#include <bit>
#include <cmath>
#include <limits>

#include "AppKit/PrivateApi.hpp"
#include "ApplicationServices/CGSSpaces.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/PlatformVersion.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/NSScreen.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::MacOSUI {

namespace {

namespace AS = ApplicationServices;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

// `appendExtensionRecord` keeps only the low 14 bits of a key; 4205 (0x106D) fits in them and is
// written unchanged.
constexpr std::uint16_t kGestureExtensionKey = 4205;

AS::CGEventField field(std::uint32_t number) { return static_cast<AS::CGEventField>(number); }

// An integer number's value; nothing for a floating-point one.
std::optional<std::int64_t> integerValue(const PropertyList& value) {
  const auto* number = value.get<Number>();
  if (!number) return std::nullopt;
  if (const auto* signedValue = std::get_if<std::int64_t>(&number->value)) return *signedValue;
  // An unsigned value above the signed maximum gives nothing, since converting it would turn it
  // into a negative id.
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value)) {
    if (*unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(*unsignedValue);
    }
  }
  return std::nullopt;
}

// Null when the key is absent. The pointer leads into `dictionary`, so it is valid only while that
// dictionary lives and the entry stays in it.
const PropertyList* member(const PropertyList::Dictionary& dictionary, const char* key) {
  auto found = dictionary.find(key);
  return found == dictionary.end() ? nullptr : &found->second;
}

// Both the id and the type must be present as integers, and the type must be one that
// `spaceTypeFromRawValue` knows; otherwise there is no space.
std::optional<Display::Space> spaceFromEntry(const PropertyList& value) {
  const auto* entry = value.get<PropertyList::Dictionary>();
  if (!entry) return std::nullopt;
  const auto* id = member(*entry, AS::kCGSSpaceIDKey);
  const auto* type = member(*entry, AS::kCGSSpaceTypeKey);
  if (!id || !type) return std::nullopt;
  auto idValue = integerValue(*id);
  auto typeValue = integerValue(*type);
  if (!idValue || !typeValue || *typeValue < 0 || *typeValue > std::numeric_limits<std::uint32_t>::max()) {
    return std::nullopt;
  }
  auto spaceType = spaceTypeFromRawValue(*typeValue);
  if (!spaceType) return std::nullopt;
  return Display::Space{*idValue, *spaceType};
}

// The identifier, a readable current space and the list of spaces are all required; missing any of
// them drops the whole display.
std::optional<Display> displayFromEntry(const PropertyList::Dictionary& entry) {
  const auto* identifier = member(entry, AS::kCGSDisplayIdentifierKey);
  const auto* current = member(entry, AS::kCGSCurrentSpaceKey);
  const auto* spaces = member(entry, AS::kCGSSpacesKey);
  if (!identifier || !identifier->get<std::string>() || !current) return std::nullopt;
  auto currentSpace = spaceFromEntry(*current);
  if (!currentSpace) return std::nullopt;
  if (!spaces || !spaces->get<PropertyList::Array>()) return std::nullopt;
  Display display{*identifier->get<std::string>(), *currentSpace, {}};
  for (const auto& space : *spaces->get<PropertyList::Array>()) {
    Dispatch::preconditionMainThread("Displays and spaces");
    // Two degrees of strictness: an element that is not a dictionary rejects the whole display,
    // while a dictionary that does not parse as a space (an unknown type, say) is skipped and the
    // display is kept.
    if (!space.get<PropertyList::Dictionary>()) return std::nullopt;
    if (auto parsed = spaceFromEntry(space)) display.spaces.push_back(*parsed);
  }
  return display;
}

// The window server's type as it answers it directly: 4 and 2 are theirs,
// every other number an ordinary desktop.
Display::SpaceType typeOfSpace(std::int64_t id) {
  auto raw = AS::CGSSpaceGetType(AS::CGSMainConnectionID(), static_cast<AS::CGSSpaceID>(id));
  if (raw == 4) return Display::SpaceType::fullscreen;
  if (raw == 2) return Display::SpaceType::system;
  return Display::SpaceType::user;
}

// Replaces only the function name in the location, so a log entry shows the given name instead of
// the C++ one.
Log::SourceCodeLocation named(std::string_view function, Log::SourceCodeLocation location) {
  location.function = function;
  return location;
}

// Writes the lowest byte first: 0x1999 with width 4 becomes 99 19 00 00. The caller must have
// sized `bytes` to at least `offset + width`, as nothing is checked here, and `width` may be at
// most 8, the bytes `value` has.
void putLittle(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint64_t value, std::size_t width) {
  for (std::size_t index = 0; index < width; ++index)
    bytes[offset + index] = static_cast<std::uint8_t>(value >> (8 * index));
}

// The bit pattern of a single-precision value, sign-extended to 64 bits.
std::int64_t floatBits(double value) {
  // Going through the signed 32-bit type is what extends the sign: 1.0 is 0x3F800000 and gives
  // 1065353216, while -1.0 is 0xBF800000 and gives -1082130432 rather than a large positive
  // number.
  auto bits = std::bit_cast<std::uint32_t>(static_cast<float>(value));
  return static_cast<std::int64_t>(static_cast<std::int32_t>(bits));
}

// The events of one step from macOS 27: three swipe events with the
// gesture record appended, rebuilt; nothing when any part fails.
std::optional<std::vector<AS::CGEventRef>> gestureStep(std::int64_t steps,
                                                       const Display::MoveEnvironment& environment) {
  // Natural scrolling reverses the sign: a positive `steps` gives -1 with it and 1 without. Only
  // the sign of `steps` counts here; the caller repeats the step for the distance.
  double direction = (steps > 0 ? 1.0 : -1.0) * (environment.naturalScrolling() ? -1.0 : 1.0);
  std::vector<AS::CGEventRef> events;
  for (std::int64_t phase : {1, 2, 4}) {
    auto event = environment.createEvent();
    if (!event) return std::nullopt;
    // The middle phase carries the full ±1, the outer two a tiny value that still has the
    // direction's sign. In the record's fixed point 1.0 becomes 65536, and 0.000016 * 65536 =
    // 1.048576 becomes 1, so the sign is not lost.
    double progress = phase == 2 ? direction : direction * 0.000016;
    event->setIntegerValueField(field(55), 30);
    event->setIntegerValueField(field(110), 23);
    event->setIntegerValueField(field(132), phase);
    event->setIntegerValueField(field(134), phase);
    event->setIntegerValueField(field(135), floatBits(progress));
    event->setIntegerValueField(field(123), 1);
    event->setIntegerValueField(field(115), 0);
    event->setDoubleValueField(field(124), progress);
    event->setDoubleValueField(field(125), 0.1);
    event->setDoubleValueField(field(126), 0);
    std::optional<double> velocity;
    // Only the last phase has a velocity, 500 or -500, which also makes its record the longer,
    // two-block form.
    if (phase == 4) {
      velocity = direction * 500;
      event->setDoubleValueField(field(129), *velocity);
    }
    event->setDoubleValueField(field(130), 0);
    event->setDoubleValueField(field(138), 3.0);
    // Read once per event, so the event's field and its record carry the same time.
    auto time = environment.machAbsoluteTime();
    event->setDoubleValueField(field(169), static_cast<double>(time));
    // The fields must all be set by now: the event that gets posted is rebuilt from these bytes,
    // and a later change to `event` would not reach it.
    auto data = environment.serialise(event);
    if (!data) return std::nullopt;
    // The progress is read back from the event, so the record holds the value as the event stored
    // it.
    auto record = swipeGestureRecord(time, phase, velocity, event->getDoubleValueField(field(124)));
    if (!appendExtensionRecord(*data, kGestureExtensionKey, record)) return std::nullopt;
    auto rebuilt = environment.rebuild(*data);
    if (!rebuilt) return std::nullopt;
    events.push_back(std::move(rebuilt));
  }
  return events;
}

// The events of one step before macOS 27: per phase the pair B, A.
std::optional<std::vector<AS::CGEventRef>> legacyStep(std::int64_t steps, const Display::MoveEnvironment& environment) {
  std::vector<AS::CGEventRef> events;
  for (std::int64_t phase : {1, 2, 4}) {
    auto a = environment.createEvent();
    auto b = environment.createEvent();
    if (!a || !b) return std::nullopt;
    a->setIntegerValueField(field(55), 29);
    b->setIntegerValueField(field(55), 30);
    b->setIntegerValueField(field(110), 23);
    b->setIntegerValueField(field(132), phase);
    // The direction comes from the sign of `steps` alone; unlike `gestureStep`, natural scrolling
    // is not consulted.
    b->setIntegerValueField(field(135), steps > 0 ? 1 : -2147483647);
    b->setIntegerValueField(field(123), 1);
    b->setDoubleValueField(field(119), 0);
    // Scales with the whole distance, not with the single step: for `steps` = -2 each of the two
    // steps carries -1999998.
    b->setDoubleValueField(field(129), static_cast<double>(steps) * 999999.0);
    b->setDoubleValueField(field(130), 0);
    b->setDoubleValueField(field(139), 1.401298464324817e-45);
    // The order is kept when posting: `b`, which carries the swipe values, goes before its
    // companion `a`.
    events.push_back(std::move(b));
    events.push_back(std::move(a));
  }
  return events;
}

}  // namespace

// An unknown number gives nothing, so a listed space of that type is left out, whereas
// `typeOfSpace` takes unknown numbers for ordinary desktops.
std::optional<Display::SpaceType> spaceTypeFromRawValue(std::int64_t rawValue) {
  switch (rawValue) {
    case 0:
      return Display::SpaceType::user;
    case 2:
      return Display::SpaceType::system;
    case 4:
      return Display::SpaceType::fullscreen;
    default:
      return std::nullopt;
  }
}

std::int32_t fixedPoint1616(double value) {
  // Infinities saturate; not-a-number has no sign to keep and is 0.
  if (std::isnan(value)) return 0;
  // Truncates toward zero: 1.5 gives 98304. The range is tested before the conversion below
  // because converting an out-of-range double to an integer is undefined; 40000 would scale to
  // 2621440000 and saturates at 2147483647.
  double scaled = std::trunc(value * 65536.0);
  std::int32_t result = 0;
  if (scaled > static_cast<double>(std::numeric_limits<std::int32_t>::max())) {
    result = std::numeric_limits<std::int32_t>::max();
  } else if (scaled < static_cast<double>(std::numeric_limits<std::int32_t>::min())) {
    result = std::numeric_limits<std::int32_t>::min();
  } else {
    result = static_cast<std::int32_t>(scaled);
  }
  // A value too small for the format keeps its sign as the smallest step: 0.000001 scales to about
  // 0.07, truncates to 0 and comes back as 1, its negative as -1.
  if (result == 0 && value != 0) return value > 0 ? 1 : -1;
  return result;
}

std::vector<std::uint8_t> swipeGestureRecord(std::uint64_t machTime, std::int64_t phase, std::optional<double> velocity,
                                             double progress) {
  // Phase 4 takes the longer form even without a velocity, which is then written as 0. The first
  // block ends at byte 68 and the second fills bytes 68 to 95; bytes not written below stay zero.
  bool twoBlocks = velocity.has_value() || phase == 4;
  std::vector<std::uint8_t> bytes(twoBlocks ? 96 : 68, 0);
  putLittle(bytes, 0, machTime, 8);
  putLittle(bytes, 24, twoBlocks ? 2 : 1, 4);
  putLittle(bytes, 28, 40, 4);
  putLittle(bytes, 32, 23, 4);
  // The phase is 1, 2 or 4: it fits the top byte.
  std::uint32_t shiftedPhase = static_cast<std::uint32_t>(phase) << 24;
  putLittle(bytes, 36, shiftedPhase, 4);
  putLittle(bytes, 44, 0x1999, 4);
  putLittle(bytes, 60, 1, 2);
  putLittle(bytes, 62, 3, 2);
  putLittle(bytes, 64, static_cast<std::uint32_t>(fixedPoint1616(progress)), 4);
  if (twoBlocks) {
    putLittle(bytes, 68, 28, 4);
    putLittle(bytes, 72, 9, 4);
    bytes[80] = 1;
    putLittle(bytes, 84, static_cast<std::uint32_t>(velocity ? fixedPoint1616(*velocity) : 0), 4);
  }
  return bytes;
}

// Appends a four-byte header, length then key, both high byte first, unlike the little-endian
// payload of `swipeGestureRecord`. A 96-byte payload under key 4205 gets 00 60 10 6D. A payload
// too long for the 16-bit length is refused before `data` is touched. `payload` must not point
// into `data`, which may reallocate as it grows.
bool appendExtensionRecord(std::vector<std::uint8_t>& data, std::uint16_t key, std::span<const std::uint8_t> payload) {
  if (payload.size() > 0xFFFF) return false;
  auto length = static_cast<std::uint16_t>(payload.size());
  auto masked = static_cast<std::uint16_t>(key & 0x3FFF);
  data.push_back(static_cast<std::uint8_t>(length >> 8));
  data.push_back(static_cast<std::uint8_t>(length));
  data.push_back(static_cast<std::uint8_t>(masked >> 8));
  data.push_back(static_cast<std::uint8_t>(masked));
  data.insert(data.end(), payload.begin(), payload.end());
  return true;
}

// --- Reading -----------------------------------------------------------------------

std::vector<Display> Display::all() {
  Dispatch::preconditionMainThread("Displays and spaces");
  auto answer = AS::CGSCopyManagedDisplaySpaces(AS::CGSMainConnectionID());
  if (!answer) return {};
  const auto* array = answer->get<PropertyList::Array>();
  if (!array) return {};
  // One element that is not a dictionary voids the whole answer. Checking all of them first also
  // lets the loop below dereference each without a test; a dictionary that fails to parse there
  // only loses its own display.
  for (const auto& entry : *array) {
    if (!entry.get<PropertyList::Dictionary>()) return {};
  }
  std::vector<Display> displays;
  for (const auto& entry : *array) {
    Dispatch::preconditionMainThread("Displays and spaces");
    if (auto display = displayFromEntry(*entry.get<PropertyList::Dictionary>()))
      displays.push_back(std::move(*display));
  }
  return displays;
}

std::optional<Display> Display::current() {
  // The active space and the display list are separate queries, so a switch between them can leave
  // no match, and the result is then nothing.
  auto active = Space::current();
  for (auto& display : all()) {
    Dispatch::preconditionMainThread("Displays and spaces");
    if (display.currentSpace == active) return display;
  }
  return std::nullopt;
}

std::vector<Display::Space> Display::userSpaces() const {
  std::vector<Space> user;
  for (const auto& space : spaces) {
    if (space.type == SpaceType::user) user.push_back(space);
  }
  return user;
}

std::optional<std::int64_t> Display::Space::idForWindow(std::uint32_t windowID) {
  Dispatch::preconditionMainThread("Displays and spaces");
  auto answer = AS::CGSCopySpacesForWindows(AS::CGSMainConnectionID(), 7,
                                            PropertyList::Array{PropertyList(Number::int64(windowID))});
  if (!answer) return std::nullopt;
  const auto* array = answer->get<PropertyList::Array>();
  // A window that is on no space, or on several at once, has no single answer and gives nothing.
  if (!array || array->size() != 1) return std::nullopt;
  return integerValue(array->front());
}

std::optional<Display::Space> Display::Space::forWindow(std::uint32_t windowID) {
  auto id = idForWindow(windowID);
  if (!id) return std::nullopt;
  return Space{*id, typeOfSpace(*id)};
}

Display::Space Display::Space::withID(std::int64_t id) { return Space{id, typeOfSpace(id)}; }

std::int64_t Display::Space::currentID() {
  auto active = AS::CGSGetActiveSpace(AS::CGSMainConnectionID());
  // An id beyond the signed range is reported as 0 instead of wrapping to a negative number.
  return active > static_cast<AS::CGSSpaceID>(std::numeric_limits<std::int64_t>::max())
             ? std::int64_t{0}
             : static_cast<std::int64_t>(active);
}

Display::Space Display::Space::current() { return withID(currentID()); }

bool Display::Space::isActive() const {
  // The sign is tested first because the conversion would turn a negative id into a large unsigned
  // one.
  return id >= 0 && static_cast<AS::CGSSpaceID>(id) == AS::CGSGetActiveSpace(AS::CGSMainConnectionID());
}

std::optional<Display> Display::Space::display() const {
  auto identifier = AS::CGSCopyManagedDisplayForSpace(AS::CGSMainConnectionID(), static_cast<AS::CGSSpaceID>(id));
  if (!identifier) return std::nullopt;
  // The server names the display by identifier only, so the full value is looked up in a fresh
  // list; nothing when the display is not in it.
  for (auto& display : all()) {
    Dispatch::preconditionMainThread("Displays and spaces");
    if (display.identifier == *identifier) return display;
  }
  return std::nullopt;
}

std::shared_ptr<AppKit::NSScreen> Display::Space::screen() const {
  auto identifier = AS::CGSCopyManagedDisplayForSpace(AS::CGSMainConnectionID(), static_cast<AS::CGSSpaceID>(id));
  if (!identifier) return nullptr;
  for (const auto& screen : AppKit::NSScreen::screens()) {
    Dispatch::preconditionMainThread("Displays and spaces");
    if (NSScreen::hasIdentifier(*screen, *identifier)) return screen;
  }
  return nullptr;
}

// --- Moving --------------------------------------------------------------------------

Display::MoveEnvironment Display::systemMoveEnvironment() {
  MoveEnvironment environment;
  environment.performHotkey = [](const SymbolicHotkey& hotkey) {
    hotkey.perform({SymbolicHotkey::hidEventPoster(), continuousClock(), MainActor::executor()});
  };
  environment.machAbsoluteTime = [] {
    auto nanoseconds = suspendingClock()->now().sinceOrigin.count();
    // A negative reading becomes 0, as the unsigned conversion would make it a huge time.
    return nanoseconds < 0 ? std::uint64_t{0} : static_cast<std::uint64_t>(nanoseconds);
  };
  environment.naturalScrolling = [] {
    // A preference that was never stored counts as off.
    return Defaults().value(Defaults::Key<bool>("com.apple.swipescrolldirection")).value_or(false);
  };
  environment.isAtLeast27 = [] { return Foundation::isPlatformVersionAtLeast(27); };
  // The event calls are the system's private functions, looked up at run
  // time: a step whose functions did not resolve makes no event (so it
  // performs the hot key instead), including one that could not post it.
  environment.createEvent = []() -> AS::CGEventRef {
    const auto& api = AppKit::PrivateApi::shared();
    for (auto name : {"CGEventCreate", "CGEventSetIntegerValueField", "CGEventSetDoubleValueField", "CGEventPost"}) {
      if (!api.hasFunction(name)) return nullptr;
    }
    return AS::CGEventCreate(nullptr);
  };
  environment.serialise = [](const AS::CGEventRef& event) -> std::optional<std::vector<std::uint8_t>> {
    // Without the function the step yields no events, so the caller performs the hot key;
    // `rebuild` below reports failure the same way, with a null event.
    if (!AppKit::PrivateApi::shared().hasFunction("CGEventCreateData")) return std::nullopt;
    return AS::CGEventCreateData(event);
  };
  environment.rebuild = [](std::span<const std::uint8_t> data) -> AS::CGEventRef {
    if (!AppKit::PrivateApi::shared().hasFunction("CGEventCreateFromData")) return nullptr;
    return AS::CGEventCreateFromData(data);
  };
  environment.post = [](const AS::CGEventRef& event) { AS::CGEventPost(AS::kCGSessionEventTap, event); };
  return environment;
}

void Display::setCurrentSpace(std::int64_t steps, bool animated, const MoveEnvironment& environment) const {
  // The sign of `steps` picks the direction and its size the number of moves: -3 performs the left
  // hot key three times, 0 does nothing.
  if (!animated) return setCurrentSpaceWithoutAnimation(steps, environment);
  const auto& hotkey = steps > 0 ? SymbolicHotkey::spaceRight : SymbolicHotkey::spaceLeft;
  const char* failure = steps > 0 ? "Cannot move space to the right" : "Cannot move space to the left";
  auto count = steps > 0 ? steps : -steps;
  for (std::int64_t step = 0; step < count; ++step) {
    try {
      environment.performHotkey(hotkey);
    } catch (const Foundation::Error&) {
      Log::logger::error(Log::Domains::DesktopUtils{}, Log::Message(failure), Foundation::currentError(), std::nullopt,
                         named("setCurrentSpace(at:animated:)", Log::SourceCodeLocation::current()));
    }
  }
}

void Display::setCurrentSpaceWithoutAnimation(std::int64_t steps, const MoveEnvironment& environment) const {
  if (steps == 0) return;
  auto count = steps > 0 ? steps : -steps;
  // Asked once, so every step of a move uses the same kind of event.
  bool gesture = environment.isAtLeast27();
  for (std::int64_t step = 0; step < count; ++step) {
    // Events are posted only once the step's whole set exists, so the hot key never follows a
    // half-sent swipe. A move of -2 posts 2 * 3 = 6 events in the gesture form and 2 * 6 = 12 in
    // the older one.
    auto events = gesture ? gestureStep(steps, environment) : legacyStep(steps, environment);
    if (events) {
      for (const auto& event : *events) environment.post(event);
      continue;
    }
    try {
      // Stands in for this one step only; the next step tries to build its events again.
      environment.performHotkey(steps > 0 ? SymbolicHotkey::spaceRight : SymbolicHotkey::spaceLeft);
    } catch (const Foundation::Error&) {
      Log::logger::error(Log::Domains::DesktopUtils{}, Log::Message("Cannot move space without animation"),
                         Foundation::currentError(), std::nullopt,
                         named("setCurrentSpaceWithoutAnimation(at:)", Log::SourceCodeLocation::current()));
    }
  }
}

}  // namespace tolvane::MacOSUI
