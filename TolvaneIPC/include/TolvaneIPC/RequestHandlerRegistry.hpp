#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "TolvaneIPC/RequestHandler.hpp"

namespace tolvane {

// One registry entry: the `handleRequest` of one handler type.
using RequestHandlerEntry = Async<RequestHandlerResult> (*)(std::string data, IPCComponent source,
                                                            RequestOptions options);

// A handler type as a value: the method it serves and its entry.
struct RequestHandlerType {
  std::string_view method;
  RequestHandlerEntry handleRequest = nullptr;
  bool operator==(const RequestHandlerType&) const = default;
};

template <AnyRequestHandler H>
RequestHandlerType requestHandlerType() {
  return {H::method, &handleRequest<H>};
}

// The handler table: a fixed number of slots in a fixed order, each holding
// a handler type or nothing. Slots are numbered from 0 here.
class RequestHandlerSlots {
 public:
  static constexpr std::size_t kCount = 250;
  using Slots = std::array<std::optional<RequestHandlerType>, kCount>;

  // Every slot empty.
  RequestHandlerSlots() = default;
  explicit RequestHandlerSlots(Slots slots) : slots_(slots) {}

  // The application's table, by namespace: 249 methods in 32 namespaces and
  // the slot of "system.openCamera" (between "system.restart" and
  // "system.shutDown"), which stays empty so that method is not served.
  // Until a method's own handler is put in place, its slot holds one that
  // fails with `notImplemented` ("Handler not implemented").
  static RequestHandlerSlots notImplemented();

  // Puts a handler type into the filled slot that names its method. The
  // table's names are fixed: a method with no filled slot stops the program.
  template <AnyRequestHandler H>
  RequestHandlerSlots& replace() {
    return replace(requestHandlerType<H>());
  }
  RequestHandlerSlots& replace(RequestHandlerType type);

  const Slots& slots() const { return slots_; }

 private:
  Slots slots_{};
};

// A provider of the handler table: a type whose static `requestHandlerSlots()`
// gives the slots.
template <class P>
concept RequestHandlersProviderType = requires {
  { P::requestHandlerSlots() } -> std::convertible_to<RequestHandlerSlots>;
};

// Method names hash and compare as text, so a look-up takes a view.
struct MethodNameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>{}(name); }
};

// The registry: method name to entry. Built once, then only read, so look-ups
// need no lock. A name that is not here is the request router's business.
using RequestHandlerTable = std::unordered_map<std::string, RequestHandlerEntry, MethodNameHash, std::equal_to<>>;

// Returns the provider's slots in order, slot 0 first.
template <RequestHandlersProviderType P>
RequestHandlerSlots::Slots requestHandlerTypes() {
  return RequestHandlerSlots(P::requestHandlerSlots()).slots();
}

// Returns the registry of the slots: empty slots dropped, each handler type
// stored under its method in slot order, so that a later slot replaces an
// earlier one of the same name.
RequestHandlerTable makeRequestHandlerTable(const RequestHandlerSlots& slots);

template <RequestHandlersProviderType P>
RequestHandlerTable makeRequestHandlerTable() {
  return makeRequestHandlerTable(RequestHandlerSlots(P::requestHandlerSlots()));
}

}  // namespace tolvane
