/*
 * Answers workspace requests against the World: looking up, hiding, activating and ending
 * applications, opening files and URLs, alerts, sharing, and standing observations. The one-shot
 * requests read or change the world and reply at once. The observations go through
 * subscribeWhileOpen, which ties a journal subscription to the life of a callback address. Their
 * handlers run on the world's queue, pick out journal events by kind, look up the application
 * concerned and send a notice to the address. They hold the world weakly, since the world holds
 * them, and some remember what they last told so that a notice goes out only on a change.
 */
#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>
#include <variant>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace tolvane {

// An instant travels as its bare tick count since the origin, in a signed 64-bit integer. The unit
// is not written, so the decoder below has to rebuild it with the same Duration type.
void encode(Encoder& encoder, const ClockInstant& instant) {
  encoder.singleValueContainer().encode(static_cast<std::int64_t>(instant.sinceOrigin.count()));
}

ClockInstant decode(Decoder& decoder, Tag<ClockInstant>) {
  return ClockInstant{Duration(decoder.singleValueContainer().decode<std::int64_t>())};
}

}  // namespace tolvane

namespace SimulatedDesktop {

namespace {

// Gives nullopt both when there is no pid and when the world has no record of the pid, so callers
// need no separate test for either.
std::optional<RunningApplication> applicationOf(const World& world, std::optional<pid_t> pid) {
  if (!pid) return std::nullopt;
  return world.application(*pid);
}

// Lists the journal kinds after which another application may be frontmost. The frontmost and
// activation observers ignore other events, so a new kind that can move the front has to be added
// here or they will miss it.
bool changesFrontmost(std::string_view kind) {
  return kind == "activateApplication" || kind == "deactivateApplication" || kind == "terminateApplication" ||
         kind == "hideApplication";
}

}  // namespace

// --- Journal subscriptions -------------------------------------------------

void subscribeWhileOpen(World& world, const std::string& address, std::function<void(const WorldEvent&)> handler) {
  const auto& callbacks = world.callbacks();
  // A closed address gets no subscription at all, as nothing would ever end it.
  if (!callbacks->isOpen(address)) return;
  auto id = world.subscribe(world.queue().executor(), std::move(handler));
  // Runs when the address closes. It keeps only a weak pointer, so an open address does not keep
  // the world alive.
  auto ended = [weak = std::weak_ptr<World>(world.shared_from_this()), id] {
    // The address may close on any thread; the world lets go on its own.
    auto alive = weak.lock();
    if (!alive) return;
    alive->queue().async([weak, id] {
      // The queued job locks the weak pointer afresh instead of carrying the strong one, so a job
      // still waiting does not prolong the world's life.
      if (auto world = weak.lock()) world->unsubscribe(id);
    });
  };
  // The address may have closed since the isOpen test above. Then tie returns false and the ending
  // will not run, so the subscription is taken back here.
  if (!callbacks->tie(address, std::move(ended))) world.unsubscribe(id);
}

// --- Running applications ---------------------------------------------------

ApplicationOf::Reply ApplicationOf::handle(World& world) const { return world.application(pid); }

FrontmostApplication::Reply FrontmostApplication::handle(World& world) const {
  return applicationOf(world, world.frontmost());
}

MenuBarOwningApplication::Reply MenuBarOwningApplication::handle(World& world) const {
  return applicationOf(world, world.menuBarOwner());
}

RunningApplications::Reply RunningApplications::handle(World& world) const {
  auto running = world.runningApplications();
  // Without an identifier the whole list is the reply. With one, only exact matches stay, which
  // may be none or several.
  if (bundleIdentifier) {
    std::erase_if(running, [&](const RunningApplication& application) {
      return application.bundleIdentifier != bundleIdentifier;
    });
  }
  return running;
}

URLForApplication::Reply URLForApplication::handle(World& world) const {
  return world.pathForBundleIdentifier(bundleIdentifier);
}

TypingFocusProcess::Reply TypingFocusProcess::handle(World& world) const { return world.typingFocus(); }

bool IsApplicationTerminated::handle(World& world) const {
  auto found = world.application(pid);
  // A pid the world does not know counts as terminated, so the answer is false only for a known
  // application that is still running.
  return !found || found->terminated;
}

bool TerminateApplication::handle(World& world) const { return world.requestTermination(pid, force, sender); }

bool HideApplication::handle(World& world) const {
  auto found = world.application(pid);
  // False means there was no live application to hide. True does not promise a change: hiding an
  // application that is already hidden also returns true.
  if (!found || found->terminated) return false;
  world.setHidden(pid, true);
  return true;
}

bool UnhideApplication::handle(World& world) const {
  auto found = world.application(pid);
  if (!found || found->terminated) return false;
  world.setHidden(pid, false);
  return true;
}

bool ActivateRunningApplication::handle(World& world) const {
  // The world keeps no order of an application's own windows, so the
  // options are journaled and otherwise change nothing.
  World::Access(world).record(pid, journal::kActivationRequested,
                              {{"options", std::to_string(options)}, {"sender", std::to_string(sender)}});
  return world.activate(pid);
}

// --- Opening -------------------------------------------------------------------

bool OpenApplication::handle(World& world) const { return world.openApplication(path, activates).has_value(); }

// Opens the path just as OpenApplication does, but the caller has no say in activation: it is
// always asked for.
bool OpenFile::handle(World& world) const { return world.openApplication(path, true).has_value(); }

OpenURLOutcome OpenURL::handle(World& world) const {
  auto outcome = world.defaultApplications().openURL(url, activates);
  OpenURLOutcome reply;
  // The outcome holds either the pid of the application that took the URL or a failure. Only the
  // matching half of the reply is filled, and the failure goes out as its raw text.
  if (const auto* pid = std::get_if<pid_t>(&outcome)) {
    reply.taker = world.application(*pid);
  } else {
    reply.failure = std::string(rawValue(std::get<OpenURLFailure>(outcome)));
  }
  return reply;
}

std::optional<RunningApplication> OpenURLsWithApplication::handle(World& world) const {
  auto pid = world.defaultApplications().openURLsWithApplication(urls, path, activates);
  // An empty reply covers two cases: nothing took the URLs, or the pid that did has no record in
  // the world.
  if (!pid) return std::nullopt;
  return world.application(*pid);
}

void ActivateFileViewerSelecting::handle(World& world) const { world.defaultApplications().revealInFileViewer(paths); }

bool PerformService::handle(World& world) const { return world.defaultApplications().performService(name, text); }

// --- Observations ------------------------------------------------------------------

void ObserveFrontmostApplication::handle(World& world) const {
  struct State {
    // An empty told is a real value, meaning no application is frontmost, so it cannot also mean
    // that nothing has been sent. Without started, a first notice of no frontmost application
    // would equal the empty told and be dropped.
    std::optional<pid_t> told;
    bool started = false;
  };
  // tell is copied into the journal handler below. The shared state lets the first call and the
  // later ones see the same last value.
  auto state = std::make_shared<State>();
  auto tell = [state, sent = world.callbacks(), address = callbacks](World& world, std::optional<pid_t> pid) {
    if (state->started && pid == state->told) return;
    state->started = true;
    state->told = pid;
    // It ran at the change, even when it has ended since.
    sent->send(address, FrontmostApplicationChanged{applicationOf(world, pid)});
  };
  if (!world.callbacks()->isOpen(callbacks)) return;
  // The observer hears the current frontmost application straight away, before any change. This
  // also sets told, so an event that leaves the same application in front sends nothing.
  tell(world, world.frontmost());
  // On the world's own queue, after the job that made the change: an
  // activation names the new frontmost application itself; after another
  // change the world's frontmost application is told, unless a later
  // change is still to be handled (it tells then). The handler holds the
  // world weakly; the world holds it.
  subscribeWhileOpen(world, callbacks,
                     [weak = std::weak_ptr<World>(world.shared_from_this()), tell](const WorldEvent& event) {
                       if (!changesFrontmost(event.kind)) return;
                       auto world = weak.lock();
                       if (!world) return;
                       if (event.kind == "activateApplication") {
                         // The pid comes from the event, not from world->frontmost(), which may
                         // have moved on by the time this handler runs. Two activations in one job
                         // are thus both told, in order.
                         tell(*world, event.pid);
                         return;
                       }
                       const auto& journal = world->journal();
                       // Walks back from the newest entry to the one being handled. If a job
                       // journals a hide as 10 and an activation as 11, the handler for 10 meets
                       // 11 and stays silent, and the handler for 11 tells the new application.
                       // Without this, 10 would already report the state that 11 made.
                       for (auto it = journal.rbegin(); it != journal.rend() && it->seq > event.seq; ++it) {
                         if (changesFrontmost(it->kind)) return;
                       }
                       tell(*world, world->frontmost());
                     });
}

void ObserveMenuBarOwningApplication::handle(World& world) const {
  // The owner when the registration was made: only later changes are told.
  auto told = std::make_shared<std::optional<pid_t>>(world.menuBarOwner());
  // There is no filter on the event's kind: the owner is compared after every journal event. It is
  // read as it stands when the handler runs, so several changes within one job end in a single
  // notice, or in none if the owner is back where it began.
  subscribeWhileOpen(world, callbacks,
                     [weak = std::weak_ptr<World>(world.shared_from_this()), told, sent = world.callbacks(),
                      address = callbacks](const WorldEvent&) {
                       auto world = weak.lock();
                       if (!world) return;
                       auto owner = world->menuBarOwner();
                       if (owner == *told) return;
                       *told = owner;
                       sent->send(address, MenuBarOwnerChanged{applicationOf(*world, owner)});
                     });
}

void ObserveDidTerminateApplications::handle(World& world) const {
  subscribeWhileOpen(world, callbacks,
                     [weak = std::weak_ptr<World>(world.shared_from_this()), sent = world.callbacks(),
                      address = callbacks](const WorldEvent& event) {
                       if (event.kind != "terminateApplication") return;
                       auto world = weak.lock();
                       if (!world) return;
                       // The ended application is still looked up by pid, so this relies on the
                       // world keeping its record after the end. Without a record no notice is
                       // sent.
                       if (auto application = world->application(event.pid)) {
                         sent->send(address, ApplicationEnded{std::move(*application)});
                       }
                     });
}

void ObserveApplicationActivations::handle(World& world) const {
  // The frontmost application when the registration was made: only later
  // changes are told. As for the frontmost observation, a change that a
  // later one of the same job overtakes is told by that later one.
  auto told = std::make_shared<std::optional<pid_t>>(world.frontmost());
  subscribeWhileOpen(world, callbacks,
                     [weak = std::weak_ptr<World>(world.shared_from_this()), told, sent = world.callbacks(),
                      address = callbacks](const WorldEvent& event) {
                       if (!changesFrontmost(event.kind)) return;
                       auto world = weak.lock();
                       if (!world) return;
                       std::optional<pid_t> frontmost = event.pid;
                       if (event.kind != "activateApplication") {
                         const auto& journal = world->journal();
                         for (auto it = journal.rbegin(); it != journal.rend() && it->seq > event.seq; ++it) {
                           if (changesFrontmost(it->kind)) return;
                         }
                         frontmost = world->frontmost();
                       }
                       // An activation of the application already in front, or a change that left
                       // it there, sends nothing.
                       if (frontmost == *told) return;
                       // Stores the new application and takes out the old one, so that the pair
                       // can be told in order: going from pid 5 to pid 8 sends false for 5, then
                       // true for 8. When no application is left in front, only the false notice
                       // goes out.
                       auto previous = std::exchange(*told, frontmost);
                       if (auto application = applicationOf(*world, previous)) {
                         sent->send(address, ApplicationActivationNotified{false, std::move(*application)});
                       }
                       if (auto application = applicationOf(*world, frontmost)) {
                         sent->send(address, ApplicationActivationNotified{true, std::move(*application)});
                       }
                     });
}

void ObserveApplicationVisibility::handle(World& world) const {
  subscribeWhileOpen(world, callbacks,
                     [weak = std::weak_ptr<World>(world.shared_from_this()), sent = world.callbacks(),
                      address = callbacks](const WorldEvent& event) {
                       // One flag does two jobs: it separates hiding from showing in the notice,
                       // and when it is false the next line checks that the event is a showing and
                       // not something unrelated.
                       bool hidden = event.kind == journal::kHideApplication.name;
                       if (!hidden && event.kind != journal::kUnhideApplication.name) return;
                       auto world = weak.lock();
                       if (!world) return;
                       if (auto application = world->application(event.pid)) {
                         sent->send(address, ApplicationVisibilityNotified{hidden, std::move(*application)});
                       }
                     });
}

void ObserveRunningApplications::handle(World& world) const {
  subscribeWhileOpen(world, callbacks,
                     [weak = std::weak_ptr<World>(world.shared_from_this()), sent = world.callbacks(),
                      address = callbacks](const WorldEvent& event) {
                       // A registered process counts as launched, just like an application that
                       // the world launched itself. Each event sends its own list of one
                       // application, with launched false for a termination.
                       bool launched = event.kind == journal::kLaunchApplication.name ||
                                       event.kind == journal::kRegisterProcess.name;
                       if (!launched && event.kind != journal::kTerminateApplication.name) return;
                       auto world = weak.lock();
                       if (!world) return;
                       if (auto application = world->application(event.pid)) {
                         sent->send(address, RunningApplicationsChanged{launched, {std::move(*application)}});
                       }
                     });
}

// --- Alerts and the private-interface journal ------------------------------------

PresentAlert::Reply PresentAlert::handle(World& world) const {
  return world.presentAlert(AlertRequest{pid, messageText, informativeText, buttons});
}

void MethodsExchanged::handle(World& world) const { world.recordMethodsExchanged(pid, method, replacement); }

std::vector<SharingServiceRecord> ProposedSharingServices::handle(World& world) const {
  return world.applicationLayer().proposedSharingServices(kinds);
}

bool ShareItems::handle(World& world) const {
  return world.applicationLayer().share(pid, service, static_cast<std::size_t>(count));
}

std::optional<SharingServiceRecord> SharingServiceNamed::handle(World& world) const {
  return world.applicationLayer().sharingServiceNamed(name);
}

void SharingPickerShown::handle(World& world) const {
  world.applicationLayer().sharingPickerShown(pid, static_cast<std::size_t>(count), edge, rect);
}

// Each request type with a handle above needs its line here to be in the table.
void addWorkspaceRequests(WorldRequestTable& table) {
  table.add<ProposedSharingServices>();
  table.add<ShareItems>();
  table.add<SharingServiceNamed>();
  table.add<SharingPickerShown>();
  table.add<ApplicationOf>();
  table.add<FrontmostApplication>();
  table.add<MenuBarOwningApplication>();
  table.add<RunningApplications>();
  table.add<URLForApplication>();
  table.add<TypingFocusProcess>();
  table.add<IsApplicationTerminated>();
  table.add<TerminateApplication>();
  table.add<HideApplication>();
  table.add<UnhideApplication>();
  table.add<ActivateRunningApplication>();
  table.add<OpenApplication>();
  table.add<OpenFile>();
  table.add<OpenURL>();
  table.add<OpenURLsWithApplication>();
  table.add<ActivateFileViewerSelecting>();
  table.add<PerformService>();
  table.add<ObserveFrontmostApplication>();
  table.add<ObserveMenuBarOwningApplication>();
  table.add<ObserveDidTerminateApplications>();
  table.add<ObserveApplicationActivations>();
  table.add<ObserveApplicationVisibility>();
  table.add<ObserveRunningApplications>();
  table.add<PresentAlert>();
  table.add<MethodsExchanged>();
}

}  // namespace SimulatedDesktop
