#include "TolvaneIPC/RequestHandlerErrorReason.hpp"

#include "TolvaneIPC/ErrorSubmissionEnvelope.hpp"
#include "TolvaneIPC/RequestHandler.hpp"

namespace tolvane {

std::string replyMessage(const RequestHandlerError& error) {
  if (error.reason().is<RequestHandlerErrorReason::FailedToProcess>()) {
    const auto& underlying = error.underlying();
    // A program error with an empty failure reason has chosen to say
    // nothing: it keeps the reason's text.
    if (auto text = underlyingErrorText(underlying)) return *text;
  }
  return *error.reason().errorDescription();
}

namespace request_handler_detail {

void throwDecodingFailure() {
  throw RequestHandlerError(RequestHandlerErrorReason::failedToDecodeInput(), Foundation::currentError());
}

void throwProcessingFailure() {
  try {
    throw;
  } catch (const RequestHandlerError&) {
    throw;
  } catch (...) {
    throw RequestHandlerError(RequestHandlerErrorReason::failedToProcess(), Foundation::currentError());
  }
}

}  // namespace request_handler_detail

}  // namespace tolvane
