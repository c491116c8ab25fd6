#pragma once

#include <cstddef>
#include <cstdint>

#include "Foundation/Data.hpp"
#include "Foundation/URLRequest.hpp"

// One HTTP exchange as the URL session's data tasks need it: the request
// sent, the reply's status, headers and body read whole. "http" and
// "https" only; TLS checks the peer's certificate against the system's
// trust store and its name against the URL's host (with SNI).
namespace URLTransport {

// The URL loading system's error domain and the codes of this transport.
inline constexpr const char* kNSURLErrorDomain = "NSURLErrorDomain";
inline constexpr std::int64_t kNSURLErrorBadURL = -1000;
inline constexpr std::int64_t kNSURLErrorTimedOut = -1001;
inline constexpr std::int64_t kNSURLErrorUnsupportedURL = -1002;
inline constexpr std::int64_t kNSURLErrorCannotFindHost = -1003;
inline constexpr std::int64_t kNSURLErrorCannotConnectToHost = -1004;
inline constexpr std::int64_t kNSURLErrorNetworkConnectionLost = -1005;
inline constexpr std::int64_t kNSURLErrorBadServerResponse = -1011;
inline constexpr std::int64_t kNSURLErrorDataLengthExceedsMaximum = -1103;
inline constexpr std::int64_t kNSURLErrorSecureConnectionFailed = -1200;

// The largest reply body read (16 MiB); a longer one is
// `kNSURLErrorDataLengthExceedsMaximum`.
inline constexpr std::size_t kMaximumReplyBodyBytes = std::size_t{16} << 20U;

struct HTTPExchange {
  Foundation::Data body;
  // An HTTP response: the URL, the status, the version, the header fields
  // (the last of a repeated name), the content type and length.
  Foundation::URLResponse response;
};

// Sends `request` (its method, header fields and body; "Host" and
// "Content-Length" are the transport's) and reads the reply, blocking the
// calling thread for at most the request's time-out in all. Throws
// `Foundation::NSError` in `kNSURLErrorDomain` for a URL it cannot use, a
// host it cannot resolve or reach, a TLS failure, a time-out, a reply that
// is not HTTP or a body over `maximumBodyBytes`. Any thread; nothing is
// shared between calls.
HTTPExchange sendHTTPRequest(const Foundation::URLRequest& request,
                             std::size_t maximumBodyBytes = kMaximumReplyBodyBytes);

}  // namespace URLTransport
