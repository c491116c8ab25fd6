#pragma once

// The updater protocol's requests and announcements. Each carries an "id"
// equal to its type name ("Update", "Restart", "Replace"); a request and
// the announcement of the same name never travel in the same direction.

#include <optional>

#include "Foundation/URL.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Sentry.hpp"
#include "TolvaneMacOSUtilsUpdater/Updater+Steps.hpp"

namespace tolvane::Updater {

template <class Self>
using IdentifiableMessage = XPC::IdentifiableMessage<Self>;

namespace Request {

// Installs a downloaded update (one way, application to agent).
struct Update : IdentifiableMessage<Update> {
  Foundation::URL bundleURL = Foundation::URL::fileURL("/");
  Foundation::URL archiveURL = Foundation::URL::fileURL("/");  // the disk image
  Foundation::URL targetURL = Foundation::URL::fileURL("/");
  // Relaunch without showing a window; always written, false when missing.
  bool silent = false;
  std::optional<Foundation::URL> backendDirectoryURL;

  Update() = default;
  Update(Foundation::URL bundle, Foundation::URL dmg, Foundation::URL target, bool silent,
         std::optional<Foundation::URL> backendDirectory)
      : bundleURL(std::move(bundle)),
        archiveURL(std::move(dmg)),
        targetURL(std::move(target)),
        silent(silent),
        backendDirectoryURL(std::move(backendDirectory)) {}
  bool operator==(const Update&) const = default;
};
BOOST_DESCRIBE_STRUCT(Update, (), (bundleURL, archiveURL, targetURL, silent, backendDirectoryURL))
constexpr auto codingDefaults(Tag<Update>) { return std::tuple{&Update::silent}; }
constexpr TypeNameDeclaration codingTypeName(Tag<Update>) {
  return {"TolvaneMacOSUtilsUpdater", "Updater.Request.Update"};
}

// Relaunches the application (one way, application to agent).
struct Restart : IdentifiableMessage<Restart> {
  Foundation::URL bundleURL = Foundation::URL::fileURL("/");
  std::optional<Foundation::URL> backendDirectoryURL;

  Restart() = default;
  Restart(Foundation::URL bundle, std::optional<Foundation::URL> backendDirectory)
      : bundleURL(std::move(bundle)), backendDirectoryURL(std::move(backendDirectory)) {}
  bool operator==(const Restart&) const = default;
};
BOOST_DESCRIBE_STRUCT(Restart, (), (bundleURL, backendDirectoryURL))
constexpr TypeNameDeclaration codingTypeName(Tag<Restart>) {
  return {"TolvaneMacOSUtilsUpdater", "Updater.Request.Restart"};
}

// Asks the privileged daemon to put `sourceURL` in the place of `targetURL`
// and then remove `cleanupURL`, if any (request with one reply).
struct Replace : IdentifiableMessage<Replace> {
  Foundation::URL sourceURL = Foundation::URL::fileURL("/");
  Foundation::URL targetURL = Foundation::URL::fileURL("/");
  std::optional<Foundation::URL> cleanupURL;

  Replace() = default;
  Replace(Foundation::URL source, Foundation::URL target, std::optional<Foundation::URL> cleanup)
      : sourceURL(std::move(source)), targetURL(std::move(target)), cleanupURL(std::move(cleanup)) {}
  bool operator==(const Replace&) const = default;
};
BOOST_DESCRIBE_STRUCT(Replace, (), (sourceURL, targetURL, cleanupURL))
constexpr TypeNameDeclaration codingTypeName(Tag<Replace>) {
  return {"TolvaneMacOSUtilsUpdater", "Updater.Request.Replace"};
}

}  // namespace Request

namespace Announcement {

// One step of an update (agent to application, one message per step).
struct Update : IdentifiableMessage<Update> {
  UpdateStep step;

  Update() = default;
  explicit Update(UpdateStep step) : step(std::move(step)) {}
  bool operator==(const Update&) const = default;
};
BOOST_DESCRIBE_STRUCT(Update, (), (step))
constexpr TypeNameDeclaration codingTypeName(Tag<Update>) {
  return {"TolvaneMacOSUtilsUpdater", "Updater.Announcement.Update"};
}

// One step of a restart (agent to application).
struct Restart : IdentifiableMessage<Restart> {
  RestartStep step;

  Restart() = default;
  explicit Restart(RestartStep step) : step(std::move(step)) {}
  bool operator==(const Restart&) const = default;
};
BOOST_DESCRIBE_STRUCT(Restart, (), (step))
constexpr TypeNameDeclaration codingTypeName(Tag<Restart>) {
  return {"TolvaneMacOSUtilsUpdater", "Updater.Announcement.Restart"};
}

// The daemon's single reply to `Request::Replace`.
struct Replace : IdentifiableMessage<Replace> {
  ReplaceStep step;

  Replace() = default;
  explicit Replace(ReplaceStep step) : step(std::move(step)) {}
  bool operator==(const Replace&) const = default;
};
BOOST_DESCRIBE_STRUCT(Replace, (), (step))
constexpr TypeNameDeclaration codingTypeName(Tag<Replace>) {
  return {"TolvaneMacOSUtilsUpdater", "Updater.Announcement.Replace"};
}

}  // namespace Announcement

}  // namespace tolvane::Updater
