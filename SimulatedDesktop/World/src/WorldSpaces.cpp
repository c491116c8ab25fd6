/*
 * Answers questions about spaces and displays from the world's screens and windows, and recognizes
 * Dock swipes among posted events. The space queries read the screens afresh at each call and keep
 * only the space types themselves. A posted event is tried as a gesture payload first and by its
 * legacy fields second; a recognized swipe is journaled, stored and then handed to followSwipe.
 */
#include "SimulatedDesktop/WorldSpaces.hpp"

#include <algorithm>
#include <limits>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

using CoreFoundation::Number;
using CoreFoundation::PropertyList;

// The dock-swipe gesture's extension key and the event fields of a swipe.
constexpr std::uint16_t kGestureKey = 4205;
constexpr auto kFieldEventType = static_cast<ApplicationServices::CGEventField>(55);
constexpr auto kFieldGestureType = static_cast<ApplicationServices::CGEventField>(110);
constexpr auto kFieldPhase = static_cast<ApplicationServices::CGEventField>(132);
constexpr auto kFieldLegacyProgress = static_cast<ApplicationServices::CGEventField>(129);
constexpr std::int64_t kDockControlType = 30;
constexpr std::int64_t kDockSwipeGesture = 23;

// Goes from the highest byte down, so the byte at the offset ends up lowest: 17 00 00 00 in
// hexadecimal gives 23. The caller must make sure that offset plus width lies within the bytes,
// and width must not exceed 8.
std::uint64_t littleEndian(const std::vector<std::uint8_t>& bytes, std::size_t offset, std::size_t width) {
  std::uint64_t value = 0;
  for (std::size_t index = width; index > 0; --index) value = (value << 8) | bytes[offset + index - 1];
  return value;
}

// Reads the low 32 bits as two's complement without a narrowing signed cast. 0xFFFFFFFF becomes
// 4294967295 - 4294967296 = -1, while 0x7FFFFFFF stays 2147483647.
std::int64_t signed32(std::uint64_t value) {
  auto narrow = static_cast<std::uint32_t>(value);
  return narrow > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
             ? static_cast<std::int64_t>(narrow) - (std::int64_t{1} << 32)
             : static_cast<std::int64_t>(narrow);
}

}  // namespace

// Accepts exactly two sizes, and the longer adds 28 bytes to the shorter. This first check also
// keeps the reads below in range: the last common one ends at byte 68, the last one of the longer
// form at byte 88.
std::optional<DockSwipeRecord> decodeSwipeGesture(const std::vector<std::uint8_t>& payload) {
  if (payload.size() != 68 && payload.size() != 96) return std::nullopt;
  DockSwipeRecord record;
  record.blocks = static_cast<std::int64_t>(littleEndian(payload, 24, 4));
  if (littleEndian(payload, 28, 4) != 40 || littleEndian(payload, 32, 4) != 23) return std::nullopt;
  // The phase sits in the top byte of its word, so 0x02000000 gives 2 and the lower three bytes
  // are dropped.
  record.phase = static_cast<std::int64_t>(littleEndian(payload, 36, 4) >> 24);
  record.progress = signed32(littleEndian(payload, 64, 4));
  if (payload.size() == 96) {
    // A mismatch here rejects the whole payload, even though its first 68 bytes were accepted.
    if (littleEndian(payload, 68, 4) != 28) return std::nullopt;
    record.velocity = signed32(littleEndian(payload, 84, 4));
  }
  return record;
}

WorldSpaces::WorldSpaces(World& world) : world_(world) {}

// Gives the current space of the screen under the mouse, or of the first screen when the mouse is
// on none. Only a world without screens gives nothing.
std::optional<SpaceID> WorldSpaces::activeSpace() const {
  const auto& screens = World::Access(world_).screens();
  if (screens.empty()) return std::nullopt;
  auto mouse = world_.screenState().mouseLocation();
  for (const auto& screen : screens) {
    const auto& frame = screen.frame;
    // The upper edges are excluded so that neighbours do not both claim a point: with screens from
    // 0 to 1440 and from 1440 to 2880, x = 1440 belongs to the second.
    if (mouse.x >= Foundation::CGRectGetMinX(frame) && mouse.x < Foundation::CGRectGetMaxX(frame) &&
        mouse.y >= Foundation::CGRectGetMinY(frame) && mouse.y < Foundation::CGRectGetMaxY(frame)) {
      return screen.currentSpace;
    }
  }
  return screens.front().currentSpace;
}

// A space whose type was never set has type 0.
std::int32_t WorldSpaces::spaceType(SpaceID space) const {
  auto found = types_.find(space);
  return found == types_.end() ? 0 : found->second;
}

void WorldSpaces::setSpaceType(SpaceID space, std::int32_t type) {
  types_[space] = type;
  World::Access(world_).record(0, journal::kSetSpaceType,
                               {{"space", std::to_string(space)}, {"type", std::to_string(type)}});
}

// Builds one dictionary per screen, with its current space and its full list of spaces. The
// identifier is written under two keys with the same value. A type of -1 comes out as 4294967295
// through the unsigned conversion.
PropertyList WorldSpaces::managedDisplaySpaces() const {
  auto entry = [this](SpaceID space) {
    return PropertyList(PropertyList::Dictionary{
        {"id64", Number::int64(static_cast<std::int64_t>(space))},
        {"ManagedSpaceID", Number::int64(static_cast<std::int64_t>(space))},
        // The window server's type is an unsigned 32-bit number; a control
        // may have given any.
        {"type", Number::uint32(static_cast<std::uint32_t>(spaceType(space)))},
    });
  };
  PropertyList::Array displays;
  for (const auto& screen : World::Access(world_).screens()) {
    PropertyList::Array spaces;
    for (auto space : screen.spaces) spaces.push_back(entry(space));
    displays.emplace_back(PropertyList::Dictionary{
        {"Display Identifier", screen.uuid},
        {"Current Space", entry(screen.currentSpace)},
        {"Spaces", std::move(spaces)},
    });
  }
  return displays;
}

// Collects the spaces without duplicates, in the order they are first met. A window on space 3
// followed by one on every space, with spaces 1 and 3 on the only screen, gives 3, 1. Unknown
// window numbers are skipped.
PropertyList WorldSpaces::spacesForWindows(const std::vector<WindowNumber>& windows) const {
  std::vector<SpaceID> found;
  auto add = [&found](SpaceID space) {
    if (std::find(found.begin(), found.end(), space) == found.end()) found.push_back(space);
  };
  for (auto number : windows) {
    auto window = std::find_if(World::Access(world_).windows().begin(), World::Access(world_).windows().end(),
                               [number](const Window& known) { return known.number == number; });
    if (window == World::Access(world_).windows().end()) continue;
    if (window->space) {
      add(*window->space);
    } else {
      // A window on every space is on each space of each display.
      for (const auto& screen : World::Access(world_).screens()) {
        for (auto space : screen.spaces) add(space);
      }
    }
  }
  PropertyList::Array answer;
  for (auto space : found) answer.emplace_back(Number::int64(static_cast<std::int64_t>(space)));
  return answer;
}

// Returns the first screen that lists the space, current or not, and nothing for a space on no
// screen.
std::optional<std::string> WorldSpaces::managedDisplayForSpace(SpaceID space) const {
  for (const auto& screen : World::Access(world_).screens()) {
    if (std::find(screen.spaces.begin(), screen.spaces.end(), space) != screen.spaces.end()) return screen.uuid;
  }
  return std::nullopt;
}

std::optional<std::string> WorldSpaces::displayUUID(DisplayID display) const {
  for (const auto& screen : World::Access(world_).screens()) {
    if (screen.display == display) return screen.uuid;
  }
  return std::nullopt;
}

void WorldSpaces::eventPosted(pid_t poster, const ApplicationServices::CGEvent& event) {
  std::optional<DockSwipeRecord> record;
  for (const auto& extension : event.extensionRecords()) {
    if (extension.key != kGestureKey) continue;
    record = decodeSwipeGesture(extension.payload);
    // Only the first extension with the gesture key is tried, whether or not it decodes.
    break;
  }
  // Also reached when a gesture payload was present but could not be decoded, so the legacy fields
  // can still identify the swipe. Both fields must match.
  if (!record && event.getIntegerValueField(kFieldEventType) == kDockControlType &&
      event.getIntegerValueField(kFieldGestureType) == kDockSwipeGesture) {
    record = DockSwipeRecord{};
    record->form = DockSwipeRecord::Form::legacy;
    record->phase = event.getIntegerValueField(kFieldPhase);
    record->legacyProgress = event.getDoubleValueField(kFieldLegacyProgress);
  }
  if (!record) return;
  // Set before the record is stored and followed, because both steps take it from here.
  record->poster = poster;
  World::Access(world_).record(poster, journal::kDockSwipe,
                               {{"form", record->form == DockSwipeRecord::Form::gesture ? "gesture" : "legacy"},
                                {"phase", std::to_string(record->phase)}});
  swipes_.push_back(*record);
  followSwipe(*record);
}

// The whole version is kept, but the journal gets only two parts: 14.2.1 is written as "14.2".
void WorldSpaces::setPlatformVersion(Foundation::OperatingSystemVersion version) {
  version_ = version;
  World::Access(world_).record(
      0, journal::kSetPlatformVersion,
      {{"version", std::to_string(version.majorVersion) + "." + std::to_string(version.minorVersion)}});
}

}  // namespace SimulatedDesktop
