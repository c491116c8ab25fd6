#include "TolvaneIPC/RequestHandlerErrorReason.hpp"

#include "TolvaneIPC/ErrorSubmissionEnvelope.hpp"
#include "TolvaneIPC/RequestHandler.hpp"
#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane {

std::string replyMessage(const RequestHandlerError& error) {
  if (error.reason().is<RequestHandlerErrorReason::FailedToProcess>()) {
    const auto& underlying = error.underlying();
    if (auto text = underlyingErrorText(underlying)) return *text;
    // An error of another kind without a text of its own shows the platform's
    // default description, as the platform would ("The operation couldn’t be
    // completed. (<domain> error <code>.)"). A program error with an empty
    // failure reason has chosen to say nothing: it keeps the reason's text.
    if (underlying && dynamic_cast<const TolvaneError*>(underlying.get()) == nullptr) {
      std::string text = underlying->localizedDescription();
      if (!text.empty()) return text;
    }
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
