#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"

// The dictation service's environments, its two endpoints and the
// identification every dictation request sends. Stateless but for the
// user agent, made once.
namespace tolvane::MediaAndDictation {

// Which dictation service a session talks to. Raw texts "production",
// "staging" and "custom", matched exactly.
enum class DictationHost : std::uint8_t { production, staging, custom };

std::string_view rawValue(DictationHost host);

}  // namespace tolvane::MediaAndDictation

namespace tolvane {
template <>
std::optional<MediaAndDictation::DictationHost> fromRawValue<MediaAndDictation::DictationHost>(std::string_view raw);
}  // namespace tolvane

namespace tolvane::MediaAndDictation {

inline std::optional<DictationHost> fromRawValue(Tag<DictationHost> /*tag*/, std::string_view text) {
  return tolvane::fromRawValue<DictationHost>(text);
}
constexpr TypeNameDeclaration codingTypeName(Tag<DictationHost> /*tag*/) {
  return {"TolvaneDesktopApp", "DictationHost"};
}

// The typed setting of the custom environment's base URL.
inline const Defaults::Key<Foundation::URL> kApiCustomDictationURLKey{"tolvane_apiCustomDictationURL"};

// The local development endpoint that the custom environment uses while the
// setting is unset.
inline constexpr std::string_view kLocalDictationBaseURL = "http://127.0.0.1:3001";

inline constexpr std::string_view kStreamingPath = "/transcribe/v1.4/stream";
inline constexpr std::string_view kPrerecordedPath = "/transcribe/v1.4/prerecorded";

// Where the environments' base URLs come from: the production and staging
// ones are build settings, the custom one the user default (read anew at
// every call).
struct DictationServiceSettings {
  std::string productionBaseURL;
  std::string stagingBaseURL;
  Defaults defaults;

  // The build's base URLs and the application's own defaults.
  static DictationServiceSettings standard();
};

// The base URL of an environment: the custom setting when it holds a URL,
// else the local development endpoint.
std::string baseURL(DictationHost host, const DictationServiceSettings& settings);

// The URL of an endpoint path under the environment's base: the scheme
// made ws/wss (web socket) or http/https, the base path kept with the
// endpoint path after it, query and fragment dropped. None when the base
// does not parse.
std::optional<std::string> dictationServiceURL(std::string_view path, bool webSocket, DictationHost host,
                                               const DictationServiceSettings& settings);

// The streaming URL with its query; none without a host, or when it would
// send the audio without TLS to a host that is not this machine.
std::optional<Foundation::URL> streamingTranscriptionURL(const std::optional<std::string>& language, bool postprocess,
                                                         const std::vector<std::string>& keyterms, DictationHost host,
                                                         const DictationServiceSettings& settings);

// The upload URL, with "language" only when given; none as for the stream.
std::optional<Foundation::URL> prerecordedTranscriptionURL(const std::optional<std::string>& language,
                                                           DictationHost host,
                                                           const DictationServiceSettings& settings);

// "Tolvane/<version> (x-macOS Version <system version>)", made once on
// first use and the same for the rest of the process.
const std::string& dictationUserAgent();

// The user agent's text for a version and a system version.
std::string makeDictationUserAgent(std::string_view version, std::string_view systemVersion);

}  // namespace tolvane::MediaAndDictation
