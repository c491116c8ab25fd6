#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

#include "AppKit/WindowServerConnection.hpp"
#include "Foundation/Geometry.hpp"
#include "SimulatedDesktop/WorldElementDescription.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace SimulatedDesktop {

// A window's number in the window server.
using WindowNumber = std::uint32_t;
// A display's number (the platform's display id).
using DisplayID = std::uint32_t;
// A space's id, unique in the world.
using SpaceID = std::uint64_t;

// Simulated applications get process ids from here up: above the kernel's
// largest `pid_max` (2^22), so no simulated pid can name a real process.
inline constexpr pid_t kFirstSimulatedPid = 5'000'000;

// How an application takes part in the user interface.
enum class ActivationPolicy : std::uint8_t { regular, accessory, prohibited };

// Returns "regular", "accessory" or "prohibited".
std::string_view rawValue(ActivationPolicy policy);
std::optional<ActivationPolicy> activationPolicyFromRawValue(std::string_view text);

// A running (or ended) application of the world.
struct RunningApplication {
  pid_t pid = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> bundlePath;
  std::string localizedName;
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  // On the world's continuous clock.
  tolvane::ClockInstant launchDate;
  bool hidden = false;
  bool terminated = false;
  // False for a real process of the system registered with its own pid.
  bool simulated = true;
  // Its windows, in the order they were made.
  std::vector<WindowNumber> windows;
  bool operator==(const RunningApplication&) const = default;
};

// An application installed in the world, which the workspace can open.
struct InstalledApplication {
  std::string bundleIdentifier;
  std::string bundlePath;
  std::string localizedName;
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  bool operator==(const InstalledApplication&) const = default;
};

// A screen: one display with its spaces.
struct Screen {
  DisplayID display = 0;
  Foundation::CGRect frame;
  // The frame less the menu bar and the dock.
  Foundation::CGRect visibleFrame;
  double scale = 2;
  std::string uuid;
  // What a camera housing or rounded corners hide of the frame.
  Foundation::NSEdgeInsets safeAreaInsets;
  // The display's name as the system shows it.
  std::string name;
  // The display's spaces, left to right; never empty.
  std::vector<SpaceID> spaces;
  SpaceID currentSpace = 0;
  // A camera housing in the middle of the top edge, as deep as the safe
  // area's top inset.
  bool cameraHousing = false;
  // Refreshes a second, and the desktop picture's path (empty: none).
  double refreshRate = 60;
  std::string desktopPicture;
  bool operator==(const Screen&) const = default;
};

// A window of the window server: the app-side object tells it these facts.
struct Window {
  WindowNumber number = 0;
  pid_t owner = 0;
  std::int32_t level = 0;
  Foundation::CGRect frame;
  double alpha = 1;
  // Whether its content hides what lies behind it (with an alpha of 1).
  bool opaque = true;
  std::string title;
  bool orderedIn = false;
  // Its space; nothing: it shows on every space.
  std::optional<SpaceID> space;
  // Its collection behaviour (`AppKit::NSWindowCollectionBehavior` bits):
  // on every space, moved to the active space, else on the space it was
  // ordered in on.
  std::uint64_t collectionBehavior = 0;
  // The smallest and largest size its application lets it have (an
  // accessibility size write is kept inside them); nothing: no limit.
  std::optional<Foundation::CGSize> minSize;
  std::optional<Foundation::CGSize> maxSize;
  bool operator==(const Window&) const = default;
};

// One entry of the window list as the world answers it; the platform's
// window-list adapter maps it to the platform's form.
struct WindowListEntry {
  WindowNumber number = 0;
  pid_t ownerPID = 0;
  std::string ownerName;
  std::int32_t layer = 0;
  Foundation::CGRect bounds;
  double alpha = 1;
  std::string name;
  bool isOnScreen = false;
  bool operator==(const WindowListEntry&) const = default;
};
BOOST_DESCRIBE_STRUCT(WindowListEntry, (), (number, ownerPID, ownerName, layer, bounds, alpha, name, isOnScreen))

// An alert a process shows, as the world records it.
struct AlertRequest {
  pid_t pid = 0;
  std::string messageText;
  std::string informativeText;
  std::vector<std::string> buttons;
  bool operator==(const AlertRequest&) const = default;
};

// An alert shown and how it was answered (nothing: it had no answer).
struct AlertRecord {
  AlertRequest alert;
  std::optional<std::int64_t> answer;
  bool operator==(const AlertRecord&) const = default;
};

// How the world answers alerts that have no scripted answer.
enum class AlertPolicy : std::uint8_t {
  // The first (default) button.
  firstButton,
  // No answer: the alert stops the caller with "modal alert shown without an answer".
  none,
};

// --- Application layer / window server ---

// A status item of an application, as the window server holds it.
struct StatusItemRecord {
  // The application's own id of the item.
  std::uint64_t id = 0;
  double length = -1;
  std::optional<std::string> imageName;
  std::optional<AppKit::MenuSnapshot> menu;
  bool imageIsTemplate = false;
  bool visible = true;
  std::string title = {};
  std::string toolTip = {};
  std::string autosaveName = {};
  std::optional<double> preferredPosition = {};
  // `NSStatusItem::Behavior`'s raw value.
  std::uint64_t behavior = 0;
  bool hasAction = false;
  bool operator==(const StatusItemRecord&) const = default;
};

// One entry of the world's journal. Its fields hold ids, kinds, counts and
// lengths, never contents (texts typed or shown, pasteboard or keychain
// values, script sources).
struct WorldEvent {
  std::uint64_t seq = 0;
  // Nanoseconds on the world's continuous clock.
  std::int64_t time = 0;
  pid_t pid = 0;
  std::string kind;
  std::map<std::string, std::string> fields;
  bool operator==(const WorldEvent&) const = default;
};
BOOST_DESCRIBE_STRUCT(WorldEvent, (), (seq, time, pid, kind, fields))

// The kinds of journal entry a subscriber reads; the others never reach it.
using JournalKindFilter = std::set<std::string, std::less<>>;

// Returns one line for the event: "#<seq> <seconds>s pid <pid> <kind>
// <key>=<value>…".
std::string describe(const WorldEvent& event);

// --- Default applications ----------------------------------------------------

// A URL that an application of the world took (the workspace's open URL).
// A system service performed, with its pasteboard's text and whether a
// service of that name existed.
struct PerformedService {
  std::string name;
  std::optional<std::string> text;
  bool performed = false;
  bool operator==(const PerformedService&) const = default;
};
BOOST_DESCRIBE_STRUCT(PerformedService, (), (name, text, performed))

struct OpenedURL {
  std::string url;
  // The application that took it.
  pid_t application = 0;
  bool operator==(const OpenedURL&) const = default;
};

// Why the world handed a URL to nobody.
enum class OpenURLFailure : std::uint8_t {
  // No application is the default for the URL's scheme.
  noDefaultApplication,
  // The default application does not run (the world launches nothing for a URL).
  notRunning,
};

// Returns "noDefaultApplication" or "notRunning".
std::string_view rawValue(OpenURLFailure failure);

// --- Service manager ---------------------------------------------------------

// Which service of an application: the application itself as a login item,
// a launch agent or a launch daemon.
enum class ServiceItemKind : std::uint8_t { mainApp, agent, daemon };

// Returns "mainApp", "agent" or "daemon".
std::string_view rawValue(ServiceItemKind kind);

// The service manager's statuses, with the platform's numbers. A status is
// kept as a number, so a test may script one outside the four.
inline constexpr std::int64_t kServiceNotRegistered = 0;
inline constexpr std::int64_t kServiceEnabled = 1;
inline constexpr std::int64_t kServiceRequiresApproval = 2;
inline constexpr std::int64_t kServiceNotFound = 3;

// The service manager's error codes the world gives on its own (the
// platform's numbers): an item that is not registered, a description the
// application's bundle does not hold.
inline constexpr std::int64_t kServiceErrorJobNotFound = 6;
inline constexpr std::int64_t kServiceErrorJobPlistNotFound = 8;

// What a process asks of the service manager.
enum class ServiceOperation : std::uint8_t { registerService, unregisterService };

// One service of a process, as the world's service manager holds it. The
// main application's has an empty name.
struct ServiceItem {
  pid_t owner = 0;
  ServiceItemKind kind = ServiceItemKind::agent;
  std::string name;
  // Its description is in the application's bundle (the main application's
  // always is); an undeclared agent or daemon is not found.
  bool declared = false;
  std::int64_t status = kServiceNotRegistered;
  bool operator==(const ServiceItem&) const = default;
};

// --- Descriptions: what the world is asked to make ---------------------------

// The clocks of one process: handed to the world, the simulated backends
// and the system's owners by the composition root (a program's `main` or a
// test fixture).
struct Clocks {
  std::shared_ptr<const tolvane::Clock> continuous;
  std::shared_ptr<const tolvane::Clock> suspending;
};

// What a launch or a registration says about an application.
struct ApplicationDescription {
  std::optional<std::string> bundleIdentifier = {};
  std::optional<std::string> bundlePath = {};
  std::string localizedName = {};
  ActivationPolicy activationPolicy = ActivationPolicy::regular;
  // Its accessibility element tree, rooted at the application element (a
  // simulated application without one has a bare application element).
  std::optional<ElementDescription> tree = {};
};

// What a new screen is; its display number, UUID and spaces are given by
// the world.
// A camera housing's size on a seeded screen (our reading of the platform's).
inline constexpr double kCameraHousingDepth = 32;
inline constexpr double kCameraHousingWidth = 200;

struct ScreenDescription {
  Foundation::CGRect frame = {};
  // Nothing: the frame less a 33-point menu bar at the top.
  std::optional<Foundation::CGRect> visibleFrame = {};
  double scale = 2;
  // How many spaces the display has (at least one); the first is current.
  int spaces = 1;
  Foundation::NSEdgeInsets safeAreaInsets = {};
  // Nothing: "Display <number>".
  std::optional<std::string> name = {};
  bool cameraHousing = false;
  // Refreshes a second, and the desktop picture's path (empty: none).
  double refreshRate = 60;
  std::string desktopPicture = {};
};

// What a new window is.
struct WindowDescription {
  pid_t owner = 0;
  std::int32_t level = 0;
  Foundation::CGRect frame = {};
  double alpha = 1;
  bool opaque = true;
  std::string title = {};
  // Ordered to the front when made.
  bool orderedIn = true;
  // Its space; nothing: the current space of the first screen its frame
  // meets (the first screen when none).
  std::optional<SpaceID> space = {};
  bool allSpaces = false;
  std::optional<Foundation::CGSize> minSize = {};
  std::optional<Foundation::CGSize> maxSize = {};
};

// A keyboard as the HID event system lists it: its vendor, product and
// location identifiers and its product name.
struct HIDKeyboardDescription {
  std::uint32_t vendorId = 0;
  std::uint32_t productId = 0;
  std::uint32_t locationId = 0;
  std::string product;
};

// A sharing service's icon: a square of one colour, `size` pixels a side
// (1 to 256), `color` its red, green, blue and alpha (0 to 255 each).
struct SharingServiceIcon {
  std::int64_t size = 0;
  std::vector<std::int64_t> color;
  bool operator==(const SharingServiceIcon&) const = default;
};
BOOST_DESCRIBE_STRUCT(SharingServiceIcon, (), (size, color))

// A sharing service of the system: its title, the kinds of items it takes,
// "url", "text" or "image", its name (the identifier a program looks it up
// by; none when the system gives none) and its icon (the seed's
// "sharingServices").
struct SharingServiceRecord {
  std::string title;
  std::vector<std::string> kinds;
  std::optional<std::string> name = {};
  std::optional<SharingServiceIcon> icon = {};
  bool operator==(const SharingServiceRecord&) const = default;
};
BOOST_DESCRIBE_STRUCT(SharingServiceRecord, (), (title, kinds, name, icon))

}  // namespace SimulatedDesktop
