#pragma once

#include <string>

// The parts of a URL both transports connect by (private to the module).
namespace URLTransport::detail {

struct Target {
  bool secure = false;
  std::string host;
  std::string port;
  std::string pathAndQuery;
  std::string hostHeader;
};

// The parts of an absolute "http" or "https" URL ("ws" or "wss" for a web
// socket); the fragment is never
// sent. A host in brackets is an IPv6 address.
Target parseTarget(const std::string& text, bool webSocket = false);

}  // namespace URLTransport::detail
