#pragma once

#include <memory>
#include <string>

namespace XPC {

namespace detail {
class ReplySlot;
}

// A message as the receiving side gets it: its bytes (the coding is the
// caller's), whether the sender waits for a reply and whether it waits
// synchronously. A plain value; copies share one reply slot, so a message is
// answered at most once. Safe to use from any thread.
class XPCReceivedMessage {
 public:
  XPCReceivedMessage(std::string payload, bool expectsReply, bool isSync, std::shared_ptr<detail::ReplySlot> slot)
      : payload_(std::move(payload)), expectsReply_(expectsReply), isSync_(isSync), slot_(std::move(slot)) {}

  const std::string& payload() const { return payload_; }
  bool expectsReply() const { return expectsReply_; }
  bool isSync() const { return isSync_; }

  // Sends `payload` as the reply. Returns false when the message expects no
  // reply, was answered already or its session has ended.
  bool reply(std::string payload) const;

  // Hands the reply off to a later moment: the returned message answers the
  // same request, from any thread, once.
  XPCReceivedMessage handoffReply() const { return *this; }

 private:
  std::string payload_;
  bool expectsReply_;
  bool isSync_;
  std::shared_ptr<detail::ReplySlot> slot_;
};

}  // namespace XPC
