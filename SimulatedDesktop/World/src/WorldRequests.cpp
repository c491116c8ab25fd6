/*
 * Builds the table that finds a world request's handler by name, and implements the requests for
 * trust, the window list, event taps, posted events, defaults and world steps. The table is filled
 * once, at first use, partly here and partly by the add functions of the other request groups, and
 * is only read after that. Handlers run against the World they are given and hand the work to its
 * parts, such as the keyboard, the screen state or accessibility. An event tap runs both ways:
 * deliveries go out through the world's callbacks, and verdicts come back as AnswerEventTap
 * requests.
 */
#include "SimulatedDesktop/WorldRequests.hpp"
#include "SimulatedDesktop/WorldHIDSystemRequests.hpp"

#include <cmath>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldAccessibilityRequests.hpp"
#include "SimulatedDesktop/WorldAudioRequests.hpp"
#include "SimulatedDesktop/WorldCalendars.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldCaptureRequests.hpp"
#include "SimulatedDesktop/WorldCarbonRequests.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldDictionaries.hpp"
#include "SimulatedDesktop/WorldDiskImages.hpp"
#include "SimulatedDesktop/WorldDisplayRequests.hpp"
#include "SimulatedDesktop/WorldGestures.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldLocation.hpp"
#include "SimulatedDesktop/WorldMicrophoneRequests.hpp"
#include "SimulatedDesktop/WorldNotificationRequests.hpp"
#include "SimulatedDesktop/WorldPasteboardRequests.hpp"
#include "SimulatedDesktop/WorldPowerRequests.hpp"
#include "SimulatedDesktop/WorldPrivacyRequests.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldScriptHostRequests.hpp"
#include "SimulatedDesktop/WorldSecureInputRequests.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldServiceRequests.hpp"
#include "SimulatedDesktop/WorldShortcutsAppRequests.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"
#include "SimulatedDesktop/WorldSpacesRequests.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktop/WorldSystemChanges.hpp"
#include "SimulatedDesktop/WorldWindowServerRequests.hpp"
#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

namespace SimulatedDesktop {

// --- The coders and the table ------------------------------------------------

namespace detail {

// One encoder is shared by all callers, made at first use and never destroyed, so it can still be
// used while the process exits. The decoder below is kept the same way.
const tolvane::JSONEncoder& worldRequestEncoder() {
  static const Foundation::NoDestructor<tolvane::JSONEncoder> encoder;
  return *encoder;
}

const tolvane::JSONDecoder& worldRequestDecoder() {
  static const Foundation::NoDestructor<tolvane::JSONDecoder> decoder;
  return *decoder;
}

}  // namespace detail

// Null means only that no direct handler has this name; it may still belong to a deferred one,
// which findDeferred looks up.
const WorldRequestHandler* WorldRequestTable::find(std::string_view name) const {
  auto found = handlers_.find(name);
  return found == handlers_.end() ? nullptr : &found->second;
}

const DeferredWorldRequestHandler* WorldRequestTable::findDeferred(std::string_view name) const {
  auto found = deferredHandlers_.find(name);
  return found == deferredHandlers_.end() ? nullptr : &found->second;
}

// Direct and deferred handlers live in separate maps but share one set of names, so both have to
// be checked before adding.
bool WorldRequestTable::isTaken(std::string_view name) const {
  return handlers_.contains(name) || deferredHandlers_.contains(name);
}

void WorldRequestTable::addHandler(std::string name, WorldRequestHandler handler) {
  // Without this check emplace would keep the first handler and silently drop the second. The
  // check also has to come before the name is moved from.
  if (isTaken(name)) Foundation::fatalError("Two world requests are named \"" + name + "\"");
  handlers_.emplace(std::move(name), std::move(handler));
}

void WorldRequestTable::addDeferredHandler(std::string name, DeferredWorldRequestHandler handler) {
  if (isTaken(name)) Foundation::fatalError("Two world requests are named \"" + name + "\"");
  deferredHandlers_.emplace(std::move(name), std::move(handler));
}

const WorldRequestTable& worldRequestHandlers() {
  // Never destroyed: a connection's reading on a pool thread may look a
  // name up while the process exits.
  static const Foundation::NoDestructor<WorldRequestTable> table([] {
    // Filled inside the initializer of a function-local static, which the language runs once even
    // if several threads arrive together. Readers thus see only a complete table and need no lock
    // for lookups.
    WorldRequestTable made;
    made.add<IsProcessTrusted>();
    made.add<IsProcessTrustedWithPrompt>();
    made.add<AllowChildAgents>();
    made.add<IsSecureEventInputEnabled>();
    made.add<CopyWindowInfo>();
    made.add<PlatformVersion>();
    made.add<GlobalDefaults>();
    made.add<ApplicationDefaults>();
    made.add<ManagedDefaults>();
    made.add<CreateEventTap>();
    made.add<EnableEventTap>();
    made.add<IsEventTapEnabled>();
    made.add<ReleaseEventTap>();
    made.add<AnswerEventTap>();
    made.add<PostEvent>();
    made.add<PostEventToPid>();
    made.add<EventSourceKeyState>();
    made.add<EventCursorLocation>();
    made.add<WarpCursor>();
    made.add<ApplyWorldStep>();
    // Each group registers its own requests. Their order does not affect lookup, but a name used
    // by two groups stops the process when the table is first built.
    addAudioRequests(made);
    addServiceRequests(made);
    addPrivacyRequests(made);
    addContactsRequests(made);
    addLocationRequests(made);
    addDictionaryRequests(made);
    addCalendarsRequests(made);
    addShortcutsAppRequests(made);
    addScriptHostRequests(made);
    addAccessibilityRequests(made);
    addPasteboardRequests(made);
    addSpacesRequests(made);
    addWorkspaceRequests(made);
    addCarbonRequests(made);
    addSecureInputRequests(made);
    addWindowServerRequests(made);
    addCaptureRequests(made);
    addPowerRequests(made);
    addSystemChangeRequests(made);
    addHIDSystemRequests(made);
    addMicrophoneRequests(made);
    addNotificationRequests(made);
    addDisplayRequests(made);
    addDiskImageRequests(made);
    addGestureRequests(made);
    return made;
  }());
  return *table;
}

// --- Trust ---------------------------------------------------------------------

bool IsProcessTrusted::handle(World& world) const { return world.isTrusted(pid); }

bool IsProcessTrustedWithPrompt::handle(World& world) const {
  // Read before the prompt goes out, so an untrusted process gets false whatever the user then
  // answers, and has to ask again to learn of a grant.
  bool trusted = world.isTrusted(pid);
  // The platform asks the user only when trust is not granted yet.
  if (!trusted) world.accessibility().requestTrustPrompt(pid);
  return trusted;
}

void AllowChildAgents::handle(World& world) const { world.allowChildAgents(pid); }

bool IsSecureEventInputEnabled::handle(World& world) const { return world.secureInputEnabled(); }

// --- The window list -------------------------------------------------------------

CopyWindowInfo::Reply CopyWindowInfo::handle(World& world) const {
  // Without a screen there is no window list at all, which the caller can tell apart from a list
  // that is empty.
  if (world.screens().empty()) return std::nullopt;
  return world.windowList(onScreenOnly);
}

// --- Event taps and posted events -------------------------------------------------

CreateEventTap::Reply CreateEventTap::handle(World& world) const {
  namespace AS = ApplicationServices;
  // Called on the world's queue, as a tap's deliveries are; the caller's
  // address takes them on there.
  auto deliver = [sent = world.callbacks(), address = callbacks](AS::EventTapDelivery delivery) {
    // The callbacks and the address are captured by value because deliveries arrive after this
    // request has been handled. The sequence travels with the event so that AnswerEventTap can say
    // which delivery its verdict is for.
    sent->deliverNow(address, EventTapDelivered{delivery.sequence, std::move(delivery.event)});
  };
  // Location, placement and options are cast to the platform's enums without a range check here.
  return world.keyboard().createTap(pid, static_cast<AS::CGEventTapLocation>(location),
                                    static_cast<AS::CGEventTapPlacement>(placement),
                                    static_cast<AS::CGEventTapOptions>(options), mask, std::move(deliver));
}

void EnableEventTap::handle(World& world) const { world.keyboard().enableTap(tap, enable); }

bool IsEventTapEnabled::handle(World& world) const { return world.keyboard().isTapEnabled(tap); }

void ReleaseEventTap::handle(World& world) const { world.keyboard().releaseTap(tap); }

// The tap and sequence together pick out the delivery being answered; the sequence is the one sent
// along in EventTapDelivered.
void AnswerEventTap::handle(World& world) const { world.keyboard().answerTap(tap, sequence, verdict); }

void PostEvent::handle(World& world) const {
  world.keyboard().post(poster, static_cast<ApplicationServices::CGEventTapLocation>(location), event);
}

void PostEventToPid::handle(World& world) const { world.keyboard().postToPid(poster, target, event); }

bool EventSourceKeyState::handle(World& world) const {
  return world.keyboard().keyState(static_cast<ApplicationServices::CGEventSourceStateID>(state), key);
}

Foundation::CGPoint EventCursorLocation::handle(World& world) const { return world.screenState().mouseLocation(); }

bool WarpCursor::handle(World& world) const {
  // A point that is no number leaves the cursor where it is.
  if (!std::isfinite(location.x) || !std::isfinite(location.y)) return false;
  world.screenState().warp(pid, location);
  // True says that the point was usable and passed on, not that the cursor ended up exactly there.
  return true;
}

// --- Facts -----------------------------------------------------------------------

Foundation::OperatingSystemVersion PlatformVersion::handle(World& world) const {
  // The version is kept by the spaces part of the world, so it is asked there.
  return world.spaces().platformVersion();
}

CoreFoundation::PropertyList GlobalDefaults::handle(World& world) const {
  return CoreFoundation::PropertyList(world.globalDefaults());
}

CoreFoundation::PropertyList ApplicationDefaults::handle(World& world) const {
  return CoreFoundation::PropertyList(world.applicationDefaults());
}

CoreFoundation::PropertyList ManagedDefaults::handle(World& world) const {
  return CoreFoundation::PropertyList(world.managedDefaults());
}

// --- Steps -----------------------------------------------------------------------

std::optional<std::string> ApplyWorldStep::handle(World& world) const {
  try {
    // The step is decoded completely before applyWorldStep is entered, so one that cannot be
    // decoded leaves the world untouched. The self fields tell the step which process, bundle
    // identifier and path stand for the caller.
    applyWorldStep(world, decodeWorldStep(step, source), SelfProcess{selfPid, selfBundleIdentifier, selfBundlePath},
                   source);
    // No value means success; a string is the reason for failure.
    return std::nullopt;
  } catch (const WorldStepError& error) {
    // Only WorldStepError becomes a reply; other exceptions leave the handler.
    return error.message();
  }
}

}  // namespace SimulatedDesktop
