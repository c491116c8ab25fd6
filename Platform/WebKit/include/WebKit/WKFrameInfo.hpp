#pragma once

#include <cstdint>
#include <string>

#include "Foundation/URLRequest.hpp"

namespace WebKit {

// The origin of a frame's document: scheme ("file", "https", ...), host
// (empty for file and about: documents) and port (0 for the scheme's
// default). A plain value.
struct WKSecurityOrigin {
  std::string protocol;
  std::string host;
  std::int64_t port = 0;

  bool operator==(const WKSecurityOrigin&) const = default;
};

// What the engine tells of a frame: whether it is the main frame of its
// page, the request of its current document and its security origin. A
// plain value.
struct WKFrameInfo {
  bool isMainFrame = true;
  Foundation::URLRequest request;
  WKSecurityOrigin securityOrigin;

  bool operator==(const WKFrameInfo&) const = default;
};

}  // namespace WebKit
