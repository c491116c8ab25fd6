// The application layer's window server: the part of the world that the
// simulated window-server connection of each process talks to.
#include "SimulatedDesktop/WorldApplicationLayer.hpp"

#include <boost/asio/defer.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldKeyFocus.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// Lowercases byte by byte, so declared schemes and the schemes of opened URLs compare without
// regard to case: "MyApp" and "myapp" both become "myapp".
std::string applicationLayerLowercased(std::string text) {
  // The lambda takes an unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
  return text;
}

// Maps the message's policy to the world's own enum. The switch has no default, so a value outside
// the three enumerators falls through to nullopt, and the SetActivationPolicy handler then refuses
// the message.
std::optional<ActivationPolicy> applicationLayerPolicy(AppKit::NSApplicationActivationPolicy policy) {
  switch (policy) {
    case AppKit::NSApplicationActivationPolicy::regular:
      return ActivationPolicy::regular;
    case AppKit::NSApplicationActivationPolicy::accessory:
      return ActivationPolicy::accessory;
    case AppKit::NSApplicationActivationPolicy::prohibited:
      return ActivationPolicy::prohibited;
  }
  return std::nullopt;
}

// The item at `titlePath` in `items`, or nothing; menus are the
// application's own, but the walk stops at the path's end anyway.
const AppKit::MenuItemSnapshot* applicationLayerFindItem(const std::vector<AppKit::MenuItemSnapshot>& items,
                                                         const std::vector<std::string>& titlePath) {
  // `level` is the list searched for the next title, `found` the item matched last. An empty path
  // skips the loop and yields nullptr. The result points into `items`, so it must not be used
  // after that menu is replaced or erased.
  const auto* level = &items;
  const AppKit::MenuItemSnapshot* found = nullptr;
  for (const auto& title : titlePath) {
    // Titles are left over but the last match had no submenu. With the path {"File", "Open",
    // "Recent"} and an "Open" without submenu, the third round ends here instead of returning
    // "Open".
    if (!level) return nullptr;
    auto it = std::find_if(level->begin(), level->end(), [&title](const AppKit::MenuItemSnapshot& item) {
      // A hidden item is not there for the pointer.
      return item.title == title && !item.hidden;
    });
    // Among items that share a title the first one not hidden wins. A hidden parent stops the walk
    // too, so nothing below it can be reached.
    if (it == level->end()) return nullptr;
    found = &*it;
    level = found->submenu ? &*found->submenu : nullptr;
  }
  return found;
}

// Formats modifier bits for the journal in lowercase hexadecimal without padding: 1048576 becomes
// "0x100000".
std::string applicationLayerHex(std::uint64_t value) {
  // Room for the longest result: "0x", 16 digits for a full 64-bit value, and the terminating null
  // make 19.
  char text[19];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

// Stores the process's connection, replacing an earlier one for the same pid. The stored active
// flag starts out false, so when the process is already front-most the noteActivation call below
// sees a difference and tells the new sink about it.
void WorldApplicationLayer::connectApplication(pid_t pid, std::uint64_t connection,
                                               boost::asio::any_io_executor executor,
                                               std::function<void(const AppKit::WindowServerEvent&)> sink) {
  World::Access world(world_);
  world.checkOnQueue();
  // A process may connect before it registers (a program's order of
  // start-up); it hears nothing the world does not know it for.
  connections_.insert_or_assign(
      pid, Connection{connection, std::move(executor),
                      std::make_shared<const std::function<void(const AppKit::WindowServerEvent&)>>(std::move(sink)),
                      false});
  world.record(pid, journal::kConnectWindowServer);
  // It learns how its windows show from now on.
  world.windowListChanged();
  // The new connection learns the present state.
  if (world_.frontmost() == pid) noteActivation();
  // A new connection is told the appearance only when it differs from this name, so a client that
  // hears nothing at connection has to take this one as current.
  if (systemAppearance_ != "NSAppearanceNameAqua") deliver(pid, AppKit::SystemAppearanceChanged{systemAppearance_});
}

// Removes the connection only if its id is still the current one. If a process connected as 1 and
// then again as 2, a late disconnect for 1 changes nothing and leaves 2 in place. Menus and status
// items are not touched here; noteActivation drops them for terminated applications.
void WorldApplicationLayer::disconnectApplication(pid_t pid, std::uint64_t connection) {
  World::Access world(world_);
  world.checkOnQueue();
  auto found = connections_.find(pid);
  if (found == connections_.end() || found->second.id != connection) return;
  connections_.erase(found);
  world.record(pid, journal::kDisconnectWindowServer);
}

bool WorldApplicationLayer::isConnected(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  return connections_.count(pid) > 0;
}

// The id returned is the one disconnectApplication compares against; nullopt means the process has
// no connection.
std::optional<std::uint64_t> WorldApplicationLayer::connectionOf(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  auto found = connections_.find(pid);
  if (found == connections_.end()) return std::nullopt;
  return found->second.id;
}

std::vector<pid_t> WorldApplicationLayer::connectedProcesses() const {
  std::vector<pid_t> pids;
  pids.reserve(connections_.size());
  for (const auto& entry : connections_) pids.push_back(entry.first);
  return pids;
}

// Queues an event for the process's sink and returns false if it has no connection. True means the
// event was queued, not that the sink has run.
bool WorldApplicationLayer::deliver(pid_t pid, AppKit::WindowServerEvent event) {
  auto found = connections_.find(pid);
  // The lambda holds its own share of the sink and owns the event, so a delivery already queued
  // stays valid when the connection is erased or replaced before it runs. Because defer does not
  // run the lambda inside this call, a sink cannot change `connections_` while a caller is looping
  // over it.
  if (found == connections_.end()) return false;
  // The delivery counts as runtime activity until it has run. Deferred, as
  // the journal's: no other thread is woken for it while the world works.
  boost::asio::defer(found->second.executor, [sink = found->second.sink, event = std::move(event),
                                              activity = Dispatch::RuntimeActivity::Token()] { (*sink)(event); });
  return true;
}

// Brings the connections in line with the world in two passes: first it drops terminated
// applications, then it tells the remaining ones whether they became active or inactive. With that
// order no activation event is queued for an application that has ended.
void WorldApplicationLayer::noteActivation() {
  World::Access world(world_);
  // Ended applications leave the window server with everything they had.
  for (auto it = connections_.begin(); it != connections_.end();) {
    // A pid the world does not know gives null here and keeps its connection, which is what allows
    // a process to connect before it registers.
    const auto* app = world.find(it->first);
    if (app && app->terminated) {
      statusItems_.erase(it->first);
      mainMenus_.erase(it->first);
      popUpMenus_.erase(it->first);
      // erase returns the next iterator; the loop header has no increment, since advancing an
      // erased iterator would be undefined.
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [pid, connection] : connections_) {
    bool active = world_.frontmost() == pid;
    // `active` remembers what the process was last told, so only changes are sent. When the
    // front-most process goes from 10 to 20, 10 receives false, 20 receives true and the others
    // receive nothing. Repeated calls without a change send nothing.
    if (connection.active == active) continue;
    connection.active = active;
    deliver(pid, AppKit::ApplicationActivationChanged{active});
  }
}

// Turns a window number from a message into the world's number type, provided the window exists
// and belongs to `pid`. The window handlers go through this check first, so a process cannot act
// on another process's window by naming its number.
std::optional<WindowNumber> WorldApplicationLayer::ownWindow(pid_t pid, AppKit::NSWindowNumber number) const {
  // The range is checked before the cast: a number too large for WindowNumber could otherwise be
  // cut down to the number of a different, existing window. Zero and negative numbers are refused
  // as well.
  if (number <= 0 || number > std::numeric_limits<WindowNumber>::max()) return std::nullopt;
  auto narrowed = static_cast<WindowNumber>(number);
  const auto& windows = World::Access(world_).windows();
  bool owned = std::any_of(windows.begin(), windows.end(), [pid, narrowed](const Window& window) {
    return window.number == narrowed && window.owner == pid;
  });
  if (!owned) return std::nullopt;
  return narrowed;
}

// Entry point for messages from a process; std::visit picks the `handle` overload for the type the
// message holds. A handler returns false to refuse, and the refusal is then recorded here under
// the message's name, so the handlers need not record it themselves.
void WorldApplicationLayer::applyWindowServerMessage(pid_t pid, const AppKit::WindowServerMessage& message) {
  World::Access world(world_);
  world.checkOnQueue();
  const auto* app = world.find(pid);
  // The short circuit keeps the handlers from running for an unknown or terminated application, so
  // they can rely on a live `pid` without looking it up again. Such a message counts as refused.
  bool carriedOut =
      app && !app->terminated && std::visit([this, pid](const auto& value) { return handle(pid, value); }, message);
  if (!carriedOut) {
    world.record(pid, journal::kWindowServerMessageRefused, {{"message", std::string(AppKit::messageName(message))}});
  }
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::OrderWindow& message) {
  auto number = ownWindow(pid, message.window);
  if (!number) return false;
  if (message.place == AppKit::OrderWindow::Place::front) {
    world_.orderFront(*number);
  } else {
    world_.orderOut(*number);
  }
  return true;
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::SetWindowFrame& message) {
  auto number = ownWindow(pid, message.window);
  if (!number) return false;
  world_.setFrame(*number, message.frame);
  return true;
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::SetWindowLevel& message) {
  auto number = ownWindow(pid, message.window);
  if (!number) return false;
  world_.setWindowLevel(*number, message.level);
  return true;
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::CloseWindow& message) {
  auto number = ownWindow(pid, message.window);
  if (!number) return false;
  world_.closeWindow(*number);
  return true;
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::ActivateApplication& /*message*/) {
  world_.activate(pid);
  return true;
}

// Yielding changes no activation state here; it leaves a journal entry naming the process yielded
// to.
bool WorldApplicationLayer::handle(pid_t pid, const AppKit::YieldActivation& message) {
  World::Access(world_).record(pid, journal::kYieldActivation, {{"to", std::to_string(message.pid)}});
  return true;
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::SetActivationPolicy& message) {
  auto policy = applicationLayerPolicy(message.policy);
  if (!policy) return false;
  world_.setActivationPolicy(pid, *policy);
  return true;
}

// operator[] starts a missing counter at zero, so the first beep of a process makes it 1.
bool WorldApplicationLayer::handle(pid_t pid, const AppKit::Beep& /*message*/) {
  ++beeps_[pid];
  World::Access(world_).record(pid, journal::kBeep);
  return true;
}

// The message carries the whole menu, which replaces the stored one; a message without a menu
// removes it. chooseMenuItem searches this stored snapshot, so it sees the menu as last sent.
bool WorldApplicationLayer::handle(pid_t pid, const AppKit::SetMainMenu& message) {
  World::Access world(world_);
  if (message.menu) {
    mainMenus_.insert_or_assign(pid, *message.menu);
    world.record(pid, journal::kSetMainMenu, {{"items", std::to_string(message.menu->items.size())}});
  } else {
    mainMenus_.erase(pid);
    world.record(pid, journal::kClearMainMenu);
  }
  return true;
}

// Adds a status item or replaces the one with the same id. The message describes the full item, so
// nothing of the old record survives, including a `visible` that removeStatusItemByUser had set to
// false.
bool WorldApplicationLayer::handle(pid_t pid, const AppKit::SetStatusItem& message) {
  auto& items = statusItems_[pid];
  // The fields are filled by position, so this order must match the declaration of
  // StatusItemRecord; swapping two members of the same type there would still compile and mix up
  // their values.
  StatusItemRecord item{
      message.id,       message.length,   message.imageName, message.menu,         message.imageIsTemplate,
      message.visible,  message.title,    message.toolTip,   message.autosaveName, message.preferredPosition,
      message.behavior, message.hasAction};
  // A known id is overwritten in place, which keeps the item's position among the process's items;
  // a new id goes to the end.
  auto it = std::find_if(items.begin(), items.end(),
                         [&message](const StatusItemRecord& known) { return known.id == message.id; });
  if (it == items.end()) {
    items.push_back(std::move(item));
  } else {
    *it = std::move(item);
  }
  World::Access(world_).record(pid, journal::kSetStatusItem, {{"id", std::to_string(message.id)}});
  return true;
}

// Removing an id that is not there still counts as carried out: it returns true and records
// nothing, so repeating a removal is harmless and is not journaled as a refusal.
bool WorldApplicationLayer::handle(pid_t pid, const AppKit::RemoveStatusItem& message) {
  auto& items = statusItems_[pid];
  auto removed = std::erase_if(items, [&message](const StatusItemRecord& known) { return known.id == message.id; });
  if (removed > 0) World::Access(world_).record(pid, journal::kRemoveStatusItem, {{"id", std::to_string(message.id)}});
  return true;
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::SetGlobalEventMask& message) {
  world_.keyboard().setGlobalMonitorMask(pid, message.mask);
  return true;
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::SetWindowCollectionBehavior& message) {
  auto number = ownWindow(pid, message.window);
  if (!number) return false;
  world_.setCollectionBehavior(*number, message.behavior.rawValue);
  return true;
}

// The range test is written as a negated "inside 0 to 1" because comparisons with NaN are false:
// NaN fails it and is refused, whereas a test for "below 0 or above 1" would let it through. Both
// 0 and 1 are accepted.
bool WorldApplicationLayer::handle(pid_t pid, const AppKit::SetWindowAlpha& message) {
  auto number = ownWindow(pid, message.window);
  // An alpha outside 0 to 1 (or no number) is refused, never clamped.
  if (!number || !(message.alpha >= 0 && message.alpha <= 1)) return false;
  world_.setWindowAlpha(*number, message.alpha);
  return true;
}

// A message without a window is valid and passes an empty number on to the key focus. A message
// that does name a window must name one of the process's own, otherwise it is refused before the
// focus is touched.
bool WorldApplicationLayer::handle(pid_t pid, const AppKit::SetKeyWindow& message) {
  std::optional<WindowNumber> number;
  if (message.window) {
    number = ownWindow(pid, *message.window);
    if (!number) return false;
  }
  world_.keyFocus().setKeyWindow(pid, number, message.nonactivatingPanel);
  return true;
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::BeginDraggingSession& message) {
  return world_.screenState().beginDraggingSession(pid, message);
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::EndDraggingSession& message) {
  return world_.screenState().endDraggingSession(pid, message);
}

bool WorldApplicationLayer::handle(pid_t pid, const AppKit::PerformHapticFeedback& message) {
  world_.screenState().recordHaptic(HapticRecord{pid, message.pattern, message.performanceTime});
  return true;
}

// The direct form of a policy change, with the answer returned to the caller. Unlike the
// SetActivationPolicy message it consults `refusedActivationPolicy_`, and since it does not pass
// through applyWindowServerMessage it records its own refusal.
bool WorldApplicationLayer::requestActivationPolicy(pid_t pid, ActivationPolicy policy) {
  World::Access world(world_);
  world.checkOnQueue();
  const auto* app = world.find(pid);
  if (!app || app->terminated || refusedActivationPolicy_.contains(pid)) {
    world.record(pid, journal::kActivationPolicyRefused, {{"activationPolicy", std::string(rawValue(policy))}});
    return false;
  }
  world_.setActivationPolicy(pid, policy);
  return true;
}

// Sets up whether later requestActivationPolicy calls for this pid fail; a policy already in force
// stays as it is.
void WorldApplicationLayer::setRefusesActivationPolicy(pid_t pid, bool refuses) {
  World::Access(world_).checkOnQueue();
  if (refuses) {
    refusedActivationPolicy_.insert(pid);
  } else {
    refusedActivationPolicy_.erase(pid);
  }
}

// Replaces the process's whole scheme list rather than adding to it, so an empty list withdraws
// all of them. They are stored in lowercase because openURLs looks up lowercased schemes.
void WorldApplicationLayer::declareURLSchemes(pid_t pid, std::vector<std::string> schemes) {
  World::Access world(world_);
  world.checkOnQueue();
  for (auto& scheme : schemes) scheme = applicationLayerLowercased(std::move(scheme));
  world.record(pid, journal::kDeclareURLSchemes, {{"count", std::to_string(schemes.size())}});
  urlSchemes_.insert_or_assign(pid, std::move(schemes));
}

std::vector<std::string> WorldApplicationLayer::declaredURLSchemes(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  auto found = urlSchemes_.find(pid);
  return found == urlSchemes_.end() ? std::vector<std::string>{} : found->second;
}

// Tells every connected process, even if the name is the same as before. The journal entry goes
// under pid 0, as the change belongs to no single process.
void WorldApplicationLayer::setSystemAppearance(std::string name) {
  World::Access world(world_);
  world.checkOnQueue();
  systemAppearance_ = std::move(name);
  world.record(0, journal::kSetSystemAppearance);
  for (const auto& entry : connections_) deliver(entry.first, AppKit::SystemAppearanceChanged{systemAppearance_});
}

std::string WorldApplicationLayer::systemAppearance() const {
  World::Access(world_).checkOnQueue();
  return systemAppearance_;
}

// Unlike the system appearance, this value is not sent to the connections; it has to be read
// through iconAppearance. Without a value the journal holds an empty "raw" field.
void WorldApplicationLayer::setIconAppearance(std::optional<std::int64_t> raw) {
  World::Access world(world_);
  world.checkOnQueue();
  iconAppearance_ = raw;
  world.record(0, journal::kSetIconAppearance, {{"raw", raw ? std::to_string(*raw) : std::string()}});
}

void WorldApplicationLayer::setSharingServices(std::vector<SharingServiceRecord> services) {
  World::Access(world_).checkOnQueue();
  sharingServices_ = std::move(services);
}

// Proposes the services that take every one of the given kinds, in their configured order. For
// kinds {"text", "image"}, a service that takes just "text" is left out.
std::vector<SharingServiceRecord> WorldApplicationLayer::proposedSharingServices(
    const std::vector<std::string>& kinds) const {
  World::Access(world_).checkOnQueue();
  std::vector<SharingServiceRecord> proposed;
  // std::all_of is true for an empty range, so without this return a request with no kinds would
  // propose every service.
  if (kinds.empty()) return proposed;
  for (const auto& service : sharingServices_) {
    bool takesAll = std::all_of(kinds.begin(), kinds.end(), [&service](const std::string& kind) {
      return std::find(service.kinds.begin(), service.kinds.end(), kind) != service.kinds.end();
    });
    if (takesAll) proposed.push_back(service);
  }
  return proposed;
}

std::optional<SharingServiceRecord> WorldApplicationLayer::sharingServiceNamed(const std::string& name) const {
  World::Access(world_).checkOnQueue();
  for (const auto& service : sharingServices_) {
    // `name` is optional, and an empty optional does not equal any string, so a service without a
    // name cannot be found here, even by its title.
    if (service.name == name) return service;
  }
  return std::nullopt;
}

void WorldApplicationLayer::sharingPickerShown(pid_t pid, std::size_t count, const std::string& edge,
                                               const std::string& rect) {
  World::Access world(world_);
  world.checkOnQueue();
  world.record(pid, journal::kSharingPickerShown, {{"count", std::to_string(count)}, {"edge", edge}, {"rect", rect}});
}

// Records a share if the service is on offer and returns false without a journal entry if it is
// not. A service goes by its name or, lacking one, by its title, so `service` may be either,
// depending on the record.
bool WorldApplicationLayer::share(pid_t pid, const std::string& service, std::size_t count) {
  World::Access world(world_);
  world.checkOnQueue();
  auto offered = std::any_of(
      sharingServices_.begin(), sharingServices_.end(),
      [&service](const SharingServiceRecord& record) { return record.name.value_or(record.title) == service; });
  if (!offered) return false;
  // What is kept is how many items were shared, not what they were: a share of three items is
  // stored as a vector of three empty strings.
  shares_.push_back(SharingServiceRecord{service, std::vector<std::string>(count)});
  world.record(pid, journal::kShareItems, {{"service", service}, {"count", std::to_string(count)}});
  return true;
}

std::optional<std::int64_t> WorldApplicationLayer::iconAppearance() const {
  World::Access(world_).checkOnQueue();
  return iconAppearance_;
}

// Asks the application to quit by event; the world does not end it here. The request is journaled
// first, so it appears there even when false is returned because the process has no connection.
bool WorldApplicationLayer::requestQuit(pid_t pid, pid_t sender) {
  World::Access world(world_);
  world.checkOnQueue();
  world.record(pid, journal::kRequestQuit, {{"sender", std::to_string(sender)}});
  return deliver(pid, AppKit::QuitRequested{sender});
}

bool WorldApplicationLayer::requestReopen(pid_t pid) {
  World::Access world(world_);
  world.checkOnQueue();
  world.record(pid, journal::kRequestReopen);
  return deliver(pid, AppKit::ReopenRequested{});
}

// Delivers the URLs whose scheme the process has declared, together in one event, and returns how
// many were queued: 0 if none matched or the process is not connected. With "myapp" declared, two
// "MYAPP" links and one "https" link give 2, and the journal notes one refused.
std::size_t WorldApplicationLayer::openURLs(pid_t pid, const std::vector<Foundation::URL>& urls) {
  World::Access world(world_);
  world.checkOnQueue();
  auto schemes = urlSchemes_.find(pid);
  std::vector<Foundation::URL> accepted;
  for (const auto& url : urls) {
    // A process that declared nothing accepts nothing; leaving the loop here also guards the use
    // of `schemes->second` below.
    if (schemes == urlSchemes_.end()) break;
    auto scheme = applicationLayerLowercased(url.scheme());
    if (std::find(schemes->second.begin(), schemes->second.end(), scheme) != schemes->second.end()) {
      accepted.push_back(url);
    }
  }
  // Counts only: a link may carry a one-time code.
  world.record(
      pid, journal::kOpenURLs,
      {{"delivered", std::to_string(accepted.size())}, {"refused", std::to_string(urls.size() - accepted.size())}});
  if (accepted.empty()) return 0;
  // The count is taken before the vector is moved into the event, after which its size can no
  // longer be relied on.
  auto count = accepted.size();
  return deliver(pid, AppKit::OpenURLsRequested{std::move(accepted)}) ? count : 0;
}

// Chooses an item by its titles, in the given status item's menu or, without a status item, in the
// main menu. The path is checked against the stored snapshot before anything is sent, so the
// application is not told of an item that is missing or hidden there.
bool WorldApplicationLayer::chooseMenuItem(pid_t pid, std::optional<std::uint64_t> statusItem,
                                           std::vector<std::string> titlePath, bool withMouseEvent) {
  World::Access world(world_);
  world.checkOnQueue();
  // Points into the stored menus and stays null when the process has no such menu. Nothing between
  // here and the lookup may change `statusItems_` or `mainMenus_`.
  const std::vector<AppKit::MenuItemSnapshot>* items = nullptr;
  if (statusItem) {
    auto found = statusItems_.find(pid);
    if (found != statusItems_.end()) {
      for (const auto& item : found->second) {
        if (item.id == *statusItem && item.menu) items = &item.menu->items;
      }
    }
  } else if (auto found = mainMenus_.find(pid); found != mainMenus_.end()) {
    items = &found->second.items;
  }
  // The journal gets the depth of the path, not its titles: {"File", "Open"} is recorded as depth
  // 2. Both outcomes record the same fields.
  std::map<std::string, std::string> fields{{"depth", std::to_string(titlePath.size())}};
  if (statusItem) fields.emplace("statusItem", std::to_string(*statusItem));
  if (!items || titlePath.empty() || !applicationLayerFindItem(*items, titlePath)) {
    world.record(pid, journal::kChooseMenuItemRefused, std::move(fields));
    return false;
  }
  world.record(pid, journal::kChooseMenuItem, std::move(fields));
  std::optional<AppKit::NSEvent> event;
  if (withMouseEvent) event = AppKit::NSEvent::mouseDown();
  return deliver(pid, AppKit::MenuItemChosen{statusItem, std::move(titlePath), std::move(event)});
}

// Keeps one open pop-up menu per process, so a second message replaces the first. The menu stays
// open until closePopUpMenu removes it or noteActivation finds the application ended.
bool WorldApplicationLayer::handle(pid_t pid, const AppKit::PopUpMenu& message) {
  char point[64];
  // %g writes up to six significant digits and drops trailing zeros, so a location of 12.5 and 300
  // is recorded as "12.5,300". Each number takes at most 13 characters, well within the buffer.
  std::snprintf(point, sizeof point, "%g,%g", message.location.x, message.location.y);
  popUpMenus_.insert_or_assign(pid, message);
  World::Access(world_).record(pid, journal::kPopUpMenu,
                               {{"items", std::to_string(message.menu.items.size())}, {"point", point}});
  return true;
}

std::optional<AppKit::PopUpMenu> WorldApplicationLayer::popUpMenu(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  auto found = popUpMenus_.find(pid);
  if (found == popUpMenus_.end()) return std::nullopt;
  return found->second;
}

// Names a process with an open pop-up menu; if several have one, the first entry of the map is
// returned.
std::optional<pid_t> WorldApplicationLayer::popUpMenuProcess() const {
  World::Access(world_).checkOnQueue();
  if (popUpMenus_.empty()) return std::nullopt;
  return popUpMenus_.begin()->first;
}

// Closes the menu with a choice, or without one when `titlePath` is nullopt. An empty path is not
// the same as nullopt: it names no item, so the call returns false and the menu stays open.
bool WorldApplicationLayer::closePopUpMenu(pid_t pid, std::optional<std::vector<std::string>> titlePath) {
  World::Access world(world_);
  world.checkOnQueue();
  auto found = popUpMenus_.find(pid);
  if (found == popUpMenus_.end()) return false;
  if (titlePath) {
    // The pointer chooses only a shown, enabled item without a submenu; the
    // menu stays open otherwise, as a click on a disabled entry or on a
    // submenu's parent leaves it.
    const auto* item = titlePath->empty() ? nullptr : applicationLayerFindItem(found->second.menu.items, *titlePath);
    if (!item || !item->enabled || item->separator || item->submenu) return false;
  }
  // From here on the item found above is gone with its menu, so its checks have to come before
  // this line. The menu is also closed when delivery then fails for lack of a connection, in which
  // case false is returned.
  popUpMenus_.erase(found);
  world.record(
      pid, journal::kPopUpMenuClosed,
      {{"chosen", titlePath ? "true" : "false"}, {"depth", std::to_string(titlePath ? titlePath->size() : 0)}});
  return deliver(pid, AppKit::PopUpMenuClosed{std::move(titlePath)});
}

// Clicks a visible status item of the process. An unknown or invisible one gives false and leaves
// no journal entry.
bool WorldApplicationLayer::clickStatusItem(pid_t pid, std::uint64_t statusItem, std::int64_t button,
                                            std::uint64_t modifiers) {
  World::Access world(world_);
  world.checkOnQueue();
  auto found = statusItems_.find(pid);
  if (found == statusItems_.end()) return false;
  auto item = std::find_if(found->second.begin(), found->second.end(), [statusItem](const StatusItemRecord& known) {
    return known.id == statusItem && known.visible;
  });
  if (item == found->second.end()) return false;
  world.record(pid, journal::kClickStatusItem,
               {{"button", std::to_string(button)},
                {"id", std::to_string(statusItem)},
                {"modifiers", applicationLayerHex(modifiers)}});
  return deliver(pid, AppKit::StatusItemClicked{statusItem, button, modifiers});
}

bool WorldApplicationLayer::removeStatusItemByUser(pid_t pid, std::uint64_t statusItem) {
  World::Access world(world_);
  world.checkOnQueue();
  auto found = statusItems_.find(pid);
  if (found == statusItems_.end()) return false;
  auto item = std::find_if(found->second.begin(), found->second.end(), [statusItem](const StatusItemRecord& known) {
    return known.id == statusItem && known.visible;
  });
  // The removal-allowed behaviour (the platform's raw value 2).
  constexpr std::uint64_t kRemovalAllowed = 1ULL << 1;
  // The end check comes first because `item` may not be dereferenced otherwise. The bit test
  // ignores other flags: a behavior of 6 contains 2 and allows removal, a behavior of 4 does not.
  if (item == found->second.end() || (item->behavior & kRemovalAllowed) == 0) return false;
  // The record is kept and merely made invisible, so statusItems still lists it. A second removal
  // or a click no longer finds it until the application sends the item again as visible.
  item->visible = false;
  world.record(pid, journal::kRemoveStatusItemByUser, {{"id", std::to_string(statusItem)}});
  return deliver(pid, AppKit::StatusItemRemovedByUser{statusItem});
}

// Key equivalents reach only the front-most application; for another pid the press is recorded as
// refused and nothing is sent. True means the key event was queued, not that a menu item responded
// to it.
bool WorldApplicationLayer::pressKeyEquivalent(pid_t pid, std::string characters,
                                               AppKit::NSEvent::ModifierFlags flags) {
  World::Access world(world_);
  world.checkOnQueue();
  // The key's characters stay out of the journal; the modifiers are kept.
  if (world_.frontmost() != pid) {
    world.record(pid, journal::kPressKeyEquivalentRefused, {{"modifiers", applicationLayerHex(flags.rawValue)}});
    return false;
  }
  world.record(pid, journal::kPressKeyEquivalent, {{"modifiers", applicationLayerHex(flags.rawValue)}});
  return deliver(pid, AppKit::KeyEquivalentPressed{AppKit::NSEvent::keyDown(std::move(characters), flags)});
}

std::optional<AppKit::MenuSnapshot> WorldApplicationLayer::mainMenu(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  auto found = mainMenus_.find(pid);
  if (found == mainMenus_.end()) return std::nullopt;
  return found->second;
}

// Returns a copy in the order the items were first set, including those that are not visible;
// callers that want what is on show must check `visible`.
std::vector<StatusItemRecord> WorldApplicationLayer::statusItems(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  auto found = statusItems_.find(pid);
  return found == statusItems_.end() ? std::vector<StatusItemRecord>{} : found->second;
}

// Looks the counter up with find, as operator[] is not available in a const method; a process that
// has not beeped gives 0.
std::size_t WorldApplicationLayer::beeps(pid_t pid) const {
  World::Access(world_).checkOnQueue();
  auto found = beeps_.find(pid);
  return found == beeps_.end() ? 0 : found->second;
}

}  // namespace SimulatedDesktop
