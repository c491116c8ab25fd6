#include "SimulatedDesktop/SimulatedServiceManagement.hpp"

#include <boost/asio/post.hpp>

#include <string>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

namespace {

using ServiceManagement::SMAppServiceIdentity;
using ServiceManagement::SMAppServiceKind;
using ServiceManagement::SMAppServiceStatus;

ServiceItemKind itemKind(SMAppServiceKind kind) {
  switch (kind) {
    case SMAppServiceKind::mainApp:
      return ServiceItemKind::mainApp;
    case SMAppServiceKind::agent:
      return ServiceItemKind::agent;
    case SMAppServiceKind::daemon:
      return ServiceItemKind::daemon;
  }
  return ServiceItemKind::agent;
}

}  // namespace

SimulatedServiceManagement::SimulatedServiceManagement(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("A simulated service manager needs a world link");
}

Foundation::AnyError SimulatedServiceManagement::serviceError(std::int64_t code) {
  std::string description = "The service manager refused the request.";
  if (code == kServiceErrorJobNotFound) description = "The service is not registered.";
  if (code == kServiceErrorJobPlistNotFound) description = "The service's description is not in the application.";
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::move(description));
  return std::make_shared<Foundation::NSError>("SMAppServiceErrorDomain", code, std::move(info));
}

SMAppServiceStatus SimulatedServiceManagement::status(const SMAppServiceIdentity& service) {
  auto status = link_->query("serviceStatus", [self = self_, kind = itemKind(service.kind), name = service.plistName](
                                                  World& world) { return world.serviceStatus(self, kind, name); });
  // The world keeps numbers, so a scripted status outside the four reaches
  // the caller as the platform would hand it.
  return static_cast<SMAppServiceStatus>(status);
}

void SimulatedServiceManagement::registerService(const SMAppServiceIdentity& service) {
  auto failure =
      link_->query("registerService", [self = self_, kind = itemKind(service.kind), name = service.plistName](
                                          World& world) { return world.registerService(self, kind, name); });
  if (failure) serviceError(*failure)->raise();
}

void SimulatedServiceManagement::unregisterService(const SMAppServiceIdentity& service,
                                                   ServiceManagement::SMAppServiceCompletion completion) {
  link_->post("unregisterService", [self = self_, kind = itemKind(service.kind), name = service.plistName,
                                    completion = std::move(completion)](World& world) {
    auto failure = world.unregisterService(self, kind, name);
    if (!completion) return;
    Foundation::AnyError error = failure ? serviceError(*failure) : nullptr;
    // Never on the world's queue: the completion may ask the world again.
    boost::asio::post(Dispatch::sharedThreadPool(),
                      [completion, error, activity = Dispatch::RuntimeActivity::Token()] { completion(error); });
  });
}

void SimulatedServiceManagement::openLoginItemsSettings() {
  link_->post("openLoginItemsSettings", [self = self_](World& world) { world.openLoginItemsSettings(self); });
}

}  // namespace SimulatedDesktop
