#include "SimulatedDesktop/TCCConnection.hpp"

#include <dlfcn.h>

#include <boost/asio/post.hpp>

#include <stdexcept>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "SimulatedDesktop/TCCBackend.h"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldPrivacyRequests.hpp"

namespace SimulatedDesktop {

struct TCCConnection::State {
  std::shared_ptr<WorldLink> link;
  pid_t self = 0;
  TolvaneTCCDisconnectFunction disconnect = nullptr;
};

namespace {

// The world's questions of the privacy decisions, one named function each.

std::int32_t preflight(void* context, const char* service) {
  auto& state = *static_cast<TCCConnection::State*>(context);
  auto kind = permissionKindFromTCCServiceName(service);
  if (!kind) return static_cast<std::int32_t>(kTCCDenied);
  return state.link->query(PrivacyPreflight{{state.self, *kind}});
}

void request(void* context, const char* service, TCCAccessRequestCompletion completion, void* completionContext) {
  auto& state = *static_cast<TCCConnection::State*>(context);
  auto kind = permissionKindFromTCCServiceName(service);
  auto complete = [completion, completionContext](bool granted) {
    // Never on the world's queue (or the link's strand): the completion may
    // ask the world again.
    boost::asio::post(Dispatch::sharedThreadPool(),
                      [completion, completionContext, granted, activity = Dispatch::RuntimeActivity::Token()] {
                        completion(completionContext, granted);
                      });
  };
  if (!kind) {
    complete(false);
    return;
  }
  // A world that went away answers the request refused, never not at all.
  state.link->call(RequestPermission{{state.self, *kind}}, complete,
                   [complete](const std::exception_ptr&) { complete(false); });
}

}  // namespace

TCCConnection::TCCConnection() = default;

TCCConnection::TCCConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

TCCConnection::TCCConnection(TCCConnection&& other) noexcept : state_(std::move(other.state_)) {}

TCCConnection& TCCConnection::operator=(TCCConnection&& other) noexcept {
  if (this != &other) {
    disconnect();
    state_ = std::move(other.state_);
  }
  return *this;
}

TCCConnection::~TCCConnection() { disconnect(); }

void TCCConnection::disconnect() {
  if (!state_) return;
  // Waits for calls in progress; only then may the state go.
  state_->disconnect(state_.get());
  state_.reset();
}

TCCConnection connectTCC(const std::string& frameworkPath, std::shared_ptr<WorldLink> link, pid_t self) {
  if (!link) throw std::invalid_argument("connectTCC needs a world link");
  // RTLD_NODELETE: the library stays for the rest of the process.
  void* handle = ::dlopen(frameworkPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) throw std::runtime_error("The privacy-decision stand-in does not load: " + frameworkPath);
  auto connect = reinterpret_cast<TolvaneTCCConnectFunction>(::dlsym(handle, "TolvaneTCCConnect"));
  auto disconnect = reinterpret_cast<TolvaneTCCDisconnectFunction>(::dlsym(handle, "TolvaneTCCDisconnect"));
  ::dlclose(handle);
  if (!connect || !disconnect) throw std::runtime_error("Not the privacy-decision stand-in: " + frameworkPath);
  auto state = std::make_unique<TCCConnection::State>();
  state->link = std::move(link);
  state->self = self;
  state->disconnect = disconnect;
  TolvaneTCCBackend backend{state.get(), &preflight, &request};
  connect(&backend);
  return TCCConnection(std::move(state));
}

}  // namespace SimulatedDesktop
