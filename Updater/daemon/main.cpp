#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "Updater/ReplaceDaemon.hpp"
#include "Updater/Work.hpp"
#include "XPC/XPCListener.hpp"

// The stand-in for the privileged replacement daemon: a privileged named
// service (root's folder, or the stand-in folder that
// TOLVANE_PRIVILEGED_XPC_FOLDER names) that admits only the bundle's
// `Updater` agent and answers each "Replace"
// request for the bundle it lies in (the install location).
int main() {
  std::signal(SIGPIPE, SIG_IGN);
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return 1;
  auto macos = self.parent_path();
  auto bundle = macos.parent_path().parent_path();
  tolvane::Updater::ReplaceDaemon daemon({bundle.string(), tolvane::NSWorkspace::userTemporaryDirectory().string()});
  static Foundation::NoDestructor<boost::asio::io_context> loop;
  tolvane::MainActor::bind(*loop);
  auto peer = std::make_shared<std::function<void(const ::XPC::XPCReceivedMessage&)>>(
      [&daemon](const ::XPC::XPCReceivedMessage& message) {
        (void)message.reply(tolvane::XPC::messageEncoder().encode(daemon.handle(message.payload())));
      });
  struct Handler final : ::XPC::XPCPeerHandler {
    explicit Handler(std::shared_ptr<std::function<void(const ::XPC::XPCReceivedMessage&)>> answer)
        : answer_(std::move(answer)) {}
    void handleIncomingRequest(const ::XPC::XPCReceivedMessage& message) override { (*answer_)(message); }
    void handleCancellation(const ::XPC::XPCRichError&) override {}
    std::shared_ptr<std::function<void(const ::XPC::XPCReceivedMessage&)>> answer_;
  };
  // A folder it may not listen in (none, or not its user's) ends it with
  // the reason.
  std::unique_ptr<::XPC::XPCListener> listener;
  try {
    listener = std::make_unique<::XPC::XPCListener>(
        tolvane::Updater::Work::kDaemonService, std::vector<std::string>{(macos / "Updater").string()},
        Dispatch::DispatchQueue::main(),
        [peer](::XPC::IncomingSessionRequest& request) {
          return request.accept([peer](const ::XPC::XPCSession&) { return std::make_shared<Handler>(peer); });
        },
        [](const ::XPC::PeerRefusal& refusal) { tolvane::XPC::logRefusedPeer(refusal); },
        ::XPC::InitializationOptions::privileged);
  } catch (const ::XPC::XPCRichError& failure) {
    std::fprintf(stderr, "UpdaterDaemon: %s\n", failure.reason().c_str());
    return 1;
  }
  auto guard = boost::asio::make_work_guard(*loop);
  loop->run();
  return 0;
}
