#pragma once

// The rules every XPC message follows: identifiable messages (an "id" equal
// to the type's unqualified name, written first and checked first),
// enumerations with payloads coded with exactly one key, and the service
// names.

#include <boost/mp11/algorithm.hpp>

#include <concepts>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "XPC/XPCListener.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::XPC {

// The base of every request and streamed event: its `id` is fixed to the
// type's unqualified name (from its `codingTypeName`) and taken by no
// initialiser. Encoding writes "id" first, then the described fields;
// decoding fails with "Unexpected message ID" at "id" for another name.
template <class Self>
struct IdentifiableMessage {
  static constexpr std::string_view id() {
    constexpr TypeNameDeclaration kDeclaration = codingTypeName(Tag<Self>{});
    constexpr std::string_view kName = kDeclaration.name;
    constexpr auto kDot = kName.rfind('.');
    return kDot == std::string_view::npos ? kName : kName.substr(kDot + 1);
  }
  // The id is the type's, so two messages of one type compare by their
  // fields alone (a record's defaulted equality).
  constexpr bool operator==(const IdentifiableMessage&) const = default;
};

template <class T>
concept IdentifiableMessageType =
    std::derived_from<T, IdentifiableMessage<T>> && boost::describe::has_describe_members<T>::value;

template <IdentifiableMessageType T>
void encode(Encoder& encoder, const T& value) {
  auto container = encoder.container();
  container.encode(T::id(), CodingKeyRef("id"));
  boost::mp11::mp_for_each<coding_detail::Members<T>>([&](auto member) {
    const auto& field = value.*member.pointer;
    CodingKeyRef key(coding_adl::callCodingKeyFor<T>(member.name));
    if constexpr (coding_detail::IsOptional<std::remove_cvref_t<decltype(field)>>::value) {
      container.encodeIfPresent(field, key);
    } else {
      container.encode(field, key);
    }
  });
}

// Throws the data-corrupted error "Unexpected message ID" at "id" unless
// the container's "id" is `expected`; a missing or non-text "id" fails as
// the coder reports it.
void checkMessageId(KeyedDecodingContainer& container, std::string_view expected);

template <IdentifiableMessageType T>
T decode(Decoder& decoder, Tag<T>) {
  {
    auto container = decoder.container();
    checkMessageId(container, T::id());
  }
  // The fields, read in declaration order with the record's rules.
  return coding_kinds::decodeRecord<T>(decoder);
}

// Returns the one key of `container` that names a case in `cases`, or
// throws the type mismatch "Invalid number of keys found, expected one." for
// `enumeration` at the container's path (keys that name no case are not
// counted).
std::string singleCaseKey(const KeyedDecodingContainer& container, std::initializer_list<std::string_view> cases,
                          const TypeNameInfo& enumeration);
std::string singleCaseKey(const KeyedDecodingContainer& container, std::span<const std::string_view> cases,
                          const TypeNameInfo& enumeration);

// The last component of the three helper services' names.
inline constexpr std::string_view kAccessibilityService = "accessibility";
inline constexpr std::string_view kPasteboardService = "pasteboard";
inline constexpr std::string_view kUpdaterService = "updater";

// The name of a service: the bundle identifier (the running program's by
// default) followed by "." and `component`. Throws `ReverseDNS::Error` for a
// refused component.
ReverseDNS serviceName(std::string_view component, const ReverseDNS& bundleIdentifier = ReverseDNS::current());

// A new, inactive client session to the service `component`: an XPC service
// in the bundle, or the named service of a launch agent (`mach`). The name is
// computed each time; a refused component throws `ReverseDNS::Error` and
// makes no session.
::XPC::XPCSession makeServiceSession(std::string_view component, bool mach,
                                     std::optional<Dispatch::DispatchQueue> targetQueue = {});

// Logs a peer that a named service turned away, with its reason, process
// and program, in the "macos-utils" domain: the refusal callback of an
// `XPCListener`.
void logRefusedPeer(const ::XPC::PeerRefusal& refusal);

}  // namespace tolvane::XPC
