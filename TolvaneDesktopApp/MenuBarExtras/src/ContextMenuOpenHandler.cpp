/*
 * Builds an AppKit menu from the item tree a page sends, pops it up on the main actor and answers
 * with the id of the chosen entry. The decoded items pass through `makeMenu` and `makeItem`, which
 * call each other for submenus, so one builder serves the whole tree. Plain entries carry their id
 * as the menu item's tag and target the builder; a click copies that tag into `selectedActionId_`,
 * which the request reads after the menu has closed. Role, services and share entries are not
 * wired to that click action, so choosing one leaves the id untouched.
 */
#include "TolvaneDesktopApp/MenuBarExtras/ContextMenuOpenHandler.hpp"

#include <algorithm>
#include <any>
#include <array>
#include <string>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSEvent.hpp"
#include "AppKit/NSImage.hpp"
#include "AppKit/NSScreen.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtras+Services.hpp"
#include "TolvaneDesktopApp/Windows/WindowControllerInterface.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/Wrappers/SharingServicePicker.hpp"

namespace tolvane {

namespace {

// The standard edit commands a page may ask for, compared exactly.
struct ContextMenuRole {
  std::string_view role;
  std::string_view title;
  std::string_view action;
  // Empty for a command without a shortcut, as "delete" has.
  std::string_view keyEquivalent;
  AppKit::NSEvent::ModifierFlags modifiers;
};

const std::array<ContextMenuRole, 8>& contextMenuRoles() {
  using Flags = AppKit::NSEvent::ModifierFlags;
  static const std::array<ContextMenuRole, 8> roles{{
      {"undo", "Undo", "undo:", "z", Flags::command()},
      {"redo", "Redo", "redo:", "z", Flags::command() | Flags::shift()},
      {"cut", "Cut", "cut:", "x", Flags::command()},
      {"copy", "Copy", "copy:", "c", Flags::command()},
      {"paste", "Paste", "paste:", "v", Flags::command()},
      {"pasteAndMatchStyle", "Paste and Match Style", "pasteAsPlainText:", "v",
       Flags::command() | Flags::option() | Flags::shift()},
      {"delete", "Delete", "delete:", "", Flags{}},
      {"selectAll", "Select All", "selectAll:", "a", Flags::command()},
  }};
  return roles;
}

// Half-open, so a point on the shared edge of two adjoining screens belongs to one of them: with a
// frame from x 0 to 1920, 1919.5 is inside and 1920 is not.
bool contains(const Foundation::CGRect& frame, Foundation::CGPoint point) {
  // The platform's point-in-rectangle test: the far edges are outside.
  return point.x >= Foundation::CGRectGetMinX(frame) && point.x < Foundation::CGRectGetMaxX(frame) &&
         point.y >= Foundation::CGRectGetMinY(frame) && point.y < Foundation::CGRectGetMaxY(frame);
}

}  // namespace

// `type` and `actionId` are required of every entry, separators included; the other keys may be
// missing, and `makeItem` picks their defaults.
ContextMenuItemInput decode(Decoder& decoder, Tag<ContextMenuItemInput>) {
  auto container = decoder.container();
  ContextMenuItemInput item;
  item.type = container.decode<std::string>("type");
  item.actionId = container.decode<std::int64_t>("actionId");
  item.label = container.decodeIfPresent<std::string>("label");
  item.icon = container.decodeIfPresent<std::string>("icon");
  item.enabled = container.decodeIfPresent<bool>("enabled");
  item.visible = container.decodeIfPresent<bool>("visible");
  item.checked = container.decodeIfPresent<bool>("checked");
  // Recursive: each child is read by this same function, under the same required keys.
  item.submenu = container.decodeIfPresent<std::vector<ContextMenuItemInput>>("submenu");
  item.role = container.decodeIfPresent<std::string>("role");
  item.data = container.decodeIfPresent<SharingServiceSharedData>("data");
  return item;
}

// --- The builder -------------------------------------------------------------------

std::shared_ptr<MenuBuilder> MenuBuilder::make() {
  std::shared_ptr<MenuBuilder> builder(new MenuBuilder());
  // The builder stores this closure, so it captures itself weakly; a strong capture would be a
  // cycle that keeps the builder alive for good.
  builder->setAction(std::string(kMenuItemClicked),
                     [weak = std::weak_ptr(builder)](const AppKit::NSActionSender& sender) {
                       auto self = weak.lock();
                       // The pointer form of `any_cast` gives null for a sender of another type
                       // instead of throwing, and such a click is ignored.
                       const auto* item = std::any_cast<std::shared_ptr<AppKit::NSMenuItem>>(&sender);
                       if (self && item && *item) self->menuItemClicked(*item);
                     });
  return builder;
}

std::shared_ptr<AppKit::NSMenu> MenuBuilder::makeMenu(const std::vector<ContextMenuItemInput>& items) {
  Dispatch::preconditionMainThread("MenuBuilder");
  auto menu = std::make_shared<AppKit::NSMenu>();
  // The page decides what is enabled.
  menu->setAutoenablesItems(false);
  for (const auto& item : items) {
    // True only for an explicit false; an entry without `visible` is shown. A hidden entry is
    // never built, so a hidden "services" entry does not replace the application's services menu.
    if (item.visible == false) continue;
    menu->addItem(makeItem(item));
  }
  return menu;
}

// The order of the tests decides the result: an entry that lacks what its type needs, such as
// "role" without a role or "share" with no or empty data, falls through to a plain clickable
// entry, as does an unknown type.
std::shared_ptr<AppKit::NSMenuItem> MenuBuilder::makeItem(const ContextMenuItemInput& item) {
  Dispatch::preconditionMainThread("MenuBuilder");
  const bool enabled = item.enabled.value_or(true);
  if (item.type == "separator") return AppKit::NSMenuItem::separator();
  if (item.type == "role" && item.role) return makeRoleItem(*item.role, item.label, enabled);
  if (item.type == "services") {
    auto services = std::make_shared<AppKit::NSMenuItem>(item.label.value_or("Services"));
    services->setEnabled(enabled);
    auto submenu = std::make_shared<AppKit::NSMenu>();
    services->setSubmenu(submenu);
    // The system fills it for the current selection; it stays the
    // application's services menu after this menu closes.
    AppKit::NSApplication::shared()->setServicesMenu(submenu);
    return services;
  }
  if (item.type == "share" && item.data && !item.data->isEmpty()) {
    return makeShareItem(item.label, *item.data, enabled);
  }
  auto plain = std::make_shared<AppKit::NSMenuItem>(item.label.value_or(""), std::string(kMenuItemClicked));
  plain->setEnabled(enabled);
  plain->setTag(item.actionId);
  // `shared_from_this` requires that a shared pointer already owns the builder, which `make`
  // ensures.
  plain->setTarget(shared_from_this());
  if (item.icon) {
    // A name that yields no system symbol leaves the entry without an image.
    if (auto image = AppKit::NSImage::withSystemSymbolName(*item.icon, std::nullopt)) plain->setImage(image);
  }
  // `checked` counts for checkboxes only; on other types it is ignored.
  if (item.type == "checkbox") plain->setState(item.checked.value_or(false));
  // Children share this builder, so a click at any depth lands in the same `selectedActionId_`.
  if (item.submenu) plain->setSubmenu(makeMenu(*item.submenu));
  return plain;
}

std::shared_ptr<AppKit::NSMenuItem> MenuBuilder::makeRoleItem(const std::string& role,
                                                              const std::optional<std::string>& label, bool enabled) {
  const auto& roles = contextMenuRoles();
  const auto* known =
      std::find_if(roles.begin(), roles.end(), [&role](const ContextMenuRole& entry) { return entry.role == role; });
  std::shared_ptr<AppKit::NSMenuItem> item;
  // An unknown role, "Copy" with a capital for instance, still gets an entry, titled with the
  // label or else the role text, but with no action or shortcut.
  if (known == roles.end()) {
    item = std::make_shared<AppKit::NSMenuItem>(label.value_or(role));
  } else {
    item = std::make_shared<AppKit::NSMenuItem>(label.value_or(std::string(known->title)), std::string(known->action),
                                                std::string(known->keyEquivalent));
    item->setKeyEquivalentModifierMask(known->modifiers);
  }
  // No target: the action goes to the first responder.
  item->setEnabled(enabled);
  return item;
}

std::shared_ptr<AppKit::NSMenuItem> MenuBuilder::makeShareItem(const std::optional<std::string>& label,
                                                               const SharingServiceSharedData& data, bool enabled) {
  auto item = SharingService::shared()->menuItem(data.sharingItems());
  if (auto image = AppKit::NSImage::withSystemSymbolName("square.and.arrow.up", std::nullopt)) item->setImage(image);
  item->setTitle(label.value_or("Share"));
  item->setEnabled(enabled);
  return item;
}

void MenuBuilder::menuItemClicked(const std::shared_ptr<AppKit::NSMenuItem>& sender) {
  selectedActionId_ = sender->tag();
}

// --- The request ---------------------------------------------------------------------

Foundation::CGPoint ContextMenuOpenHandler::menuLocation(std::optional<double> x, std::optional<double> y) {
  auto screens = AppKit::NSScreen::screens();
  double top = 0;
  // The first screen's edge is taken as it is; comparing it with the initial 0 would lose a
  // negative edge.
  bool first = true;
  for (const auto& screen : screens) {
    auto edge = Foundation::CGRectGetMaxY(screen->frame());
    top = first ? edge : std::max(top, edge);
    first = false;
  }
  auto pointer = AppKit::NSEvent::mouseLocation();
  const bool onScreen = std::any_of(screens.begin(), screens.end(),
                                    [pointer](const auto& screen) { return contains(screen->frame(), pointer); });
  Foundation::CGPoint point = pointer;
  if (x && y) {
    // On a screen the page's numbers count only while the pointer sits at
    // exactly (0, 0), which is how a pointer that was never moved reads.
    const bool pointerUnset = pointer.x == 0 && pointer.y == 0;
    // With a top edge of 1080 and the pointer off every screen, the page's (100, 200) becomes
    // (100, 880), and (104, 880) after the shift below.
    if (!onScreen || pointerUnset) point = {*x, top - *y};
  }
  point.x += 4;
  return point;
}

Async<ContextMenuOpenHandler::Output> ContextMenuOpenHandler::handle(Input input, IPCComponent source) {
  auto showing = MainActor::startTask([input = std::move(input), source]() -> Async<Output> {
    auto builder = MenuBuilder::make();
    // The pointer is read before the menu is built, so moving it meanwhile does not shift the
    // menu.
    auto location = menuLocation(input.x, input.y);
    auto page = source.frontendIdentifier();
    if (!page) {
      throw RequestHandlerError(RequestHandlerErrorReason::requestSourceExpectedToBeWebview(source.rawValue()));
    }
    // The window is only looked up: the menu is not attached to it.
    auto windows = MenuBarExtras::services().windows.lock();
    // A window controller that is already gone counts the same as a window that is not open.
    if (!windows || !windows->window(*page)) {
      throw RequestHandlerError(RequestHandlerErrorReason::failedToAccessWindow(std::string(rawValue(*page))));
    }
    auto menu = builder->makeMenu(input.items);
    // Returns once the menu has closed (the user chose or dismissed it).
    menu->popUpMenuPositioningItem(nullptr, location, nullptr);
    co_return Output{builder->selectedActionId()};
  });
  co_return co_await showing.value();
}

}  // namespace tolvane
