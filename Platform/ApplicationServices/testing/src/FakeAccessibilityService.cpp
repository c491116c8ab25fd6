/*
 * Plays the accessibility system from a map of elements and a map of observers, both guarded by
 * one mutex. Set-up calls write through at(), which creates a missing element, while the service
 * calls that read an element go through find(), which turns a missing or failed one into an error
 * code. Service calls also record what was asked, for the test to read back. Callbacks run after
 * the mutex is released, because it is not recursive and a callback may call the fake again.
 */
#include "ApplicationServicesTesting/FakeAccessibilityService.hpp"

#include <memory>
#include <utility>

#include "ApplicationServices/AXValue.hpp"

namespace ApplicationServices::testing {

using CoreFoundation::PropertyList;

AXUIElementRef FakeAccessibilityService::addApplication(pid_t pid, std::map<std::string, PropertyList> attributes) {
  std::lock_guard lock(mutex_);
  AXUIElementRef element{pid, AXUIElementRef::kApplicationElement};
  // Adding the same pid again replaces the attributes only; actions, failures and records already
  // kept for the element stay.
  elements_[element].attributes = std::move(attributes);
  return element;
}

AXUIElementRef FakeAccessibilityService::addElement(pid_t pid, std::map<std::string, PropertyList> attributes) {
  std::lock_guard lock(mutex_);
  // Numbers count up per process, starting at 1: two calls for pid 7 give 1 and 2, and a first
  // call for pid 9 gives 1 again. The counter survives terminate(), so an old reference does not
  // come to name a newer element of the same pid.
  AXUIElementRef element{pid, ++nextElement_[pid]};
  elements_[element].attributes = std::move(attributes);
  return element;
}

// The caller must hold mutex_. A missing element is created, so any set-up call on an unknown
// reference makes that element exist from then on.
FakeAccessibilityService::Element& FakeAccessibilityService::at(const AXUIElementRef& element) {
  return elements_[element];
}

// Takes no lock itself: setAttribute locks mutex_, and locking it twice on one thread would
// deadlock.
void FakeAccessibilityService::setChildren(const AXUIElementRef& parent, const std::vector<AXUIElementRef>& children) {
  PropertyList::Array array;
  for (const auto& child : children) array.push_back(elementObject(child));
  setAttribute(parent, "AXChildren", std::move(array));
}

void FakeAccessibilityService::setAttribute(const AXUIElementRef& element, const std::string& name,
                                            PropertyList value) {
  std::lock_guard lock(mutex_);
  at(element).attributes[name] = std::move(value);
}

void FakeAccessibilityService::removeAttribute(const AXUIElementRef& element, const std::string& name) {
  std::lock_guard lock(mutex_);
  at(element).attributes.erase(name);
}

// The failure is kept apart from the value and wins over it. A later setAttribute stores a new
// value but does not lift the failure.
void FakeAccessibilityService::failAttribute(const AXUIElementRef& element, const std::string& name, AXError error) {
  std::lock_guard lock(mutex_);
  at(element).failures[name] = error;
}

void FakeAccessibilityService::setSettable(const AXUIElementRef& element, const std::string& name, bool settable) {
  std::lock_guard lock(mutex_);
  if (settable) {
    at(element).settable.insert(name);
  } else {
    at(element).settable.erase(name);
  }
}

void FakeAccessibilityService::setParameterized(const AXUIElementRef& element, const std::string& name,
                                                ParameterizedAnswer answer) {
  std::lock_guard lock(mutex_);
  at(element).parameterized[name] = std::move(answer);
}

void FakeAccessibilityService::setActions(const AXUIElementRef& element,
                                          std::vector<std::pair<std::string, std::optional<std::string>>> actions) {
  std::lock_guard lock(mutex_);
  at(element).actions = std::move(actions);
}

// An empty optional lifts the failure; attributes and records were untouched meanwhile and show
// again.
void FakeAccessibilityService::failElement(const AXUIElementRef& element, std::optional<AXError> error) {
  std::lock_guard lock(mutex_);
  at(element).failure = error;
}

void FakeAccessibilityService::setMultipleAttributeAnswer(const AXUIElementRef& element,
                                                          AXAnswer<PropertyList::Array> answer) {
  std::lock_guard lock(mutex_);
  at(element).multipleAnswer = std::move(answer);
}

void FakeAccessibilityService::setElementAtPosition(const AXUIElementRef& application,
                                                    AXAnswer<AXUIElementRef> answer) {
  std::lock_guard lock(mutex_);
  at(application).elementAtPosition = std::move(answer);
}

void FakeAccessibilityService::setPrivateWindowCall(bool present) {
  std::lock_guard lock(mutex_);
  privateWindowCall_ = present;
}

void FakeAccessibilityService::setWindow(const AXUIElementRef& element, AXAnswer<std::uint32_t> answer) {
  std::lock_guard lock(mutex_);
  at(element).window = answer;
}

void FakeAccessibilityService::setUnsupportedNotification(const AXUIElementRef& element, const std::string& name) {
  std::lock_guard lock(mutex_);
  at(element).unsupportedNotifications.insert(name);
}

std::vector<std::string> FakeAccessibilityService::performedActions(const AXUIElementRef& element) const {
  std::lock_guard lock(mutex_);
  // Looks up with find on the map rather than at(), so that asking about an unknown element does
  // not create it.
  auto found = elements_.find(element);
  return found == elements_.end() ? std::vector<std::string>() : found->second.performed;
}

std::optional<float> FakeAccessibilityService::messagingTimeout(const AXUIElementRef& element) const {
  std::lock_guard lock(mutex_);
  auto found = elements_.find(element);
  return found == elements_.end() ? std::nullopt : found->second.timeout;
}

std::optional<PropertyList> FakeAccessibilityService::writtenValue(const AXUIElementRef& element,
                                                                   const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto found = elements_.find(element);
  if (found == elements_.end()) return std::nullopt;
  auto value = found->second.written.find(name);
  if (value == found->second.written.end()) return std::nullopt;
  return value->second;
}

std::optional<PropertyList> FakeAccessibilityService::lastParameter(const AXUIElementRef& element,
                                                                    const std::string& name) const {
  std::lock_guard lock(mutex_);
  auto found = elements_.find(element);
  if (found == elements_.end()) return std::nullopt;
  auto value = found->second.parameters.find(name);
  if (value == found->second.parameters.end()) return std::nullopt;
  return value->second;
}

std::vector<std::string> FakeAccessibilityService::registrationAttempts() const {
  std::lock_guard lock(mutex_);
  return attempts_;
}

std::size_t FakeAccessibilityService::liveObserverCount() const {
  std::lock_guard lock(mutex_);
  return observers_.size();
}

std::size_t FakeAccessibilityService::registrationCount() const {
  std::lock_guard lock(mutex_);
  std::size_t count = 0;
  for (const auto& [id, observer] : observers_) count += observer.registrations.size();
  return count;
}

bool FakeAccessibilityService::hasDeliveringObserver() const {
  std::lock_guard lock(mutex_);
  for (const auto& [id, observer] : observers_) {
    // Either callback is enough to count as delivering; an observer with no sink set, or with an
    // empty one, does not.
    if (observer.sink.notify || observer.sink.processEnded) return true;
  }
  return false;
}

void FakeAccessibilityService::post(const AXUIElementRef& element, const std::string& name, PropertyList info) {
  // Sinks are copied under the lock and called after it is released, so a sink may add or remove
  // notifications without deadlock. The list is fixed by then: an observer released by an earlier
  // sink in the same round still hears this event. Only registrations decide who hears it; the
  // element itself is not looked up.
  std::vector<AXObserverSink> sinks;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, observer] : observers_) {
      if (observer.registrations.contains({element, name}) && observer.sink.notify) sinks.push_back(observer.sink);
    }
  }
  for (const auto& sink : sinks) sink.notify(element, name, info);
}

void FakeAccessibilityService::terminate(pid_t pid) {
  std::vector<AXObserverSink> sinks;
  {
    std::lock_guard lock(mutex_);
    // Erasing invalidates the iterator, so the loop goes on from the one erase returns. Afterwards
    // references to this pid answer kAXErrorInvalidUIElement.
    for (auto it = elements_.begin(); it != elements_.end();) {
      it = it->first.pid == pid ? elements_.erase(it) : std::next(it);
    }
    // Observers are told but not removed: they and their registrations still count until
    // releaseObserver is called.
    for (const auto& [id, observer] : observers_) {
      if (observer.pid == pid && observer.sink.processEnded) sinks.push_back(observer.sink);
    }
  }
  for (const auto& sink : sinks) sink.processEnded();
}

// The caller must hold mutex_ and use the pointer only while holding it, as terminate() may erase
// the element. The error is set on every path: a missing element gives kAXErrorInvalidUIElement,
// an injected failure gives its own code, and a found element gives success.
FakeAccessibilityService::Element* FakeAccessibilityService::find(const AXUIElementRef& element, AXError& error) const {
  auto found = elements_.find(element);
  if (found == elements_.end()) {
    error = kAXErrorInvalidUIElement;
    return nullptr;
  }
  if (found->second.failure) {
    error = *found->second.failure;
    return nullptr;
  }
  error = kAXErrorSuccess;
  return &found->second;
}

bool FakeAccessibilityService::isProcessTrustedWithPrompt() const {
  // Counts only while untrusted, since a trusted process has nothing to prompt for. The prompt
  // does not grant trust; that takes setTrusted.
  if (!trusted_.load()) promptCount_.fetch_add(1);
  return trusted_.load();
}

AXAnswer<PropertyList::Array> FakeAccessibilityService::copyAttributeNames(const AXUIElementRef& element) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return {error, std::nullopt};
  PropertyList::Array names;
  // Names come out in the map's sorted order, not the order they were set. One that has only an
  // injected failure and no value is not listed.
  for (const auto& [name, value] : found->attributes) names.emplace_back(name);
  return {kAXErrorSuccess, std::move(names)};
}

AXAnswer<PropertyList> FakeAccessibilityService::copyAttributeValue(const AXUIElementRef& element,
                                                                    const std::string& attribute) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return {error, std::nullopt};
  // The failure is checked before the value, so a failed attribute answers its code even while a
  // value is stored.
  if (auto failure = found->failures.find(attribute); failure != found->failures.end()) {
    return {failure->second, std::nullopt};
  }
  auto value = found->attributes.find(attribute);
  if (value == found->attributes.end()) return {kAXErrorNoValue, std::nullopt};
  return {kAXErrorSuccess, value->second};
}

AXAnswer<bool> FakeAccessibilityService::isAttributeSettable(const AXUIElementRef& element,
                                                             const std::string& attribute) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return {error, std::nullopt};
  // An attribute that was never set answers false with success, not an error; failures injected by
  // failAttribute are not consulted.
  return {kAXErrorSuccess, found->settable.contains(attribute)};
}

AXError FakeAccessibilityService::setAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                                    const PropertyList& value) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return error;
  if (auto failure = found->failures.find(attribute); failure != found->failures.end()) return failure->second;
  // Recorded before the settable check, so a refused write can still be seen. Writing "b" over "a"
  // on an attribute that is not settable returns kAXErrorAttributeUnsupported: writtenValue gives
  // "b" while copyAttributeValue still gives "a". An injected failure returns earlier and records
  // nothing.
  found->written[attribute] = value;
  if (!found->settable.contains(attribute)) return kAXErrorAttributeUnsupported;
  found->attributes[attribute] = value;
  return kAXErrorSuccess;
}

AXAnswer<PropertyList::Array> FakeAccessibilityService::copyParameterizedAttributeNames(
    const AXUIElementRef& element) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return {error, std::nullopt};
  PropertyList::Array names;
  for (const auto& [name, answer] : found->parameterized) names.emplace_back(name);
  return {kAXErrorSuccess, std::move(names)};
}

AXAnswer<PropertyList> FakeAccessibilityService::copyParameterizedAttributeValue(const AXUIElementRef& element,
                                                                                 const std::string& attribute,
                                                                                 const PropertyList& parameter) const {
  // The answer function is copied out under the lock and run after it, so it may itself ask the
  // fake.
  ParameterizedAnswer answer;
  {
    std::lock_guard lock(mutex_);
    AXError error = kAXErrorSuccess;
    auto* found = find(element, error);
    if (!found) return {error, std::nullopt};
    // Kept before the support check, so lastParameter also shows a question that was answered as
    // unsupported.
    found->parameters[attribute] = parameter;
    auto entry = found->parameterized.find(attribute);
    if (entry == found->parameterized.end()) return {kAXErrorParameterizedAttributeUnsupported, std::nullopt};
    answer = entry->second;
  }
  return answer(parameter);
}

// Reads the attributes one by one, in separate locked steps, so a change on another thread can
// fall between two of them. If the second of three attributes has no value, the stop option gives
// kAXErrorNoValue and no array; without it the array has three entries, the second being an error
// placeholder, so positions still match the request.
AXAnswer<PropertyList::Array> FakeAccessibilityService::copyMultipleAttributeValues(
    const AXUIElementRef& element, const std::vector<std::string>& attributes, std::uint32_t options) const {
  {
    // The lock must end with this block, because copyAttributeValue below takes the same mutex.
    std::lock_guard lock(mutex_);
    AXError error = kAXErrorSuccess;
    auto* found = find(element, error);
    if (!found) return {error, std::nullopt};
    // A preset answer is returned as it is, whatever attributes and options were asked for.
    if (found->multipleAnswer) return *found->multipleAnswer;
  }
  PropertyList::Array values;
  for (const auto& attribute : attributes) {
    auto answer = copyAttributeValue(element, attribute);
    if (answer.error == kAXErrorSuccess) {
      values.push_back(answer.value.value_or(PropertyList()));
      continue;
    }
    if ((options & kAXCopyMultipleAttributeOptionStopOnError) != 0) return {answer.error, std::nullopt};
    // The platform's placeholder for a failed attribute.
    values.push_back(*AXValueCreate(kAXValueTypeAXError, &answer.error));
  }
  return {kAXErrorSuccess, std::move(values)};
}

AXAnswer<PropertyList::Array> FakeAccessibilityService::copyActionNames(const AXUIElementRef& element) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return {error, std::nullopt};
  // No actions is an error here, whereas copyAttributeNames answers an element without attributes
  // with an empty array.
  if (found->actions.empty()) return {kAXErrorActionUnsupported, std::nullopt};
  PropertyList::Array names;
  for (const auto& [name, description] : found->actions) names.emplace_back(name);
  return {kAXErrorSuccess, std::move(names)};
}

AXAnswer<std::string> FakeAccessibilityService::copyActionDescription(const AXUIElementRef& element,
                                                                      const std::string& action) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return {error, std::nullopt};
  for (const auto& [name, description] : found->actions) {
    // The description may be empty, so success does not promise a value.
    if (name == action) return {kAXErrorSuccess, description};
  }
  return {kAXErrorActionUnsupported, std::nullopt};
}

AXError FakeAccessibilityService::performAction(const AXUIElementRef& element, const std::string& action) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return error;
  for (const auto& [name, description] : found->actions) {
    if (name == action) {
      // Only an action the element offers is recorded; repeats are kept, in order.
      found->performed.push_back(action);
      return kAXErrorSuccess;
    }
  }
  return kAXErrorActionUnsupported;
}

AXAnswer<pid_t> FakeAccessibilityService::getPid(const AXUIElementRef& element) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  // The pid is already in the reference; the lookup is there so that a missing or failed element
  // answers its error instead.
  if (!find(element, error)) return {error, std::nullopt};
  return {kAXErrorSuccess, element.pid};
}

AXAnswer<AXUIElementRef> FakeAccessibilityService::copyElementAtPosition(const AXUIElementRef& application, float,
                                                                         float) const {
  // The coordinates are ignored: every point gives the preset answer, or kAXErrorNoValue if none
  // was set.
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(application, error);
  if (!found) return {error, std::nullopt};
  if (found->elementAtPosition) return *found->elementAtPosition;
  return {kAXErrorNoValue, std::nullopt};
}

AXError FakeAccessibilityService::setMessagingTimeout(const AXUIElementRef& element, float seconds) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return error;
  found->timeout = seconds;
  return kAXErrorSuccess;
}

bool FakeAccessibilityService::hasPrivateWindowCall() const {
  std::lock_guard lock(mutex_);
  return privateWindowCall_;
}

AXAnswer<std::uint32_t> FakeAccessibilityService::getWindow(const AXUIElementRef& element) const {
  std::lock_guard lock(mutex_);
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return {error, std::nullopt};
  // The presence switch is not consulted here; getWindows checks it before it calls this. An
  // element with no preset window answers kAXErrorFailure.
  if (found->window) return *found->window;
  return {kAXErrorFailure, std::nullopt};
}

AXAnswer<AXObserverID> FakeAccessibilityService::createObserver(pid_t pid) const {
  std::lock_guard lock(mutex_);
  // Identifiers start at 1 and are not reused after a release. Any pid is accepted, even one with
  // no elements.
  auto id = nextObserver_++;
  observers_[id].pid = pid;
  return {kAXErrorSuccess, id};
}

AXError FakeAccessibilityService::addNotification(AXObserverID observer, const AXUIElementRef& element,
                                                  const std::string& notification) const {
  std::lock_guard lock(mutex_);
  // Recorded before any check, so refused and repeated registrations are listed too.
  attempts_.push_back(notification);
  auto entry = observers_.find(observer);
  if (entry == observers_.end()) return kAXErrorInvalidUIElementObserver;
  AXError error = kAXErrorSuccess;
  auto* found = find(element, error);
  if (!found) return error;
  if (found->unsupportedNotifications.contains(notification)) return kAXErrorNotificationUnsupported;
  // The set holds a pair once: a second registration of the same element and name inserts nothing
  // and answers that it is already registered, so registrationCount stays the same.
  if (!entry->second.registrations.insert({element, notification}).second) {
    return kAXErrorNotificationAlreadyRegistered;
  }
  return kAXErrorSuccess;
}

// The element is not looked up, so a registration can still be removed after its element failed or
// its process ended.
AXError FakeAccessibilityService::removeNotification(AXObserverID observer, const AXUIElementRef& element,
                                                     const std::string& notification) const {
  std::lock_guard lock(mutex_);
  auto entry = observers_.find(observer);
  if (entry == observers_.end()) return kAXErrorInvalidUIElementObserver;
  if (entry->second.registrations.erase({element, notification}) == 0) return kAXErrorNotificationNotRegistered;
  return kAXErrorSuccess;
}

void FakeAccessibilityService::setObserverSink(AXObserverID observer, AXObserverSink sink) const {
  std::lock_guard lock(mutex_);
  auto entry = observers_.find(observer);
  // Replaces the earlier sink; an empty one stops delivery but keeps the registrations. An unknown
  // observer is ignored.
  if (entry != observers_.end()) entry->second.sink = std::move(sink);
}

void FakeAccessibilityService::releaseObserver(AXObserverID observer) const {
  std::lock_guard lock(mutex_);
  // Its registrations and sink go with it; releasing an unknown or already released observer does
  // nothing.
  observers_.erase(observer);
}

}  // namespace ApplicationServices::testing
