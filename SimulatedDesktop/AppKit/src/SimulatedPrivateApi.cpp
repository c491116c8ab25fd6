/*
 * Installs an observer on the shared private API object that posts a message to the world for each
 * method exchange, naming both methods.
 */
#include "SimulatedDesktop/SimulatedPrivateApi.hpp"

#include <string>

#include "AppKit/PrivateApi.hpp"
#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

namespace SimulatedDesktop {

namespace {

// Class "NSView" with selector "display" gives "-[NSView display]".
std::string methodName(const AppKit::PrivateApiMethod& method) {
  return "-[" + method.className + " " + method.selector + "]";
}

}  // namespace

// The observer holds the link weakly, so it does not keep the connection alive; once the link is
// gone, exchanges pass unreported.
void journalPrivateApiExchanges(const std::shared_ptr<WorldLink>& link, pid_t self) {
  std::weak_ptr<WorldLink> weakLink = link;
  AppKit::PrivateApi::shared().setExchangeObserver([weakLink, self](const AppKit::PrivateApiExchange& exchange) {
    auto strong = weakLink.lock();
    if (!strong) return;
    strong->post(MethodsExchanged{self, methodName(exchange.first), methodName(exchange.second)});
  });
}

}  // namespace SimulatedDesktop
