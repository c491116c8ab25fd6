#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"

namespace WebKit {

// The engine's error domain and codes (the platform's values).
inline constexpr std::string_view WKErrorDomain = "WKErrorDomain";

enum class WKErrorCode : std::int64_t {
  unknown = 1,
  webContentProcessTerminated = 2,
  webViewInvalidated = 3,
  javaScriptExceptionOccurred = 4,
  javaScriptResultTypeIsUnsupported = 5,
};

// User-info keys of a script exception (code 4).
inline constexpr std::string_view WKJavaScriptExceptionMessage = "WKJavaScriptExceptionMessage";
inline constexpr std::string_view WKJavaScriptExceptionLineNumber = "WKJavaScriptExceptionLineNumber";
inline constexpr std::string_view WKJavaScriptExceptionColumnNumber = "WKJavaScriptExceptionColumnNumber";
inline constexpr std::string_view WKJavaScriptExceptionSourceURL = "WKJavaScriptExceptionSourceURL";

// A thrown exception: code 4, the exception's text (`String(exception)`)
// under "WKJavaScriptExceptionMessage", the line when known.
Foundation::NSError makeJavaScriptExceptionError(std::string message, std::optional<std::int64_t> line = std::nullopt);
// A result the engine cannot bridge (a promise, a function, a symbol): code 5.
Foundation::NSError makeUnsupportedResultError();
// Any other failure of the engine (`code` of the table), with a description.
Foundation::NSError makeWebKitError(WKErrorCode code, std::string description);

}  // namespace WebKit
