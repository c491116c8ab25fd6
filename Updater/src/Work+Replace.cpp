// The bundle replacement: directly, re-staged across volumes, or through
// the privileged daemon.
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <utility>

#include "Foundation/UUID.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "TolvaneMacOSUtilsUpdater/NSFileManager+Bundle.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Work.hpp"
#include "XPC/XPCListener.hpp"

namespace tolvane::Updater {

using Domain = Log::Domains::Updater;

namespace {

constexpr int kPosixCrossDevice = 18;
constexpr const char* kPosixErrorDomain = "NSPOSIXErrorDomain";
// How deep underlying errors are followed.
constexpr int kMaximumUnderlyingDepth = 256;

class XPCDaemonConnection final : public DaemonConnection {
 public:
  explicit XPCDaemonConnection(::XPC::XPCSession session) : session_(std::move(session)) {}
  std::string sendSync(std::string payload) override { return session_.sendSync(std::move(payload)); }
  void cancel(const std::string& reason) override { session_.cancel(reason); }

 private:
  ::XPC::XPCSession session_;
};

std::shared_ptr<DaemonConnection> connectPrivilegedService(const std::string& name) {
  // A privileged service that nobody serves is a failed connection, not a
  // failed send; a listener that is not the privileged folder's user fails
  // the session at its first send.
  auto path = ::XPC::privilegedServiceSocketPath(name);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0 || !S_ISSOCK(status.st_mode)) {
    throw ::XPC::XPCRichError::invalid("No service " + name + " is listening");
  }
  auto session = ::XPC::XPCSession::machService(name, std::nullopt, ::XPC::InitializationOptions::privileged);
  session.activate();
  return std::make_shared<XPCDaemonConnection>(std::move(session));
}

bool exists(const Foundation::URL& url) {
  struct stat status {};
  return ::lstat(url.path().c_str(), &status) == 0;
}

[[noreturn]] void raiseReplaceError(Log::Message reason, Log::Message help, Foundation::AnyError underlying,
                                    Log::SourceCodeLocation location = Log::SourceCodeLocation::current()) {
  throw CommonError(Domain{}, std::move(reason), ErrorSubmission::never, std::move(help), std::nullopt,
                    std::move(underlying), {}, Foundation::Date::now(), location);
}

}  // namespace

bool Work::isCrossVolumeError(const Foundation::Error& error) {
  auto current = error.nsError();
  for (int depth = 0; depth < kMaximumUnderlyingDepth; ++depth) {
    if (current.domain() == kPosixErrorDomain && current.code() == kPosixCrossDevice) return true;
    auto underlying = current.userInfo().find(Foundation::NSUnderlyingErrorKey);
    if (underlying == current.userInfo().end()) return false;
    const auto* next = underlying->second.error();
    if (next == nullptr || !*next) return false;
    current = (*next)->nsError();
  }
  return false;
}

void Work::replace(const Foundation::URL& source, const Foundation::URL& target) const {
  Log::logger::info(Domain{}, "Replacing bundles…", nullptr, false, [&](Log::MessageEvent& event) {
    event.metadata().set("Source", source);
    event.metadata().set("Target", target);
  });
  const auto& environment = this->environment();
  auto replaceItem = [&environment](const Foundation::URL& from, const Foundation::URL& to) {
    if (environment.replaceItem) {
      environment.replaceItem(from, to);
    } else {
      NSFileManager::replaceBundle(from, to);
    }
  };
  // Nothing there yet: a copy (the source stays).
  if (!exists(target)) return replaceItem(source, target);
  try {
    return replaceItem(source, target);
  } catch (const Foundation::Error& error) {
    if (!isCrossVolumeError(error)) throw;
  }
  Log::logger::info(Domain{}, "Bundle replace crossed volumes; re-staging on the target volume", nullptr, false,
                    [&](Log::MessageEvent& event) { event.metadata().set("Target", target); });
  // "<UUID>.<target's name>" in the target's folder.
  auto targetPath = target.path();
  while (targetPath.size() > 1 && targetPath.back() == '/') targetPath.pop_back();
  std::filesystem::path targetItem(targetPath);
  auto staging = Foundation::URL::fileURL(
      (targetItem.parent_path() / (Foundation::UUID().uuidString() + "." + targetItem.filename().string())).string(),
      true);
  // A copy onto the target's volume (the source stays), then the swap.
  replaceItem(source, staging);
  try {
    replaceItem(staging, target);
  } catch (const Foundation::Error&) {
    std::error_code ignored;
    std::filesystem::remove_all(staging.path(), ignored);
    throw;
  }
}

void Work::replaceViaDaemon(const Foundation::URL& source, const Foundation::URL& target,
                            const std::optional<Foundation::URL>& cleanup) const {
  Log::logger::info(Domain{}, "Delegating bundle replacement to the privileged LaunchDaemon…", nullptr, false,
                    [&](Log::MessageEvent& event) {
                      event.metadata().set("Mach service", std::string(kDaemonService));
                      event.metadata().set("Source", source);
                      event.metadata().set("Target", target);
                      if (cleanup) event.metadata().set("Cleanup", *cleanup);
                    });
  std::shared_ptr<DaemonConnection> connection;
  try {
    connection = environment().connectDaemon ? environment().connectDaemon(kDaemonService)
                                             : connectPrivilegedService(kDaemonService);
  } catch (const Foundation::Error& error) {
    raiseReplaceError(
        "Couldn't connect to the privileged updater LaunchDaemon.",
        Log::Message(std::string("It may not be enabled in Login Items. Mach service: ") + kDaemonService),
        error.clone());
  }
  // Cancelled whatever the answer.
  struct Closing {
    std::shared_ptr<DaemonConnection> connection;
    ~Closing() { connection->cancel("Bundle replacement finished"); }
  } closing{connection};
  Announcement::Replace reply;
  try {
    auto answer = connection->sendSync(XPC::messageEncoder().encode(Request::Replace(source, target, cleanup)));
    reply = XPC::messageDecoder().decode<Announcement::Replace>(answer);
  } catch (const Foundation::Error& error) {
    raiseReplaceError("Couldn't complete the replace via the privileged LaunchDaemon.",
                      "The daemon may not be enabled or stopped responding.", error.clone());
  }
  if (reply.step.kind() == ReplaceStep::Kind::failed) {
    raiseReplaceError("The privileged LaunchDaemon failed to replace the bundle.", Log::Message(reply.step.reason()),
                      nullptr);
  }
  Log::logger::info(Domain{}, "Privileged LaunchDaemon replaced the bundle");
}

}  // namespace tolvane::Updater
