#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Pasteboard/ClipboardCaptureWorker.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::Pasteboard {

class Router;

// The pasteboard helper service: accepts every session the transport let
// through and gives each its router; `StopObserving` or the end of any
// session ends the process with status 0. The one long-lived object of the
// process; main actor.
class Service : public std::enable_shared_from_this<Service> {
 public:
  // Ends the process with a status; the program's exits without running
  // destructors, a test's records the status.
  using Exit = std::function<void(int)>;

  Service(std::string identifier, Exit exit, ClipboardCaptureEnvironment environment = {});
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& identifier() const { return identifier_; }
  // What the routers' capture workers work with.
  const ClipboardCaptureEnvironment& captureEnvironment() const { return environment_; }

  // Accepts a session delivered on the main queue: logs the request, makes
  // its router and routes the session's messages and its end to it, then
  // activates the session.
  void handleSessionRequest(::XPC::XPCSession session);
  // Logs "Tearing down XPC Service", removes the large-content files that
  // outlived their time, and ends the process with `code`.
  void tearDown(int code);

  // The program's entry point: logging, the service over the connection
  // that the spawning client handed over (its workers working with
  // `environment`), the main loop. Returns only when the service could not
  // start.
  static int main(ClipboardCaptureEnvironment environment = {});

 private:
  std::string identifier_;
  Exit exit_;
  ClipboardCaptureEnvironment environment_;
  // Sessions and their routers, for the life of the process.
  std::vector<std::pair<::XPC::XPCSession, std::shared_ptr<Router>>> sessions_;
};

}  // namespace tolvane::Pasteboard
