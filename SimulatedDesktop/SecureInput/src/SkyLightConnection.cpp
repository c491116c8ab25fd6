#include "SimulatedDesktop/SkyLightConnection.hpp"

#include <dlfcn.h>

#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>

#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>

#include "ApplicationServices/CGSSymbolicHotKey.hpp"
#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "SimulatedDesktop/SkyLightBackend.h"
#include "SimulatedDesktop/WorldSecureInput.hpp"
#include "SimulatedDesktop/WorldSecureInputRequests.hpp"
#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"

namespace SimulatedDesktop {

// What the library's backend calls reach: the link, owned here, the
// library's disconnection function, and the subscription of each
// registered callback's address, whose notifications run in order where
// the world fires them (its notification queue) in process, and on a strand
// of the pool from a world in another process: never on the world's queue.
struct SkyLightConnection::State {
  std::shared_ptr<WorldLink> link;
  TolvaneSkyLightDisconnectFunction disconnect = nullptr;
  boost::asio::strand<boost::asio::thread_pool::executor_type> notifications{
      boost::asio::make_strand(Dispatch::sharedThreadPool().get_executor())};
  std::mutex mutex;                                       // a leaf
  std::map<NotifyProcKey, WorldSubscription> registered;  // under mutex
  // The world's icon appearance changes, posted on the coordinated centre
  // under the library's name, from the first time the centre is asked for.
  std::string iconAppearanceChangeName;
  bool observingIconAppearance = false;  // under mutex
  WorldSubscription iconAppearanceChanges;
};

namespace {

NotifyProcKey keyOf(SLSNotifyProc proc, std::uint32_t type, void* userData) {
  return {reinterpret_cast<std::uintptr_t>(proc), type, reinterpret_cast<std::uintptr_t>(userData)};
}

std::int32_t registerNotifyProc(void* context, SLSNotifyProc proc, std::uint32_t type, void* userData) {
  auto& state = *static_cast<SkyLightConnection::State*>(context);
  if (!proc) return ApplicationServices::kCGErrorIllegalArgument;
  // The callback and its user data are the caller's and stay here: the
  // world keeps their numbers and notifies this registration's address.
  auto key = keyOf(proc, type, userData);
  auto [address, subscription] = state.link->openCallbacks<NotifyProcFired>(
      state.notifications, [proc, userData](const NotifyProcFired& fired) { proc(fired.type, nullptr, 0, userData); });
  auto status = state.link->query(RegisterNotifyProc{key.proc, key.type, key.userData, std::move(address)});
  if (status != 0) return status;  // nothing registered: the address closes
  WorldSubscription replaced;
  {
    std::lock_guard lock(state.mutex);
    replaced = std::exchange(state.registered[key], std::move(subscription));
  }
  return status;
}

std::int32_t removeNotifyProc(void* context, SLSNotifyProc proc, std::uint32_t type, void* userData) {
  auto& state = *static_cast<SkyLightConnection::State*>(context);
  auto key = keyOf(proc, type, userData);
  auto status = state.link->query(RemoveNotifyProc{key.proc, key.type, key.userData});
  WorldSubscription ending;
  {
    std::lock_guard lock(state.mutex);
    auto found = state.registered.find(key);
    if (found != state.registered.end()) {
      ending = std::move(found->second);
      state.registered.erase(found);
    }
  }
  return status;
}

std::int32_t iconAppearanceTheme(void* context, std::int64_t* raw) {
  auto& state = *static_cast<SkyLightConnection::State*>(context);
  auto theme = state.link->query(IconAppearanceTheme{});
  if (!theme || !raw) return 0;
  *raw = *theme;
  return 1;
}

// The process's coordinated local notification centre and the object the
// library hands out for it. Never destroyed: a caller may hold either while
// the process exits, and they outlive every connection.
struct CoordinatedCenter {
  std::shared_ptr<Foundation::NotificationCenter> center = std::make_shared<Foundation::NotificationCenter>();
  TolvaneRuntimeObject object{"NSNotificationCenter", &center, nullptr};
};

CoordinatedCenter& coordinatedCenter() {
  static Foundation::NoDestructor<CoordinatedCenter> shared;
  return *shared;
}

// The centre, once the connection observes the world's icon appearance:
// only a process that asks for the centre keeps a callback address for it.
const TolvaneRuntimeObject* coordinatedNotificationCenter(void* context) {
  auto& state = *static_cast<SkyLightConnection::State*>(context);
  {
    std::lock_guard lock(state.mutex);
    if (std::exchange(state.observingIconAppearance, true)) return &coordinatedCenter().object;
  }
  auto [address, changes] = state.link->openCallbacks<IconAppearanceChanged>(
      state.notifications, [name = state.iconAppearanceChangeName](const IconAppearanceChanged&) {
        coordinatedCenter().center->post(Foundation::Notification::Name(name));
      });
  state.link->query(ObserveIconAppearance{std::move(address)});
  {
    std::lock_guard lock(state.mutex);
    state.iconAppearanceChanges = std::move(changes);
  }
  return &coordinatedCenter().object;
}

std::int32_t typingFocusProcess(void* context) {
  auto& state = *static_cast<SkyLightConnection::State*>(context);
  return state.link->query(TypingFocusProcess{}).value_or(0);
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
  // The name the library's centre posts changes under: the text its data
  // symbol points to, or the symbol's own name when it holds none.
  std::string changeName = "kSLSCoordinatedIconAppearanceConfigurationChangeNotificationName";
  if (const auto* symbol = static_cast<const char* const*>(
          ::dlsym(handle, "kSLSCoordinatedIconAppearanceConfigurationChangeNotificationName"));
      symbol && *symbol) {
    changeName = *symbol;
  }
  // Our own reference goes; RTLD_NODELETE keeps the library loaded.
  ::dlclose(handle);
  if (!connect || !disconnect) throw std::runtime_error("Not the window-server stand-in: " + frameworkPath);
  auto state = std::make_unique<SkyLightConnection::State>();
  state->link = std::move(link);
  state->disconnect = disconnect;
  state->iconAppearanceChangeName = std::move(changeName);
  TolvaneSkyLightBackend backend{
      state.get(),         &registerNotifyProc, &removeNotifyProc, &typingFocusProcess, &coordinatedNotificationCenter,
      &iconAppearanceTheme};
  connect(&backend);
  return SkyLightConnection(std::move(state));
}

}  // namespace SimulatedDesktop
