/*
 * Runs one status item: it builds the button and menu from a model and reports clicks, menu
 * opening and closing, and removal by the user to the backend. A model enters through update,
 * which creates the status item on first need, then sets the button, then the menu. An error state
 * replaces the button's behaviour until the next model is applied. A model that arrives while the
 * menu is open waits until it closes. Requests run in detached main-actor tasks, and a failed one
 * is logged without touching the controller's state.
 */
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraController.hpp"

#include <algorithm>
#include <any>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraKeyboardShortcuts.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"
#include "TolvaneDesktopApp/Records/Log+MenuBar.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/NSAppearance+IsDark.hpp"

namespace tolvane {

namespace {

// These names tie clicks to code: make registers a handler under each, and buttons and menu
// entries carry the same text as their action.
constexpr std::string_view kMenuItemClicked = "menuItemClicked:";
constexpr std::string_view kPrimaryStatusItemClicked = "primaryStatusItemClicked:";
constexpr std::string_view kErrorButtonClicked = "errorButtonClicked:";

void logMenuBarInfo(std::string message, const std::string& itemId) {
  Log::logger::info(Log::Domains::MenuBar{}, std::move(message), nullptr, false,
                    [&itemId](Log::MessageEvent& event) { event.metadata().set("itemId", itemId); });
}

// Sends one of the controller's requests and logs its failure; the state
// is not changed and nothing is retried.
template <class Input>
Async<void> notifyBackend(std::function<Async<void>(Input)> send, Input input, std::string failure) {
  // Failures end here, so a caller that awaits this goes on as if the request had succeeded.
  try {
    auto sending = send(std::move(input));
    co_await std::move(sending);
  } catch (...) {
    Log::logger::error(Log::Domains::MenuBar{}, failure, Foundation::currentError());
  }
}

// Starts a main-actor task of its own for one request. It ends with the
// request, which the IPC core bounds.
template <class Input>
void startNotify(std::shared_ptr<MenuBarExtraController> controller,
                 std::function<Async<void>(Input)> MenuBarExtras::MenuBarExtraServices::*member, Input input,
                 std::string failure) {
  MainActor::startDetachedTask([controller = std::move(controller), member, input = std::move(input),
                                failure = std::move(failure)]() mutable -> Async<void> {
    // The service is looked up when the task runs, not when it is started, and the copy in this
    // frame lives until the request ends.
    auto send = MenuBarExtras::menuBarExtraServices().*member;
    auto notifying = notifyBackend(std::move(send), std::move(input), std::move(failure));
    co_await std::move(notifying);
  });
}

// Writes the old value back when the default was taken away.
void restorePreferredPosition(const Foundation::NSKeyValueChangeDictionary& change, const std::string& key) {
  // A new value that is present and not Null means the position was changed, not removed, so it is
  // left alone. Missing, empty and Null all count as removed.
  auto newValue = change.find(Foundation::NSKeyValueChangeNewKey);
  if (newValue != change.end() && newValue->second.has_value()) {
    const auto* plist = std::any_cast<CoreFoundation::PropertyList>(&newValue->second);
    if (!plist || !std::holds_alternative<CoreFoundation::Null>(plist->storage)) return;
  }
  // Needs a real old value. With old 512 and new Null, 512 is written back; if that write is
  // observed in turn, its new value is 512 and the first check returns, so there is no loop.
  auto oldValue = change.find(Foundation::NSKeyValueChangeOldKey);
  if (oldValue == change.end() || !oldValue->second.has_value()) return;
  const auto* previous = std::any_cast<CoreFoundation::PropertyList>(&oldValue->second);
  if (!previous || std::holds_alternative<CoreFoundation::Null>(previous->storage)) return;
  if (auto defaults = MenuBarExtras::menuBarExtraDefaults()) defaults->setObject(*previous, key);
}

// A missing appearance counts as light.
bool appearanceIsDark(const std::shared_ptr<const AppKit::NSAppearance>& appearance) {
  return appearance && MacOSUI::NSAppearance::isDark(*appearance);
}

}  // namespace

// Registers no actions and starts no observers: those need weak pointers, which exist once make
// has put the object under a shared pointer.
MenuBarExtraController::MenuBarExtraController(std::string itemId)
    : itemId_(std::move(itemId)), menu_(std::make_shared<AppKit::NSMenu>()) {
  // Entries are enabled by the model's rules, not by their targets.
  menu_->setAutoenablesItems(false);
}

std::shared_ptr<MenuBarExtraController> MenuBarExtraController::make(std::string itemId) {
  auto controller = std::shared_ptr<MenuBarExtraController>(new MenuBarExtraController(std::move(itemId)));
  logMenuBarInfo("Init menu bar extra controller", controller->itemId_);
  // The controller keeps these handlers itself, so they hold it weakly; a strong pointer would
  // form a cycle and keep it alive for good.
  controller->setAction(std::string(kMenuItemClicked), [weak = std::weak_ptr(controller)](const auto& sender) {
    if (auto self = weak.lock()) self->menuItemClicked(sender);
  });
  controller->setAction(std::string(kPrimaryStatusItemClicked), [weak = std::weak_ptr(controller)](const auto&) {
    if (auto self = weak.lock()) self->primaryStatusItemClicked();
  });
  controller->setAction(std::string(kErrorButtonClicked), [weak = std::weak_ptr(controller)](const auto&) {
    if (auto self = weak.lock()) self->errorButtonClicked();
  });
  if (auto defaults = MenuBarExtras::menuBarExtraDefaults()) {
    // Menu icons are rendered for the system style, so a change of that default has to rebuild the
    // menu.
    controller->systemAppearanceObservation_ = Foundation::NSKeyValueObservation::start(
        defaults, std::string(MacOSUI::NSAppearance::kInterfaceStyleKey),
        Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld,
        [weak = std::weak_ptr(controller)](const auto&, const auto&) {
          // Moves to the main actor and locks the pointer there, so a controller destroyed in
          // between is skipped.
          MainActor::startDetachedTask([weak]() -> Async<void> {
            auto self = weak.lock();
            // Feeding in the current model again reads the new style, which gives other cache keys
            // and so other images.
            if (self && self->currentMenuModel_) self->setMenuModel(self->currentMenuModel_);
            co_return;
          });
        });
  }
  return controller;
}

// Covers a controller dropped without cleanup; after cleanup the pointers are null and nothing is
// left to do.
MenuBarExtraController::~MenuBarExtraController() {
  if (appearanceObservation_) appearanceObservation_->invalidate();
  if (visibilityObservation_) visibilityObservation_->invalidate();
  if (positionObservation_) positionObservation_->invalidate();
  if (systemAppearanceObservation_) systemAppearanceObservation_->invalidate();
}

// "com.example.clock" becomes "com_example_clock". The name ends up in a defaults key that
// ensureStatusItem observes, and key-value observing reads a dot as a step in a key path.
std::string MenuBarExtraController::autosaveName(std::string_view itemId) {
  std::string name(itemId);
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

// AppKit stores a status item's position under this prefix plus its autosave name, so "a.b" gives
// "NSStatusItem Preferred Position a_b". The prefix has to match AppKit's exactly.
std::string MenuBarExtraController::preferredPositionKey(std::string_view itemId) {
  return "NSStatusItem Preferred Position " + autosaveName(itemId);
}

// Does nothing once the item exists, so update and showError can both call it first. Needs a
// controller owned by a shared pointer, because it hands itself out as the menu's delegate.
void MenuBarExtraController::ensureStatusItem() {
  if (statusItem_) return;
  auto name = autosaveName(itemId_);
  auto key = preferredPositionKey(itemId_);
  if (auto defaults = MenuBarExtras::menuBarExtraDefaults()) {
    // Starts before the item is created and named, so a stored position that is dropped during the
    // setup is already written back. The closure needs the key alone, not the controller.
    positionObservation_ = Foundation::NSKeyValueObservation::start(
        defaults, key, Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld,
        [key](const auto&, const Foundation::NSKeyValueChangeDictionary& change) {
          restorePreferredPosition(change, key);
        });
  }
  auto item = AppKit::NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  item->setMenu(menu_);
  item->setBehavior(AppKit::NSStatusItem::Behavior::removalAllowed());
  menu_->setDelegate(shared_from_this());
  item->setAutosaveName(name);
  // No old or new value is asked for; visibilityChanged reads the state from the item itself.
  visibilityObservation_ = Foundation::NSKeyValueObservation::start(
      item, std::string(AppKit::NSStatusItem::kVisibleKeyPath.name), Foundation::NSKeyValueObservingOptions{0},
      [weak = weak_from_this()](const auto&, const auto&) {
        if (auto self = weak.lock()) self->visibilityChanged();
      });
  // The button's window follows the menu bar, which follows the
  // application's appearance here.
  if (auto application = AppKit::NSApplication::shared()) {
    appearanceObservation_ =
        application->observeEffectiveAppearance([weak = weak_from_this()](const auto& oldValue, const auto& newValue) {
          if (!oldValue || !newValue) return;
          bool isDark = appearanceIsDark(newValue);
          // A switch between two dark or two light appearances needs no new image.
          if (appearanceIsDark(oldValue) == isDark) return;
          MainActor::startDetachedTask([weak, isDark]() -> Async<void> {
            if (auto self = weak.lock()) self->appearanceChanged(isDark);
            co_return;
          });
        });
  }
  // Assigned last: a visibility change reported during the setup finds no status item and is
  // ignored.
  statusItem_ = std::move(item);
}

// Reports that the user took the item out of the menu bar. Becoming visible is ignored here, and
// hiding by hide() is filtered out in the task through the flag.
void MenuBarExtraController::visibilityChanged() {
  if (!statusItem_ || statusItem_->isVisible()) return;
  MainActor::startDetachedTask([weak = weak_from_this()]() -> Async<void> {
    auto self = weak.lock();
    if (!self || self->isHiddenProgrammatically_) co_return;
    auto send = MenuBarExtras::menuBarExtraServices().itemRemoved;
    auto notifying =
        notifyBackend(std::move(send), MenuBarItemRemovedRequestInput{self->itemId_}, "Failed to notify itemRemoved");
    co_await std::move(notifying);
  });
}

// The error icon goes before the model's icon, since in the error state the button no longer shows
// the model.
void MenuBarExtraController::appearanceChanged(bool isDark) {
  if (!statusItem_) return;
  menuBarIsDark_ = isDark;
  if (currentErrorMessage_) {
    MainActor::startDetachedTask([self = shared_from_this(), isDark]() -> Async<void> {
      auto rendering = self->renderErrorIcon(isDark);
      co_await std::move(rendering);
    });
  } else if (currentIconJson_) {
    MainActor::startDetachedTask([self = shared_from_this(), icon = *currentIconJson_, isDark]() -> Async<void> {
      auto rendering = self->renderAndApplyStatusItemIcon(icon, isDark);
      co_await std::move(rendering);
    });
  }
}

void MenuBarExtraController::update(std::shared_ptr<const MenuBarStatusItem> model, bool isLoading,
                                    bool supportsPrimaryAction) {
  if (!model) return;
  // Kept before the field is overwritten, because a changed mode has to rebuild the button and
  // menu even for an equal model.
  bool previousMode = supportsPrimaryAction_;
  supportsPrimaryAction_ = supportsPrimaryAction;
  // An equal model is skipped only if the button still shows it. After an error or a hide it does
  // not, so the same model is applied again.
  if (previousModel_ && *previousModel_ == *model && previousMode == supportsPrimaryAction && !currentErrorMessage_ &&
      !isHiddenProgrammatically_) {
    isLoading_ = isLoading;
    return;
  }
  isLoading_ = isLoading;
  // While loading, a model may be partial. If it has no children, or lacks a title or icon that
  // the last applied one had, the old display stays: an item showing "3 new" keeps it when the
  // loading model has no title. A first loading model without children creates no status item yet.
  if (isLoading) {
    bool noChildren = !model->items || model->items->empty();
    bool losesTitle = !model->title && previousModel_ && previousModel_->title;
    bool losesIcon = !model->icon && previousModel_ && previousModel_->icon;
    if (noChildren || losesTitle || losesIcon) return;
  }
  ensureStatusItem();
  applyStatusItemModel(*model);
  setMenuModel(model);
  // Reached just when the model was applied, so the next comparison is made with what is on screen
  // and not with a skipped loading model.
  previousModel_ = std::move(model);
}

void MenuBarExtraController::applyStatusItemModel(const MenuBarStatusItem& model) {
  if (!statusItem_) return;
  auto& button = statusItem_->button();
  // Leaves the error state: takes back the click action that showError set and attaches the menu
  // again. configurePrimaryAction below then sets the final click behaviour.
  if (currentErrorMessage_) {
    currentErrorMessage_.reset();
    currentErrorCommandName_.reset();
    button.setTarget(nullptr);
    button.setAction(std::nullopt);
    button.setContentTintColor(std::nullopt);
    statusItem_->setMenu(menu_);
  }
  std::string title = model.title.value_or("");
  // Without an id the field is empty, and primaryStatusItemClicked ignores the click.
  primaryActionCallbackId_ = model.actionCallbackId;
  if (model.icon) {
    applyStatusItemIcon(*model.icon);
    if (title.empty()) {
      button.setImagePosition(AppKit::NSStatusBarButton::ImagePosition::imageOnly);
    } else {
      button.setImagePosition(AppKit::NSStatusBarButton::ImagePosition::imageLeft);
      // The space keeps the text off the icon on its left: "12" becomes " 12".
      title = " " + title;
    }
  } else {
    // Without this reset a change of appearance would draw the former icon again on a button that
    // should have none.
    currentIconJson_.reset();
    button.setImage(nullptr);
    button.setImagePosition(AppKit::NSStatusBarButton::ImagePosition::noImage);
  }
  button.setTitle(std::move(title));
  button.setToolTip(model.tooltip.value_or(""));
  configurePrimaryAction(button);
  // Cleared so that a later removal by the user is reported again.
  isHiddenProgrammatically_ = false;
  statusItem_->setVisible(true);
}

// AppKit opens an attached menu on a click instead of sending the button's action. The primary
// action mode therefore detaches the menu, and the other mode attaches it and clears the action.
void MenuBarExtraController::configurePrimaryAction(AppKit::NSStatusBarButton& button) {
  if (supportsPrimaryAction_) {
    statusItem_->setMenu(nullptr);
    // An empty behaviour means that the user cannot drag the item out of the menu bar in this
    // mode.
    statusItem_->setBehavior({});
    button.setTarget(shared_from_this());
    button.setAction(std::string(kPrimaryStatusItemClicked));
    // Right clicks have to be sent as well, so that currentClickType can tell the two buttons
    // apart.
    button.sendActionOn(AppKit::NSStatusBarButton::kLeftMouseUpMask | AppKit::NSStatusBarButton::kRightMouseUpMask);
  } else {
    statusItem_->setMenu(menu_);
    statusItem_->setBehavior(AppKit::NSStatusItem::Behavior::removalAllowed());
    button.setTarget(nullptr);
    button.setAction(std::nullopt);
    button.sendActionOn(AppKit::NSStatusBarButton::kLeftMouseUpMask);
  }
}

void MenuBarExtraController::setMenuModel(std::shared_ptr<const MenuBarStatusItem> model) {
  // Stored before the early returns, so the observer of the system style has the newest model even
  // when the menu is not built now.
  currentMenuModel_ = model;
  // In the primary action mode the menu is detached from the button, so its entries are dropped
  // and none are built.
  if (supportsPrimaryAction_) {
    menu_->removeAllItems();
    return;
  }
  // An open menu is not changed under the pointer. Only the newest waiting model is kept, and
  // menuDidClose applies it.
  if (menuIsOpen_) {
    pendingMenuModel_ = std::move(model);
    return;
  }
  // The style and scale are the same for every entry of one build.
  buildingIconContext_ = menuIconContext();
  // A null model or one without a list gives an empty menu.
  auto items =
      model && model->items ? buildMenuItems(*model->items) : std::vector<std::shared_ptr<AppKit::NSMenuItem>>{};
  // Cleared after the build, so an icon set outside one reads the current style and scale.
  buildingIconContext_.reset();
  menu_->setItems(std::move(items));
}

std::vector<std::shared_ptr<AppKit::NSMenuItem>> MenuBarExtraController::buildMenuItems(
    const std::vector<MenuBarStatusItem>& children) {
  std::vector<std::shared_ptr<AppKit::NSMenuItem>> items;
  items.reserve(children.size());
  for (const auto& child : children) appendMenuItem(child, items);
  return items;
}

// An entry can be clicked only if its callback id is present and not empty. An empty id is still
// stored on the entry, but with no action and the entry disabled it cannot fire.
std::shared_ptr<AppKit::NSMenuItem> MenuBarExtraController::makeActionItem(const MenuBarStatusItem& child) {
  bool hasAction = child.actionCallbackId && !child.actionCallbackId->empty();
  auto item = std::make_shared<AppKit::NSMenuItem>(
      child.title.value_or(""), hasAction ? std::optional<std::string>(kMenuItemClicked) : std::nullopt, "");
  if (hasAction) item->setTarget(shared_from_this());
  if (child.actionCallbackId) item->setRepresentedObject(*child.actionCallbackId);
  item->setEnabled(hasAction);
  return item;
}

void MenuBarExtraController::appendMenuItem(const MenuBarStatusItem& child,
                                            std::vector<std::shared_ptr<AppKit::NSMenuItem>>& items) {
  switch (child.kind) {
    // A root is the status item itself and has no place inside a menu, so a nested one adds
    // nothing.
    case MenuBarItemKind::root:
      return;
    case MenuBarItemKind::separator:
      items.push_back(AppKit::NSMenuItem::separator());
      return;
    case MenuBarItemKind::menu: {
      auto item = std::make_shared<AppKit::NSMenuItem>(child.title.value_or(""), std::nullopt, "");
      auto submenu = std::make_shared<AppKit::NSMenu>();
      submenu->setAutoenablesItems(false);
      // Recurses through buildMenuItems, so submenus may hold submenus and sections of their own.
      submenu->setItems(child.items ? buildMenuItems(*child.items)
                                    : std::vector<std::shared_ptr<AppKit::NSMenuItem>>{});
      // Asked after the entries are set: a submenu that came out empty is greyed out.
      item->setEnabled(submenu->numberOfItems() > 0);
      item->setSubmenu(std::move(submenu));
      configureMenuItemIcon(item, child);
      items.push_back(std::move(item));
      return;
    }
    case MenuBarItemKind::menuSection: {
      // The separator is added only when something comes before the section. A, then section B
      // with C, gives A, separator, B as a disabled heading, C.
      if (!items.empty()) items.push_back(AppKit::NSMenuItem::separator());
      if (child.title && !child.title->empty()) {
        auto header = std::make_shared<AppKit::NSMenuItem>(*child.title, std::nullopt, "");
        header->setEnabled(false);
        items.push_back(std::move(header));
      }
      if (child.items) {
        // Built in a list of its own, so a section nested as the first child finds that list empty
        // and adds no separator under the heading.
        auto inner = buildMenuItems(*child.items);
        items.insert(items.end(), std::make_move_iterator(inner.begin()), std::make_move_iterator(inner.end()));
      }
      return;
    }
    case MenuBarItemKind::menuItem: {
      auto item = makeActionItem(child);
      if (child.subtitle && !child.subtitle->empty()) {
        // The subtitle follows the title on the same line, after a space and in the secondary
        // label colour.
        item->setAttributedTitle(
            {{child.title.value_or(""), std::nullopt}, {" " + *child.subtitle, std::string("secondaryLabelColor")}});
      }
      item->setToolTip(child.tooltip);
      configureMenuItemIcon(item, child);
      // No shortcut: no key equivalent and no modifiers of the platform's
      // default.
      item->setKeyEquivalentModifierMask({});
      if (child.shortcut) {
        // Results are kept by shortcut, including the empty ones, so a shortcut that cannot be
        // converted is not tried again for each build.
        auto cached = shortcuts_.find(*child.shortcut);
        if (cached == shortcuts_.end()) {
          // At the limit the whole cache is emptied rather than one entry picked. The iterator is
          // assigned again just below, so the cleared one is not used.
          if (shortcuts_.size() >= kShortcutCacheLimit) shortcuts_.clear();
          cached = shortcuts_.emplace(*child.shortcut, MenuBarExtras::menuEntryShortcut(*child.shortcut)).first;
        }
        if (cached->second) MenuBarExtras::applyKeyboardShortcut(*item, cached->second);
      }
      items.push_back(item);
      // AppKit shows an alternate in place of the entry right before it while the differing
      // modifiers are held. It therefore has to follow its entry directly and share its key
      // equivalent.
      if (child.alternate) {
        auto alternate = makeActionItem(*child.alternate);
        alternate->setAlternate(true);
        alternate->setKeyEquivalent(item->keyEquivalent());
        auto mask = item->keyEquivalentModifierMask();
        // Flips Option: an entry on Command gets an alternate on Command and Option, and one that
        // already uses Option gets an alternate without it. The two masks therefore differ in
        // every case.
        mask.rawValue ^= AppKit::NSEvent::ModifierFlags::option().rawValue;
        alternate->setKeyEquivalentModifierMask(mask);
        configureMenuItemIcon(alternate, *child.alternate);
        items.push_back(std::move(alternate));
      }
      return;
    }
  }
}

// A click with Control held counts as "right", as is usual on macOS. Without an application or a
// current event the answer is "left".
std::string MenuBarExtraController::currentClickType() {
  auto application = AppKit::NSApplication::shared();
  if (!application || !application->currentEvent()) return "left";
  const auto& event = *application->currentEvent();
  if (event.modifierFlags.contains(AppKit::NSEvent::ModifierFlags::control())) return "right";
  if (event.type == AppKit::NSEvent::EventType::rightMouseUp) return "right";
  return "left";
}

// The callback id travels on the entry as its represented object. A sender that is no menu item,
// or an entry without a text there, is ignored.
void MenuBarExtraController::menuItemClicked(const AppKit::NSActionSender& sender) {
  const auto* item = std::any_cast<std::shared_ptr<AppKit::NSMenuItem>>(&sender);
  if (!item || !*item) return;
  const auto* callback = std::any_cast<std::string>(&(*item)->representedObject());
  if (!callback) return;
  // The click type is read now, before the task starts, because the application's current event
  // may be another one by the time the task runs.
  startNotify(shared_from_this(), &MenuBarExtras::MenuBarExtraServices::actionCallback,
              MenuBarActionCallbackRequestInput{itemId_, *callback, currentClickType()},
              "Failed to notify actionCallback");
}

void MenuBarExtraController::primaryStatusItemClicked() {
  if (!primaryActionCallbackId_) return;
  startNotify(shared_from_this(), &MenuBarExtras::MenuBarExtraServices::actionCallback,
              MenuBarActionCallbackRequestInput{itemId_, *primaryActionCallbackId_, currentClickType()},
              "Failed to notify actionCallback");
}

void MenuBarExtraController::errorButtonClicked() {
  // Ignores a click that arrives after a new model has ended the error state.
  if (!currentErrorMessage_) return;
  MainActor::startDetachedTask([self = shared_from_this()]() -> Async<void> {
    auto services = MenuBarExtras::menuBarExtraServices();
    try {
      // The window is awaited first, so the exception is requested once the opening has finished.
      // If opening fails, that is logged and the request is still sent.
      auto opening = services.openMainWindow();
      co_await std::move(opening);
    } catch (...) {
      Log::logger::error(Log::Domains::MenuBar{}, "Failed to open the main window", Foundation::currentError());
    }
    auto notifying =
        notifyBackend(services.showExceptionInMainWindow, MenuBarShowExceptionInMainWindowRequestInput{self->itemId_},
                      "Failed to notify showExceptionInMainWindow");
    co_await std::move(notifying);
  });
}

void MenuBarExtraController::menuWillOpen(AppKit::NSMenu& /*menu*/) {
  MainActor::startDetachedTask([self = shared_from_this()]() -> Async<void> {
    auto services = MenuBarExtras::menuBarExtraServices();
    services.closeMainWindowUnlessKept();
    // Set before the wait below, so a model that arrives while the backend is being told is
    // already held back.
    self->menuIsOpen_ = true;
    auto notifying = notifyBackend(services.menuWillOpen, MenuBarMenuWillOpenRequestInput{self->itemId_},
                                   "Failed to notify menuWillOpen");
    co_await std::move(notifying);
  });
}

void MenuBarExtraController::menuDidClose(AppKit::NSMenu& /*menu*/) {
  MainActor::startDetachedTask([self = shared_from_this()]() -> Async<void> {
    // Cleared first: setMenuModel would otherwise put the waiting model straight back into the
    // pending slot.
    self->menuIsOpen_ = false;
    // The waiting model is applied before the backend hears of the closing, so a model sent in
    // answer comes after it and wins.
    if (auto pending = std::move(self->pendingMenuModel_)) {
      self->pendingMenuModel_.reset();
      self->setMenuModel(std::move(pending));
    }
    auto send = MenuBarExtras::menuBarExtraServices().menuDidClose;
    auto notifying =
        notifyBackend(std::move(send), MenuBarMenuDidCloseRequestInput{self->itemId_}, "Failed to notify menuDidClose");
    co_await std::move(notifying);
  });
}

void MenuBarExtraController::hide() {
  logMenuBarInfo("Hide status item", itemId_);
  // Set before the item is hidden, because the visibility observer uses it to tell this hide from
  // a removal by the user.
  isHiddenProgrammatically_ = true;
  if (statusItem_) statusItem_->setVisible(false);
}

void MenuBarExtraController::showError(std::string commandName, std::string errorMessage) {
  Log::logger::info(Log::Domains::MenuBar{}, "Show error state", nullptr, false,
                    [this, &errorMessage](Log::MessageEvent& event) {
                      event.metadata().set("itemId", itemId_);
                      event.metadata().set("error", errorMessage);
                    });
  // An error may come before a model has been applied, so the item may have to be created here;
  // the lines below rely on it.
  ensureStatusItem();
  // With its menu attached the button would open it on a click and not send the error action.
  statusItem_->setMenu(nullptr);
  auto& button = statusItem_->button();
  // The old image goes at once, and the error icon appears when the task below has rendered it;
  // until then the button is empty.
  button.setImage(nullptr);
  button.setImagePosition(AppKit::NSStatusBarButton::ImagePosition::imageOnly);
  button.setTitle("");
  button.setContentTintColor(std::nullopt);
  bool isDark = appearanceIsDark(AppKit::NSAppearance::applicationEffectiveAppearance());
  MainActor::startDetachedTask([self = shared_from_this(), isDark]() -> Async<void> {
    auto rendering = self->renderErrorIcon(isDark);
    co_await std::move(rendering);
  });
  button.setToolTip(commandName + " has encountered an error. Click for details.");
  button.setTarget(shared_from_this());
  button.setAction(std::string(kErrorButtonClicked));
  // The message doubles as the mark of the error state, which update, appearanceChanged and
  // errorButtonClicked test. The last applied model is left in place, and update applies an equal
  // one again because of this mark.
  currentErrorMessage_ = std::move(errorMessage);
  // Moved last, since the tooltip above still needs the name.
  currentErrorCommandName_ = std::move(commandName);
  isHiddenProgrammatically_ = false;
  statusItem_->setVisible(true);
}

// Takes the item out of the menu bar and may run before one was created or more than once, as each
// part is checked and then reset.
void MenuBarExtraController::cleanup() {
  logMenuBarInfo("Cleanup menu bar extra controller", itemId_);
  if (appearanceObservation_) appearanceObservation_->invalidate();
  appearanceObservation_.reset();
  // Ended before the item is removed, so the removal below is not reported to the backend as one
  // made by the user.
  if (visibilityObservation_) visibilityObservation_->invalidate();
  visibilityObservation_.reset();
  currentIconJson_.reset();
  currentErrorMessage_.reset();
  currentErrorCommandName_.reset();
  isHiddenProgrammatically_ = false;
  if (statusItem_) {
    AppKit::NSStatusBar::system().removeStatusItem(statusItem_);
    statusItem_.reset();
  }
  // Ended after the removal, so a stored position that is cleared by it can still be written back
  // and the item keeps its place for next time.
  if (positionObservation_) positionObservation_->invalidate();
  positionObservation_.reset();
  // This observer is started in make and not in ensureStatusItem, so a later update can create a
  // new item but the menu no longer follows the system style by itself.
  if (systemAppearanceObservation_) systemAppearanceObservation_->invalidate();
  systemAppearanceObservation_.reset();
}

}  // namespace tolvane
