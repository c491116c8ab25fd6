#pragma once

#include <string>
#include <string_view>

#include "TolvaneIPC/ErrorReason.hpp"
#include "TolvaneIPC/UnderlyingError.hpp"

namespace tolvane {

namespace request_handler_error_reason {
using error_reason_detail::Plain;
using error_reason_detail::WithDetail;

// The caller may not call this method; the detail names the caller.
struct UnexpectedSource : WithDetail<UnexpectedSource> {
  static constexpr std::string_view kName = "unexpectedSource";
  static constexpr std::string_view kPrefix = "Unexpected source: ";
};
// Only a page may call this method; the detail is the caller's raw value.
struct RequestSourceExpectedToBeWebview : WithDetail<RequestSourceExpectedToBeWebview> {
  static constexpr std::string_view kName = "requestSourceExpectedToBeWebview";
  static constexpr std::string_view kPrefix = "Unexpected non webview source ";
};
// The window the method needs was not found; the detail names it.
struct FailedToAccessWindow : WithDetail<FailedToAccessWindow> {
  static constexpr std::string_view kName = "failedToAccessWindow";
  static constexpr std::string_view kPrefix = "Failed to find window for ";
};
struct NotImplemented : Plain<NotImplemented> {
  static constexpr std::string_view kName = "notImplemented";
  std::string_view description() const { return "Handler not implemented"; }
};
struct FailedToDecodeInput : Plain<FailedToDecodeInput> {
  static constexpr std::string_view kName = "failedToDecodeInput";
  std::string_view description() const { return "Failed to decode request"; }
};
struct FailedToEncodeOutput : Plain<FailedToEncodeOutput> {
  static constexpr std::string_view kName = "failedToEncodeOutput";
  std::string_view description() const { return "Failed to encode response"; }
};
struct FailedToProcess : Plain<FailedToProcess> {
  static constexpr std::string_view kName = "failedToProcess";
  std::string_view description() const { return "Failed to process request"; }
};
struct NotRunningStdioServer : Plain<NotRunningStdioServer> {
  static constexpr std::string_view kName = "notRunningStdioServer";
  std::string_view description() const { return "Not running stdio server"; }
};
}  // namespace request_handler_error_reason

// Why a native handler call failed. Always thrown inside an `UnderlyingError`
// (`RequestHandlerError`).
class RequestHandlerErrorReason final
    : public ErrorReason<
          RequestHandlerErrorReason, request_handler_error_reason::UnexpectedSource,
          request_handler_error_reason::RequestSourceExpectedToBeWebview,
          request_handler_error_reason::FailedToAccessWindow, request_handler_error_reason::NotImplemented,
          request_handler_error_reason::FailedToDecodeInput, request_handler_error_reason::FailedToEncodeOutput,
          request_handler_error_reason::FailedToProcess, request_handler_error_reason::NotRunningStdioServer> {
 public:
  using UnexpectedSource = request_handler_error_reason::UnexpectedSource;
  using RequestSourceExpectedToBeWebview = request_handler_error_reason::RequestSourceExpectedToBeWebview;
  using FailedToAccessWindow = request_handler_error_reason::FailedToAccessWindow;
  using NotImplemented = request_handler_error_reason::NotImplemented;
  using FailedToDecodeInput = request_handler_error_reason::FailedToDecodeInput;
  using FailedToEncodeOutput = request_handler_error_reason::FailedToEncodeOutput;
  using FailedToProcess = request_handler_error_reason::FailedToProcess;
  using NotRunningStdioServer = request_handler_error_reason::NotRunningStdioServer;
  using ErrorReason::ErrorReason;

  static RequestHandlerErrorReason unexpectedSource(std::string detail) {
    return UnexpectedSource{{std::move(detail)}};
  }
  static RequestHandlerErrorReason requestSourceExpectedToBeWebview(std::string detail) {
    return RequestSourceExpectedToBeWebview{{std::move(detail)}};
  }
  static RequestHandlerErrorReason failedToAccessWindow(std::string detail) {
    return FailedToAccessWindow{{std::move(detail)}};
  }
  static RequestHandlerErrorReason notImplemented() { return NotImplemented{}; }
  static RequestHandlerErrorReason failedToDecodeInput() { return FailedToDecodeInput{}; }
  static RequestHandlerErrorReason failedToEncodeOutput() { return FailedToEncodeOutput{}; }
  static RequestHandlerErrorReason failedToProcess() { return FailedToProcess{}; }
  static RequestHandlerErrorReason notRunningStdioServer() { return NotRunningStdioServer{}; }
};

constexpr TypeNameDeclaration codingTypeName(Tag<RequestHandlerErrorReason>) {
  return {"TolvaneIPC", "RequestHandlerErrorReason"};
}

// Every failure of a native handler call.
using RequestHandlerError = UnderlyingError<RequestHandlerErrorReason>;

// Returns the text that a request router sends back for a failed handler
// call. For `failedToProcess` it is the underlying error's text when it
// gives one (`underlyingErrorText`: for the program's own errors that ask to
// be submitted, the JSON of an error submission envelope; for an error of
// another kind without a text of its own, the platform's default description
// "The operation couldn’t be completed. (<domain> error <code>.)");
// otherwise the reason's description. A decoding failure always replies "Failed to decode
// request"; its underlying error is never shown.
std::string replyMessage(const RequestHandlerError& error);

}  // namespace tolvane
