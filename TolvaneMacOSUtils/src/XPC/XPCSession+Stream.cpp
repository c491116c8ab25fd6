#include "TolvaneMacOSUtils/XPC/XPCSession+Stream.hpp"

#include "Foundation/FatalError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"

namespace tolvane::XPCSession {

namespace {

constexpr const char* kNotInterested = "Client is no longer interested in receiving messages";

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

Foundation::AnyError shared(const Foundation::Error& error) { return Foundation::AnyError(error.clone()); }

}  // namespace

Stream::Stream(Target target, ::XPC::XPCSession session)
    : target_(std::move(target)), session_(std::move(session)), state_(Inactive{}) {}

std::shared_ptr<Stream> Stream::make(Target target, bool inactive, std::optional<Dispatch::DispatchQueue> targetQueue) {
  // The platform session always starts inactive.
  auto session = target.kind == Target::Kind::mach
                     ? ::XPC::XPCSession::machService(target.serviceName, std::move(targetQueue))
                     : ::XPC::XPCSession::xpcService(target.serviceName, std::move(targetQueue));
  return start(std::move(target), std::move(session), inactive);
}

std::shared_ptr<Stream> Stream::makeForTesting(Target target, ::XPC::XPCSession session, bool inactive) {
  return start(std::move(target), std::move(session), inactive);
}

std::shared_ptr<Stream> Stream::start(Target target, ::XPC::XPCSession session, bool inactive) {
  std::shared_ptr<Stream> stream(new Stream(std::move(target), std::move(session)));
  stream->installHandlers();
  // An activation error leaves the function; the half-built stream is
  // released, which deactivates it.
  if (!inactive) stream->activate();
  return stream;
}

void Stream::installHandlers() {
  std::weak_ptr<Stream> weak = weak_from_this();
  session_.setIncomingMessageHandler([weak](const Message& message) {
    if (auto stream = weak.lock()) return stream->received(message);
    Log::logger::warning(Log::Domains::DesktopUtils{},
                         Log::Message("XPC session received a message after being finished"), nullptr, false,
                         [&](Log::MessageEvent& event) {
                           event.metadata().set("Sync", message.isSync());
                           event.metadata().set("Expects reply", message.expectsReply());
                         });
  });
  auto ended = [weak](const ::XPC::XPCRichError& error) {
    if (auto stream = weak.lock()) stream->finishAndResume(shared(error), false);
  };
  session_.setCancellationHandler(ended);
  // A helper that closes or dies ends the stream too: its events cannot go on.
  session_.setInterruptionHandler(ended);
}

Stream::~Stream() { deactivate(true); }

Stream::FinishOutcome Stream::finish(const Foundation::AnyError& error, bool dropping) {
  FinishOutcome outcome;
  std::visit(Overloaded{
                 [&](Inactive&) {
                   state_ = FinishedState(Failed{error, {}});
                 },
                 [&](ActiveState& active) {
                   outcome.wasActive = true;
                   if (auto* buffering = std::get_if<Buffering>(&active)) {
                     std::deque<Message> kept = dropping ? std::deque<Message>{} : std::move(buffering->messages);
                     state_ = FinishedState(Failed{error, std::move(kept)});
                   } else {
                     // The waiting consumer gets the error now: that is its
                     // one delivery, so later steps report the end.
                     outcome.continuation = std::move(std::get<Awaiting>(active).continuation);
                     state_ = FinishedState(Completed{});
                   }
                 },
                 [&](FinishedState& finished) {
                   // The first terminal error always wins.
                   if (!dropping) return;
                   std::visit([](auto& state) { state.remaining.clear(); }, finished);
                 },
             },
             state_);
  return outcome;
}

void Stream::finishAndResume(const Foundation::AnyError& error, bool dropping) {
  FinishOutcome outcome;
  {
    std::lock_guard lock(mutex_);
    outcome = finish(error, dropping);
  }
  if (outcome.continuation) outcome.continuation->resumeThrowing(*error);
}

void Stream::received(const Message& message) {
  std::optional<Continuation<std::optional<Message>>> taken;
  {
    std::lock_guard lock(mutex_);
    std::visit(Overloaded{
                   [&](Inactive&) { Foundation::fatalError("XPC Session received a message before being active"); },
                   [&](ActiveState& active) {
                     if (auto* awaiting = std::get_if<Awaiting>(&active)) {
                       taken = std::move(awaiting->continuation);
                       state_ = ActiveState(Buffering{});
                     } else {
                       std::get<Buffering>(active).messages.push_back(message);
                     }
                   },
                   [&](FinishedState& finished) {
                     // After the error was delivered messages still queue up;
                     // before that they are discarded.
                     if (auto* completed = std::get_if<Completed>(&finished)) completed->remaining.push_back(message);
                   },
               },
               state_);
  }
  if (taken) taken->resume(std::optional<Message>(message));
}

void Stream::activate() {
  {
    std::lock_guard lock(mutex_);
    if (std::holds_alternative<FinishedState>(state_)) throw InvalidSessionError();
    if (std::holds_alternative<ActiveState>(state_)) return;
    state_ = ActiveState(Buffering{});
  }
  try {
    session_.activate();
  } catch (const Foundation::Error& error) {
    finishAndResume(shared(error), true);
    throw;
  }
}

void Stream::deactivate(bool ignoringStoredMessages) {
  auto error = std::make_shared<const Foundation::CancellationError>();
  FinishOutcome outcome;
  {
    std::lock_guard lock(mutex_);
    outcome = finish(error, ignoringStoredMessages);
  }
  if (!outcome.wasActive) return;
  session_.cancel(kNotInterested);
  if (outcome.continuation) outcome.continuation->resumeThrowing(*error);
}

Async<std::optional<Stream::Message>> Stream::next() {
  std::weak_ptr<Stream> weak = weak_from_this();
  auto self = shared_from_this();
  auto operation = [self]() -> Async<std::optional<Message>> {
    if (CurrentTask::isCancelled()) throw Foundation::CancellationError();
    auto body = [self](Continuation<std::optional<Message>> continuation) { self->step(std::move(continuation)); };
    co_return co_await withCheckedContinuation<std::optional<Message>>("next(isolation:)", std::move(body));
  };
  auto onCancel = [weak]() {
    if (auto stream = weak.lock()) stream->deactivate(true);
  };
  co_return co_await withTaskCancellationHandler(std::move(operation), std::move(onCancel));
}

void Stream::step(Continuation<std::optional<Message>> continuation) {
  enum class Action { yield, activate, await };
  Action action = Action::await;
  std::optional<Message> message;
  Foundation::AnyError error;
  {
    std::lock_guard lock(mutex_);
    std::visit(Overloaded{
                   [&](Inactive&) {
                     state_ = ActiveState(Awaiting{continuation});
                     action = Action::activate;
                   },
                   [&](ActiveState& active) {
                     if (std::holds_alternative<Awaiting>(active)) {
                       Foundation::fatalError("XPC Session Stream is not re-entrant");
                     }
                     auto& messages = std::get<Buffering>(active).messages;
                     if (messages.empty()) {
                       state_ = ActiveState(Awaiting{continuation});
                       action = Action::await;
                     } else {
                       message = std::move(messages.front());
                       messages.pop_front();
                       action = Action::yield;
                     }
                   },
                   [&](FinishedState& finished) {
                     action = Action::yield;
                     if (auto* failed = std::get_if<Failed>(&finished)) {
                       if (!failed->remaining.empty()) {
                         message = std::move(failed->remaining.front());
                         failed->remaining.pop_front();
                       } else {
                         error = failed->error;
                         state_ = FinishedState(Completed{});
                       }
                     } else {
                       auto& remaining = std::get<Completed>(finished).remaining;
                       if (!remaining.empty()) {
                         message = std::move(remaining.front());
                         remaining.pop_front();
                       }
                     }
                   },
               },
               state_);
  }
  switch (action) {
    case Action::yield:
      if (error) {
        continuation.resumeThrowing(*error);
      } else {
        continuation.resume(std::move(message));
      }
      return;
    case Action::await:
      return;
    case Action::activate:
      activateSessionAfterStep();
      return;
  }
}

std::string Stream::stateForTesting() {
  std::lock_guard lock(mutex_);
  return std::visit(Overloaded{
                        [](const Inactive&) { return std::string("inactive"); },
                        [](const ActiveState& active) {
                          if (const auto* buffering = std::get_if<Buffering>(&active)) {
                            return "buffering " + std::to_string(buffering->messages.size());
                          }
                          return std::string("awaiting");
                        },
                        [](const FinishedState& finished) {
                          if (const auto* failed = std::get_if<Failed>(&finished)) {
                            return "failed " + std::to_string(failed->remaining.size());
                          }
                          return "completed " + std::to_string(std::get<Completed>(finished).remaining.size());
                        },
                    },
                    state_);
}

void Stream::activateSessionAfterStep() {
  try {
    session_.activate();
  } catch (const Foundation::Error& error) {
    // The continuation just stored is handed back and resumed by throwing.
    finishAndResume(shared(error), true);
  }
}

}  // namespace tolvane::XPCSession
