#pragma once

// Typed messages on XPC sessions: encoding through the one JSON coder of
// XPC messages on send, `decode(as:)` on receipt.

#include <functional>
#include <string>

#include "TolvaneKit/Coding/JSONDecoder.hpp"
#include "TolvaneKit/Coding/JSONEncoder.hpp"
#include "TolvaneKit/Values/Result.hpp"
#include "XPC/XPCReceivedMessage.hpp"
#include "XPC/XPCSession.hpp"

namespace tolvane::XPC {

// The coders of every XPC message, made once with default settings.
const JSONEncoder& messageEncoder();
const JSONDecoder& messageDecoder();

}  // namespace tolvane::XPC

namespace tolvane::XPCSession {

// Sends `message` one way. Throws its encoding error or the platform's
// `XPCRichError`.
template <class Message>
void send(const ::XPC::XPCSession& session, const Message& message) {
  session.send(XPC::messageEncoder().encode(message));
}

// Sends `message` and blocks until its reply, decoded as `Reply`. Throws
// the encoding or decoding error or the platform's `XPCRichError`.
template <class Reply, class Message>
Reply sendSync(const ::XPC::XPCSession& session, const Message& message) {
  auto reply = session.sendSync(XPC::messageEncoder().encode(message));
  return XPC::messageDecoder().decode<Reply>(reply);
}

// Sends `message`; `handler` gets the decoded reply or the error, once, on
// the session's target queue. Throws the encoding error.
template <class Reply, class Message>
void send(const ::XPC::XPCSession& session, const Message& message, std::function<void(Result<Reply>)> handler) {
  session.send(XPC::messageEncoder().encode(message), [handler](::XPC::XPCSession::ReplyResult result) {
    if (const auto* error = std::get_if<::XPC::XPCRichError>(&result)) return handler(Result<Reply>::failure(*error));
    handler(
        Result<Reply>::catching([&] { return XPC::messageDecoder().decode<Reply>(std::get<std::string>(result)); }));
  });
}

}  // namespace tolvane::XPCSession

namespace tolvane::XPCReceivedMessage {

// Decodes a received message as `Message` (`decode(as:)`); throws the
// decoding error, "Unexpected message ID" for a message of another type.
template <class Message>
Message decode(const ::XPC::XPCReceivedMessage& received) {
  return XPC::messageDecoder().decode<Message>(received.payload());
}

// Answers a received request with `reply`; false when it expects none or was
// answered already. Throws the encoding error.
template <class Reply>
bool reply(const ::XPC::XPCReceivedMessage& received, const Reply& reply) {
  return received.reply(XPC::messageEncoder().encode(reply));
}

}  // namespace tolvane::XPCReceivedMessage
