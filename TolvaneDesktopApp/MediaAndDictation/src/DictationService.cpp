/*
 * Builds the request URLs and the user agent for the dictation service. The chosen host gives a
 * base URL, dictationServiceURL fits scheme and path to the kind of request, and
 * endpointComponents parses the result again and applies the TLS rule. The streaming and
 * prerecorded functions then add their query parameters. A base that cannot be parsed or is
 * refused comes back as an empty optional, which callers have to check.
 */
#include "TolvaneDesktopApp/MediaAndDictation/DictationService.hpp"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include <algorithm>
#include <array>
#include <utility>

#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/BackendHost/OperatingSystem.hpp"
#include "TolvaneKit/Build/Version.hpp"

#ifndef TOLVANE_DICTATION_PRODUCTION_URL
// Used only when the build does not define the macro itself.
#define TOLVANE_DICTATION_PRODUCTION_URL "https://dictation.tolvane.invalid"
#endif
#ifndef TOLVANE_DICTATION_STAGING_URL
#define TOLVANE_DICTATION_STAGING_URL "https://dictation-staging.tolvane.invalid"
#endif

namespace tolvane::MediaAndDictation {

namespace {

// Serves both directions, rawValue and fromRawValue, so a new host needs one entry here and a
// larger size.
constexpr RawTextTable<DictationHost, 3> kDictationHosts{{{
    {DictationHost::production, "production"},
    {DictationHost::staging, "staging"},
    {DictationHost::custom, "custom"},
}}};

// Changes A to Z only and ignores the locale, which is enough for comparing schemes and host
// names.
std::string lowercasedASCII(std::string_view text) {
  std::string result(text);
  std::transform(result.begin(), result.end(), result.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c); });
  return result;
}

// The result is a view into the caller's text and must not outlive it. Inner slashes stay:
// "/api/v1/" gives "api/v1", and "//" gives an empty view.
std::string_view trimmedSlashes(std::string_view text) {
  while (!text.empty() && text.front() == '/') text.remove_prefix(1);
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

// Whether the URL's host is this machine: audio and the bearer token may
// travel without TLS only there.
bool isLoopbackHost(const boost::urls::url& url) {
  // host_address answers an IPv6 address without its brackets.
  if (url.host_type() == boost::urls::host_type::ipv6) return url.host_address() == "::1";
  const auto host = lowercasedASCII(url.host_address());
  return host == "localhost" || host == "127.0.0.1";
}

// The service URL parsed back, with a host, and refused when its scheme has
// no TLS and the host is not loopback.
std::optional<boost::urls::url> endpointComponents(std::string_view path, bool webSocket, DictationHost host,
                                                   const DictationServiceSettings& settings) {
  auto text = dictationServiceURL(path, webSocket, host, settings);
  if (!text) return std::nullopt;
  auto parsed = boost::urls::parse_uri_reference(*text);
  // A base without a double slash, such as "localhost/api", parses as a bare path with no
  // authority and ends here.
  if (!parsed || !parsed->has_authority() || parsed->host_address().empty()) return std::nullopt;
  boost::urls::url url(*parsed);
  // No lowercasing is needed, because dictationServiceURL has already set the scheme from
  // lowercase literals.
  const bool secure = url.scheme() == "wss" || url.scheme() == "https";
  if (!secure && !isLoopbackHost(url)) return std::nullopt;
  return url;
}

}  // namespace

std::string_view rawValue(DictationHost host) { return kDictationHosts.text(host); }

// The two URLs are fixed when the program is compiled; only the custom one can come from the
// defaults at run time.
DictationServiceSettings DictationServiceSettings::standard() {
  return DictationServiceSettings{TOLVANE_DICTATION_PRODUCTION_URL, TOLVANE_DICTATION_STAGING_URL, Defaults()};
}

std::string baseURL(DictationHost host, const DictationServiceSettings& settings) {
  switch (host) {
    case DictationHost::production:
      return settings.productionBaseURL;
    case DictationHost::staging:
      return settings.stagingBaseURL;
    case DictationHost::custom:
      break;
  }
  // Reached for the custom host. Without a stored URL the local service address is used, so a base
  // is always returned.
  if (auto custom = settings.defaults.value(kApiCustomDictationURLKey)) return custom->absoluteString();
  return std::string(kLocalDictationBaseURL);
}

std::optional<std::string> dictationServiceURL(std::string_view path, bool webSocket, DictationHost host,
                                               const DictationServiceSettings& settings) {
  const auto base = baseURL(host, settings);
  auto parsed = boost::urls::parse_uri_reference(base);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);

  std::string scheme;
  // A base without a scheme counts as unencrypted, so endpointComponents lets it through only for
  // loopback hosts.
  if (!url.has_scheme()) {
    scheme = webSocket ? "ws" : "http";
  } else {
    const auto given = lowercasedASCII(url.scheme());
    // Either secure scheme keeps the request encrypted, whether the base was written for HTTP or
    // for web sockets. Any other scheme turns into ws or http.
    const bool secure = given == "https" || given == "wss";
    scheme = webSocket ? (secure ? "wss" : "ws") : (secure ? "https" : "http");
  }
  url.set_scheme(scheme);

  // Both parts are trimmed and joined with single slashes, so it does not matter whether the base
  // ends or the path begins with one.
  std::string newPath = "/";
  const std::string basePath = url.path();
  if (basePath != "/") {
    const auto trimmed = trimmedSlashes(basePath);
    if (!trimmed.empty()) {
      newPath += trimmed;
      newPath += "/";
    }
  }
  newPath += trimmedSlashes(path);
  // path() gave the decoded text and set_path encodes it again, so existing percent escapes are
  // not escaped twice.
  url.set_path(newPath);
  url.remove_query();
  url.remove_fragment();
  return std::string(url.buffer());
}

std::optional<Foundation::URL> streamingTranscriptionURL(const std::optional<std::string>& language, bool postprocess,
                                                         const std::vector<std::string>& keyterms, DictationHost host,
                                                         const DictationServiceSettings& settings) {
  auto url = endpointComponents(kStreamingPath, true, host, settings);
  if (!url) return std::nullopt;
  // A view that edits the URL in place, which is why the buffer read at the end contains the
  // parameters.
  auto params = url->params();
  params.clear();
  params.append({"time_limit", "360000"});
  params.append({"multi_channel", "false"});
  // Without terms the parameter is left out altogether, not sent empty.
  if (!keyterms.empty()) {
    // Joined as they are: a comma inside a term is not escaped.
    std::string joined = keyterms.front();
    for (std::size_t i = 1; i < keyterms.size(); ++i) joined += "," + keyterms[i];
    params.append({"keyterms", joined});
  }
  if (language) params.append({"language", *language});
  // The two parameters go together; when postprocessing is off, neither is sent.
  if (postprocess) {
    params.append({"postprocess", "true"});
    params.append({"postprocess_async", "true"});
  }
  return Foundation::URL::fromString(url->buffer());
}

// Uses an HTTP scheme instead of a web socket one, but passes the same host and TLS check as
// streaming. Without a language the URL has no query.
std::optional<Foundation::URL> prerecordedTranscriptionURL(const std::optional<std::string>& language,
                                                           DictationHost host,
                                                           const DictationServiceSettings& settings) {
  auto url = endpointComponents(kPrerecordedPath, false, host, settings);
  if (!url) return std::nullopt;
  if (language) {
    auto params = url->params();
    params.clear();
    params.append({"language", *language});
  }
  return Foundation::URL::fromString(url->buffer());
}

// Version "1.2" and system version "14.5" give "Tolvane/1.2 (x-macOS Version 14.5)".
std::string makeDictationUserAgent(std::string_view version, std::string_view systemVersion) {
  std::string agent = "Tolvane/";
  agent += version;
  agent += " (x-macOS Version ";
  agent += systemVersion;
  agent += ")";
  return agent;
}

// Built once on first use and never destroyed, so the reference stays valid until the process
// ends.
const std::string& dictationUserAgent() {
  static const Foundation::NoDestructor<std::string> agent(
      makeDictationUserAgent(Version::current().description(), operatingSystemVersionString()));
  return *agent;
}

}  // namespace tolvane::MediaAndDictation

namespace tolvane {
// Searches the table that rawValue reads, so the two directions cannot drift apart. The
// specialisation has to stand in the namespace of the primary template, outside MediaAndDictation.
template <>
std::optional<MediaAndDictation::DictationHost> fromRawValue<MediaAndDictation::DictationHost>(std::string_view raw) {
  return MediaAndDictation::kDictationHosts.find(raw);
}
}  // namespace tolvane
