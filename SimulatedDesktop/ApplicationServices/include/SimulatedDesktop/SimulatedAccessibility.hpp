#pragma once

#include <sys/types.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Accessibility over the world. Every element and observer call is a
// synchronous world query (any thread but the world's), answered by the
// world's element trees (`WorldAccessibility`); trust is whether the world
// trusts this process, and the prompt is recorded there.
//
// Observer events are the world's callbacks to one address of this
// service (opened at the first observer, so they cross to a world in
// another process too), posted to its own serial queue
// ("com.tolvane.simulated-desktop.accessibility-observers"), which calls
// the observer's sink: never on the world's queue (a sink may ask the world
// again) and never under a lock. Events of one observer keep their order.
// Shares the link; the queue's pending events hold only what they need, so
// the service may go first.
class SimulatedAccessibility final : public ApplicationServices::AccessibilityService {
 public:
  template <class T>
  using Answer = ApplicationServices::AXAnswer<T>;
  using Element = ApplicationServices::AXUIElementRef;
  using Value = CoreFoundation::PropertyList;
  using Values = CoreFoundation::PropertyList::Array;
  using AXError = ApplicationServices::AXError;
  using AXObserverID = ApplicationServices::AXObserverID;

  static constexpr const char* kObserverQueueLabel = "com.tolvane.simulated-desktop.accessibility-observers";

  SimulatedAccessibility(std::shared_ptr<WorldLink> link, pid_t process);

  bool isProcessTrusted() const override;
  bool isProcessTrustedWithPrompt() const override;

  Answer<Values> copyAttributeNames(const Element& element) const override;
  Answer<Value> copyAttributeValue(const Element& element, const std::string& attribute) const override;
  Answer<bool> isAttributeSettable(const Element& element, const std::string& attribute) const override;
  AXError setAttributeValue(const Element& element, const std::string& attribute, const Value& value) const override;
  Answer<Values> copyParameterizedAttributeNames(const Element& element) const override;
  Answer<Value> copyParameterizedAttributeValue(const Element& element, const std::string& attribute,
                                                const Value& parameter) const override;
  Answer<Values> copyMultipleAttributeValues(const Element& element, const std::vector<std::string>& attributes,
                                             std::uint32_t options) const override;
  Answer<Values> copyActionNames(const Element& element) const override;
  Answer<std::string> copyActionDescription(const Element& element, const std::string& action) const override;
  AXError performAction(const Element& element, const std::string& action) const override;
  Answer<pid_t> getPid(const Element& element) const override;
  Answer<Element> copyElementAtPosition(const Element& application, float x, float y) const override;
  AXError setMessagingTimeout(const Element& element, float seconds) const override;
  // Asks the world (tests switch the call off there).
  bool hasPrivateWindowCall() const override;
  Answer<std::uint32_t> getWindow(const Element& element) const override;
  // One world request each, answered as the single calls are.
  std::vector<Answer<bool>> areAttributesSettable(const Element& element,
                                                  const std::vector<std::string>& attributes) const override;
  std::vector<Answer<std::uint32_t>> getWindows(const std::vector<Element>& elements) const override;
  // Posted: the world runs the same write (or setting) in the caller's
  // order, and nobody waits for its result.
  void setAttributeValueOneWay(const Element& element, const std::string& attribute, const Value& value) const override;
  void setMessagingTimeoutOneWay(const Element& element, float seconds) const override;
  Answer<AXObserverID> createObserver(pid_t pid) const override;
  AXError addNotification(AXObserverID observer, const Element& element,
                          const std::string& notification) const override;
  AXError removeNotification(AXObserverID observer, const Element& element,
                             const std::string& notification) const override;
  void setObserverSink(AXObserverID observer, ApplicationServices::AXObserverSink sink) const override;
  void releaseObserver(AXObserverID observer) const override;

  struct Sinks;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t process_;
  Dispatch::DispatchQueue observerQueue_;
  std::shared_ptr<Sinks> sinks_;
  // The callback address of every observer of this service and its
  // subscription, made at the first observer; under the mutex.
  mutable std::mutex callbacksMutex_;
  mutable std::optional<std::pair<std::string, WorldSubscription>> callbacks_;
};

}  // namespace SimulatedDesktop
