#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+WebsiteBlocking.hpp"

#include <array>

namespace tolvane::XPC {

namespace {
using Mode = WebsiteBlockingConfiguration::Mode;
constexpr std::array<std::string_view, 2> kStates = {"restore", "active"};

// The private enumeration of the mode's "kind".
enum class Kind { whitelist, blacklist };
constexpr std::array<std::string_view, 2> kKinds = {"whitelist", "blacklist"};
}  // namespace

std::string_view rawValue(WebsiteBlockingConfiguration::State value) { return caseName(kStates, value); }
std::optional<WebsiteBlockingConfiguration::State> fromRawValue(Tag<WebsiteBlockingConfiguration::State>,
                                                                std::string_view text) {
  return caseNamed<WebsiteBlockingConfiguration::State>(kStates, text);
}

void encode(Encoder& encoder, const Mode& mode) {
  auto container = encoder.container();
  if (const auto* whitelist = std::get_if<Mode::Whitelist>(&mode.value)) {
    container.encode(kKinds[0], CodingKeyRef("kind"));
    container.encode(whitelist->hosts, CodingKeyRef("hosts"));
    container.encode(whitelist->allowAllOnEmpty, CodingKeyRef("allowAllOnEmpty"));
  } else {
    container.encode(kKinds[1], CodingKeyRef("kind"));
    container.encode(std::get<Mode::Blacklist>(mode.value).hosts, CodingKeyRef("hosts"));
  }
}

Mode decode(Decoder& decoder, Tag<Mode>) {
  auto container = decoder.container();
  auto text = container.decode<std::string>(CodingKeyRef("kind"));
  auto kind = caseNamed<Kind>(kKinds, text);
  if (!kind) {
    throw dataCorruptedError(CodingKeyRef("kind"), container,
                             "Cannot initialize Kind from invalid String value " + text);
  }
  auto hosts = container.decode<std::vector<std::string>>(CodingKeyRef("hosts"));
  if (*kind == Kind::blacklist) return Mode::blacklist(std::move(hosts));
  return Mode::whitelist(std::move(hosts), container.decode<bool>(CodingKeyRef("allowAllOnEmpty")));
}

}  // namespace tolvane::XPC
