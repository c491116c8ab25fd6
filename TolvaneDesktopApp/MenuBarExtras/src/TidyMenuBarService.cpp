#include "TolvaneDesktopApp/MenuBarExtras/TidyMenuBarService.hpp"

#include <utility>
#include <variant>

#include "AppKit/NSImage.hpp"
#include "AppKit/NSMenu.hpp"
#include "AppKit/NSScreen.hpp"
#include "AppKit/NSStatusBar+Layout.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/Geometry.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/MenuBarExtraServices.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane {

namespace {

bool tidyIsNull(const std::any& value) {
  if (!value.has_value()) return true;
  const auto* plist = std::any_cast<CoreFoundation::PropertyList>(&value);
  return plist == nullptr || std::holds_alternative<CoreFoundation::Null>(plist->storage);
}

// Whether the pointer lies on the screen: as the world's pixels, the left
// and top edges inside, the right and bottom ones outside (y grows upwards
// here).
bool tidyScreenHolds(const Foundation::CGRect& frame, Foundation::CGPoint pointer) {
  return pointer.x >= Foundation::CGRectGetMinX(frame) && pointer.x < Foundation::CGRectGetMaxX(frame) &&
         pointer.y > Foundation::CGRectGetMinY(frame) && pointer.y <= Foundation::CGRectGetMaxY(frame);
}

}  // namespace

StatusItemPositionObserver::StatusItemPositionObserver(std::shared_ptr<Foundation::NSUserDefaults> defaults,
                                                       std::string key) {
  if (!defaults) return;
  // The defaults are held weakly by the observation; the write-back takes
  // them from the sender.
  observation_ = Foundation::NSKeyValueObservation::start(
      defaults, key, Foundation::NSKeyValueObservingOptionNew | Foundation::NSKeyValueObservingOptionOld,
      [key](const std::shared_ptr<Foundation::NSObject>& sender, const Foundation::NSKeyValueChangeDictionary& change) {
        auto newValue = change.find(Foundation::NSKeyValueChangeNewKey);
        if (newValue != change.end() && !tidyIsNull(newValue->second)) return;
        auto oldValue = change.find(Foundation::NSKeyValueChangeOldKey);
        if (oldValue == change.end() || tidyIsNull(oldValue->second)) return;
        auto target = std::dynamic_pointer_cast<Foundation::NSUserDefaults>(sender);
        if (target) target->setObject(std::any_cast<CoreFoundation::PropertyList>(oldValue->second), key);
      });
}

StatusItemPositionObserver::~StatusItemPositionObserver() {
  if (observation_) observation_->invalidate();
}

TidyMenuBarService::TidyMenuBarService(std::function<void()> onDisabledByUser, Environment environment)
    : onDisabledByUser_(std::move(onDisabledByUser)), environment_(std::move(environment)) {
  if (!environment_.clock) environment_.clock = continuousClock();
}

std::shared_ptr<TidyMenuBarService> TidyMenuBarService::make(std::function<void()> onDisabledByUser,
                                                             Environment environment) {
  Dispatch::preconditionMainThread("TidyMenuBarService");
  std::shared_ptr<TidyMenuBarService> service(
      new TidyMenuBarService(std::move(onDisabledByUser), std::move(environment)));
  auto application = AppKit::NSApplication::shared();
  const auto mask = AppKit::NSEvent::EventTypeMask::mouseMoved();
  std::weak_ptr<TidyMenuBarService> weak = service;
  service->localMonitor_ = application->addLocalMonitorForEvents(
      mask, [weak](const AppKit::NSEvent& event) -> std::optional<AppKit::NSEvent> {
        if (auto self = weak.lock()) self->mouseMoved(event);
        return event;
      });
  service->globalMonitor_ = application->addGlobalMonitorForEvents(mask, [weak](const AppKit::NSEvent& event) {
    if (auto self = weak.lock()) self->mouseMoved(event);
  });
  service->updateVisibility(AppKit::NSEvent::ModifierFlags{0});
  return service;
}

TidyMenuBarService::~TidyMenuBarService() {
  if (auto application = AppKit::NSApplication::shared()) {
    application->removeMonitor(globalMonitor_);
    application->removeMonitor(localMonitor_);
  }
  if (debounceTask_) debounceTask_->cancel();
  if (visibilitySubscription_) visibilitySubscription_->invalidate();
}

void TidyMenuBarService::mouseMoved(const AppKit::NSEvent& event) {
  // The monitors only start the decision; it runs on the main actor, after
  // the event is handled, holding the service weakly.
  MainActor::startDetachedTask([weak = weak_from_this(), modifiers = event.modifierFlags]() -> Async<void> {
    if (auto self = weak.lock()) self->updateVisibility(modifiers);
    co_return;
  });
}

const std::shared_ptr<AppKit::NSStatusItem>& TidyMenuBarService::statusItem() {
  if (!statusItem_) makeStatusItem();
  return statusItem_;
}

void TidyMenuBarService::makeStatusItem() {
  statusItemWasCreated_ = true;
  const std::string key(kPreferredPositionKey);
  auto defaults = MenuBarExtras::menuBarExtraDefaults();
  if (defaults && !defaults->objectForKey(key)) {
    defaults->setObject(CoreFoundation::PropertyList(CoreFoundation::Number::int64(0)), key);
  }
  statusItemSubscription_ = std::make_unique<StatusItemPositionObserver>(defaults, key);

  auto item = AppKit::NSStatusBar::system().statusItem(AppKit::NSVariableStatusItemLength);
  if (auto symbol = AppKit::NSImage::withSystemSymbolName("circle.fill", std::string("Tidy Menu Bar"))) {
    item->button().setImage(symbol->withSymbolConfiguration({6, AppKit::NSFontWeight::regular}));
  }
  item->button().setToolTip(std::string(kToolTip));
  item->setBehavior(AppKit::NSStatusItem::Behavior::removalAllowed());
  visibilitySubscription_ = Foundation::NSKeyValueObservation::start(
      item, std::string(AppKit::NSStatusItem::kVisibleKeyPath.name), Foundation::NSKeyValueObservingOptionNew,
      [weak = weak_from_this()](const std::shared_ptr<Foundation::NSObject>& sender, const auto&) {
        auto observed = std::dynamic_pointer_cast<AppKit::NSStatusItem>(sender);
        if (!observed || observed->isVisible()) return;
        MainActor::startDetachedTask([weak]() -> Async<void> {
          auto self = weak.lock();
          if (!self) co_return;
          Log::logger::info(Log::Domains::App{}, "Tidy menu bar item was removed by user");
          // The owner may release the service here: this task keeps it
          // until the call returns.
          auto disabled = self->onDisabledByUser_;
          if (disabled) disabled();
        });
      });
  item->setAutosaveName(std::string(kAutosaveName));
  item->setVisible(true);
  statusItem_ = std::move(item);
}

bool TidyMenuBarService::shouldRevealItems(AppKit::NSEvent::ModifierFlags modifiers) {
  const auto pointer = AppKit::NSEvent::mouseLocation();
  std::shared_ptr<AppKit::NSScreen> screen;
  for (const auto& candidate : AppKit::NSScreen::screens()) {
    if (tidyScreenHolds(candidate->frame(), pointer)) {
      screen = candidate;
      break;
    }
  }
  if (!screen) return false;
  const auto frame = screen->frame();
  auto mainMenu = AppKit::NSApplication::shared()->mainMenu();
  const double band = mainMenu ? AppKit::menuBarHeight(*mainMenu) : kDefaultMenuBarHeight;
  if (pointer.y - Foundation::CGRectGetMinY(frame) < frame.height() - band) return false;
  auto buttonFrame = statusItem()->button().windowFrame();
  if (!buttonFrame) return false;
  if ((modifiers.rawValue & AppKit::NSEvent::ModifierFlags::command().rawValue) != 0) return true;
  const double x = pointer.x - Foundation::CGRectGetMinX(frame);
  const double separatorRight = Foundation::CGRectGetMaxX(*buttonFrame) - Foundation::CGRectGetMinX(frame);
  return x <= separatorRight - kRightMargin && x >= frame.width() / 3;
}

void TidyMenuBarService::updateVisibility(AppKit::NSEvent::ModifierFlags modifiers) {
  Dispatch::preconditionMainThread("TidyMenuBarService");
  lastModifiers_ = modifiers;
  if (shouldRevealItems(modifiers)) {
    if (debounceTask_) debounceTask_->cancel();
    debounceTask_.reset();
    statusItem()->setLength(kRevealedLength);
    return;
  }
  scheduleCollapse();
}

void TidyMenuBarService::scheduleCollapse() {
  if (debounceTask_) debounceTask_->cancel();
  // The collapse's own test sees the modifier keys of the latest movement.
  debounceTask_ = MainActor::startDetachedTask([weak = weak_from_this(), clock = environment_.clock]() -> Async<void> {
    auto waiting = clock->sleep(std::chrono::duration_cast<Duration>(kCollapseDelay), Duration::zero());
    co_await std::move(waiting);
    // A sleep that ended just before a newer decision cancelled it still
    // resumes: the newer decision holds.
    if (CurrentTask::isCancelled()) co_return;
    auto self = weak.lock();
    if (!self) co_return;
    self->debounceTask_.reset();
    if (!self->shouldRevealItems(self->lastModifiers_)) self->statusItem()->setLength(kCollapsedLength);
  });
}

void TidyMenuBarService::cleanupForTermination() {
  Dispatch::preconditionMainThread("TidyMenuBarService");
  Log::logger::info(Log::Domains::App{}, "Cleanup tidy menu bar for termination");
  if (visibilitySubscription_) visibilitySubscription_->invalidate();
  visibilitySubscription_.reset();
  statusItemSubscription_.reset();
  if (debounceTask_) debounceTask_->cancel();
  debounceTask_.reset();
  if (statusItemWasCreated_ && statusItem_) AppKit::NSStatusBar::system().removeStatusItem(statusItem_);
}

std::optional<CoreFoundation::PropertyList> TidyMenuBarService::preferredPosition() {
  auto defaults = MenuBarExtras::menuBarExtraDefaults();
  if (!defaults) return std::nullopt;
  return defaults->objectForKey(kPreferredPositionKey);
}

void TidyMenuBarService::writePreferredPosition(const std::optional<CoreFoundation::PropertyList>& value) {
  if (!value) return;
  auto defaults = MenuBarExtras::menuBarExtraDefaults();
  if (!defaults) return;
  defaults->setObject(*value, kPreferredPositionKey);
  defaults->synchronize();
}

}  // namespace tolvane
