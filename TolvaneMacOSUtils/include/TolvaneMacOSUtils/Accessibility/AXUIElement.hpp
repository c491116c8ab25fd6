#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <vector>

#include "ApplicationServices/AXUIElement.hpp"
#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Geometry.hpp"

namespace AppKit {
struct NSRunningApplication;
}

namespace tolvane {

template <class T>
class AsyncStream;

// An accessibility element of another application (or the system-wide
// one), with the system's typed interface to it: names of attributes,
// actions and notifications, the conversions of their values, the element
// operations and the notification stream. A plain value holding the
// platform's element reference; copies name the same element.
//
// Every operation is a synchronous call into the platform on the caller's
// thread, bounded by the element's messaging time-out. `windowID()`,
// `setTimeout(_:)`, `actions()` and `firstDescendent(where:)` belong to the
// main thread: called elsewhere they log the misuse as a fault and go on.
// The nested types are declared here and defined in their own headers
// (`AXUIElement+Error.hpp`, `+Names`, `+Notification`; the operations'
// templates in `AXUIElement+Operations.hpp`, the stream in
// `AXUIElement+Notifications.hpp`).
class AXUIElement {
 public:
  class Error;
  struct Action;
  // The `void` forms hold the predefined names (`Attribute<>::title()`).
  template <class T = void>
  struct Attribute;
  struct Notification;
  template <class P = void, class T = void>
  struct ParameterizedAttribute;
  enum class Orientation : std::uint8_t { horizontal, vertical, unknown };
  struct TableIndex;

  explicit AXUIElement(ApplicationServices::AXUIElementRef reference) : reference_(reference) {}

  const ApplicationServices::AXUIElementRef& reference() const { return reference_; }

  // Type-level operations.
  static AXUIElement system();
  static AXUIElement application(pid_t processId);
  static AXUIElement application(const AppKit::NSRunningApplication& application);
  static bool isProcessTrusted();
  static bool isProcessTrustedWithPrompt();
  static bool isSandboxingEnabled();

  // Typed reads and writes (templates in AXUIElement+Operations.hpp). A
  // platform "no value" or the null object read gives nothing; every other
  // failure throws `Error`.
  template <class T>
  std::optional<T> attribute(const Attribute<T>& attribute) const;
  template <class P, class T>
  std::optional<T> attribute(const ParameterizedAttribute<P, T>& attribute,
                             const std::type_identity_t<std::optional<P>>& parameter) const;
  template <class T>
  void setAttribute(const Attribute<T>& attribute, const std::type_identity_t<std::optional<T>>& value) const;
  template <class T>
  bool isWritable(const Attribute<T>& attribute) const {
    return isWritable(std::string_view(attribute.name));
  }
  // The subscript: reads with every failure as nothing, writes ignoring
  // every failure (one-way: the write is sent and not waited for), and
  // changes in place through `change`.
  template <class T>
  std::optional<T> operator[](const Attribute<T>& attribute) const;
  template <class T>
  void set(const Attribute<T>& attribute, const std::type_identity_t<std::optional<T>>& value) const;
  template <class T, class F>
  void modify(const Attribute<T>& attribute, F&& change) const;
  // Reads two or more attributes in one round trip; one value per
  // attribute, in order, a value that does not convert as nothing.
  template <class A, class B, class... Rest>
  std::tuple<std::optional<A>, std::optional<B>, std::optional<Rest>...> attributes(
      bool ignoreErrors, const Attribute<A>& first, const Attribute<B>& second, const Attribute<Rest>&... rest) const;

  // One place of `attributes(names, true)` as the single typed read of that
  // attribute gives it: a failed place throws its error ("no value" and the
  // null object give nothing), a value that does not convert throws the
  // decoding error.
  template <class T>
  static std::optional<T> attributeValue(const Attribute<T>& attribute, const CoreFoundation::PropertyList& place);

  // Name forms: the platform's objects, unconverted.
  std::optional<CoreFoundation::PropertyList> attribute(std::string_view name) const;
  std::optional<CoreFoundation::PropertyList> attribute(std::string_view name,
                                                        const CoreFoundation::PropertyList& parameter) const;
  std::vector<CoreFoundation::PropertyList> attributes(const std::vector<std::string>& names, bool ignoreErrors) const;
  void setAttribute(std::string_view name, const CoreFoundation::PropertyList& value) const;
  bool isWritable(std::string_view name) const;
  // `isWritable` of each name in one exchange: each answer as it gives it,
  // nothing where it would throw.
  std::vector<std::optional<bool>> areWritable(const std::vector<std::string>& names) const;
  std::vector<std::string> attributes() const;
  std::vector<std::string> parameterizedAttributes() const;

  // Actions.
  std::vector<Action> actions() const;
  void action(const Action& action) const;
  std::string actionDescription(const Action& action) const;

  // Process, window and search.
  pid_t applicationProcessId() const;
  AXUIElement application() const;
  AppKit::NSRunningApplication runningApplication() const;
  std::optional<std::uint32_t> directWindowID() const;
  std::optional<std::uint32_t> windowID() const;
  // `directWindowID()` of each element in one exchange, in order.
  static std::vector<std::optional<std::uint32_t>> directWindowIDs(const std::vector<AXUIElement>& elements);
  // What `windowID()` gives when the direct number is already known: that
  // number, else the window list's window of this process with this frame.
  std::optional<std::uint32_t> windowID(const std::optional<std::uint32_t>& direct) const;
  std::optional<AXUIElement> element(Foundation::CGPoint point) const;
  std::optional<AXUIElement> firstDescendent(const std::function<bool(const AXUIElement&)>& predicate) const;
  void setTimeout(std::optional<double> seconds) const;
  // `setTimeout(_:)` for a caller that ignores its failure: sent one-way.
  void setTimeoutOneWay(std::optional<double> seconds) const;
  std::optional<Foundation::CGRect> windowFrame() const;
  std::optional<std::string> selectionText() const;

  // The notifications of `names` on this element, as records of `Payload`
  // (`Notification::SimplePayload` or `Notification::InfoPayload`), until
  // the consumer stops or the application ends (AXUIElement+Notifications.hpp).
  template <class Payload>
  AsyncStream<Payload> notifications(const std::vector<Notification>& names) const;
  template <class Payload, class... Names>
  AsyncStream<Payload> notifications(const Notification& first, const Names&... rest) const;

  bool operator==(const AXUIElement&) const = default;

 private:
  ApplicationServices::AXUIElementRef reference_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::AXUIElement> {
  std::size_t operator()(const tolvane::AXUIElement& element) const noexcept {
    return std::hash<ApplicationServices::AXUIElementRef>{}(element.reference());
  }
};
