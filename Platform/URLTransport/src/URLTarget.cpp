#include "URLTarget.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "Foundation/Error.hpp"
#include "URLTransport/HTTPTransport.hpp"

namespace URLTransport::detail {

namespace {

[[noreturn]] void failTarget(std::int64_t code) { throw Foundation::NSError(kNSURLErrorDomain, code); }

}  // namespace

Target parseTarget(const std::string& text, bool webSocket) {
  Target target;
  const auto schemeEnd = text.find("://");
  if (schemeEnd == std::string::npos) failTarget(kNSURLErrorBadURL);
  std::string scheme = text.substr(0, schemeEnd);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // webSocket swaps the accepted pair, so "https" is refused for a web socket just as "wss" is for
  // HTTP.
  if (scheme == (webSocket ? "wss" : "https")) {
    target.secure = true;
  } else if (scheme != (webSocket ? "ws" : "http")) {
    failTarget(kNSURLErrorUnsupportedURL);
  }
  const auto authorityStart = schemeEnd + 3;
  auto authorityEnd = text.find_first_of("/?#", authorityStart);
  if (authorityEnd == std::string::npos) authorityEnd = text.size();
  const std::string authority = text.substr(authorityStart, authorityEnd - authorityStart);
  // Credentials in the URL are never sent.
  if (authority.empty() || authority.find('@') != std::string::npos) failTarget(kNSURLErrorBadURL);
  std::string portText;
  // An address in brackets has colons of its own, so the port is looked for only after the
  // bracket: "[::1]:8080" gives host "::1" and port "8080".
  if (authority.front() == '[') {
    const auto close = authority.find(']');
    if (close == std::string::npos) failTarget(kNSURLErrorBadURL);
    target.host = authority.substr(1, close - 1);
    if (close + 1 < authority.size()) {
      if (authority[close + 1] != ':') failTarget(kNSURLErrorBadURL);
      portText = authority.substr(close + 2);
    }
  } else {
    const auto colon = authority.rfind(':');
    target.host = authority.substr(0, colon);
    if (colon != std::string::npos) portText = authority.substr(colon + 1);
  }
  if (target.host.empty()) failTarget(kNSURLErrorBadURL);
  if (!portText.empty()) {
    unsigned port = 0;
    auto [end, error] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
    // The whole text must be a number from 1 to 65535: "80a", "0" and "65536" are refused. An
    // empty port, as in "host:", takes the scheme's default instead.
    if (error != std::errc() || end != portText.data() + portText.size() || port == 0 || port > 65535)
      failTarget(kNSURLErrorBadURL);
    target.port = portText;
  } else {
    target.port = target.secure ? "443" : "80";
  }
  target.hostHeader = authority;
  auto fragment = text.find('#', authorityEnd);
  target.pathAndQuery =
      text.substr(authorityEnd, fragment == std::string::npos ? std::string::npos : fragment - authorityEnd);
  if (target.pathAndQuery.empty() || target.pathAndQuery.front() != '/') target.pathAndQuery.insert(0, "/");
  return target;
}

}  // namespace URLTransport::detail
