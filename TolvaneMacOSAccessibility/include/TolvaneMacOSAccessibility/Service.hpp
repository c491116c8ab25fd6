#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "XPC/XPCSession.hpp"

namespace tolvane::MacOSAccessibility {

class Router;

// The helper service: accepts every session the transport let through and
// gives each its router; the first session that ends ends the process
// (status 0). The one long-lived object of the process; main actor.
class Service : public std::enable_shared_from_this<Service> {
 public:
  // Ends the process with a status; the program's exits without running
  // destructors, a test's records the status.
  using Exit = std::function<void(int)>;

  Service(std::string identifier, Exit exit);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  const std::string& identifier() const { return identifier_; }

  // Accepts a session delivered on the main queue: logs the request, makes
  // its router and routes the session's messages and its end to it, then
  // activates the session.
  void handleSessionRequest(::XPC::XPCSession session);
  // Logs "Tearing down XPC Service", gives back the user's clipboard if an
  // injection borrowed it, and ends the process with `code`.
  void tearDown(int code);

  // The program's entry point: logging, the service over the connection
  // that the spawning client handed over, the main loop. Returns only when
  // the service could not start.
  static int main();

 private:
  std::string identifier_;
  Exit exit_;
  // Sessions and their routers, for the life of the process.
  std::vector<std::pair<::XPC::XPCSession, std::shared_ptr<Router>>> sessions_;
};

}  // namespace tolvane::MacOSAccessibility
