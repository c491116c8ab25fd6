#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

class WorldChannel;

// The link to a world in another process (the desktop daemon, or a test
// fixture serving its world), over one framed Unix socket. It carries coded
// requests only: a closure cannot leave the process, so `post`, `query` and
// `ask` of a closure stop the process naming the request that still needs a
// record. A query waits at most 30 s, as in process (then the process stops
// naming it); when the world goes away every waiting request ends with a
// `WorldLinkError` at once, and so does every later one. Events are posted
// to each subscriber's executor in the order the world sent them, counted
// as runtime activity until they ran. Thread-safe; the reading runs on the
// channel's thread, and what it shares with callers lives in a state that
// callers, handlers and the channel hold together.
class RemoteWorldLink final : public WorldLink {
 public:
  // Connects to the world listening on `socketPath`; throws
  // `WorldLinkError` when nobody does.
  static std::shared_ptr<RemoteWorldLink> connect(const std::string& socketPath);
  // Takes over a connected socket.
  explicit RemoteWorldLink(int descriptor);
  ~RemoteWorldLink() override;
  RemoteWorldLink(const RemoteWorldLink&) = delete;
  RemoteWorldLink& operator=(const RemoteWorldLink&) = delete;

  using WorldLink::post;
  void post(std::string name, std::function<void(World&)> message) override;
  WorldSubscription subscribe(boost::asio::any_io_executor executor,
                              std::function<void(const WorldEvent&)> handler) override;
  // The world still sends every entry; those of other kinds stop here,
  // before the executor.
  WorldSubscription subscribeToKinds(JournalKindFilter kinds, boost::asio::any_io_executor executor,
                                     std::function<void(const WorldEvent&)> handler) override;
  WorldSubscription subscribeCallbacks(const std::string& address, boost::asio::any_io_executor executor,
                                       std::function<void(const WorldEvent&)> handler) override;

  // Queries sent and not yet answered.
  std::size_t unansweredRequests() const;
  // False once the world has gone away (or the link was closed).
  bool isConnected() const;

  struct State;

 protected:
  void runQuery(std::string_view name, const std::function<void(World&)>& question) const override;
  void startQuery(std::string name, std::function<void(World&)> question) const override;
  void runRequest(const RequestCall& call) const override;
  void startRequest(RequestStart start) const override;
  void postRequest(std::string name, std::function<void(World&)> run,
                   const std::function<std::string()>& arguments) override;

 private:
  // A subscription to the journal (no address) or to a callback address.
  WorldSubscription subscribeTo(std::string address, boost::asio::any_io_executor executor,
                                std::function<void(const WorldEvent&)> handler,
                                std::optional<JournalKindFilter> kinds = std::nullopt);

  std::shared_ptr<State> state_;
};

}  // namespace SimulatedDesktop
