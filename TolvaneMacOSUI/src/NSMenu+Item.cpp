#include "TolvaneMacOSUI/NSMenu+Item.hpp"

#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUI/Log+DesktopUI.hpp"

namespace tolvane::MacOSUI {

namespace {

constexpr std::string_view kTriggered = "triggered:";

// Runs `body` on the main thread and waits for it: in place there,
// otherwise by a synchronous submission to the main queue (the caller must
// not hold anything the main thread waits for).
void onMainSynchronously(const std::function<void()>& body) {
  if (MainActor::isMainThread()) {
    body();
    return;
  }
  Dispatch::DispatchQueue::main().sync([&body] { body(); });
}

// Removes its subscriber when cancelled or let go (`SubscriptionCancellator`).
// Equal by id. Holds the item weakly.
class SubscriptionCancellator final : public Cancellable {
 public:
  SubscriptionCancellator(Foundation::UUID id, std::function<void(const Foundation::UUID&)> operation)
      : id_(id), operation_(std::move(operation)) {}
  ~SubscriptionCancellator() override { cancel(); }
  SubscriptionCancellator(const SubscriptionCancellator&) = delete;
  SubscriptionCancellator& operator=(const SubscriptionCancellator&) = delete;

  void cancel() override {
    onMainSynchronously([this] { operation_(id_); });
  }
  bool operator==(const SubscriptionCancellator& other) const { return id_ == other.id_; }

 private:
  Foundation::UUID id_;
  std::function<void(const Foundation::UUID&)> operation_;
};

NSMenu::Item::EventAction ignoringEvent(NSMenu::Item::Action action) {
  if (!action) return nullptr;
  return [action = std::move(action)](std::optional<AppKit::NSEvent>) -> Async<void> {
    auto run = action();
    co_await std::move(run);
  };
}

}  // namespace

namespace NSMenu {

Item::Item(Token, std::string title, std::string keyEquivalent)
    : AppKit::NSMenuItem(std::move(title), std::string(kTriggered), std::move(keyEquivalent)) {}

std::shared_ptr<Item> Item::made(std::string title, std::shared_ptr<AppKit::NSImage> image, std::string keyEquivalent,
                                 std::optional<AppKit::NSEvent::ModifierFlags> mask, EventAction action,
                                 bool targetsItself) {
  Dispatch::preconditionMainThread("NSMenu.Item");
  auto item = std::make_shared<Item>(Token{}, std::move(title), std::move(keyEquivalent));
  if (mask) item->AppKit::NSMenuItem::setKeyEquivalentModifierMask(*mask);
  // The framework's own setter: the item's refuses every target.
  if (targetsItself) item->AppKit::NSMenuItem::setTarget(std::shared_ptr<AppKit::NSActionTarget>(item, item.get()));
  item->setImage(std::move(image));
  if (action) item->subscribers_.emplace(Foundation::UUID(), std::move(action));
  return item;
}

std::shared_ptr<Item> Item::make(std::string title, std::shared_ptr<AppKit::NSImage> image, Action action) {
  return made(std::move(title), std::move(image), {}, std::nullopt, ignoringEvent(std::move(action)));
}

std::shared_ptr<Item> Item::make(std::string title, std::shared_ptr<AppKit::NSImage> image, std::string keyEquivalent,
                                 AppKit::NSEvent::ModifierFlags modifierMask, Action action) {
  return made(std::move(title), std::move(image), std::move(keyEquivalent), modifierMask,
              ignoringEvent(std::move(action)));
}

std::shared_ptr<Item> Item::make(std::string title, std::shared_ptr<AppKit::NSImage> image, std::string keyEquivalent,
                                 AppKit::NSEvent::ModifierFlags modifierMask, EventAction action) {
  return made(std::move(title), std::move(image), std::move(keyEquivalent), modifierMask, std::move(action));
}

std::shared_ptr<Item> Item::make(std::string title, std::shared_ptr<AppKit::NSImage> icon,
                                 const MenuItemsBuilder& subitems) {
  // No target: an item without a submenu then enables only where the
  // responder chain answers its action.
  auto item = made(title, std::move(icon), {}, std::nullopt, nullptr, false);
  auto items = subitems ? subitems() : MenuItems{};
  if (!items.empty()) item->setSubmenu(MacOSUI::menu(std::move(items), std::move(title)));
  return item;
}

std::shared_ptr<Cancellable> Item::subscribe(Action action) { return addClosure(ignoringEvent(std::move(action))); }

std::shared_ptr<Cancellable> Item::subscribe(EventAction action) { return addClosure(std::move(action)); }

std::shared_ptr<Cancellable> Item::addClosure(EventAction action) {
  Dispatch::preconditionMainThread("NSMenu.Item");
  Foundation::UUID id;
  if (action) subscribers_.emplace(id, std::move(action));
  std::weak_ptr<Item> weakItem = std::static_pointer_cast<Item>(shared_from_this());
  return std::make_shared<SubscriptionCancellator>(id, [weakItem](const Foundation::UUID& removed) {
    if (auto item = weakItem.lock()) item->removeSubscriber(removed);
  });
}

AsyncStream<Item::Click> Item::makeAsyncIterator() {
  auto [stream, continuation] = AsyncStream<Click>::makeStream(AsyncStreamBufferingPolicy::bufferingNewest(1));
  Foundation::UUID id;
  std::weak_ptr<Item> weakItem = std::static_pointer_cast<Item>(shared_from_this());
  onMainSynchronously([&weakItem, &id, continuation = continuation] {
    if (auto item = weakItem.lock()) item->subscribers_.emplace(id, continuation);
  });
  continuation.setOnTermination([weakItem, id](AsyncStreamTermination) {
    onMainSynchronously([&weakItem, &id] {
      if (auto item = weakItem.lock()) item->removeSubscriber(id);
    });
  });
  return stream;
}

void Item::removeSubscriber(const Foundation::UUID& id) {
  Dispatch::preconditionMainThread("NSMenu.Item");
  subscribers_.erase(id);
}

std::vector<Foundation::UUID> Item::subscriberIDs() const {
  std::vector<Foundation::UUID> ids;
  ids.reserve(subscribers_.size());
  for (const auto& [id, subscriber] : subscribers_) ids.push_back(id);
  return ids;
}

void Item::setTarget(const std::shared_ptr<AppKit::NSActionTarget>& /*target*/) {
  Dispatch::preconditionMainThread("NSMenu.Item");
  Log::logger::warning(Log::Domains::DesktopUI{}, "Menu item's target cannot be modified", nullptr, false);
}

void Item::setAction(std::optional<std::string> /*selector*/) {
  Dispatch::preconditionMainThread("NSMenu.Item");
  Log::logger::warning(Log::Domains::DesktopUI{}, "Menu item's action cannot be modified", nullptr, false);
}

bool Item::respondsToAction(std::string_view selector) const { return selector == kTriggered; }

bool Item::performAction(std::string_view selector, const AppKit::NSActionSender& sender) {
  if (selector != kTriggered) return false;
  triggered(sender);
  return true;
}

void Item::triggered(const AppKit::NSActionSender& /*sender*/) {
  Dispatch::preconditionMainThread("NSMenu.Item");
  auto event = AppKit::NSApplication::shared()->currentEvent();
  // A copy: a subscriber may leave (or another join) while the click is
  // handed out.
  auto subscribers = subscribers_;
  for (const auto& [id, subscriber] : subscribers) {
    if (const auto* continuation = std::get_if<AsyncStream<Click>::Continuation>(&subscriber)) {
      continuation->yield(Click{});
      continue;
    }
    const auto& action = std::get<EventAction>(subscriber);
    // Not kept: each run ends by itself when its closure returns.
    MainActor::startTask(
        [action, event]() -> Async<void> {
          auto run = action(event);
          co_await std::move(run);
        },
        std::nullopt, TaskPriority::userInitiated);
  }
}

}  // namespace NSMenu

std::shared_ptr<AppKit::NSMenuItem> actionItem(std::string title, std::optional<std::string> action,
                                               std::string keyEquivalent, std::shared_ptr<AppKit::NSImage> image,
                                               std::optional<AppKit::NSEvent::ModifierFlags> modifierMask) {
  Dispatch::preconditionMainThread("NSMenu.Item");
  auto item = std::make_shared<AppKit::NSMenuItem>(std::move(title), std::move(action), std::move(keyEquivalent));
  if (modifierMask) item->setKeyEquivalentModifierMask(*modifierMask);
  item->setImage(std::move(image));
  return item;
}

std::shared_ptr<AppKit::NSMenuItem> submenuItem(std::string title, std::shared_ptr<AppKit::NSImage> icon,
                                                const MenuItemsBuilder& subitems) {
  return submenuItem(std::move(title), std::move(icon), subitems ? subitems() : MenuItems{});
}

std::shared_ptr<AppKit::NSMenuItem> submenuItem(std::string title, std::shared_ptr<AppKit::NSImage> icon,
                                                MenuItems subitems) {
  Dispatch::preconditionMainThread("NSMenu.Item");
  auto item = std::make_shared<AppKit::NSMenuItem>(title);
  item->setImage(std::move(icon));
  if (!subitems.empty()) item->setSubmenu(menu(std::move(subitems), std::move(title)));
  return item;
}

std::shared_ptr<AppKit::NSMenu> menu(MenuItems items, std::string title) {
  Dispatch::preconditionMainThread("NSMenu.Item");
  auto made = std::make_shared<AppKit::NSMenu>(std::move(title));
  made->setItems(std::move(items));
  return made;
}

std::shared_ptr<AppKit::NSMenu> menu(const MenuItemsBuilder& items) { return menu(items ? items() : MenuItems{}); }

}  // namespace tolvane::MacOSUI
