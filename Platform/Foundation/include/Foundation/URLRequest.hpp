#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "Foundation/Data.hpp"
#include "Foundation/URL.hpp"

namespace Foundation {

// How a load may use cached content (the platform's values).
enum class URLRequestCachePolicy : std::uint64_t {
  useProtocolCachePolicy = 0,
  reloadIgnoringLocalCacheData = 1,
  returnCacheDataElseLoad = 2,
  returnCacheDataDontLoad = 3,
};

// A load request: the address, the cache policy, the time-out in seconds,
// the method, the header fields (as sent, names compared as given) and an
// optional body. A plain value.
struct URLRequest {
  std::optional<URL> url;
  URLRequestCachePolicy cachePolicy = URLRequestCachePolicy::useProtocolCachePolicy;
  double timeoutInterval = 60.0;
  std::string httpMethod = "GET";
  std::map<std::string, std::string> allHTTPHeaderFields;
  std::optional<Data> httpBody;

  URLRequest() = default;
  explicit URLRequest(URL address, URLRequestCachePolicy policy = URLRequestCachePolicy::useProtocolCachePolicy,
                      double timeout = 60.0)
      : url(std::move(address)), cachePolicy(policy), timeoutInterval(timeout) {}

  // The value of a header field, its name compared without letter case.
  std::optional<std::string> value(std::string_view field) const;

  bool operator==(const URLRequest&) const = default;
};

// The answer to a load: the address, the content type, the expected length
// (-1 when unknown) and the text encoding name; an HTTP answer adds the
// status code and header fields.
struct URLResponse {
  std::optional<URL> url;
  std::optional<std::string> mimeType;
  std::int64_t expectedContentLength = -1;
  std::optional<std::string> textEncodingName;
  // Present for an HTTP answer.
  std::optional<int> statusCode;
  // The HTTP version an HTTP answer names ("HTTP/1.1"), when it names one.
  std::optional<std::string> httpVersion;
  std::map<std::string, std::string> allHeaderFields;

  bool operator==(const URLResponse&) const = default;
};

}  // namespace Foundation
