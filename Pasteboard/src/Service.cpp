#include "Pasteboard/Service.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Pasteboard/ClipboardEntryExtractor.hpp"
#include "Pasteboard/Log+Pasteboard.hpp"
#include "Pasteboard/Router.hpp"
#include "TolvaneKit/Build/BuildFlavor.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Conventions.hpp"
#include "XPC/XPCListener.hpp"

namespace tolvane::Pasteboard {

using Domain = Log::Domains::Pasteboard;

namespace {

// The programs that may hold the other end of the connection: the main
// application of the bundle this helper lies in
// ("<bundle>/Contents/XPCServices/pasteboard.xpc/Contents/MacOS/pasteboard"
// gives "<bundle>/Contents/MacOS/Tolvane").
std::vector<std::string> pasteboardAllowedClients() {
  std::error_code error;
  auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return {};
  auto contents = self.parent_path().parent_path().parent_path().parent_path().parent_path();
  return {(contents / "MacOS" / "Tolvane").string()};
}

// Removes the large-content files that a process ended early left behind
// in the private temporary folder; a folder that cannot be had leaves them.
void removeStaleClipboardFiles(const ClipboardCaptureEnvironment& environment) {
  try {
    auto folder = environment.extraction.temporaryDirectory ? *environment.extraction.temporaryDirectory
                                                            : NSWorkspace::userTemporaryDirectory();
    ClipboardEntryExtractor::removeStaleFiles(folder);
  } catch (...) {
    // Nothing of the service depends on it.
  }
}

}  // namespace

Service::Service(std::string identifier, Exit exit, ClipboardCaptureEnvironment environment)
    : identifier_(std::move(identifier)), exit_(std::move(exit)), environment_(std::move(environment)) {}

Service::~Service() { Log::logger::info(Domain{}, "XPC Service has been deinitialized"); }

void Service::handleSessionRequest(::XPC::XPCSession session) {
  Dispatch::preconditionMainThread("The pasteboard helper's objects");
  Log::logger::info(Domain{}, "XPC Service received a session request");
  auto router = std::make_shared<Router>(weak_from_this(), session);
  std::weak_ptr<Router> weak = router;
  // The session delivers on the main queue, so the router runs there.
  session.setIncomingMessageHandler([weak](const ::XPC::XPCReceivedMessage& message) {
    if (auto router = weak.lock()) (void)router->handleIncomingRequest(message);
  });
  session.setCancellationHandler([weak](const ::XPC::XPCRichError& error) {
    if (auto router = weak.lock()) router->handleCancellation(error);
  });
  sessions_.emplace_back(session, std::move(router));
  session.activate();
}

void Service::tearDown(int code) {
  Log::logger::info(Domain{}, "Tearing down XPC Service");
  removeStaleClipboardFiles(environment_);
  exit_(code);
}

int Service::main(ClipboardCaptureEnvironment environment) {
  // A client that goes away must not end the process by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  Log::setProcessesSinksAsynchronously(false);
  Log::setSystemLogs(Log::SystemSettings(isPrivate(currentBuildFlavor()), false));
  // Records reach standard error as well, where the spawning client's
  // output goes.
  Log::registerSink([](const Log::Entry& entry) {
    std::fprintf(stderr, "%s\n", entry.message.c_str());
    std::fflush(stderr);
  });
  Log::logger::info(Domain{}, "XPC Service has been started");

  // The main loop lives for the whole process: pool threads may still post
  // to it while the process exits.
  static Foundation::NoDestructor<boost::asio::io_context> loop;
  MainActor::bind(*loop);
  // Made once and never destroyed: the process ends by exiting, never by
  // unwinding, so no session handler can outlive it.
  static Foundation::NoDestructor<std::shared_ptr<Service>> service(std::make_shared<Service>(
      ReverseDNS::current().rawValue(),
      [](int code) {
        std::fflush(nullptr);
        std::_Exit(code);
      },
      std::move(environment)));
  // Only the bundle's own application of this user may talk to the helper.
  if (auto refusal = ::XPC::checkInheritedPeer(::XPC::kServiceConnectionDescriptor, pasteboardAllowedClients())) {
    XPC::logRefusedPeer(*refusal);
    std::fflush(nullptr);
    std::_Exit(1);
  }
  removeStaleClipboardFiles((*service)->captureEnvironment());
  boost::asio::post(*loop, [] {
    try {
      (*service)->handleSessionRequest(
          ::XPC::XPCSession::peer(::XPC::kServiceConnectionDescriptor, Dispatch::DispatchQueue::main()));
    } catch (const std::exception& error) {
      std::fprintf(stderr, "The service could not start: %s\n", error.what());
      std::fflush(nullptr);
      std::_Exit(1);
    }
  });
  // Nothing ends the loop, and the process is never ended for being idle:
  // it lives until a session ends or asks it to stop (or it is killed).
  auto guard = boost::asio::make_work_guard(*loop);
  loop->run();
  return 1;
}

}  // namespace tolvane::Pasteboard
