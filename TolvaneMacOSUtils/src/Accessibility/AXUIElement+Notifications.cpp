#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Notifications.hpp"

#include <utility>

#include "ApplicationServices/AXObserver.hpp"
#include "CoreFoundation/CFRunLoop.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::ax_notifications {

using namespace ApplicationServices;
using CoreFoundation::PropertyList;

class Wrapper {
 public:
  Wrapper(AXObserverRef observer, Deliver deliver, std::function<void()> finish)
      : observer(std::move(observer)), deliver(std::move(deliver)), finish(std::move(finish)) {}

  const AXObserverRef observer;
  const Deliver deliver;
  const std::function<void()> finish;
};

namespace {

void checkMainThread(const char* what, Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  if (Dispatch::DispatchQueue::isMainThread()) return;
  Log::logger::log(Log::Domains::DesktopUtils{}, Log::Level::fault,
                   Log::Message(std::string(what) + " must run on the main thread"), nullptr, false, location);
}

// The two observer callbacks: they find the stream through the
// registration's weak reference, and nothing once it has ended.
void simpleCallback(const AXObserverRef&, const AXUIElementRef& element, const std::string& name,
                    const std::weak_ptr<void>& refcon) {
  checkMainThread("The accessibility observer callback");
  auto wrapper = std::static_pointer_cast<Wrapper>(refcon.lock());
  if (!wrapper) return;
  wrapper->deliver(element, name, PropertyList());
}

void infoCallback(const AXObserverRef&, const AXUIElementRef& element, const std::string& name,
                  const PropertyList& info, const std::weak_ptr<void>& refcon) {
  checkMainThread("The accessibility observer callback");
  auto wrapper = std::static_pointer_cast<Wrapper>(refcon.lock());
  if (!wrapper) return;
  wrapper->deliver(element, name, info);
}

}  // namespace

PropertyList::Dictionary infoDictionary(const PropertyList& info) {
  if (const auto* dictionary = info.get<PropertyList::Dictionary>()) return *dictionary;
  return {};
}

std::shared_ptr<Wrapper> start(const AXUIElement& element, const std::vector<AXUIElement::Notification>& names,
                               bool withInfo, Deliver deliver, std::function<void()> finish) {
  auto pid = element.applicationProcessId();
  AXObserverRef observer;
  auto created = withInfo ? AXObserverCreateWithInfoCallback(pid, infoCallback, observer)
                          : AXObserverCreate(pid, simpleCallback, observer);
  AXUIElement::Error::check(created);
  if (!observer) throw AXUIElement::Error(AXUIElement::Error::Case::notificationRegistrationFailed);

  auto wrapper = std::make_shared<Wrapper>(observer, std::move(deliver), std::move(finish));
  std::weak_ptr<void> refcon = wrapper;
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto error = AXObserverAddNotification(observer, element.reference(), names[i].name, refcon);
    if (error == kAXErrorSuccess) continue;
    auto failure = AXUIElement::Error::fromAXError(error);
    for (std::size_t j = 0; j < i; ++j) {
      checkMainThread("Removing an accessibility notification");
      AXObserverRemoveNotification(observer, element.reference(), names[j].name);
    }
    wrapper.reset();
    throw *failure;
  }
  // The application's end ends the stream: nothing more can be heard.
  std::weak_ptr<Wrapper> weak = wrapper;
  AXObserverSetProcessEndedHandler(observer, [weak] {
    if (auto self = weak.lock()) self->finish();
  });
  return wrapper;
}

void activate(const std::shared_ptr<Wrapper>& wrapper) {
  CoreFoundation::CFRunLoopAddSource(CoreFoundation::CFRunLoopGetMain(), AXObserverGetRunLoopSource(wrapper->observer),
                                     CoreFoundation::kCFRunLoopDefaultMode);
}

void end(std::shared_ptr<Wrapper> wrapper) {
  if (!wrapper) return;
  CoreFoundation::CFRunLoopRemoveSource(CoreFoundation::CFRunLoopGetMain(),
                                        AXObserverGetRunLoopSource(wrapper->observer),
                                        CoreFoundation::kCFRunLoopDefaultMode);
  // Released on the main executor, after any callback that is running there.
  Dispatch::DispatchQueue::main().async([wrapper = std::move(wrapper)]() mutable { wrapper.reset(); });
}

}  // namespace tolvane::ax_notifications
