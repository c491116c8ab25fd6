#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Network/NetworkPathService.hpp"

namespace Network {
namespace {

// What kind of interface `name` is, from the kernel's own folder of it.
NWInterfaceType interfaceType(const std::string& name, unsigned flags) {
  if ((flags & IFF_LOOPBACK) != 0) return NWInterfaceType::loopback;
  struct stat info {};
  const std::string folder = "/sys/class/net/" + name;
  if (::stat((folder + "/wireless").c_str(), &info) == 0 || ::stat((folder + "/phy80211").c_str(), &info) == 0) {
    return NWInterfaceType::wifi;
  }
  if (name.rfind("wwan", 0) == 0) return NWInterfaceType::cellular;
  if (name.rfind("en", 0) == 0 || name.rfind("eth", 0) == 0) return NWInterfaceType::wiredEthernet;
  return NWInterfaceType::other;
}

// The path now: satisfied when an interface other than the loopback is up
// and running with an IPv4 or IPv6 address; its interfaces in the order
// the kernel lists them, the loopback last.
NWPath currentPath() {
  NWPath path;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return path;
  std::vector<NWInterfaceType> types;
  bool loopback = false;
  std::vector<std::string> seen;
  for (auto* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_name == nullptr) continue;
    const auto family = entry->ifa_addr->sa_family;
    if (family != AF_INET && family != AF_INET6) continue;
    if ((entry->ifa_flags & IFF_UP) == 0 || (entry->ifa_flags & IFF_RUNNING) == 0) continue;
    std::string name(entry->ifa_name);
    bool known = false;
    for (const auto& other : seen) known = known || other == name;
    if (known) continue;
    seen.push_back(name);
    auto type = interfaceType(name, entry->ifa_flags);
    if (type == NWInterfaceType::loopback) {
      loopback = true;
      continue;
    }
    bool listed = false;
    for (auto other : types) listed = listed || other == type;
    if (!listed) types.push_back(type);
  }
  ::freeifaddrs(list);
  path.status = types.empty() ? NWPathStatus::unsatisfied : NWPathStatus::satisfied;
  path.isExpensive = !types.empty() && types.front() == NWInterfaceType::cellular;
  if (loopback) types.push_back(NWInterfaceType::loopback);
  path.availableInterfaceTypes = std::move(types);
  return path;
}

// The process's watcher of the kernel's link and address changes. Its
// socket lives, and its loop runs on a thread of its own, for the rest of
// the process from the first observation on; it is never closed, so no
// reader can meet a closed or reused descriptor. Handlers are called on
// that thread, outside the lock.
class RouteNetlinkWatcher final : public NetworkPathService, public std::enable_shared_from_this<RouteNetlinkWatcher> {
 public:
  std::unique_ptr<NetworkPathObservation> observe(Handler handler) const override {
    auto shared = std::make_shared<Handler>(std::move(handler));
    std::uint64_t id = 0;
    NWPath path;
    {
      std::lock_guard lock(mutex_);
      id = nextId_++;
      handlers_.emplace(id, shared);
      startLocked();
      path = lastPath_ ? *lastPath_ : currentPath();
    }
    // The current path first, on the caller's thread, outside the lock.
    (*shared)(path);
    return std::make_unique<Observation>(shared_from_this(), id);
  }

 private:
  class Observation final : public NetworkPathObservation {
   public:
    Observation(std::shared_ptr<const RouteNetlinkWatcher> watcher, std::uint64_t id)
        : watcher_(std::move(watcher)), id_(id) {}
    ~Observation() override {
      std::lock_guard lock(watcher_->mutex_);
      watcher_->handlers_.erase(id_);
    }

   private:
    std::shared_ptr<const RouteNetlinkWatcher> watcher_;
    std::uint64_t id_;
  };

  // Under `mutex_`: opens the socket and starts the loop, once.
  void startLocked() const {
    if (started_) return;
    started_ = true;
    lastPath_ = currentPath();
    const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (fd < 0) return;  // no changes are told; the first path still is
    sockaddr_nl address{};
    address.nl_family = AF_NETLINK;
    address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);  // nothing else has seen it
      return;
    }
    auto queue = Dispatch::DispatchQueue::withThreadOfItsOwn("com.tolvane.network-path.netlink");
    // Runs for the process's life: the watcher is never destroyed.
    queue.async([self = shared_from_this(), fd] { self->run(fd); });
  }

  // The loop: waits for the kernel's messages, drains them, and tells the
  // handlers when the path they make differs from the last one told.
  void run(int fd) const {
    std::array<char, 16384> buffer{};
    for (;;) {
      pollfd waiting{fd, POLLIN, 0};
      // No time limit: the kernel's next change is what this thread is for.
      if (::poll(&waiting, 1, -1) < 0) {
        if (errno == EINTR) continue;
        return;
      }
      bool changed = false;
      for (;;) {
        sockaddr_nl sender{};
        socklen_t length = sizeof sender;
        auto got =
            ::recvfrom(fd, buffer.data(), buffer.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&sender), &length);
        if (got < 0) {
          if (errno == EINTR) continue;
          // ENOBUFS: messages were lost; the path is read anew all the same.
          if (errno == ENOBUFS) changed = true;
          break;
        }
        // Only the kernel speaks for the network; other senders are ignored.
        if (length == sizeof sender && sender.nl_pid == 0) changed = true;
      }
      if (changed) tell(currentPath());
    }
  }

  void tell(const NWPath& path) const {
    std::vector<std::shared_ptr<Handler>> handlers;
    {
      std::lock_guard lock(mutex_);
      if (lastPath_ && *lastPath_ == path) return;
      lastPath_ = path;
      for (const auto& [id, handler] : handlers_) handlers.push_back(handler);
    }
    for (const auto& handler : handlers) (*handler)(path);
  }

  mutable std::mutex mutex_;
  mutable std::map<std::uint64_t, std::shared_ptr<Handler>> handlers_;
  mutable std::uint64_t nextId_ = 1;
  mutable bool started_ = false;
  mutable std::optional<NWPath> lastPath_;
};

}  // namespace

std::shared_ptr<const NetworkPathService> routeNetlinkPathService() {
  // Never destroyed: its loop runs until the process ends.
  static Foundation::NoDestructor<std::shared_ptr<const NetworkPathService>> service(
      std::make_shared<RouteNetlinkWatcher>());
  return *service;
}

}  // namespace Network
