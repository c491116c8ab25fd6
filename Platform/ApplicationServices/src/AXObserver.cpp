/*
 * Turns the accessibility service's notifications for one process into callbacks on a run loop.
 * Creating an observer registers it with the service, but nothing arrives until its run-loop
 * source is put on a run loop: that installs a sink, and the sink queues each notification there
 * as a block. The block finds the observer through a weak pointer, looks up the refcon stored for
 * the element and notification, and calls the callback. One mutex guards the refcons, the source,
 * the scheduled flag and the process-ended handler.
 */
#include "ApplicationServices/AXObserver.hpp"

#include <memory>
#include <string>
#include <utility>

namespace ApplicationServices {

AXObserver::AXObserver(std::shared_ptr<const AccessibilityService> service, AXObserverID id, pid_t pid,
                       Callback callback)
    : service_(std::move(service)), id_(id), pid_(pid), callback_(std::move(callback)) {}

AXObserver::~AXObserver() {
  // The sink goes first, while the id is still registered; the release then ends the id.
  service_->setObserverSink(id_, {});
  service_->releaseObserver(id_);
}

// The refcon is stored only once the service has accepted the pair. Adding an accepted pair again
// replaces its refcon, so the latest one is delivered.
AXError AXObserver::add(const AXUIElementRef& element, const std::string& notification, std::weak_ptr<void> refcon) {
  auto error = service_->addNotification(id_, element, notification);
  if (error != kAXErrorSuccess) return error;
  std::lock_guard lock(mutex_);
  refcons_[{element, notification}] = std::move(refcon);
  return kAXErrorSuccess;
}

AXError AXObserver::remove(const AXUIElementRef& element, const std::string& notification) {
  auto error = service_->removeNotification(id_, element, notification);
  std::lock_guard lock(mutex_);
  // Erased whatever the service answered, so a block already queued for this pair finds no entry
  // in `deliver` and is dropped.
  refcons_.erase({element, notification});
  return error;
}

// Makes the source on first use and returns that same one afterwards. The observer must already be
// owned by a shared pointer, or the weak pointer taken here would be empty and scheduling would do
// nothing.
const CoreFoundation::CFRunLoopSourceRef& AXObserver::runLoopSource() {
  std::lock_guard lock(mutex_);
  if (!source_) {
    // The source holds the observer weakly: a run loop that still holds the
    // source must not keep a released observer alive.
    std::weak_ptr<AXObserver> weak = weak_from_this();
    source_ =
        CoreFoundation::CFRunLoopSourceCreate({[weak](const CoreFoundation::CFRunLoopRef& runLoop, std::string_view) {
                                                 if (auto self = weak.lock()) self->schedule(runLoop);
                                               },
                                               [weak](const CoreFoundation::CFRunLoopRef&, std::string_view) {
                                                 if (auto self = weak.lock()) self->cancel();
                                               }});
  }
  return source_;
}

void AXObserver::setProcessEndedHandler(std::function<void()> handler) {
  std::lock_guard lock(mutex_);
  processEndedHandler_ = std::move(handler);
}

void AXObserver::schedule(const CoreFoundation::CFRunLoopRef& runLoop) {
  {
    std::lock_guard lock(mutex_);
    // Set before the sink is installed: a notification that arrives at once would otherwise be
    // dropped by the check in `deliver`.
    scheduled_ = true;
  }
  // Deliveries hop to the run loop and find the observer there only while
  // it lives and its source is still scheduled.
  std::weak_ptr<AXObserver> weak = weak_from_this();
  AXObserverSink sink;
  sink.notify = [weak, runLoop](const AXUIElementRef& element, const std::string& notification,
                                const CoreFoundation::PropertyList& info) {
    runLoop->perform([weak, element, notification, info] {
      if (auto self = weak.lock()) self->deliver(element, notification, info);
    });
  };
  sink.processEnded = [weak, runLoop] {
    runLoop->perform([weak] {
      if (auto self = weak.lock()) self->processEnded();
    });
  };
  service_->setObserverSink(id_, std::move(sink));
}

void AXObserver::cancel() {
  {
    std::lock_guard lock(mutex_);
    // Clearing the sink does not recall blocks already queued on the run loop; this flag makes
    // them return without calling out.
    scheduled_ = false;
  }
  service_->setObserverSink(id_, {});
}

void AXObserver::deliver(const AXUIElementRef& element, const std::string& notification,
                         const CoreFoundation::PropertyList& info) {
  std::weak_ptr<void> refcon;
  {
    std::lock_guard lock(mutex_);
    if (!scheduled_) return;
    auto found = refcons_.find({element, notification});
    if (found == refcons_.end()) return;
    // Copied out so that the callback runs without the mutex and may itself add or remove
    // notifications, which lock it. The refcon stays weak: the callback has to lock it and may
    // find its object gone.
    refcon = found->second;
  }
  auto self = shared_from_this();
  if (const auto* simple = std::get_if<AXObserverCallback>(&callback_)) {
    if (*simple) (*simple)(self, element, notification, refcon);
  } else if (const auto* withInfo = std::get_if<AXObserverCallbackWithInfo>(&callback_)) {
    if (*withInfo) (*withInfo)(self, element, notification, info, refcon);
  }
}

void AXObserver::processEnded() {
  std::function<void()> handler;
  {
    std::lock_guard lock(mutex_);
    if (!scheduled_) return;
    // Copied for the same reason: the handler may install another one while it runs.
    handler = processEndedHandler_;
  }
  if (handler) handler();
}

namespace {

// Shared by both creation calls; the callback's type selects the variant alternative that
// `deliver` later tests. `observer` is written only on success.
template <class C>
AXError create(pid_t application, C callback, AXObserverRef& observer) {
  auto service = installedAccessibilityService();
  if (!service) return kAXErrorAPIDisabled;
  auto answer = service->createObserver(application);
  if (answer.error != kAXErrorSuccess) return answer.error;
  // A success without an id still counts as a failure, since the observer needs one for every
  // service call.
  if (!answer.value) return kAXErrorFailure;
  observer = std::make_shared<AXObserver>(std::move(service), *answer.value, application,
                                          AXObserver::Callback(std::move(callback)));
  return kAXErrorSuccess;
}

}  // namespace

AXError AXObserverCreate(pid_t application, AXObserverCallback callback, AXObserverRef& observer) {
  return create(application, std::move(callback), observer);
}

AXError AXObserverCreateWithInfoCallback(pid_t application, AXObserverCallbackWithInfo callback,
                                         AXObserverRef& observer) {
  return create(application, std::move(callback), observer);
}

AXError AXObserverAddNotification(const AXObserverRef& observer, const AXUIElementRef& element,
                                  std::string_view notification, std::weak_ptr<void> refcon) {
  if (!observer) return kAXErrorInvalidUIElementObserver;
  return observer->add(element, std::string(notification), std::move(refcon));
}

AXError AXObserverRemoveNotification(const AXObserverRef& observer, const AXUIElementRef& element,
                                     std::string_view notification) {
  if (!observer) return kAXErrorInvalidUIElementObserver;
  return observer->remove(element, std::string(notification));
}

CoreFoundation::CFRunLoopSourceRef AXObserverGetRunLoopSource(const AXObserverRef& observer) {
  if (!observer) return nullptr;
  return observer->runLoopSource();
}

void AXObserverSetProcessEndedHandler(const AXObserverRef& observer, std::function<void()> handler) {
  // Without an observer the handler is simply discarded.
  if (observer) observer->setProcessEndedHandler(std::move(handler));
}

}  // namespace ApplicationServices
