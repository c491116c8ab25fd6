// The program's start: its logging (system log settings, the file log in
// the application's log folder), the service on the main loop.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/LogFile.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "Updater/Log+Updater.hpp"
#include "Updater/Service.hpp"
#include "XPC/XPCListener.hpp"

namespace tolvane::Updater {

using Domain = Log::Domains::Updater;

namespace {

// The application whose log folder the agent's file joins.
constexpr const char* kApplicationIdentifier = "com.tolvane-m.macos";

// The listener over the platform's: the gate runs on the main queue.
class XPCAgentListener final : public AgentListener {
 public:
  explicit XPCAgentListener(std::unique_ptr<::XPC::XPCListener> listener) : listener_(std::move(listener)) {}
  void cancel() override { listener_->cancel(); }

 private:
  std::unique_ptr<::XPC::XPCListener> listener_;
};

// The only client admitted: the installed application of the bundle this
// agent lies in ("<bundle>/Contents/MacOS/Updater" gives
// "<bundle>/Contents/MacOS/Tolvane"), by device and inode.
std::vector<std::string> allowedClients() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  return {(self.parent_path() / "Tolvane").string()};
}

}  // namespace

void Service::setUpFileLog() {
  try {
    auto file =
        std::make_shared<Log::File>("tolvane-updater", ReverseDNS(kApplicationIdentifier), Foundation::Date::now());
    Log::setFileLogs(file);
    Log::logger::info(Domain{}, "Set up file logging", nullptr, false,
                      [&](Log::MessageEvent& event) { event.metadata().set("URL", file->url()); });
  } catch (...) {
    Log::logger::error(Domain{}, "🔥 File logging couldn't be set up.", Foundation::currentError());
  }
}

int Service::main(Environment environment) {
  // A client that goes away must not end the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  Log::setSystemLogs(Log::SystemSettings(isPrivate(currentBuildFlavor()), false));
  setUpFileLog();
  Log::logger::info(Domain{}, "LaunchAgent has been started");

  // The main loop lives for the whole process: pool threads may still post
  // to it while the process exits.
  static Foundation::NoDestructor<boost::asio::io_context> loop;
  MainActor::bind(*loop);
  if (!environment.exit) {
    environment.exit = [](int code) {
      if (auto file = Log::fileLogs()) file->flush();
      std::fflush(nullptr);
      // Without static destructors: pool threads may still run.
      std::_Exit(code);
    };
  }
  // Made once and never destroyed: the process ends by exiting, never by
  // unwinding, so no session handler outlives it.
  static Foundation::NoDestructor<std::shared_ptr<Service>> service;
  *service = Service::make(kIdentifier, std::move(environment),
                           [](::XPC::XPCListener::IncomingSessionHandler gate) -> std::unique_ptr<AgentListener> {
                             auto listener = std::make_unique<::XPC::XPCListener>(
                                 kIdentifier, allowedClients(), Dispatch::DispatchQueue::main(), std::move(gate),
                                 [](const ::XPC::PeerRefusal& refusal) { XPC::logRefusedPeer(refusal); });
                             return std::make_unique<XPCAgentListener>(std::move(listener));
                           });
  auto guard = boost::asio::make_work_guard(*loop);
  loop->run();
  service->reset();
  return 0;
}

}  // namespace tolvane::Updater
