/*
 * Turns service manager calls into world requests that carry the process, the item kind and the
 * plist name. Status and registration wait for the answer, and a refused registration is raised as
 * an error in the caller. Unregistration returns at once and reports through its completion, where
 * a null error means success. Refusals and a lost world both become errors of the same domain,
 * told apart by code and description.
 */
#include "SimulatedDesktop/SimulatedServiceManagement.hpp"

#include <boost/asio/post.hpp>

#include <string>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldServiceRequests.hpp"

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
  // Reached only by a value outside the three enumerators, which then counts as an agent.
  return ServiceItemKind::agent;
}

// The service manager's own code for a service it cannot reach.
constexpr std::int64_t kServiceErrorServiceUnavailable = 7;

// A world that went away before answering: the call ends with an error
// saying so rather than never.
Foundation::AnyError worldLinkFailure(const std::exception_ptr& error) {
  // Kept when what was thrown is not a `std::exception` and so has no text to offer.
  std::string description = "The service manager could not be reached.";
  try {
    // An exception_ptr can be read only by rethrowing it, and it must not be null here.
    std::rethrow_exception(error);
  } catch (const std::exception& failure) {
    description = failure.what();
  } catch (...) {
  }
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::move(description));
  return std::make_shared<Foundation::NSError>("SMAppServiceErrorDomain", kServiceErrorServiceUnavailable,
                                               std::move(info));
}

}  // namespace

SimulatedServiceManagement::SimulatedServiceManagement(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("A simulated service manager needs a world link");
}

Foundation::AnyError SimulatedServiceManagement::serviceError(std::int64_t code) {
  // A code without its own text keeps this sentence, and the error still carries the code
  // unchanged.
  std::string description = "The service manager refused the request.";
  if (code == kServiceErrorJobNotFound) description = "The service is not registered.";
  if (code == kServiceErrorJobPlistNotFound) description = "The service's description is not in the application.";
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::move(description));
  return std::make_shared<Foundation::NSError>("SMAppServiceErrorDomain", code, std::move(info));
}

SMAppServiceStatus SimulatedServiceManagement::status(const SMAppServiceIdentity& service) {
  auto status = link_->query(ServiceStatus{self_, itemKind(service.kind), service.plistName});
  // The world keeps numbers, so a scripted status outside the four reaches
  // the caller as the platform would hand it.
  return static_cast<SMAppServiceStatus>(status);
}

void SimulatedServiceManagement::registerService(const SMAppServiceIdentity& service) {
  auto failure = link_->query(RegisterService{self_, itemKind(service.kind), service.plistName});
  // An empty answer means the service was registered; otherwise the held number becomes the
  // error's code.
  if (failure) serviceError(*failure)->raise();
}

void SimulatedServiceManagement::unregisterService(const SMAppServiceIdentity& service,
                                                   ServiceManagement::SMAppServiceCompletion completion) {
  // Never on the world's queue (or the link's strand): the completion may
  // ask the world again.
  auto complete = [completion = std::move(completion)](Foundation::AnyError error) {
    // Without a completion nothing is posted, but the request itself has still been sent.
    if (!completion) return;
    // The token is held by the posted handler, so it lasts until that handler has run and been
    // destroyed.
    boost::asio::post(Dispatch::sharedThreadPool(),
                      [completion, error, activity = Dispatch::RuntimeActivity::Token()] { completion(error); });
  };
  // Both handlers hold their own copy of `complete`: the first takes the world's answer, where a
  // code means refusal, and the second takes a failure of the link. Either way the caller's
  // completion goes through the pool.
  link_->call(
      UnregisterService{self_, itemKind(service.kind), service.plistName},
      [complete](std::optional<std::int64_t> failure) { complete(failure ? serviceError(*failure) : nullptr); },
      [complete](const std::exception_ptr& error) { complete(worldLinkFailure(error)); });
}

// A one-way message: the caller neither waits nor learns whether the settings opened.
void SimulatedServiceManagement::openLoginItemsSettings() { link_->post(OpenLoginItemsSettings{self_}); }

}  // namespace SimulatedDesktop
