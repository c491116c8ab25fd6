#pragma once

#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "ApplicationServices/AXError.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "CoreFoundation/CFBase.hpp"
#include "CoreFoundation/CFRunLoop.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace ApplicationServices {

class AXObserver;
using AXObserverRef = std::shared_ptr<AXObserver>;

// The observer callbacks, called on the thread of the run loop that holds
// the observer's source. `refcon` is the context given when the
// notification was registered: held weakly, so the callback locks it and
// finds it gone once its owner has let it go.
using AXObserverCallback = std::function<void(const AXObserverRef& observer, const AXUIElementRef& element,
                                              const std::string& notification, const std::weak_ptr<void>& refcon)>;
using AXObserverCallbackWithInfo =
    std::function<void(const AXObserverRef& observer, const AXUIElementRef& element, const std::string& notification,
                       const CoreFoundation::PropertyList& info, const std::weak_ptr<void>& refcon)>;

// An accessibility observer of one process. Shared; its last user releases
// it with the service that made it. Deliveries hop to the run loop its
// source is on and run only while the source is there. Safe from any thread.
class AXObserver : public std::enable_shared_from_this<AXObserver> {
 public:
  using Callback = std::variant<AXObserverCallback, AXObserverCallbackWithInfo>;

  AXObserver(std::shared_ptr<const AccessibilityService> service, AXObserverID id, pid_t pid, Callback callback);
  ~AXObserver();
  AXObserver(const AXObserver&) = delete;
  AXObserver& operator=(const AXObserver&) = delete;

  pid_t pid() const { return pid_; }
  AXError add(const AXUIElementRef& element, const std::string& notification, std::weak_ptr<void> refcon);
  AXError remove(const AXUIElementRef& element, const std::string& notification);
  const CoreFoundation::CFRunLoopSourceRef& runLoopSource();
  void setProcessEndedHandler(std::function<void()> handler);

 private:
  void schedule(const CoreFoundation::CFRunLoopRef& runLoop);
  void cancel();
  void deliver(const AXUIElementRef& element, const std::string& notification,
               const CoreFoundation::PropertyList& info);
  void processEnded();

  const std::shared_ptr<const AccessibilityService> service_;
  const AXObserverID id_;
  const pid_t pid_;
  const Callback callback_;
  std::mutex mutex_;
  CoreFoundation::CFRunLoopSourceRef source_;                                      // under mutex_
  bool scheduled_ = false;                                                         // under mutex_
  std::map<std::pair<AXUIElementRef, std::string>, std::weak_ptr<void>> refcons_;  // under mutex_
  std::function<void()> processEndedHandler_;                                      // under mutex_
};

constexpr CoreFoundation::CFTypeID AXObserverGetTypeID() { return CoreFoundation::kAXObserverTypeID; }

// The platform's observer calls, over the installed accessibility service.
AXError AXObserverCreate(pid_t application, AXObserverCallback callback, AXObserverRef& observer);
AXError AXObserverCreateWithInfoCallback(pid_t application, AXObserverCallbackWithInfo callback,
                                         AXObserverRef& observer);
AXError AXObserverAddNotification(const AXObserverRef& observer, const AXUIElementRef& element,
                                  std::string_view notification, std::weak_ptr<void> refcon);
AXError AXObserverRemoveNotification(const AXObserverRef& observer, const AXUIElementRef& element,
                                     std::string_view notification);
// The observer's run-loop source: deliveries run while it is on a run loop.
CoreFoundation::CFRunLoopSourceRef AXObserverGetRunLoopSource(const AXObserverRef& observer);
// Sets what runs (on the source's run loop) once the observed process has
// ended; the stand-in's own addition, since a process that ends sends its
// observers nothing more.
void AXObserverSetProcessEndedHandler(const AXObserverRef& observer, std::function<void()> handler);

}  // namespace ApplicationServices
