/*
 * Builds the NSError values that scripts and page calls report, all in WKErrorDomain with a
 * WKErrorCode as the number and a readable text under NSLocalizedDescriptionKey.
 */
#include "WebKit/WKError.hpp"

#include <utility>

namespace WebKit {

Foundation::NSError makeJavaScriptExceptionError(std::string message, std::optional<std::int64_t> line) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, "A JavaScript exception occurred");
  info.emplace(std::string(WKJavaScriptExceptionMessage), std::move(message));
  // The line key is left out when the line is unknown, so readers must test for it rather than
  // expect 0.
  if (line) info.emplace(std::string(WKJavaScriptExceptionLineNumber), *line);
  return {std::string(WKErrorDomain), static_cast<std::int64_t>(WKErrorCode::javaScriptExceptionOccurred),
          std::move(info)};
}

Foundation::NSError makeUnsupportedResultError() {
  return makeWebKitError(WKErrorCode::javaScriptResultTypeIsUnsupported,
                         "JavaScript execution returned a result of an unsupported type");
}

Foundation::NSError makeWebKitError(WKErrorCode code, std::string description) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::move(description));
  return {std::string(WKErrorDomain), static_cast<std::int64_t>(code), std::move(info)};
}

}  // namespace WebKit
