/*
 * Defines the closed set of reasons an outgoing IPC call can fail with, each a small struct
 * carrying a name and a text. The structs are the alternatives handed to the shared `ErrorReason`
 * base, and the static factories build the class from one of them through the constructors
 * inherited from that base. A sender wraps the result in `UnderlyingError`, which takes its own
 * texts from the reason and keeps the cause separately. A new reason therefore needs a struct, an
 * entry in the base's argument list, an alias and a factory.
 */
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "TolvaneIPC/ErrorReason.hpp"

namespace tolvane {

namespace ipc_error_reason {
using error_reason_detail::Plain;

// The receiving side replied with an error: its message and code.
struct ServerError {
  static constexpr std::string_view kName = "serverError";
  std::string message;
  std::int64_t code = 0;
  // The remote message unchanged, without the code.
  const std::string& description() const { return message; }
  // Declared here because this case carries values of its own, unlike the ones built on `Plain`.
  std::string debugValues() const;
  // Compares message and code, so "Busy" with code 1 differs from "Busy" with code 2 although both
  // describe themselves as "Busy".
  bool operator==(const ServerError&) const = default;
};
struct FailedToSend : Plain<FailedToSend> {
  static constexpr std::string_view kName = "failedToSend";
  // The view refers to a string literal and stays valid for the whole program, whereas the
  // reference from `ServerError::description()` lives only as long as its object.
  std::string_view description() const { return "Failed to send request"; }
};
struct DestinationUnavailable : Plain<DestinationUnavailable> {
  static constexpr std::string_view kName = "destinationUnavailable";
  std::string_view description() const { return "Request destination is unavailable"; }
};
struct BackendNotRunning : Plain<BackendNotRunning> {
  static constexpr std::string_view kName = "backendNotRunning";
  std::string_view description() const { return "Backend is not running"; }
};
// Concerns the reply to an outgoing call; a handler that cannot read its argument reports
// `RequestHandlerErrorReason::FailedToDecodeInput` instead.
struct FailedToDecodeOutput : Plain<FailedToDecodeOutput> {
  static constexpr std::string_view kName = "failedToDecodeOutput";
  std::string_view description() const { return "Failed to decode response"; }
};
struct FailedToEncodeInput : Plain<FailedToEncodeInput> {
  static constexpr std::string_view kName = "failedToEncodeInput";
  std::string_view description() const { return "Failed to encode request"; }
};
struct RequestTimedOut : Plain<RequestTimedOut> {
  static constexpr std::string_view kName = "requestTimedOut";
  std::string_view description() const { return "Request timed out"; }
};
}  // namespace ipc_error_reason

// Why an outgoing request or notification to the backend or a page failed.
// Never thrown bare: senders throw it inside an `UnderlyingError`.
class IPCErrorReason final
    : public ErrorReason<IPCErrorReason, ipc_error_reason::ServerError, ipc_error_reason::FailedToSend,
                         ipc_error_reason::DestinationUnavailable, ipc_error_reason::BackendNotRunning,
                         ipc_error_reason::FailedToDecodeOutput, ipc_error_reason::FailedToEncodeInput,
                         ipc_error_reason::RequestTimedOut> {
 public:
  using ServerError = ipc_error_reason::ServerError;
  using FailedToSend = ipc_error_reason::FailedToSend;
  using DestinationUnavailable = ipc_error_reason::DestinationUnavailable;
  using BackendNotRunning = ipc_error_reason::BackendNotRunning;
  using FailedToDecodeOutput = ipc_error_reason::FailedToDecodeOutput;
  using FailedToEncodeInput = ipc_error_reason::FailedToEncodeInput;
  using RequestTimedOut = ipc_error_reason::RequestTimedOut;
  using ErrorReason::ErrorReason;

  // Takes the message by value and moves it on, so a caller passing a temporary pays for no copy.
  static IPCErrorReason serverError(std::string message, std::int64_t code) {
    return ServerError{std::move(message), code};
  }
  static IPCErrorReason failedToSend() { return FailedToSend{}; }
  static IPCErrorReason destinationUnavailable() { return DestinationUnavailable{}; }
  static IPCErrorReason backendNotRunning() { return BackendNotRunning{}; }
  static IPCErrorReason failedToDecodeOutput() { return FailedToDecodeOutput{}; }
  static IPCErrorReason failedToEncodeInput() { return FailedToEncodeInput{}; }
  static IPCErrorReason requestTimedOut() { return RequestTimedOut{}; }
};

// `UnderlyingError::typeName()` builds on this name, giving
// "TolvaneIPC.UnderlyingError<TolvaneIPC.IPCErrorReason>", so changing either string changes the
// type name the thrown error reports.
constexpr TypeNameDeclaration codingTypeName(Tag<IPCErrorReason>) { return {"TolvaneIPC", "IPCErrorReason"}; }

}  // namespace tolvane
