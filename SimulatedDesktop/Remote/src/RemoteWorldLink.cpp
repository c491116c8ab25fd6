#include "SimulatedDesktop/RemoteWorldLink.hpp"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <boost/asio/post.hpp>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "Dispatch/RuntimeActivity.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldChannel.hpp"
#include "SimulatedDesktop/WorldFrames.hpp"

namespace SimulatedDesktop {

namespace {

// The same bound as a query in process: the world never waits for a client,
// so only a broken world could keep an answer this long, and then the
// process stops naming the question instead of hanging.
constexpr std::chrono::seconds kQueryBound{30};

using Finish = std::function<void(std::string_view, std::exception_ptr)>;

[[noreturn]] void closureCannotLeave(std::string_view name) {
  Foundation::fatalError("The world request \"" + std::string(name) +
                         "\" is a closure; only coded requests reach a world in another process");
}

}  // namespace

struct RemoteWorldLink::State {
  std::shared_ptr<WorldChannel> channel;

  mutable std::mutex mutex;  // a leaf: only moves values in and out
  std::uint64_t nextId = 1;
  bool ended = false;
  std::string endReason;
  struct Pending {
    std::string name;
    Finish finish;
  };
  std::map<std::uint64_t, Pending> pending;
  // Replies taken out of `pending` whose waiter is not resumed yet: still
  // unanswered for whoever waits for a quiet link.
  std::size_t delivering = 0;
  struct Subscriber {
    boost::asio::any_io_executor executor;
    std::shared_ptr<const std::function<void(const WorldEvent&)>> handler;
    // Every kind when empty.
    std::shared_ptr<const JournalKindFilter> kinds;
  };
  std::map<std::uint64_t, Subscriber> subscribers;

  // Sends `request`, after registering `finish` under its id when it waits
  // for a reply. Why nothing was sent, if so: the link has ended (`gone`),
  // or the record is over the limit of a frame, which would end the link
  // for every request of the process; it is refused alone.
  struct Refusal {
    bool gone = false;
    std::string why;
  };
  std::optional<Refusal> send(WorldRequest request, Finish finish, const std::string& name) {
    {
      std::lock_guard lock(mutex);
      if (ended) return Refusal{true, goneText(name)};
      request.id = nextId++;
    }
    auto frame = detail::worldRequestEncoder().encode(request);
    if (frame.size() > kMaximumWorldFrameSize) {
      return Refusal{false, "The world request \"" + name + "\" is " + std::to_string(frame.size()) +
                                " bytes, over the limit of a frame (" + std::to_string(kMaximumWorldFrameSize) +
                                " bytes)"};
    }
    {
      std::lock_guard lock(mutex);
      if (ended) return Refusal{true, goneText(name)};
      if (finish) pending.emplace(request.id, Pending{name, std::move(finish)});
    }
    channel->send(std::move(frame));
    return std::nullopt;
  }

  std::string goneText(const std::string& name) const {
    return "The world went away before answering \"" + name + "\"" + (endReason.empty() ? "" : ": " + endReason);
  }

  // On the channel's reading thread.
  void onFrame(const std::string& payload) {
    WorldReply reply;
    try {
      reply = decodeWorldReplyFrame(payload);
    } catch (const std::exception& error) {
      // A frame that does not decode leaves the rest unreadable: the link ends.
      channel->close();
      onEnd(std::string("The world sent a frame that does not decode: ") + error.what());
      return;
    }
    if (reply.kind == "event") {
      Subscriber subscriber;
      {
        std::lock_guard lock(mutex);
        auto found = subscribers.find(reply.id);
        if (found == subscribers.end() || !reply.event) return;
        subscriber = found->second;
      }
      if (subscriber.kinds && !subscriber.kinds->contains(reply.event->kind)) return;
      boost::asio::post(subscriber.executor, [handler = subscriber.handler, event = std::move(*reply.event),
                                              activity = Dispatch::RuntimeActivity::Token()] { (*handler)(event); });
      return;
    }
    Finish finish;
    std::string name;
    {
      std::lock_guard lock(mutex);
      auto found = pending.find(reply.id);
      if (found == pending.end()) return;
      finish = std::move(found->second.finish);
      name = std::move(found->second.name);
      pending.erase(found);
      ++delivering;
    }
    if (reply.kind == "reply" && reply.reply) {
      finish(*reply.reply, nullptr);
    } else {
      auto text = reply.error.value_or("The world could not answer");
      finish({}, std::make_exception_ptr(WorldLinkError("The world could not answer \"" + name + "\": " + text)));
    }
    std::lock_guard lock(mutex);
    --delivering;
  }

  // Ends every waiting request; once, from the reading thread or the link's end.
  void onEnd(std::string reason) {
    std::map<std::uint64_t, Pending> waiting;
    {
      std::lock_guard lock(mutex);
      if (ended) return;
      ended = true;
      endReason = std::move(reason);
      waiting.swap(pending);
      subscribers.clear();
      // Still unanswered until each waiter has its error in hand.
      delivering += waiting.size();
    }
    for (auto& [id, entry] : waiting) {
      entry.finish({}, std::make_exception_ptr(WorldLinkError(goneText(entry.name))));
      std::lock_guard lock(mutex);
      --delivering;
    }
  }
};

std::shared_ptr<RemoteWorldLink> RemoteWorldLink::connect(const std::string& socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socketPath.empty() || socketPath.size() >= sizeof address.sun_path) {
    throw WorldLinkError("The world's socket path \"" + socketPath + "\" does not fit a socket address");
  }
  std::memcpy(address.sun_path, socketPath.data(), socketPath.size());
  int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) throw WorldLinkError(std::string("socket failed: ") + std::strerror(errno));
  int result = 0;
  do {
    result = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  } while (result != 0 && errno == EINTR);
  if (result != 0) {
    int saved = errno;
    ::close(descriptor);
    throw WorldLinkError("Could not reach the world at " + socketPath + ": " + std::strerror(saved));
  }
  return std::make_shared<RemoteWorldLink>(descriptor);
}

RemoteWorldLink::RemoteWorldLink(int descriptor) : state_(std::make_shared<State>()) {
  state_->channel = WorldChannel::adopt(descriptor);
  // The handlers hold the state weakly: the channel is the state's.
  std::weak_ptr<State> weak = state_;
  state_->channel->start(
      [weak](std::string payload) {
        if (auto state = weak.lock()) state->onFrame(payload);
      },
      [weak](std::string reason) {
        if (auto state = weak.lock()) state->onEnd(std::move(reason));
      });
}

RemoteWorldLink::~RemoteWorldLink() {
  state_->channel->close();
  state_->onEnd("The link was closed");
}

void RemoteWorldLink::post(std::string name, std::function<void(World&)> /*message*/) { closureCannotLeave(name); }

void RemoteWorldLink::runQuery(std::string_view name, const std::function<void(World&)>& /*question*/) const {
  closureCannotLeave(name);
}

void RemoteWorldLink::startQuery(std::string name, std::function<void(World&)> /*question*/) const {
  closureCannotLeave(name);
}

void RemoteWorldLink::runRequest(const RequestCall& call) const {
  struct Waiter {
    std::mutex mutex;
    std::condition_variable answered;
    bool done = false;
    std::string reply;
    std::exception_ptr error;
  };
  auto waiter = std::make_shared<Waiter>();
  auto finish = [waiter](std::string_view reply, std::exception_ptr error) {
    std::lock_guard lock(waiter->mutex);
    waiter->reply = std::string(reply);
    waiter->error = std::move(error);
    waiter->done = true;
    waiter->answered.notify_one();
  };
  std::string name(call.name);
  auto deadline = std::chrono::steady_clock::now() + kQueryBound;
  if (auto refused = state_->send(WorldRequest{0, "query", name, call.arguments()}, finish, name)) {
    throw WorldLinkError(refused->why);
  }
  // This thread reads its own reply where no other reads the frames: the
  // reply wakes it alone, not the channel's thread and then this one.
  state_->channel->readUntil(
      [&waiter] {
        std::lock_guard lock(waiter->mutex);
        return waiter->done;
      },
      deadline);
  std::unique_lock lock(waiter->mutex);
  if (!waiter->answered.wait_until(lock, deadline, [&] { return waiter->done; })) {
    Foundation::fatalError("The world did not answer \"" + name + "\" in 30 seconds");
  }
  if (waiter->error) std::rethrow_exception(waiter->error);
  call.reply(waiter->reply);
}

void RemoteWorldLink::startRequest(RequestStart start) const {
  // The finish may run on the reading thread; it only resumes its waiter.
  auto finish = start.finish;
  if (auto refused = state_->send(WorldRequest{0, "query", start.name, start.arguments()}, finish, start.name)) {
    finish({}, std::make_exception_ptr(WorldLinkError(refused->why)));
  }
}

void RemoteWorldLink::postRequest(std::string name, std::function<void(World&)> /*run*/,
                                  const std::function<std::string()>& arguments) {
  // A one-way message to a world that has gone is lost, as it would be on
  // the platform; nobody waits for it. One over the limit of a frame is the
  // caller's to hear of.
  auto refused = state_->send(WorldRequest{0, "post", name, arguments()}, nullptr, name);
  if (refused && !refused->gone) throw WorldLinkError(refused->why);
}

WorldSubscription RemoteWorldLink::subscribe(boost::asio::any_io_executor executor,
                                             std::function<void(const WorldEvent&)> handler) {
  return subscribeTo({}, std::move(executor), std::move(handler));
}

WorldSubscription RemoteWorldLink::subscribeToKinds(JournalKindFilter kinds, boost::asio::any_io_executor executor,
                                                    std::function<void(const WorldEvent&)> handler) {
  return subscribeTo({}, std::move(executor), std::move(handler), std::move(kinds));
}

WorldSubscription RemoteWorldLink::subscribeCallbacks(const std::string& address, boost::asio::any_io_executor executor,
                                                      std::function<void(const WorldEvent&)> handler) {
  // The world refuses an address taken already (reported there): a fresh
  // address is 128 random bits, so only a guess could take one.
  return subscribeTo(address, std::move(executor), std::move(handler));
}

WorldSubscription RemoteWorldLink::subscribeTo(std::string address, boost::asio::any_io_executor executor,
                                               std::function<void(const WorldEvent&)> handler,
                                               std::optional<JournalKindFilter> kinds) {
  std::uint64_t id = 0;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->ended) return {};
    id = state_->nextId++;
    state_->subscribers.emplace(
        id, State::Subscriber{std::move(executor),
                              std::make_shared<const std::function<void(const WorldEvent&)>>(std::move(handler)),
                              kinds ? std::make_shared<const JournalKindFilter>(std::move(*kinds)) : nullptr});
  }
  state_->channel->send(detail::worldRequestEncoder().encode(WorldRequest{id, "subscribe", std::move(address), {}}));
  // The cancellation shares the state, so it works after the link is gone.
  return WorldSubscription([state = state_, id] {
    {
      std::lock_guard lock(state->mutex);
      if (state->subscribers.erase(id) == 0) return;
    }
    state->channel->send(detail::worldRequestEncoder().encode(WorldRequest{id, "unsubscribe", {}, {}}));
  });
}

std::size_t RemoteWorldLink::unansweredRequests() const {
  std::lock_guard lock(state_->mutex);
  return state_->pending.size() + state_->delivering;
}

bool RemoteWorldLink::isConnected() const {
  std::lock_guard lock(state_->mutex);
  return !state_->ended;
}

}  // namespace SimulatedDesktop
