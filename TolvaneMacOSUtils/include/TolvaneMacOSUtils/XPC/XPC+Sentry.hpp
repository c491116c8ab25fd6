#pragma once

// The crash-reporter settings that the main application hands to each
// helper in the first message of a session.

#include <optional>
#include <string>
#include <string_view>

#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"

namespace tolvane::XPC {

// The hand-over record: every field required except `dist`, which is
// written only when present. Equal field by field.
struct SentryConfiguration {
  std::string dsn;
  std::string userId;
  std::string releaseName;
  std::string environment;
  std::optional<std::string> dist;
  double samplingRate = 0;
  bool submitErrorsByDefault = false;
  bool debugLogging = false;

  bool operator==(const SentryConfiguration&) const = default;

  // The running program's own crash-reporter settings as a hand-over
  // record; none when its error reporting is off.
  static std::optional<SentryConfiguration> current();
  // Helper side: starts this process's crash reporter from the record,
  // tagged with the process name. The first configuration wins for the life
  // of the process; settings the reporter refuses are logged and leave
  // reporting off.
  void apply(std::string_view process) const;
};
BOOST_DESCRIBE_STRUCT(SentryConfiguration, (),
                      (dsn, userId, releaseName, environment, dist, samplingRate, submitErrorsByDefault, debugLogging))
constexpr TypeNameDeclaration codingTypeName(Tag<SentryConfiguration>) {
  return {"TolvaneMacOSUtils", "XPC.SentryConfiguration"};
}

}  // namespace tolvane::XPC

namespace tolvane::Updater::Request {

// The updater's message that carries the settings, one way, first on its
// session ("id" "ConfigureSentry").
struct ConfigureSentry : XPC::IdentifiableMessage<ConfigureSentry> {
  XPC::SentryConfiguration configuration;

  ConfigureSentry() = default;
  explicit ConfigureSentry(XPC::SentryConfiguration configuration) : configuration(std::move(configuration)) {}
};
BOOST_DESCRIBE_STRUCT(ConfigureSentry, (), (configuration))
constexpr TypeNameDeclaration codingTypeName(Tag<ConfigureSentry>) {
  return {"TolvaneMacOSUtils", "Updater.Request.ConfigureSentry"};
}

}  // namespace tolvane::Updater::Request
