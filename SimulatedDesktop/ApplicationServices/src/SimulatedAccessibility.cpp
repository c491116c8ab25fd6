/*
 * Answers accessibility calls by turning each into a request for the simulated world and sending
 * it over the shared link. Calls that return something wait for the world's answer, while the
 * one-way setters and the observer release send and return at once. Events travel the other way:
 * the world posts to one callback address shared by the observers, its handler runs on the
 * observer queue, and the event goes to the sink stored here under its observer's number. An
 * observer therefore needs both createObserver and setObserverSink before its events reach anyone.
 */
#include "SimulatedDesktop/SimulatedAccessibility.hpp"

#include <map>
#include <mutex>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldAccessibilityRequests.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"

namespace SimulatedDesktop {

namespace AS = ApplicationServices;

// The sinks the system set, per observer; shared with the handlers the
// world posts, so a late event finds the sink gone rather than the service.
struct SimulatedAccessibility::Sinks {
  std::mutex mutex;
  std::map<AS::AXObserverID, AS::AXObserverSink> sinks;  // under mutex

  // Runs on the observer queue: the sink is copied under the lock and
  // called outside it.
  void deliver(AS::AXObserverID observer, const ObserverEvent& event) {
    AS::AXObserverSink sink;
    {
      // Held for the lookup only: the mutex is not recursive, so a sink that calls setObserverSink
      // or releaseObserver from its own callback would deadlock under it.
      std::lock_guard lock(mutex);
      auto found = sinks.find(observer);
      // An event for an observer without a sink is dropped, not kept for a sink set later.
      if (found == sinks.end()) return;
      // The copy stays callable if another thread erases the entry now, so one last event may
      // still reach a sink after its removal.
      sink = found->second;
    }
    // The end of the process wins over a notification: such an event never reaches notify,
    // whatever its other fields hold.
    if (event.processEnded) {
      // Either half of a sink may be empty, and calling an empty std::function would throw.
      if (sink.processEnded) sink.processEnded();
    } else if (sink.notify) {
      sink.notify(event.element, event.notification, event.info);
    }
  }
};

// Opens no callback address yet; that waits for the first createObserver, so a service that never
// observes costs the world nothing.
SimulatedAccessibility::SimulatedAccessibility(std::shared_ptr<WorldLink> link, pid_t process)
    : link_(std::move(link)),
      process_(process),
      observerQueue_(kObserverQueueLabel),
      sinks_(std::make_shared<Sinks>()) {
  // Checked once here because the methods use the link without testing it.
  if (!link_) Foundation::fatalError("A simulated accessibility service needs a world link");
}

bool SimulatedAccessibility::isProcessTrusted() const { return link_->query(IsProcessTrusted{process_}); }

bool SimulatedAccessibility::isProcessTrustedWithPrompt() const {
  return link_->query(IsProcessTrustedWithPrompt{process_});
}

// Each call below is one synchronous question, named after the call, so a
// world that does not answer names it.

SimulatedAccessibility::Answer<SimulatedAccessibility::Values> SimulatedAccessibility::copyAttributeNames(
    const Element& element) const {
  return link_->query(CopyAttributeNames{element});
}

SimulatedAccessibility::Answer<SimulatedAccessibility::Value> SimulatedAccessibility::copyAttributeValue(
    const Element& element, const std::string& attribute) const {
  return link_->query(CopyAttributeValue{element, attribute});
}

SimulatedAccessibility::Answer<bool> SimulatedAccessibility::isAttributeSettable(const Element& element,
                                                                                 const std::string& attribute) const {
  return link_->query(IsAttributeSettable{element, attribute});
}

AS::AXError SimulatedAccessibility::setAttributeValue(const Element& element, const std::string& attribute,
                                                      const Value& value) const {
  // The world answers with a plain number, which becomes the error code without a range check.
  return static_cast<AS::AXError>(link_->query(SetAttributeValue{element, attribute, value}));
}

SimulatedAccessibility::Answer<SimulatedAccessibility::Values> SimulatedAccessibility::copyParameterizedAttributeNames(
    const Element& element) const {
  return link_->query(CopyParameterizedAttributeNames{element});
}

SimulatedAccessibility::Answer<SimulatedAccessibility::Value> SimulatedAccessibility::copyParameterizedAttributeValue(
    const Element& element, const std::string& attribute, const Value& parameter) const {
  return link_->query(CopyParameterizedAttributeValue{element, attribute, parameter});
}

SimulatedAccessibility::Answer<SimulatedAccessibility::Values> SimulatedAccessibility::copyMultipleAttributeValues(
    const Element& element, const std::vector<std::string>& attributes, std::uint32_t options) const {
  return link_->query(CopyMultipleAttributeValues{element, attributes, options});
}

SimulatedAccessibility::Answer<SimulatedAccessibility::Values> SimulatedAccessibility::copyActionNames(
    const Element& element) const {
  return link_->query(CopyActionNames{element});
}

SimulatedAccessibility::Answer<std::string> SimulatedAccessibility::copyActionDescription(
    const Element& element, const std::string& action) const {
  return link_->query(CopyActionDescription{element, action});
}

AS::AXError SimulatedAccessibility::performAction(const Element& element, const std::string& action) const {
  return static_cast<AS::AXError>(link_->query(PerformAction{element, action}));
}

SimulatedAccessibility::Answer<pid_t> SimulatedAccessibility::getPid(const Element& element) const {
  return link_->query(GetPid{element});
}

SimulatedAccessibility::Answer<SimulatedAccessibility::Element> SimulatedAccessibility::copyElementAtPosition(
    const Element& application, float x, float y) const {
  return link_->query(CopyElementAtPosition{application, x, y});
}

AS::AXError SimulatedAccessibility::setMessagingTimeout(const Element& element, float seconds) const {
  return static_cast<AS::AXError>(link_->query(SetMessagingTimeout{element, seconds}));
}

bool SimulatedAccessibility::hasPrivateWindowCall() const { return link_->query(HasPrivateWindowCall{}); }

SimulatedAccessibility::Answer<std::uint32_t> SimulatedAccessibility::getWindow(const Element& element) const {
  return link_->query(GetWindow{element});
}

std::vector<SimulatedAccessibility::Answer<bool>> SimulatedAccessibility::areAttributesSettable(
    const Element& element, const std::vector<std::string>& attributes) const {
  // One question carries the whole list, so many attributes cost a single round trip instead of
  // one isAttributeSettable call apiece.
  return link_->query(AreAttributesSettable{element, attributes});
}

std::vector<SimulatedAccessibility::Answer<std::uint32_t>> SimulatedAccessibility::getWindows(
    const std::vector<Element>& elements) const {
  return link_->query(GetWindows{elements});
}

void SimulatedAccessibility::setAttributeValueOneWay(const Element& element, const std::string& attribute,
                                                     const Value& value) const {
  // The same request as setAttributeValue, but posted: the caller does not wait and never learns
  // the error code.
  link_->post(SetAttributeValue{element, attribute, value});
}

void SimulatedAccessibility::setMessagingTimeoutOneWay(const Element& element, float seconds) const {
  link_->post(SetMessagingTimeout{element, seconds});
}

// Makes sure the shared callback address is open, then has the world create the observer with that
// address. Observers 7 and 8, for example, get the same address, and deliver tells their events
// apart by the number each event carries.
SimulatedAccessibility::Answer<AS::AXObserverID> SimulatedAccessibility::createObserver(pid_t pid) const {
  std::string address;
  {
    // Without the lock, two threads making their first observers could both find no address and
    // open one each.
    std::lock_guard lock(callbacksMutex_);
    if (!callbacks_) {
      // The handler holds the sinks weakly, so an event still on its way does not keep them alive
      // once the service is gone.
      callbacks_ = link_->openCallbacks<ObserverNotified>(
          observerQueue_.executor(), [sinks = std::weak_ptr<Sinks>(sinks_)](const ObserverNotified& notified) {
            auto alive = sinks.lock();
            if (!alive) return;
            alive->deliver(notified.observer, ObserverEvent{notified.processEnded, notified.element,
                                                            notified.notification, notified.info});
          });
    }
    // Copied under the lock, so the move into the request below empties this string and not the
    // shared one.
    address = callbacks_->first;
  }
  // Asked after the lock is released, so a slow world does not hold up other threads creating
  // observers.
  return link_->query(CreateObserver{pid, std::move(address)});
}

AS::AXError SimulatedAccessibility::addNotification(AXObserverID observer, const Element& element,
                                                    const std::string& notification) const {
  // Does not look at the sinks: a caller that must not miss the first event sets its sink before
  // adding the notification.
  return static_cast<AS::AXError>(link_->query(AddNotification{observer, element, notification}));
}

AS::AXError SimulatedAccessibility::removeNotification(AXObserverID observer, const Element& element,
                                                       const std::string& notification) const {
  return static_cast<AS::AXError>(link_->query(RemoveNotification{observer, element, notification}));
}

void SimulatedAccessibility::setObserverSink(AXObserverID observer, AS::AXObserverSink sink) const {
  std::lock_guard lock(sinks_->mutex);
  // A sink with both halves empty means removal; with at least one half set, it replaces what the
  // observer had.
  if (!sink.notify && !sink.processEnded) {
    sinks_->sinks.erase(observer);
  } else {
    sinks_->sinks[observer] = std::move(sink);
  }
}

void SimulatedAccessibility::releaseObserver(AXObserverID observer) const {
  {
    std::lock_guard lock(sinks_->mutex);
    // Erased before the world is told, so events that arrive until it handles the release find no
    // sink and are dropped. Erasing an observer that never had a sink does nothing.
    sinks_->sinks.erase(observer);
  }
  // One-way: a release may come from any thread, the world's own included
  // (the last user of an observer may let it go anywhere).
  link_->post(ReleaseObserver{observer});
}

}  // namespace SimulatedDesktop
