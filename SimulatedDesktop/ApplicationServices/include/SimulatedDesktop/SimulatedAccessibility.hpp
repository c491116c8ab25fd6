#pragma once

#include <sys/types.h>

#include <memory>

#include "ApplicationServices/AXIsProcessTrusted.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// Accessibility over the world. Trust is whether the world trusts this
// process (a synchronous world query, any thread but the world's). The
// world holds no element trees yet, so every element and observer call
// answers as an application that does not answer would
// (`kAXErrorCannotComplete`), at once. Shares the link.
class SimulatedAccessibility final : public ApplicationServices::AccessibilityService {
 public:
  SimulatedAccessibility(std::shared_ptr<WorldLink> link, pid_t process);

  bool isProcessTrusted() const override;

  template <class T>
  using Answer = ApplicationServices::AXAnswer<T>;
  using Element = ApplicationServices::AXUIElementRef;
  using Value = CoreFoundation::PropertyList;
  using Values = CoreFoundation::PropertyList::Array;

  Answer<Values> copyAttributeNames(const Element&) const override { return unanswered<Values>(); }
  Answer<Value> copyAttributeValue(const Element&, const std::string&) const override { return unanswered<Value>(); }
  Answer<bool> isAttributeSettable(const Element&, const std::string&) const override { return unanswered<bool>(); }
  ApplicationServices::AXError setAttributeValue(const Element&, const std::string&, const Value&) const override {
    return ApplicationServices::kAXErrorCannotComplete;
  }
  Answer<Values> copyParameterizedAttributeNames(const Element&) const override { return unanswered<Values>(); }
  Answer<Value> copyParameterizedAttributeValue(const Element&, const std::string&, const Value&) const override {
    return unanswered<Value>();
  }
  Answer<Values> copyMultipleAttributeValues(const Element&, const std::vector<std::string>&,
                                             std::uint32_t) const override {
    return unanswered<Values>();
  }
  Answer<Values> copyActionNames(const Element&) const override { return unanswered<Values>(); }
  Answer<std::string> copyActionDescription(const Element&, const std::string&) const override {
    return unanswered<std::string>();
  }
  ApplicationServices::AXError performAction(const Element&, const std::string&) const override {
    return ApplicationServices::kAXErrorCannotComplete;
  }
  Answer<pid_t> getPid(const Element&) const override { return unanswered<pid_t>(); }
  Answer<Element> copyElementAtPosition(const Element&, float, float) const override { return unanswered<Element>(); }
  ApplicationServices::AXError setMessagingTimeout(const Element&, float) const override {
    return ApplicationServices::kAXErrorCannotComplete;
  }
  bool hasPrivateWindowCall() const override { return true; }
  Answer<std::uint32_t> getWindow(const Element&) const override { return unanswered<std::uint32_t>(); }
  Answer<ApplicationServices::AXObserverID> createObserver(pid_t) const override {
    return unanswered<ApplicationServices::AXObserverID>();
  }
  ApplicationServices::AXError addNotification(ApplicationServices::AXObserverID, const Element&,
                                               const std::string&) const override {
    return ApplicationServices::kAXErrorCannotComplete;
  }
  ApplicationServices::AXError removeNotification(ApplicationServices::AXObserverID, const Element&,
                                                  const std::string&) const override {
    return ApplicationServices::kAXErrorCannotComplete;
  }
  void setObserverSink(ApplicationServices::AXObserverID, ApplicationServices::AXObserverSink) const override {}
  void releaseObserver(ApplicationServices::AXObserverID) const override {}

 private:
  template <class T>
  static Answer<T> unanswered() {
    return {ApplicationServices::kAXErrorCannotComplete, std::nullopt};
  }

  std::shared_ptr<WorldLink> link_;
  pid_t process_;
};

}  // namespace SimulatedDesktop
