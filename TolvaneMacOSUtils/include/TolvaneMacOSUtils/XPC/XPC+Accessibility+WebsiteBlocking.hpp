#pragma once

// Website-blocking messages: one-way messages that steer the blocking of a
// focus session.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility.hpp"

namespace tolvane::XPC {

// Applies a blocking configuration, in full (one way).
struct Accessibility::Request::StartWebsiteBlocking : IdentifiableMessage<StartWebsiteBlocking> {
  struct Configuration {
    enum class State { restore, active };

    // Which hosts are forbidden. Coded flat: "kind", "hosts" and, for a
    // whitelist only, "allowAllOnEmpty".
    struct Mode {
      struct Whitelist {
        std::vector<std::string> hosts;
        bool allowAllOnEmpty;  // zero when value-initialised
      };
      struct Blacklist {
        std::vector<std::string> hosts;
      };
      std::variant<Whitelist, Blacklist> value;

      static Mode whitelist(std::vector<std::string> hosts, bool allowAllOnEmpty) {
        return {Whitelist{std::move(hosts), allowAllOnEmpty}};
      }
      static Mode blacklist(std::vector<std::string> hosts) { return {Blacklist{std::move(hosts)}}; }
    };

    std::string id;  // the focus session's identifier
    State state = State::active;
    Mode mode;
    std::optional<double> snoozeDuration;            // seconds
    std::optional<double> restoreServiceExpiration;  // seconds
  };

  Configuration configuration;

  StartWebsiteBlocking() = default;
  explicit StartWebsiteBlocking(Configuration configuration) : configuration(std::move(configuration)) {}
};

using WebsiteBlockingConfiguration = Accessibility::Request::StartWebsiteBlocking::Configuration;
std::string_view rawValue(WebsiteBlockingConfiguration::State value);
std::optional<WebsiteBlockingConfiguration::State> fromRawValue(Tag<WebsiteBlockingConfiguration::State>,
                                                                std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<WebsiteBlockingConfiguration::State>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.StartWebsiteBlocking.Configuration.State"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<WebsiteBlockingConfiguration::Mode>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.StartWebsiteBlocking.Configuration.Mode"};
}
void encode(Encoder& encoder, const WebsiteBlockingConfiguration::Mode& mode);
WebsiteBlockingConfiguration::Mode decode(Decoder& decoder, Tag<WebsiteBlockingConfiguration::Mode>);
BOOST_DESCRIBE_STRUCT(Accessibility::Request::StartWebsiteBlocking::Configuration, (),
                      (id, state, mode, snoozeDuration, restoreServiceExpiration))
constexpr TypeNameDeclaration codingTypeName(Tag<WebsiteBlockingConfiguration>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.StartWebsiteBlocking.Configuration"};
}
BOOST_DESCRIBE_STRUCT(Accessibility::Request::StartWebsiteBlocking, (), (configuration))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::StartWebsiteBlocking>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.StartWebsiteBlocking"};
}

// Ends blocking (one way).
struct Accessibility::Request::StopWebsiteBlocking : IdentifiableMessage<StopWebsiteBlocking> {};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::StopWebsiteBlocking, (), ())
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::StopWebsiteBlocking>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.StopWebsiteBlocking"};
}

// Shows `websiteURL` in the browser `browserBundleId` (one way).
struct Accessibility::Request::RestoreWebsiteInBrowser : IdentifiableMessage<RestoreWebsiteInBrowser> {
  Foundation::URL websiteURL;
  std::string browserBundleId;

  // A placeholder address, replaced by decoding.
  RestoreWebsiteInBrowser() : websiteURL(Foundation::URL::fileURL("/")) {}
  RestoreWebsiteInBrowser(Foundation::URL websiteURL, std::string browserBundleId)
      : websiteURL(std::move(websiteURL)), browserBundleId(std::move(browserBundleId)) {}
};
BOOST_DESCRIBE_STRUCT(Accessibility::Request::RestoreWebsiteInBrowser, (), (websiteURL, browserBundleId))
constexpr TypeNameDeclaration codingTypeName(Tag<Accessibility::Request::RestoreWebsiteInBrowser>) {
  return {"TolvaneMacOSUtils", "XPC.Accessibility.Request.RestoreWebsiteInBrowser"};
}

}  // namespace tolvane::XPC
