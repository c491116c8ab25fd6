#include "ApplicationServices/CGEvent.hpp"

#include <utility>

#include "ApplicationServices/CGEventTap.hpp"
#include "ApplicationServices/EventService.hpp"

namespace ApplicationServices {

std::int64_t CGEvent::getIntegerValueField(CGEventField field) const {
  auto found = fields_.find(field);
  return found == fields_.end() ? 0 : found->second;
}

void CGEvent::setIntegerValueField(CGEventField field, std::int64_t value) {
  // The platform keeps the key code in a 16-bit field.
  if (field == kCGKeyboardEventKeycode) value = static_cast<std::int64_t>(static_cast<std::uint16_t>(value & 0xFFFF));
  fields_[field] = value;
}

std::optional<std::uint32_t> CGEventSource::localEventsFilter(std::uint32_t suppressionState) const {
  auto found = filters_.find(suppressionState);
  if (found == filters_.end()) return std::nullopt;
  return found->second;
}

void CGEventSource::setLocalEventsFilter(std::uint32_t suppressionState, std::uint32_t filter) {
  filters_[suppressionState] = filter;
}

CGEventSourceRef CGEventSourceCreate(CGEventSourceStateID state) { return std::make_shared<CGEventSource>(state); }

void CGEventSourceSetLocalEventsFilterDuringSuppressionState(const CGEventSourceRef& source, std::uint32_t filter,
                                                             std::uint32_t state) {
  if (source) source->setLocalEventsFilter(state, filter);
}

bool CGEventSourceKeyState(CGEventSourceStateID state, CGKeyCode key) {
  auto service = installedEventService();
  return service && service->keyState(state, key);
}

CGEventRef CGEventCreateKeyboardEvent(const CGEventSourceRef& source, CGKeyCode key, bool keyDown) {
  auto event = std::make_shared<CGEvent>();
  event->setType(keyDown ? kCGEventKeyDown : kCGEventKeyUp);
  event->setIntegerValueField(kCGKeyboardEventKeycode, key);
  event->setSourceStateID(source ? source->stateID() : kCGEventSourceStateHIDSystemState);
  return event;
}

CGEventRef CGEventCreateSystemDefined(CGSystemDefinedData data, CGEventFlags flags) {
  auto event = std::make_shared<CGEvent>();
  event->setType(kCGEventSystemDefined);
  event->setFlags(flags);
  event->setSystemDefinedData(data);
  return event;
}

CGEventRef CGEventCreateCopy(const CGEventRef& event) { return event ? std::make_shared<CGEvent>(*event) : nullptr; }

CGEventType CGEventGetType(const CGEventRef& event) { return event ? event->type() : kCGEventNull; }

void CGEventSetType(const CGEventRef& event, CGEventType type) {
  if (event) event->setType(type);
}

CGEventFlags CGEventGetFlags(const CGEventRef& event) { return event ? event->flags() : CGEventFlags{}; }

void CGEventSetFlags(const CGEventRef& event, CGEventFlags flags) {
  if (event) event->setFlags(flags);
}

std::int64_t CGEventGetIntegerValueField(const CGEventRef& event, CGEventField field) {
  return event ? event->getIntegerValueField(field) : 0;
}

void CGEventSetIntegerValueField(const CGEventRef& event, CGEventField field, std::int64_t value) {
  if (event) event->setIntegerValueField(field, value);
}

Foundation::CGPoint CGEventGetLocation(const CGEventRef& event) {
  return event ? event->location() : Foundation::CGPoint{};
}

void CGEventSetLocation(const CGEventRef& event, Foundation::CGPoint location) {
  if (event) event->setLocation(location);
}

void CGEventPost(CGEventTapLocation location, const CGEventRef& event) {
  auto service = installedEventService();
  if (service && event) service->post(location, *event);
}

void CGEventPostToPid(pid_t pid, const CGEventRef& event) {
  auto service = installedEventService();
  if (service && event) service->postToPid(pid, *event);
}

// --- Event taps ----------------------------------------------------------------

CGEventTap::CGEventTap(std::shared_ptr<const EventService> service, CGEventTapCallBack callback,
                       std::shared_ptr<void> userInfo)
    : service_(std::move(service)), callback_(std::move(callback)), userInfo_(std::move(userInfo)) {}

CGEventTap::~CGEventTap() {
  if (auto id = this->id(); id != 0 && isValid()) service_->releaseTap(id);
}

void CGEventTap::attach(EventTapID id) {
  std::lock_guard lock(mutex_);
  id_ = id;
}

EventTapID CGEventTap::id() const {
  std::lock_guard lock(mutex_);
  return id_;
}

void CGEventTap::invalidate() {
  if (!isValid()) return;
  CFMachPort::invalidate();
  if (auto id = this->id(); id != 0) service_->releaseTap(id);
}

CoreFoundation::CFRunLoopSourceContext CGEventTap::runLoopSourceContext() {
  std::weak_ptr<CGEventTap> weak = weak_from_this();
  return {[weak](const CoreFoundation::CFRunLoopRef& runLoop, std::string_view) {
            if (auto tap = weak.lock()) {
              std::lock_guard lock(tap->mutex_);
              tap->runLoop_ = runLoop;
            }
          },
          [weak](const CoreFoundation::CFRunLoopRef& runLoop, std::string_view) {
            if (auto tap = weak.lock()) {
              std::lock_guard lock(tap->mutex_);
              if (tap->runLoop_ == runLoop) tap->runLoop_ = nullptr;
            }
          }};
}

void CGEventTap::deliver(EventTapDelivery delivery) {
  CoreFoundation::CFRunLoopRef runLoop;
  {
    std::lock_guard lock(mutex_);
    runLoop = runLoop_;
  }
  if (!runLoop || !isValid()) return;
  runLoop->perform([weak = weak_from_this(), delivery = std::move(delivery)] {
    if (auto tap = weak.lock()) tap->dispatch(delivery);
  });
}

void CGEventTap::dispatch(const EventTapDelivery& delivery) {
  if (!isValid()) return;
  auto event = std::make_shared<CGEvent>(delivery.event);
  auto result = callback_ ? callback_(CGEventTapProxy{id()}, event->type(), event, userInfo_) : event;
  if (delivery.sequence == 0) return;
  service_->answerTap(id(), delivery.sequence, result ? std::optional<CGEvent>(*result) : std::nullopt);
}

CFMachPortRef CGEventTapCreate(CGEventTapLocation location, CGEventTapPlacement placement, CGEventTapOptions options,
                               CGEventMask eventsOfInterest, CGEventTapCallBack callback,
                               std::shared_ptr<void> userInfo) {
  auto service = installedEventService();
  if (!service) return nullptr;
  auto tap = std::make_shared<CGEventTap>(service, std::move(callback), std::move(userInfo));
  std::weak_ptr<CGEventTap> weak = tap;
  auto id = service->createTap(location, placement, options, eventsOfInterest, [weak](EventTapDelivery delivery) {
    if (auto tap = weak.lock()) tap->deliver(std::move(delivery));
  });
  if (!id) return nullptr;
  tap->attach(*id);
  return tap;
}

void CGEventTapEnable(const CFMachPortRef& tap, bool enable) {
  if (tap && tap->isValid()) tap->service()->enableTap(tap->id(), enable);
}

bool CGEventTapIsEnabled(const CFMachPortRef& tap) {
  return tap && tap->isValid() && tap->service()->isTapEnabled(tap->id());
}

}  // namespace ApplicationServices
