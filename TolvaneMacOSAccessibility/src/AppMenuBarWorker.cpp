#include "TolvaneMacOSAccessibility/AppMenuBarWorker.hpp"

#include <algorithm>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "MainThread.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSAccessibility/Log+Accessibility.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"

namespace tolvane::MacOSAccessibility {

namespace {

using Attr = AXUIElement::Attribute<>;
using CoreFoundation::PropertyList;
using Item = XPC::Accessibility::Response::AppMenuBar::Item;
using Menu = XPC::Accessibility::Response::AppMenuBar::Menu;

// Items are read down to this depth below a menu-bar item.
constexpr int kMaximumItemDepth = 2;

template <class T>
std::optional<T> tolerant(const AXUIElement& element, const AXUIElement::Attribute<T>& attribute) {
  try {
    return element.attribute(attribute);
  } catch (...) {
    return std::nullopt;
  }
}

std::optional<std::string> nonEmpty(std::optional<std::string> title) {
  if (!title || title->empty()) return std::nullopt;
  return title;
}

std::optional<std::string> titleOf(const AXUIElement& element) { return nonEmpty(tolerant(element, Attr::title())); }

std::vector<AXUIElement> childrenOf(const AXUIElement& element) {
  return tolerant(element, Attr::childElements()).value_or(std::vector<AXUIElement>{});
}

// One place of a batched read as the tolerant single read gives it.
template <class T>
std::optional<T> tolerantPlace(const AXUIElement::Attribute<T>& attribute, const std::vector<PropertyList>& places,
                               std::size_t index) {
  if (index >= places.size()) return std::nullopt;
  try {
    return AXUIElement::attributeValue(attribute, places[index]);
  } catch (...) {
    return std::nullopt;
  }
}

// The attributes a menu-bar item's entry is made of, read in one exchange
// (a menu holds hundreds of items, and each exchange is a round trip to the
// application); every place as its own tolerant read gives it, and a failed
// exchange as if every read failed.
struct MenuItemAttributes {
  std::optional<std::string> title;
  std::vector<AXUIElement> children;
  std::optional<std::string> character;
  std::optional<std::string> glyph;
  std::optional<std::int64_t> keyCode;
  std::optional<ApplicationServices::AXMenuItemModifiers> modifiers;
  std::optional<bool> enabled;
  std::optional<bool> hidden;
  std::optional<std::string> mark;
};

std::vector<PropertyList> batchedPlaces(const AXUIElement& element, const std::vector<std::string>& names) {
  try {
    return element.attributes(names, true);
  } catch (...) {
    return {};
  }
}

MenuItemAttributes menuItemAttributesOf(const AXUIElement& element) {
  static const std::vector<std::string> names{Attr::title().name,
                                              Attr::childElements().name,
                                              Attr::menuItemCommandCharacter().name,
                                              Attr::menuItemCommandGlyph().name,
                                              Attr::menuItemCommandVirtualKey().name,
                                              Attr::menuItemCommandModifiers().name,
                                              Attr::isEnabled().name,
                                              Attr::isHidden().name,
                                              Attr::menuItemMarkCharacter().name};
  auto places = batchedPlaces(element, names);
  MenuItemAttributes read;
  read.title = nonEmpty(tolerantPlace(Attr::title(), places, 0));
  read.children = tolerantPlace(Attr::childElements(), places, 1).value_or(std::vector<AXUIElement>{});
  read.character = tolerantPlace(Attr::menuItemCommandCharacter(), places, 2);
  read.glyph = tolerantPlace(Attr::menuItemCommandGlyph(), places, 3);
  read.keyCode = tolerantPlace(Attr::menuItemCommandVirtualKey(), places, 4);
  read.modifiers = tolerantPlace(Attr::menuItemCommandModifiers(), places, 5);
  read.enabled = tolerantPlace(Attr::isEnabled(), places, 6);
  read.hidden = tolerantPlace(Attr::isHidden(), places, 7);
  read.mark = tolerantPlace(Attr::menuItemMarkCharacter(), places, 8);
  return read;
}

std::optional<AXUIElement> submenuOf(const AXUIElement& element) {
  auto children = childrenOf(element);
  if (children.empty()) return std::nullopt;
  return children.front();
}

std::optional<AppMenuBarWorker::MenuItemShortcut> shortcutOf(const MenuItemAttributes& read) {
  AppMenuBarWorker::MenuItemShortcut shortcut{read.character, read.glyph, read.keyCode, std::nullopt};
  if (!shortcut.character && !shortcut.glyph && !shortcut.keyCode) return std::nullopt;
  if (read.modifiers) shortcut.modifiersMask = read.modifiers->rawValue;
  return shortcut;
}

std::optional<Item> itemFrom(const AXUIElement& element, const std::vector<std::string>& parentPath, int depth) {
  if (depth > kMaximumItemDepth) return std::nullopt;
  auto read = menuItemAttributesOf(element);
  if (!read.title) return std::nullopt;
  auto path = parentPath;
  path.push_back(*read.title);
  auto shortcut = shortcutOf(read);
  std::vector<Item> children;
  if (!read.children.empty()) {
    for (const auto& child : childrenOf(read.children.front())) {
      if (auto item = itemFrom(child, path, depth + 1)) children.push_back(std::move(*item));
    }
  }
  auto id = AppMenuBarWorker::MenuItemIdentifier{path, shortcut}.description();
  bool enabled = read.enabled.value_or(false);
  bool hidden = read.hidden.value_or(false);
  bool checked = read.mark == std::optional<std::string>("\u2713");
  if (!enabled || hidden) return std::nullopt;
  Item item;
  item.id = std::move(id);
  item.path = std::move(path);
  item.title = *read.title;
  item.isEnabled = enabled;
  item.isHidden = hidden;
  item.isChecked = checked;
  if (shortcut) {
    item.glyph = shortcut->glyph;
    item.character = shortcut->character;
    item.keyCode = shortcut->keyCode;
    item.modifiersMask = shortcut->modifiersMask;
  }
  if (!children.empty()) item.children = std::move(children);
  return item;
}

std::optional<Menu> menuFrom(const AXUIElement& element) {
  // The title and the submenu in one exchange, as an item's are.
  static const std::vector<std::string> names{Attr::title().name, Attr::childElements().name};
  auto places = batchedPlaces(element, names);
  auto title = nonEmpty(tolerantPlace(Attr::title(), places, 0));
  if (!title || *title == "Apple") return std::nullopt;
  auto submenus = tolerantPlace(Attr::childElements(), places, 1);
  if (!submenus || submenus->empty()) return std::nullopt;
  Menu menu{*title, *title, {}};
  for (const auto& child : childrenOf(submenus->front())) {
    if (auto item = itemFrom(child, {*title}, 1)) menu.items.push_back(std::move(*item));
  }
  return menu;
}

[[noreturn]] void notFound() {
  throw AppMenuBarWorker::Error(AppMenuBarWorker::Error::Kind::accessibilityElementNotFound);
}

AXUIElement menuBarElement(pid_t pid) {
  if (!AXUIElement::isProcessTrusted()) {
    throw AppMenuBarWorker::Error(AppMenuBarWorker::Error::Kind::accessibilityPermissionMissing);
  }
  // The pid comes from the client: only a running application has a menu
  // bar to read.
  if (!AppKit::NSWorkspace::shared().runningApplication(pid)) notFound();
  auto menuBar = AXUIElement::application(pid).attribute(Attr::menuBar());
  if (!menuBar) notFound();
  return *menuBar;
}

// "App": the localized name, else the bundle folder's name, else no value.
void setApp(Log::MessageEvent& event, const AppKit::NSRunningApplication& application) {
  if (application.localizedName) {
    event.metadata().set("App", *application.localizedName);
  } else if (application.bundleURL) {
    event.metadata().set("App", application.bundleURL->lastPathComponent());
  } else {
    event.metadata().set("App", std::nullopt);
  }
}

AppMenuBarWorker::MenuBar walkMenuBar(pid_t pid) {
  auto bar = menuBarElement(pid);
  auto items = childrenOf(bar);
  if (items.empty()) notFound();
  AppMenuBarWorker::MenuBar result;
  for (const auto& item : items) {
    if (auto menu = menuFrom(item)) result.menus.push_back(std::move(*menu));
  }
  return result;
}

}  // namespace

std::string AppMenuBarWorker::Error::debugDescription() const {
  return kind_ == Kind::accessibilityPermissionMissing ? "accessibilityPermissionMissing"
                                                       : "accessibilityElementNotFound";
}

std::string AppMenuBarWorker::MenuItemIdentifier::description() const {
  std::vector<std::string> parts = path;
  if (shortcut) {
    std::vector<std::string> pieces;
    if (shortcut->character) pieces.push_back("c=" + *shortcut->character);
    if (shortcut->glyph) pieces.push_back("g=" + *shortcut->glyph);
    if (shortcut->keyCode) pieces.push_back("k=" + std::to_string(*shortcut->keyCode));
    if (shortcut->modifiersMask) pieces.push_back("m=" + std::to_string(*shortcut->modifiersMask));
    if (!pieces.empty()) {
      std::string text;
      for (std::size_t i = 0; i < pieces.size(); ++i) text += (i ? "&" : "") + pieces[i];
      parts.push_back(std::move(text));
    }
  }
  std::string joined;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += '\x1F';
    joined += parts[i];
  }
  return joined;
}

AppMenuBarWorker::AppMenuBarWorker(Beep beep) : beep_(std::move(beep)), cache_(std::make_shared<SharedCache>()) {
  if (!beep_) {
    beep_ = [] {
      // Detached: the beep is fire-and-forget and holds nothing of the worker.
      MainActor::startDetachedTask([]() -> Async<void> {
        AppKit::NSBeep();
        co_return;
      });
    };
  }
}

AppMenuBarWorker::~AppMenuBarWorker() {
  menuBarOwningApplicationObserver_.reset();
  applicationTerminationObserver_.reset();
  Log::logger::debug(Log::Domains::Accessibility{}, "AppMenuBarWorker deinitialized");
}

AppMenuBarWorker::MenuBar AppMenuBarWorker::fetchMenuBar(pid_t pid) const {
  requireMainThread();
  return walkMenuBar(pid);
}

AppMenuBarWorker::MenuBar AppMenuBarWorker::menuBar(pid_t pid, bool useCache) {
  requireMainThread();
  auto& snapshots = cache_->value.snapshotPerPid;
  if (useCache) {
    if (auto found = snapshots.find(pid); found != snapshots.end() && found->second.menuBar) {
      return *found->second.menuBar;
    }
  }
  auto fetched = fetchMenuBar(pid);
  snapshots.insert_or_assign(pid, Snapshot{fetched});
  return fetched;
}

AXUIElement AppMenuBarWorker::menuItemElement(const std::vector<std::string>& path, pid_t pid) const {
  if (!AXUIElement::isProcessTrusted()) throw Error(Error::Kind::accessibilityPermissionMissing);
  if (path.empty()) notFound();
  auto bar = menuBarElement(pid);
  auto items = childrenOf(bar);
  if (items.empty()) notFound();
  std::optional<AXUIElement> top;
  for (const auto& item : items) {
    if (titleOf(item) == path.front()) {
      top = item;
      break;
    }
  }
  if (!top) notFound();
  if (path.size() == 1) return *top;
  auto menu = submenuOf(*top);
  if (!menu) notFound();
  for (std::size_t i = 1; i < path.size(); ++i) {
    std::vector<AXUIElement> candidates;
    for (const auto& child : childrenOf(*menu)) {
      if (titleOf(child) == path[i]) candidates.push_back(child);
    }
    if (candidates.empty()) notFound();
    if (i + 1 == path.size()) return candidates.front();
    std::optional<AXUIElement> next;
    for (const auto& candidate : candidates) {
      auto submenu = submenuOf(candidate);
      if (!submenu) continue;
      auto grandchildren = childrenOf(*submenu);
      if (std::any_of(grandchildren.begin(), grandchildren.end(),
                      [&](const AXUIElement& element) { return titleOf(element) == path[i + 1]; })) {
        next = submenu;
        break;
      }
    }
    if (!next) next = submenuOf(candidates.front());
    if (!next) notFound();
    menu = next;
  }
  notFound();
}

void AppMenuBarWorker::pressMenuItem(const std::vector<std::string>& path) {
  requireMainThread();
  auto owner = AppKit::NSWorkspace::shared().menuBarOwningApplication();
  if (!owner) notFound();
  auto pid = owner->processIdentifier;
  auto element = menuItemElement(path, pid);
  try {
    element.action(AXUIElement::Action::press());
  } catch (...) {
    beep_();
  }
  auto& snapshots = cache_->value.snapshotPerPid;
  if (auto found = snapshots.find(pid); found != snapshots.end()) found->second.menuBar.reset();
}

void AppMenuBarWorker::ownerChanged(const std::shared_ptr<SharedCache>& cache,
                                    const AppKit::NSRunningApplication& owner) {
  auto pid = owner.processIdentifier;
  auto& snapshots = cache->value.snapshotPerPid;
  if (auto found = snapshots.find(pid); found != snapshots.end() && found->second.menuBar) return;
  MenuBar fetched;
  try {
    fetched = walkMenuBar(pid);
  } catch (...) {
    Log::logger::debug(Log::Domains::Accessibility{}, "Failed to fetch menu bar", Foundation::currentError(), false,
                       [&](Log::MessageEvent& event) { setApp(event, owner); });
    return;
  }
  auto count = static_cast<std::int64_t>(fetched.menus.size());
  snapshots.insert_or_assign(pid, Snapshot{std::move(fetched)});
  Log::logger::debug(Log::Domains::Accessibility{}, "Menu bar snapshot cached", nullptr, false,
                     [&](Log::MessageEvent& event) {
                       setApp(event, owner);
                       event.metadata().set("Menus Count", count);
                     });
}

void AppMenuBarWorker::startObservingMenuBar() {
  requireMainThread();
  auto workspace = AppKit::NSWorkspace::shared();
  std::weak_ptr<SharedCache> weak = cache_;
  menuBarOwningApplicationObserver_.reset();
  menuBarOwningApplicationObserver_ =
      workspace.observeMenuBarOwningApplication([weak](const std::optional<AppKit::NSRunningApplication>& owner) {
        if (!owner) return;
        // Detached: each change is one short main-actor task; it holds the
        // cache weakly, so a released worker stops it.
        MainActor::startDetachedTask([weak, owner = *owner]() -> Async<void> {
          if (auto cache = weak.lock()) ownerChanged(cache, owner);
          co_return;
        });
      });
  applicationTerminationObserver_.reset();
  applicationTerminationObserver_ =
      workspace.observeDidTerminateApplications([weak](const AppKit::NSRunningApplication& application) {
        // Detached like the owner's changes; ordered by the main actor's queue.
        MainActor::startDetachedTask([weak, application]() -> Async<void> {
          Log::logger::debug(Log::Domains::Accessibility{}, "Menu bar snapshot cache purged", nullptr, false,
                             [&](Log::MessageEvent& event) { setApp(event, application); });
          if (auto cache = weak.lock()) cache->value.snapshotPerPid.erase(application.processIdentifier);
          co_return;
        });
      });
}

}  // namespace tolvane::MacOSAccessibility
