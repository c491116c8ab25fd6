// The application layer's window server: the part of `World` that the
// simulated window-server connection of each process talks to.
#include "SimulatedDesktop/World.hpp"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <limits>
#include <type_traits>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "SimulatedDesktop/WindowServerRules.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"

namespace SimulatedDesktop {

namespace {

std::string lowercased(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
  return text;
}

std::optional<ActivationPolicy> worldPolicy(AppKit::NSApplicationActivationPolicy policy) {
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
const AppKit::MenuItemSnapshot* findItem(const std::vector<AppKit::MenuItemSnapshot>& items,
                                         const std::vector<std::string>& titlePath) {
  const auto* level = &items;
  const AppKit::MenuItemSnapshot* found = nullptr;
  for (const auto& title : titlePath) {
    if (!level) return nullptr;
    auto it = std::find_if(level->begin(), level->end(),
                           [&title](const AppKit::MenuItemSnapshot& item) { return item.title == title; });
    if (it == level->end()) return nullptr;
    found = &*it;
    level = found->submenu ? &*found->submenu : nullptr;
  }
  return found;
}

std::string hex(std::uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%llx", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

void World::connectApplication(pid_t pid, std::uint64_t connection, boost::asio::any_io_executor executor,
                               std::function<void(const AppKit::WindowServerEvent&)> sink) {
  checkOnQueue();
  // A process may connect before it registers (a program's order of
  // start-up); it hears nothing the world does not know it for.
  connections_.insert_or_assign(
      pid, ApplicationConnection{
               connection, std::move(executor),
               std::make_shared<const std::function<void(const AppKit::WindowServerEvent&)>>(std::move(sink)), false});
  record(pid, "connectWindowServer");
  // It learns how its windows show from now on.
  windowListChanged();
  // The new connection learns the present state.
  if (frontmost_ == pid) noteActivation();
  if (systemAppearance_ != "NSAppearanceNameAqua") deliver(pid, AppKit::SystemAppearanceChanged{systemAppearance_});
}

void World::disconnectApplication(pid_t pid, std::uint64_t connection) {
  checkOnQueue();
  auto found = connections_.find(pid);
  if (found == connections_.end() || found->second.id != connection) return;
  connections_.erase(found);
  record(pid, "disconnectWindowServer");
}

bool World::isConnected(pid_t pid) const {
  checkOnQueue();
  return connections_.count(pid) > 0;
}

bool World::deliver(pid_t pid, AppKit::WindowServerEvent event) {
  auto found = connections_.find(pid);
  if (found == connections_.end()) return false;
  // The delivery counts as runtime activity until it has run.
  boost::asio::post(found->second.executor, [sink = found->second.sink, event = std::move(event),
                                             activity = Dispatch::RuntimeActivity::Token()] { (*sink)(event); });
  return true;
}

void World::noteActivation() {
  // Ended applications leave the window server with everything they had.
  for (auto it = connections_.begin(); it != connections_.end();) {
    const auto* app = find(it->first);
    if (app && app->terminated) {
      statusItems_.erase(it->first);
      mainMenus_.erase(it->first);
      it = connections_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& [pid, connection] : connections_) {
    bool active = frontmost_ == pid;
    if (connection.active == active) continue;
    connection.active = active;
    deliver(pid, AppKit::ApplicationActivationChanged{active});
  }
}

bool World::ownsWindow(pid_t pid, WindowNumber number) const {
  return std::any_of(windows_.begin(), windows_.end(),
                     [pid, number](const Window& window) { return window.number == number && window.owner == pid; });
}

void World::applyWindowServerMessage(pid_t pid, const AppKit::WindowServerMessage& message) {
  checkOnQueue();
  const auto* app = find(pid);
  if (!app || app->terminated) {
    record(pid, "windowServerMessageRefused", {{"message", std::string(AppKit::messageName(message))}});
    return;
  }
  // Window numbers come from the application; one that is not its own (or
  // out of range) is refused, never taken on trust.
  auto window = [&](AppKit::NSWindowNumber number) -> std::optional<WindowNumber> {
    if (number <= 0 || number > std::numeric_limits<WindowNumber>::max()) return std::nullopt;
    auto narrowed = static_cast<WindowNumber>(number);
    if (!ownsWindow(pid, narrowed)) return std::nullopt;
    return narrowed;
  };
  auto refuse = [&] {
    record(pid, "windowServerMessageRefused", {{"message", std::string(AppKit::messageName(message))}});
  };
  std::visit(
      [&](const auto& value) {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, AppKit::OrderWindow>) {
          auto number = window(value.window);
          if (!number) return refuse();
          if (value.place == AppKit::OrderWindow::Place::front) {
            orderFront(*number);
          } else {
            orderOut(*number);
          }
        } else if constexpr (std::is_same_v<T, AppKit::SetWindowFrame>) {
          auto number = window(value.window);
          if (!number) return refuse();
          setFrame(*number, value.frame);
        } else if constexpr (std::is_same_v<T, AppKit::SetWindowLevel>) {
          auto number = window(value.window);
          if (!number) return refuse();
          setWindowLevel(*number, value.level);
        } else if constexpr (std::is_same_v<T, AppKit::CloseWindow>) {
          auto number = window(value.window);
          if (!number) return refuse();
          closeWindow(*number);
        } else if constexpr (std::is_same_v<T, AppKit::ActivateApplication>) {
          activate(pid);
        } else if constexpr (std::is_same_v<T, AppKit::YieldActivation>) {
          record(pid, "yieldActivation", {{"to", std::to_string(value.pid)}});
        } else if constexpr (std::is_same_v<T, AppKit::SetActivationPolicy>) {
          auto policy = worldPolicy(value.policy);
          if (!policy) return refuse();
          setActivationPolicy(pid, *policy);
        } else if constexpr (std::is_same_v<T, AppKit::Beep>) {
          ++beeps_[pid];
          record(pid, "beep");
        } else if constexpr (std::is_same_v<T, AppKit::SetMainMenu>) {
          if (value.menu) {
            mainMenus_.insert_or_assign(pid, *value.menu);
            record(pid, "setMainMenu", {{"items", std::to_string(value.menu->items.size())}});
          } else {
            mainMenus_.erase(pid);
            record(pid, "clearMainMenu");
          }
        } else if constexpr (std::is_same_v<T, AppKit::SetStatusItem>) {
          auto& items = statusItems_[pid];
          StatusItemRecord item{value.id, value.length, value.imageName, value.menu, value.imageIsTemplate};
          auto it = std::find_if(items.begin(), items.end(),
                                 [&value](const StatusItemRecord& known) { return known.id == value.id; });
          if (it == items.end()) {
            items.push_back(std::move(item));
          } else {
            *it = std::move(item);
          }
          record(pid, "setStatusItem", {{"id", std::to_string(value.id)}});
        } else if constexpr (std::is_same_v<T, AppKit::RemoveStatusItem>) {
          auto& items = statusItems_[pid];
          auto removed = std::erase_if(items, [&value](const StatusItemRecord& known) { return known.id == value.id; });
          if (removed > 0) record(pid, "removeStatusItem", {{"id", std::to_string(value.id)}});
        } else if constexpr (std::is_same_v<T, AppKit::SetGlobalEventMask>) {
          keyboard().setGlobalMonitorMask(pid, value.mask);
        } else if constexpr (std::is_same_v<T, AppKit::SetWindowCollectionBehavior>) {
          auto number = window(value.window);
          if (!number) return refuse();
          setCollectionBehavior(*number, value.behavior.rawValue);
        } else if constexpr (std::is_same_v<T, AppKit::PerformHapticFeedback>) {
          screenState_->recordHaptic(HapticRecord{pid, value.pattern, value.performanceTime});
        }
      },
      message);
}

void World::closeWindow(WindowNumber number) {
  checkOnQueue();
  auto index = indexOf(number);
  auto owner = windows_[index].owner;
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(index));
  if (auto* app = find(owner)) std::erase(app->windows, number);
  record(owner, "closeWindow", {{"window", std::to_string(number)}});
  windowListChanged();
}

void World::setWindowLevel(WindowNumber number, std::int32_t level) {
  checkOnQueue();
  auto index = indexOf(number);
  Window window = windows_[index];
  window.level = level;
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(index));
  // A window that shows takes its place among the windows of its new level;
  // one ordered out keeps its place in the list.
  auto position = window.orderedIn ? frontPosition(windows_, level) : index;
  windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(position), window);
  record(window.owner, "setWindowLevel", {{"window", std::to_string(number)}, {"level", std::to_string(level)}});
  windowListChanged();
}

void World::setActivationPolicy(pid_t pid, ActivationPolicy policy) {
  checkOnQueue();
  auto& app = requireRunning(pid, "setActivationPolicy");
  app.activationPolicy = policy;
  record(pid, "setActivationPolicy", {{"activationPolicy", std::string(rawValue(policy))}});
  if (policy != ActivationPolicy::regular && menuBarOwner_ == pid) menuBarOwner_.reset();
  if (policy == ActivationPolicy::prohibited && frontmost_ == pid) deactivate(pid);
}

bool World::requestActivationPolicy(pid_t pid, ActivationPolicy policy) {
  checkOnQueue();
  const auto* app = find(pid);
  if (!app || app->terminated || refusedActivationPolicy_.contains(pid)) {
    record(pid, "activationPolicyRefused", {{"activationPolicy", std::string(rawValue(policy))}});
    return false;
  }
  setActivationPolicy(pid, policy);
  return true;
}

void World::setRefusesActivationPolicy(pid_t pid, bool refuses) {
  checkOnQueue();
  if (refuses) {
    refusedActivationPolicy_.insert(pid);
  } else {
    refusedActivationPolicy_.erase(pid);
  }
}

void World::deactivate(pid_t pid) {
  checkOnQueue();
  if (frontmost_ != pid) return;
  frontmost_.reset();
  if (typingFocus_ == pid) typingFocus_.reset();
  record(pid, "deactivateApplication");
  bringForwardAfter(pid);
  noteActivation();
}

void World::declareURLSchemes(pid_t pid, std::vector<std::string> schemes) {
  checkOnQueue();
  for (auto& scheme : schemes) scheme = lowercased(std::move(scheme));
  record(pid, "declareURLSchemes", {{"count", std::to_string(schemes.size())}});
  urlSchemes_.insert_or_assign(pid, std::move(schemes));
}

std::vector<std::string> World::declaredURLSchemes(pid_t pid) const {
  checkOnQueue();
  auto found = urlSchemes_.find(pid);
  return found == urlSchemes_.end() ? std::vector<std::string>{} : found->second;
}

void World::setSystemAppearance(std::string name) {
  checkOnQueue();
  systemAppearance_ = std::move(name);
  record(0, "setSystemAppearance");
  for (const auto& entry : connections_) deliver(entry.first, AppKit::SystemAppearanceChanged{systemAppearance_});
}

bool World::requestQuit(pid_t pid, pid_t sender) {
  checkOnQueue();
  record(pid, "requestQuit", {{"sender", std::to_string(sender)}});
  return deliver(pid, AppKit::QuitRequested{sender});
}

bool World::requestReopen(pid_t pid) {
  checkOnQueue();
  record(pid, "requestReopen");
  return deliver(pid, AppKit::ReopenRequested{});
}

std::size_t World::openURLs(pid_t pid, const std::vector<Foundation::URL>& urls) {
  checkOnQueue();
  auto schemes = urlSchemes_.find(pid);
  std::vector<Foundation::URL> accepted;
  for (const auto& url : urls) {
    if (schemes == urlSchemes_.end()) break;
    auto scheme = lowercased(url.scheme());
    if (std::find(schemes->second.begin(), schemes->second.end(), scheme) != schemes->second.end()) {
      accepted.push_back(url);
    }
  }
  // Counts only: a link may carry a one-time code.
  record(pid, "openURLs",
         {{"delivered", std::to_string(accepted.size())}, {"refused", std::to_string(urls.size() - accepted.size())}});
  if (accepted.empty()) return 0;
  auto count = accepted.size();
  return deliver(pid, AppKit::OpenURLsRequested{std::move(accepted)}) ? count : 0;
}

bool World::chooseMenuItem(pid_t pid, std::optional<std::uint64_t> statusItem, std::vector<std::string> titlePath,
                           bool withMouseEvent) {
  checkOnQueue();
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
  std::map<std::string, std::string> fields{{"depth", std::to_string(titlePath.size())}};
  if (statusItem) fields.emplace("statusItem", std::to_string(*statusItem));
  if (!items || titlePath.empty() || !findItem(*items, titlePath)) {
    record(pid, "chooseMenuItemRefused", std::move(fields));
    return false;
  }
  record(pid, "chooseMenuItem", std::move(fields));
  std::optional<AppKit::NSEvent> event;
  if (withMouseEvent) event = AppKit::NSEvent::mouseDown();
  return deliver(pid, AppKit::MenuItemChosen{statusItem, std::move(titlePath), std::move(event)});
}

bool World::pressKeyEquivalent(pid_t pid, std::string characters, AppKit::NSEvent::ModifierFlags flags) {
  checkOnQueue();
  // The key's characters stay out of the journal; the modifiers are kept.
  if (frontmost_ != pid) {
    record(pid, "pressKeyEquivalentRefused", {{"modifiers", hex(flags.rawValue)}});
    return false;
  }
  record(pid, "pressKeyEquivalent", {{"modifiers", hex(flags.rawValue)}});
  return deliver(pid, AppKit::KeyEquivalentPressed{AppKit::NSEvent::keyDown(std::move(characters), flags)});
}

std::optional<AppKit::MenuSnapshot> World::mainMenu(pid_t pid) const {
  checkOnQueue();
  auto found = mainMenus_.find(pid);
  if (found == mainMenus_.end()) return std::nullopt;
  return found->second;
}

std::vector<StatusItemRecord> World::statusItems(pid_t pid) const {
  checkOnQueue();
  auto found = statusItems_.find(pid);
  return found == statusItems_.end() ? std::vector<StatusItemRecord>{} : found->second;
}

std::size_t World::beeps(pid_t pid) const {
  checkOnQueue();
  auto found = beeps_.find(pid);
  return found == beeps_.end() ? 0 : found->second;
}

}  // namespace SimulatedDesktop
