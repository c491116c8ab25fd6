#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/AXError.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace ApplicationServices {

// What a call of the accessibility seam answers: the platform's result code
// and, on success, the value (which may still be absent, as the platform may
// succeed without a value).
template <class T>
struct AXAnswer {
  AXError error = kAXErrorSuccess;
  std::optional<T> value;
};

// The number the service gives an observer it made.
using AXObserverID = std::uint64_t;

// Where the service delivers what an observer hears. Either function may be
// empty. Called from any thread but never under the caller's own locks.
struct AXObserverSink {
  // A registered notification fired on `element`; `info` is the
  // notification's information dictionary, or null.
  std::function<void(const AXUIElementRef& element, const std::string& notification,
                     const CoreFoundation::PropertyList& info)>
      notify;
  // The observed process has ended: nothing more will be heard.
  std::function<void()> processEnded;
};

// The seam behind the platform's accessibility calls: trust, the elements
// of other applications and their observers. The simulated desktop answers
// from its world; tests install a double. Every member answers from any
// thread, at once (an application that does not answer gives
// `kAXErrorCannotComplete`, never a wait), and is const: the service is
// shared by every caller.
class AccessibilityService {
 public:
  virtual ~AccessibilityService() = default;

  // Returns whether this process is trusted for accessibility; never
  // prompts the user.
  virtual bool isProcessTrusted() const = 0;
  // Returns the same, after asking the user to grant trust when it is not
  // granted (the prompt; the answer comes later).
  virtual bool isProcessTrustedWithPrompt() const { return isProcessTrusted(); }

  // The element calls, as `AXUIElement…` names them.
  virtual AXAnswer<CoreFoundation::PropertyList::Array> copyAttributeNames(const AXUIElementRef& element) const = 0;
  virtual AXAnswer<CoreFoundation::PropertyList> copyAttributeValue(const AXUIElementRef& element,
                                                                    const std::string& attribute) const = 0;
  virtual AXAnswer<bool> isAttributeSettable(const AXUIElementRef& element, const std::string& attribute) const = 0;
  virtual AXError setAttributeValue(const AXUIElementRef& element, const std::string& attribute,
                                    const CoreFoundation::PropertyList& value) const = 0;
  virtual AXAnswer<CoreFoundation::PropertyList::Array> copyParameterizedAttributeNames(
      const AXUIElementRef& element) const = 0;
  virtual AXAnswer<CoreFoundation::PropertyList> copyParameterizedAttributeValue(
      const AXUIElementRef& element, const std::string& attribute,
      const CoreFoundation::PropertyList& parameter) const = 0;
  // `options` as `AXUIElementCopyMultipleAttributeValues` takes them.
  virtual AXAnswer<CoreFoundation::PropertyList::Array> copyMultipleAttributeValues(
      const AXUIElementRef& element, const std::vector<std::string>& attributes, std::uint32_t options) const = 0;
  virtual AXAnswer<CoreFoundation::PropertyList::Array> copyActionNames(const AXUIElementRef& element) const = 0;
  virtual AXAnswer<std::string> copyActionDescription(const AXUIElementRef& element,
                                                      const std::string& action) const = 0;
  virtual AXError performAction(const AXUIElementRef& element, const std::string& action) const = 0;
  virtual AXAnswer<pid_t> getPid(const AXUIElementRef& element) const = 0;
  virtual AXAnswer<AXUIElementRef> copyElementAtPosition(const AXUIElementRef& application, float x, float y) const = 0;
  virtual AXError setMessagingTimeout(const AXUIElementRef& element, float seconds) const = 0;

  // Whether the window server's private element-to-window call exists, and
  // its answer.
  virtual bool hasPrivateWindowCall() const = 0;
  virtual AXAnswer<std::uint32_t> getWindow(const AXUIElementRef& element) const = 0;

  // Batched forms: one answer per attribute (or element), in order, each
  // exactly as the single call gives it. A backend that answers several in
  // one exchange overrides them; these loop over the single calls.
  virtual std::vector<AXAnswer<bool>> areAttributesSettable(const AXUIElementRef& element,
                                                            const std::vector<std::string>& attributes) const;
  // Without the private call every answer is `kAXErrorNotImplemented`, as
  // the weakly linked call gives it.
  virtual std::vector<AXAnswer<std::uint32_t>> getWindows(const std::vector<AXUIElementRef>& elements) const;
  // One-way forms, for callers that ignore the result: the call is made,
  // and the caller neither waits for nor hears its result. Later calls of
  // the same caller are answered after it.
  virtual void setAttributeValueOneWay(const AXUIElementRef& element, const std::string& attribute,
                                       const CoreFoundation::PropertyList& value) const;
  virtual void setMessagingTimeoutOneWay(const AXUIElementRef& element, float seconds) const;

  // Observers: made for one process, then notifications registered per
  // element and name. The sink is set while the observer's run-loop source
  // is on a run loop (an empty sink stops deliveries); an observer is
  // released once, when its last user lets it go.
  virtual AXAnswer<AXObserverID> createObserver(pid_t pid) const = 0;
  virtual AXError addNotification(AXObserverID observer, const AXUIElementRef& element,
                                  const std::string& notification) const = 0;
  virtual AXError removeNotification(AXObserverID observer, const AXUIElementRef& element,
                                     const std::string& notification) const = 0;
  virtual void setObserverSink(AXObserverID observer, AXObserverSink sink) const = 0;
  virtual void releaseObserver(AXObserverID observer) const = 0;
};

// Installs the service that the accessibility calls ask; a later call
// replaces it. Callers already holding the old one finish with it.
void installAccessibilityService(std::shared_ptr<const AccessibilityService> service);
// Returns the installed service, or nothing.
std::shared_ptr<const AccessibilityService> installedAccessibilityService();

}  // namespace ApplicationServices
