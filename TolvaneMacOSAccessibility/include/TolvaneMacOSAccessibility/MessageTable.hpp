#pragma once

#include <functional>
#include <map>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "Foundation/Error.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "XPC/XPCReceivedMessage.hpp"

namespace tolvane::MacOSAccessibility {

// Returns the "id" of a received message, read without its other fields;
// none when the payload is no JSON object with a text "id".
std::optional<std::string> receivedMessageId(const ::XPC::XPCReceivedMessage& message);

// Returns the coding path of a decoding error as text, its keys joined by
// "." ("windows.0.bounds"); empty for the top level or an error of another
// kind.
std::string codingPathText(const Foundation::Error& error);

// Stops the process: `id` is bound twice in one message table.
[[noreturn]] void fatalDuplicateMessageId(std::string_view id, std::source_location location);

// The messages an owner answers, by their "id": each id is bound once to
// the owner's handler of its message type, which receives the decoded
// message (and, where it asks for it, the received message itself) and
// returns the coded reply, or nothing. Binding an id a second time stops the
// process. Built once, before the first message, then only read.
template <class Owner>
class MessageTable {
 public:
  using Reply = std::optional<std::string>;
  template <class Message>
  using Handler = Reply (Owner::*)(Message request);
  template <class Message>
  using ReceivedHandler = Reply (Owner::*)(Message request, const ::XPC::XPCReceivedMessage& message);
  // What running a bound message gives: the handler's reply, or the error
  // that decoding its fields threw (the handler is then not called).
  using Outcome = std::variant<Reply, Foundation::AnyError>;
  using Run = std::function<Outcome(Owner& owner, const ::XPC::XPCReceivedMessage& message)>;

  // Binds `Message::id()` to `handler`.
  template <class Message>
  void bind(Handler<Message> handler, std::source_location location = std::source_location::current()) {
    bind<Message>([handler](Owner& owner, Message request,
                            const ::XPC::XPCReceivedMessage&) { return (owner.*handler)(std::move(request)); },
                  location);
  }
  template <class Message>
  void bind(ReceivedHandler<Message> handler, std::source_location location = std::source_location::current()) {
    bind<Message>(
        [handler](Owner& owner, Message request, const ::XPC::XPCReceivedMessage& message) {
          return (owner.*handler)(std::move(request), message);
        },
        location);
  }

  // The run bound to `id`, or null.
  const Run* find(std::string_view id) const {
    auto found = runs_.find(id);
    return found == runs_.end() ? nullptr : &found->second;
  }
  // How many ids are bound.
  std::size_t size() const { return runs_.size(); }

 private:
  template <class Message, class Call>
  void bind(Call call, std::source_location location) {
    Run run = [call](Owner& owner, const ::XPC::XPCReceivedMessage& message) -> Outcome {
      std::optional<Message> request;
      try {
        request.emplace(XPCReceivedMessage::decode<Message>(message));
      } catch (...) {
        return Foundation::currentError();
      }
      return call(owner, std::move(*request), message);
    };
    if (!runs_.try_emplace(std::string(Message::id()), std::move(run)).second) {
      fatalDuplicateMessageId(Message::id(), location);
    }
  }

  std::map<std::string, Run, std::less<>> runs_;
};

}  // namespace tolvane::MacOSAccessibility
