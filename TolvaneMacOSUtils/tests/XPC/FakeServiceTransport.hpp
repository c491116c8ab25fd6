/*
 * Stands in for the XPC service transport, so that client tests run without a second process. Each
 * session hands its messages to the transport, which logs them and asks the script for an outcome;
 * the session then replies, fails or parks the reply handler. All state sits in the transport
 * under one mutex, while scripts and handlers run with the mutex released so that they may call
 * back into it.
 */
#pragma once

// A transport that records what a client sends and answers as a test says:
// a reply, a transport error, or nothing yet (the test answers later).

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/json.hpp>

#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+ServiceTransport.hpp"

namespace tolvane::testing {

// Must be owned by a shared pointer: makeSession passes shared_from_this() to the session, which
// throws without an owner.
class FakeServiceTransport final : public XPC::ServiceTransport,
                                   public std::enable_shared_from_this<FakeServiceTransport> {
 public:
  // What the service does with a message.
  struct Reply {
    std::string payload;
  };
  struct Fail {
    ::XPC::XPCRichError error;
  };
  struct Hold {};
  using Outcome = std::variant<Reply, Fail, Hold>;
  // Decides for one message: the session's number (from 1), the message's
  // "id" and its bytes. One-way messages take `Fail` (thrown by the send)
  // and ignore the rest.
  using Script = std::function<Outcome(int session, const std::string& id, const std::string& payload)>;

  // One message as sent, one-way or request, in the order of arrival.
  struct Sent {
    int session = 0;
    std::string id;
    std::string payload;
  };

  explicit FakeServiceTransport(Script script = {}) : script_(std::move(script)) {}

  // Takes effect with the next message; one already being answered goes on with its own copy of
  // the script.
  void setScript(Script script) {
    std::lock_guard lock(mutex_);
    script_ = std::move(script);
  }

  std::shared_ptr<XPC::ServiceSession> makeSession(const std::string& serviceName) override {
    std::lock_guard lock(mutex_);
    serviceNames_.push_back(serviceName);
    // The list of names doubles as the counter: after the first name its size is 1, so the first
    // session is number 1.
    return std::make_shared<Session>(shared_from_this(), static_cast<int>(serviceNames_.size()));
  }

  // Returns a copy made under the lock, so a test can look while other threads send.
  std::vector<Sent> sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
  }
  std::vector<std::string> sentIds() const {
    std::vector<std::string> ids;
    // Goes through sent() and takes no lock here, as the mutex is not recursive.
    for (const auto& message : sent()) ids.push_back(message.id);
    return ids;
  }
  std::vector<std::pair<int, std::string>> cancellations() const {
    std::lock_guard lock(mutex_);
    return cancellations_;
  }
  std::vector<std::string> serviceNames() const {
    std::lock_guard lock(mutex_);
    return serviceNames_;
  }

  // Waits (bounded) until a message with `id` has been sent.
  bool waitForMessage(const std::string& id) const {
    // Each poll holds the lock just while copying, so senders can get on between polls.
    return waitUntil([&] {
      for (const auto& message : sent()) {
        if (message.id == id) return true;
      }
      return false;
    });
  }

  // Answers the oldest held request.
  void answerHeld(::XPC::XPCSession::ReplyResult result) {
    XPC::ServiceSession::ReplyHandler handler;
    {
      std::lock_guard lock(mutex_);
      // Requires a held request, since front() on an empty vector is undefined; wait for
      // heldCount() first.
      handler = std::move(held_.front());
      held_.erase(held_.begin());
    }
    // Called after the lock is released: the handler may make the client send again, which needs
    // the same mutex.
    handler(std::move(result));
  }
  std::size_t heldCount() const {
    std::lock_guard lock(mutex_);
    return held_.size();
  }

 private:
  // Keeps the transport alive for as long as the client keeps the session.
  class Session final : public XPC::ServiceSession {
   public:
    Session(std::shared_ptr<FakeServiceTransport> transport, int number)
        : transport_(std::move(transport)), number_(number) {}

    void send(std::string payload) const override {
      auto outcome = transport_->record(number_, payload);
      if (auto* failure = std::get_if<Fail>(&outcome)) throw failure->error;
    }
    void send(std::string payload, ReplyHandler handler) const override {
      auto outcome = transport_->record(number_, payload);
      // Replies and failures reach the handler on the sender's thread, before send returns.
      if (auto* reply = std::get_if<Reply>(&outcome)) return handler(reply->payload);
      if (auto* failure = std::get_if<Fail>(&outcome)) return handler(failure->error);
      std::lock_guard lock(transport_->mutex_);
      transport_->held_.push_back(std::move(handler));
    }
    // Just notes the cancellation; handlers still held stay unanswered.
    void cancel(const std::string& reason) const override {
      std::lock_guard lock(transport_->mutex_);
      transport_->cancellations_.emplace_back(number_, reason);
    }

   private:
    std::shared_ptr<FakeServiceTransport> transport_;
    int number_;
  };

  Outcome record(int session, const std::string& payload) {
    // Parsed before anything is stored, so a payload that is not JSON throws and leaves no entry.
    auto id = messageId(payload);
    Script script;
    {
      std::lock_guard lock(mutex_);
      sent_.push_back({session, id, payload});
      // The copy lets the script run without the lock and survive a setScript call meanwhile.
      script = script_;
    }
    // Without a script each message is answered with an empty JSON object.
    if (!script) return Reply{"{}"};
    return script(session, id, payload);
  }

  // Gives an empty string for a payload that is no object or has no "id" of string type.
  static std::string messageId(const std::string& payload) {
    auto value = boost::json::parse(payload);
    if (const auto* object = value.if_object()) {
      if (const auto* id = object->if_contains("id"); id && id->is_string()) return std::string(id->as_string());
    }
    return "";
  }

  mutable std::mutex mutex_;
  Script script_;                                           // under mutex_
  std::vector<Sent> sent_;                                  // under mutex_
  std::vector<std::pair<int, std::string>> cancellations_;  // under mutex_
  std::vector<std::string> serviceNames_;                   // under mutex_
  std::vector<XPC::ServiceSession::ReplyHandler> held_;     // under mutex_
};

}  // namespace tolvane::testing
