#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "TolvaneIPC/FrontendIdentifier.hpp"

namespace tolvane {

// Where one outgoing request goes: the backend, a fixed page, the page of
// the window the sender is about ("own page"), or one of these as the
// sender chooses.
struct OutgoingRequestDestination {
  enum class Kind : std::uint8_t {
    backend,
    // The page named first in `pages`.
    fixedPage,
    // The page of the window the sending code is about.
    ownPage,
    // `pages[0]` or the own page.
    fixedPageOrOwnPage,
    // `pages[0]` or `pages[1]`.
    eitherFixedPage,
  };
  Kind kind = Kind::backend;
  std::optional<FrontendIdentifier> first;
  std::optional<FrontendIdentifier> second;

  bool isPage() const { return kind != Kind::backend; }
  bool operator==(const OutgoingRequestDestination&) const = default;
};

// Whether the sender reads a reply.
enum class OutgoingRequestShape : std::uint8_t { withReply, withoutReply };

// The actor the sender passes as its caller isolation.
enum class OutgoingRequestIsolation : std::uint8_t { none, mainActor };

// One row of the catalogue of requests that native code sends of its own
// accord: the method text, its destination, its shape, the sender's
// isolation, the names of its record pair, and whether the typed catalogue
// (`IPCClient`) has its sender. A method without a typed sender is sent by
// the subsystem that brings its records.
struct OutgoingRequest {
  std::string_view method;
  OutgoingRequestDestination destination;
  OutgoingRequestShape shape = OutgoingRequestShape::withoutReply;
  OutgoingRequestIsolation isolation = OutgoingRequestIsolation::none;
  // The record names, "none" for a method without an argument or reply.
  std::string_view input;
  std::string_view output;
  bool hasTypedSender = true;
};

// The catalogue: 41 requests to the backend, then 32 to pages, in the
// order of their tables. Methods that are declared but never sent
// ("diagnostics.setIssue" and the seven others) have no row.
std::span<const OutgoingRequest> outgoingRequestCatalogue();

// Returns the row of `method`, or none.
const OutgoingRequest* outgoingRequest(std::string_view method);

}  // namespace tolvane
