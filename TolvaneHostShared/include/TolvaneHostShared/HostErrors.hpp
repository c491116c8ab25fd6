// The errors that cross the boundary with the core library. Each is an
// enumeration of cases numbered from 1 in declaration order; a case's values
// follow its tag in the buffer. Each describes itself by its full reflected
// form, "TolvaneHostShared.SendError.Timeout".
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <variant>

#include "Foundation/Error.hpp"
#include "TolvaneHostShared/BindingInternalError.hpp"
#include "TolvaneHostShared/HostCoding.hpp"
#include "TolvaneHostShared/HostRecords.hpp"

namespace tolvane {

// Base of the cases that carry no values.
struct NoValues {
  void writeValues(HostWriter&) const {}
  std::string describeValues() const { return ""; }
  std::size_t hashValues() const { return 0; }
  bool operator==(const NoValues&) const = default;
};

// A case whose one value is a text.
template <class Tag>
struct TextCase {
  TextCase() = default;
  explicit TextCase(std::string text) : message(std::move(text)) {}
  std::string message;
  void writeValues(HostWriter& writer) const { writer.writeString(message); }
  static Tag readValues(HostReader& reader) { return Tag(reader.readString()); }
  std::string describeValues() const { return "(" + debugQuoted(message) + ")"; }
  std::size_t hashValues() const { return std::hash<std::string>{}(message); }
  bool operator==(const TextCase&) const = default;
};

template <class Derived, class... Cases>
class HostEnumError : public Foundation::ErrorBase<Derived> {
 public:
  using Case = std::variant<Cases...>;

  HostEnumError(Case value) : value_(std::move(value)) {}

  const Case& value() const { return value_; }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value_);
  }
  std::int32_t tag() const { return static_cast<std::int32_t>(value_.index()) + 1; }

  std::string typeName() const override { return std::string("TolvaneHostShared.") + Derived::kTypeName; }
  // Bridged as enumerations bridge: cases with values first, then the rest,
  // each group in declaration order.
  std::int64_t errorCode() const override {
    static constexpr std::array<bool, sizeof...(Cases)> kHasValues{!std::is_base_of_v<NoValues, Cases>...};
    std::size_t index = value_.index();
    std::int64_t withValues = 0, before = 0;
    for (std::size_t i = 0; i < kHasValues.size(); ++i) withValues += kHasValues[i] ? 1 : 0;
    for (std::size_t i = 0; i < index; ++i) before += kHasValues[i] == kHasValues[index] ? 1 : 0;
    return kHasValues[index] ? before : withValues + before;
  }
  std::optional<std::string> errorDescription() const override { return reflected(); }
  std::string debugDescription() const override { return reflected(); }

  bool operator==(const HostEnumError& other) const { return value_ == other.value_; }
  std::size_t hashValue() const {
    return std::visit([&](const auto& c) { return c.hashValues() * 31 + value_.index(); }, value_);
  }

  void writeTo(HostWriter& writer) const {
    writer.writeTag(tag());
    std::visit([&](const auto& c) { c.writeValues(writer); }, value_);
  }

  static Derived readFrom(HostReader& reader) {
    std::int32_t tag = reader.readTag(static_cast<std::int32_t>(sizeof...(Cases)));
    return Derived(readCase(reader, static_cast<std::size_t>(tag - 1), std::index_sequence_for<Cases...>{}));
  }

 private:
  template <std::size_t... I>
  static Case readCase(HostReader& reader, std::size_t index, std::index_sequence<I...>) {
    Case result;
    ((I == index ? (void)(result = readOne<std::variant_alternative_t<I, Case>>(reader)) : (void)0), ...);
    return result;
  }

  template <class C>
  static C readOne(HostReader& reader) {
    if constexpr (std::is_base_of_v<NoValues, C>) {
      return C{};
    } else {
      return C::readValues(reader);
    }
  }

  std::string reflected() const {
    return typeName() + "." + Derived::kCaseNames[value_.index()] +
           std::visit([](const auto& c) { return c.describeValues(); }, value_);
  }

  Case value_;
};

template <class E>
requires std::is_base_of_v<Foundation::Error, E> && requires(HostReader& r) { E::readFrom(r); }
struct HostConverter<E> {
  static void write(const E& value, HostWriter& writer) { value.writeTo(writer); }
  static E read(HostReader& reader) { return E::readFrom(reader); }
};

// --- RequestError: how the application answers a request it cannot serve.

namespace request_error {
struct Other : TextCase<Other> {
  using TextCase::TextCase;
};
struct MethodNotImplemented {
  std::string method;
  InboundRequestDestination destination = InboundRequestDestination::host;
  void writeValues(HostWriter& writer) const {
    writer.writeString(method);
    hostWrite(writer, destination);
  }
  static MethodNotImplemented readValues(HostReader& reader) {
    auto method = reader.readString();
    auto destination = hostRead<InboundRequestDestination>(reader);
    return MethodNotImplemented{std::move(method), destination};
  }
  std::string describeValues() const { return "(" + debugQuoted(method) + ", " + reflectedName(destination) + ")"; }
  std::size_t hashValues() const { return std::hash<std::string>{}(method)*7 + static_cast<std::size_t>(destination); }
  bool operator==(const MethodNotImplemented&) const = default;
};
}  // namespace request_error

class RequestError : public HostEnumError<RequestError, request_error::Other, request_error::MethodNotImplemented> {
 public:
  using Other = request_error::Other;
  using MethodNotImplemented = request_error::MethodNotImplemented;
  using HostEnumError::HostEnumError;
  static constexpr const char* kTypeName = "RequestError";
  static constexpr std::array<const char*, 2> kCaseNames{"Other", "MethodNotImplemented"};
};

// --- SendError

namespace send_error {
struct Timeout : NoValues {
  bool operator==(const Timeout&) const = default;
};
struct ProcessTerminated : NoValues {
  bool operator==(const ProcessTerminated&) const = default;
};
struct FailedToSerialize : NoValues {
  bool operator==(const FailedToSerialize&) const = default;
};
struct FailedToDeserialize : NoValues {
  bool operator==(const FailedToDeserialize&) const = default;
};
struct InvalidJsonData : NoValues {
  bool operator==(const InvalidJsonData&) const = default;
};
struct RequestError : TextCase<RequestError> {
  using TextCase::TextCase;
};
struct InternalCommunicationError : NoValues {
  bool operator==(const InternalCommunicationError&) const = default;
};
}  // namespace send_error

class SendError
    : public HostEnumError<SendError, send_error::Timeout, send_error::ProcessTerminated, send_error::FailedToSerialize,
                           send_error::FailedToDeserialize, send_error::InvalidJsonData, send_error::RequestError,
                           send_error::InternalCommunicationError> {
 public:
  using Timeout = send_error::Timeout;
  using ProcessTerminated = send_error::ProcessTerminated;
  using FailedToSerialize = send_error::FailedToSerialize;
  using FailedToDeserialize = send_error::FailedToDeserialize;
  using InvalidJsonData = send_error::InvalidJsonData;
  using RequestError = send_error::RequestError;
  using InternalCommunicationError = send_error::InternalCommunicationError;
  using HostEnumError::HostEnumError;
  static constexpr const char* kTypeName = "SendError";
  static constexpr std::array<const char*, 7> kCaseNames{
      "Timeout",         "ProcessTerminated", "FailedToSerialize",         "FailedToDeserialize",
      "InvalidJsonData", "RequestError",      "InternalCommunicationError"};
};

// --- StartError

namespace start_error {
struct AlreadyRunning : NoValues {
  bool operator==(const AlreadyRunning&) const = default;
};
struct StopRequested : NoValues {
  bool operator==(const StopRequested&) const = default;
};
struct Failed : NoValues {
  bool operator==(const Failed&) const = default;
};
struct InternalCommunicationError : NoValues {
  bool operator==(const InternalCommunicationError&) const = default;
};
}  // namespace start_error

class StartError : public HostEnumError<StartError, start_error::AlreadyRunning, start_error::StopRequested,
                                        start_error::Failed, start_error::InternalCommunicationError> {
 public:
  using AlreadyRunning = start_error::AlreadyRunning;
  using StopRequested = start_error::StopRequested;
  using Failed = start_error::Failed;
  using InternalCommunicationError = start_error::InternalCommunicationError;
  using HostEnumError::HostEnumError;
  static constexpr const char* kTypeName = "StartError";
  static constexpr std::array<const char*, 4> kCaseNames{"AlreadyRunning", "StopRequested", "Failed",
                                                         "InternalCommunicationError"};
};

// --- StopError

namespace stop_error {
struct NotRunning : NoValues {
  bool operator==(const NotRunning&) const = default;
};
struct AlreadyStopping : NoValues {
  bool operator==(const AlreadyStopping&) const = default;
};
struct InternalCommunicationError : NoValues {
  bool operator==(const InternalCommunicationError&) const = default;
};
}  // namespace stop_error

class StopError : public HostEnumError<StopError, stop_error::NotRunning, stop_error::AlreadyStopping,
                                       stop_error::InternalCommunicationError> {
 public:
  using NotRunning = stop_error::NotRunning;
  using AlreadyStopping = stop_error::AlreadyStopping;
  using InternalCommunicationError = stop_error::InternalCommunicationError;
  using HostEnumError::HostEnumError;
  static constexpr const char* kTypeName = "StopError";
  static constexpr std::array<const char*, 3> kCaseNames{"NotRunning", "AlreadyStopping", "InternalCommunicationError"};
};

// --- NativeSentryClientError

namespace native_sentry_client_error {
struct InvalidDsn : TextCase<InvalidDsn> {
  using TextCase::TextCase;
};
}  // namespace native_sentry_client_error

class NativeSentryClientError : public HostEnumError<NativeSentryClientError, native_sentry_client_error::InvalidDsn> {
 public:
  using InvalidDsn = native_sentry_client_error::InvalidDsn;
  using HostEnumError::HostEnumError;
  static constexpr const char* kTypeName = "NativeSentryClientError";
  static constexpr std::array<const char*, 1> kCaseNames{"InvalidDsn"};
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::RequestError> {
  std::size_t operator()(const tolvane::RequestError& value) const { return value.hashValue(); }
};
template <>
struct std::hash<tolvane::SendError> {
  std::size_t operator()(const tolvane::SendError& value) const { return value.hashValue(); }
};
template <>
struct std::hash<tolvane::StartError> {
  std::size_t operator()(const tolvane::StartError& value) const { return value.hashValue(); }
};
template <>
struct std::hash<tolvane::StopError> {
  std::size_t operator()(const tolvane::StopError& value) const { return value.hashValue(); }
};
template <>
struct std::hash<tolvane::NativeSentryClientError> {
  std::size_t operator()(const tolvane::NativeSentryClientError& value) const { return value.hashValue(); }
};
