/*
 * Delivers notifications of several names to a handler or into an async stream. Each entry point
 * registers one block under every name and gives the resulting tokens to a cleanup closure: a
 * Disposable for the two subscribe functions, the termination handler for the stream. These
 * closures hold the centre weakly, so they do not keep it alive. The centre passed in must not be
 * null, as it is dereferenced at once.
 */
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"

#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane {

namespace {

using Foundation::Notification;
using Foundation::NotificationCenter;

// Registers one block per name, in order, and returns the tokens in order.
std::vector<NotificationCenter::ObserverToken> addObservers(NotificationCenter& center,
                                                            const std::vector<Notification::Name>& names,
                                                            const std::shared_ptr<const void>& object,
                                                            const NotificationCenter::Block& block) {
  std::vector<NotificationCenter::ObserverToken> tokens;
  tokens.reserve(names.size());
  // A name listed twice is registered twice and gives two tokens; an empty list registers nothing.
  for (const auto& name : names) tokens.push_back(center.addObserver(name, object, block));
  return tokens;
}

// Removes the registrations when the centre still exists.
void removeObservers(const std::weak_ptr<NotificationCenter>& weakCenter,
                     const std::vector<NotificationCenter::ObserverToken>& tokens) {
  // The lock keeps the centre alive until the last token is removed.
  auto center = weakCenter.lock();
  if (!center) return;
  for (const auto& token : tokens) center->removeObserver(token);
}

std::shared_ptr<Disposable> subscription(const std::shared_ptr<NotificationCenter>& center,
                                         std::vector<NotificationCenter::ObserverToken> tokens) {
  return std::make_shared<Disposable>([weakCenter = std::weak_ptr<NotificationCenter>(center),
                                       tokens = std::move(tokens)] { removeObservers(weakCenter, tokens); });
}

}  // namespace

std::shared_ptr<Disposable> subscribe(const std::shared_ptr<NotificationCenter>& center,
                                      const std::vector<Notification::Name>& names,
                                      const std::shared_ptr<const void>& object,
                                      std::function<void(const Notification&)> handler) {
  return subscription(center, addObservers(*center, names, object, std::move(handler)));
}

std::shared_ptr<Disposable> unsafeSubscribe(const std::shared_ptr<NotificationCenter>& center,
                                            const std::vector<Notification::Name>& names,
                                            const std::shared_ptr<const void>& object,
                                            std::function<void(const Notification&)> handler) {
  auto onMainActor = [handler = std::move(handler)](const Notification& notification) {
    // No switch to the main actor is made here: the notification must already arrive on it, and
    // the check runs before the handler can touch main-actor state.
    MainActor::preconditionIsolated();
    handler(notification);
  };
  return subscription(center, addObservers(*center, names, object, std::move(onMainActor)));
}

AsyncStream<Notification> notifications(const std::shared_ptr<NotificationCenter>& center,
                                        const std::vector<Notification::Name>& names,
                                        const std::shared_ptr<const void>& object) {
  auto [stream, continuation] = AsyncStream<Notification>::makeStream();
  // The block gets its own copy of the continuation, leaving the original for setOnTermination
  // below. Registration happens before the stream is returned, so the caller need not start
  // reading for notifications to be yielded.
  auto tokens = addObservers(*center, names, object, [continuation = continuation](const Notification& notification) {
    continuation.yield(notification);
  });
  // Set after registration because the closure needs the finished tokens. With no names the list
  // is empty and the stream receives nothing.
  continuation.setOnTermination([weakCenter = std::weak_ptr<NotificationCenter>(center), tokens = std::move(tokens)](
                                    AsyncStreamTermination) { removeObservers(weakCenter, tokens); });
  return stream;
}

}  // namespace tolvane
