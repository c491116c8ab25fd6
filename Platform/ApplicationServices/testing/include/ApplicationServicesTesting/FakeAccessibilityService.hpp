#pragma once

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace ApplicationServices::testing {

// An accessibility seam over an in-memory element tree that a test builds by
// hand: per element its attributes (values as the platform gives them),
// settable names, parameterized attributes, actions and injected result
// codes; observers with their registrations, which the test makes fire.
// Trust is a switch. Safe to change while other threads ask; every answer is
// given at once. An element the test never added answers
// `kAXErrorInvalidUIElement`.
class FakeAccessibilityService final : public AccessibilityService {
 public:
  using PropertyList = CoreFoundation::PropertyList;
  // Answers a parameterized attribute for one parameter.
  using ParameterizedAnswer = std::function<AXAnswer<PropertyList>(const PropertyList& parameter)>;

  explicit FakeAccessibilityService(bool trusted = true) : trusted_(trusted) {}

  void setTrusted(bool trusted) { trusted_.store(trusted); }
  // How often the prompt was asked for.
  int promptCount() const { return promptCount_.load(); }

  // Tree building. `addApplication` adds the application element of `pid`;
  // `addElement` a further element of that process, with attributes.
  AXUIElementRef addApplication(pid_t pid, std::map<std::string, PropertyList> attributes = {});
  AXUIElementRef addElement(pid_t pid, std::map<std::string, PropertyList> attributes = {});
  // Sets "AXChildren" of `parent` to the elements, in order.
  void setChildren(const AXUIElementRef& parent, const std::vector<AXUIElementRef>& children);
  void setAttribute(const AXUIElementRef& element, const std::string& name, PropertyList value);
  void removeAttribute(const AXUIElementRef& element, const std::string& name);
  // Makes reading (and writing) the attribute answer `error`.
  void failAttribute(const AXUIElementRef& element, const std::string& name, AXError error);
  void setSettable(const AXUIElementRef& element, const std::string& name, bool settable);
  void setParameterized(const AXUIElementRef& element, const std::string& name, ParameterizedAnswer answer);
  // Actions with their descriptions (an empty optional: no description).
  void setActions(const AXUIElementRef& element,
                  std::vector<std::pair<std::string, std::optional<std::string>>> actions);
  // Makes every call on the element answer `error` (a process that does not
  // answer, say), or the element answer again.
  void failElement(const AXUIElementRef& element, std::optional<AXError> error);
  // Replaces the multi-attribute read's answer for the element.
  void setMultipleAttributeAnswer(const AXUIElementRef& element, AXAnswer<PropertyList::Array> answer);
  // What the hit test answers for the application.
  void setElementAtPosition(const AXUIElementRef& application, AXAnswer<AXUIElementRef> answer);
  // The private window call: present or not, and its answer per element.
  void setPrivateWindowCall(bool present);
  void setWindow(const AXUIElementRef& element, AXAnswer<std::uint32_t> answer);
  // Notification names the element does not support.
  void setUnsupportedNotification(const AXUIElementRef& element, const std::string& name);

  // What the system did.
  std::vector<std::string> performedActions(const AXUIElementRef& element) const;
  std::optional<float> messagingTimeout(const AXUIElementRef& element) const;
  std::optional<PropertyList> writtenValue(const AXUIElementRef& element, const std::string& name) const;
  std::optional<PropertyList> lastParameter(const AXUIElementRef& element, const std::string& name) const;
  // Every notification name an observer tried to register, in order.
  std::vector<std::string> registrationAttempts() const;
  // Observers not yet released, and the registrations of all observers.
  std::size_t liveObserverCount() const;
  std::size_t registrationCount() const;
  // Whether any live observer has a sink (its source is on a run loop).
  bool hasDeliveringObserver() const;

  // Fires `name` on `element`: every observer registered for it hears it,
  // through its sink, on the calling thread.
  void post(const AXUIElementRef& element, const std::string& name, PropertyList info = {});
  // Ends the process: its observers hear that it ended.
  void terminate(pid_t pid);

  // AccessibilityService.
  bool isProcessTrusted() const override { return trusted_.load(); }
  bool isProcessTrustedWithPrompt() const override;
  AXAnswer<PropertyList::Array> copyAttributeNames(const AXUIElementRef& element) const override;
  AXAnswer<PropertyList> copyAttributeValue(const AXUIElementRef& element, const std::string& attribute) const override;
  AXAnswer<bool> isAttributeSettable(const AXUIElementRef& element, const std::string& attribute) const override;
  AXError setAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                            const PropertyList& value) const override;
  AXAnswer<PropertyList::Array> copyParameterizedAttributeNames(const AXUIElementRef& element) const override;
  AXAnswer<PropertyList> copyParameterizedAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                                         const PropertyList& parameter) const override;
  AXAnswer<PropertyList::Array> copyMultipleAttributeValues(const AXUIElementRef& element,
                                                            const std::vector<std::string>& attributes,
                                                            std::uint32_t options) const override;
  AXAnswer<PropertyList::Array> copyActionNames(const AXUIElementRef& element) const override;
  AXAnswer<std::string> copyActionDescription(const AXUIElementRef& element, const std::string& action) const override;
  AXError performAction(const AXUIElementRef& element, const std::string& action) const override;
  AXAnswer<pid_t> getPid(const AXUIElementRef& element) const override;
  AXAnswer<AXUIElementRef> copyElementAtPosition(const AXUIElementRef& application, float x, float y) const override;
  AXError setMessagingTimeout(const AXUIElementRef& element, float seconds) const override;
  bool hasPrivateWindowCall() const override;
  AXAnswer<std::uint32_t> getWindow(const AXUIElementRef& element) const override;
  AXAnswer<AXObserverID> createObserver(pid_t pid) const override;
  AXError addNotification(AXObserverID observer, const AXUIElementRef& element,
                          const std::string& notification) const override;
  AXError removeNotification(AXObserverID observer, const AXUIElementRef& element,
                             const std::string& notification) const override;
  void setObserverSink(AXObserverID observer, AXObserverSink sink) const override;
  void releaseObserver(AXObserverID observer) const override;

 private:
  struct Element {
    std::map<std::string, PropertyList> attributes;
    std::map<std::string, AXError> failures;
    std::set<std::string> settable;
    std::map<std::string, ParameterizedAnswer> parameterized;
    std::vector<std::pair<std::string, std::optional<std::string>>> actions;
    std::optional<AXError> failure;
    std::optional<AXAnswer<PropertyList::Array>> multipleAnswer;
    std::optional<AXAnswer<AXUIElementRef>> elementAtPosition;
    std::optional<AXAnswer<std::uint32_t>> window;
    std::set<std::string> unsupportedNotifications;
    // Recorded.
    std::vector<std::string> performed;
    std::optional<float> timeout;
    std::map<std::string, PropertyList> written;
    std::map<std::string, PropertyList> parameters;
  };
  struct Observer {
    pid_t pid = 0;
    std::set<std::pair<AXUIElementRef, std::string>> registrations;
    AXObserverSink sink;
  };

  // Finds the element (under mutex_), or the error it answers.
  Element* find(const AXUIElementRef& element, AXError& error) const;
  Element& at(const AXUIElementRef& element);

  std::atomic<bool> trusted_;
  mutable std::atomic<int> promptCount_{0};
  mutable std::mutex mutex_;
  mutable std::map<AXUIElementRef, Element> elements_;
  mutable std::map<AXObserverID, Observer> observers_;
  mutable AXObserverID nextObserver_ = 1;
  mutable std::vector<std::string> attempts_;
  std::map<pid_t, std::uint64_t> nextElement_;
  bool privateWindowCall_ = true;
};

}  // namespace ApplicationServices::testing
