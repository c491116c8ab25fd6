#include "SimulatedDesktop/SkyLightConnection.hpp"

#include <dlfcn.h>

#include <stdexcept>
#include <utility>

#include "SimulatedDesktop/SkyLightBackend.h"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSecureInput.hpp"

namespace SimulatedDesktop {

// What the library's backend calls reach: the link, owned here, and the
// library's disconnection function.
struct SkyLightConnection::State {
  std::shared_ptr<WorldLink> link;
  TolvaneSkyLightDisconnectFunction disconnect = nullptr;
};

namespace {

NotifyProcKey keyOf(SLSNotifyProc proc, std::uint32_t type, void* userData) {
  return {reinterpret_cast<std::uintptr_t>(proc), type, reinterpret_cast<std::uintptr_t>(userData)};
}

std::int32_t registerNotifyProc(void* context, SLSNotifyProc proc, std::uint32_t type, void* userData) {
  auto& state = *static_cast<SkyLightConnection::State*>(context);
  if (!proc) return ApplicationServices::kCGErrorIllegalArgument;
  // The callback and its user data are the caller's: the world only keeps
  // them to call back with, off its own queue.
  return state.link->query("SLSRegisterNotifyProc", [proc, type, userData](World& world) {
    return world.secureInputState().registerNotifyProc(
        keyOf(proc, type, userData), [proc, userData](std::uint32_t fired) { proc(fired, nullptr, 0, userData); });
  });
}

std::int32_t removeNotifyProc(void* context, SLSNotifyProc proc, std::uint32_t type, void* userData) {
  auto& state = *static_cast<SkyLightConnection::State*>(context);
  return state.link->query("SLSRemoveNotifyProc", [key = keyOf(proc, type, userData)](World& world) {
    return world.secureInputState().removeNotifyProc(key);
  });
}

std::int32_t typingFocusProcess(void* context) {
  auto& state = *static_cast<SkyLightConnection::State*>(context);
  return state.link->query("SLPSGetTypingFocusProcess",
                           [](World& world) -> std::int32_t { return world.typingFocus().value_or(0); });
}

}  // namespace

SkyLightConnection::SkyLightConnection() = default;

SkyLightConnection::SkyLightConnection(std::unique_ptr<State> state) : state_(std::move(state)) {}

SkyLightConnection::SkyLightConnection(SkyLightConnection&& other) noexcept : state_(std::move(other.state_)) {}

SkyLightConnection& SkyLightConnection::operator=(SkyLightConnection&& other) noexcept {
  if (this != &other) {
    disconnect();
    state_ = std::move(other.state_);
  }
  return *this;
}

SkyLightConnection::~SkyLightConnection() { disconnect(); }

void SkyLightConnection::disconnect() {
  if (!state_) return;
  // Waits for calls in progress; only then may the state go.
  state_->disconnect(state_.get());
  state_.reset();
}

SkyLightConnection connectSkyLight(const std::string& frameworkPath, std::shared_ptr<WorldLink> link) {
  if (!link) throw std::invalid_argument("connectSkyLight needs a world link");
  // RTLD_NODELETE: the library stays for the rest of the process, whoever
  // closes it, so its never-destroyed state and code outlive every caller.
  void* handle = ::dlopen(frameworkPath.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) throw std::runtime_error("The window-server stand-in does not load: " + frameworkPath);
  auto connect = reinterpret_cast<TolvaneSkyLightConnectFunction>(::dlsym(handle, "TolvaneSkyLightConnect"));
  auto disconnect = reinterpret_cast<TolvaneSkyLightDisconnectFunction>(::dlsym(handle, "TolvaneSkyLightDisconnect"));
  // Our own reference goes; RTLD_NODELETE keeps the library loaded.
  ::dlclose(handle);
  if (!connect || !disconnect) throw std::runtime_error("Not the window-server stand-in: " + frameworkPath);
  auto state = std::make_unique<SkyLightConnection::State>();
  state->link = std::move(link);
  state->disconnect = disconnect;
  TolvaneSkyLightBackend backend{state.get(), &registerNotifyProc, &removeNotifyProc, &typingFocusProcess};
  connect(&backend);
  return SkyLightConnection(std::move(state));
}

}  // namespace SimulatedDesktop
