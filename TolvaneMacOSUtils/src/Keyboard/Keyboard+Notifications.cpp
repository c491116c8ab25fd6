#include <atomic>
#include <memory>
#include <string_view>
#include <utility>

#include "Carbon/TextInputSources.hpp"
#include "TolvaneKit/Concurrency/StreamObserver.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"

namespace tolvane {

namespace {

using Empty = std::monostate;

// The registration's number, known once the centre has answered; the
// observer's cancellation removes it.
using RegistrationBox = std::shared_ptr<std::atomic<std::uint64_t>>;

void unregister(const RegistrationBox& box) {
  if (auto id = box->exchange(0)) Carbon::removeInputSourceNotificationObserver(id);
}

AsyncStream<Empty> notificationStream(std::string_view name) {
  auto [stream, continuation] = AsyncStream<Empty>::makeStream(AsyncStreamBufferingPolicy::bufferingNewest(1));
  auto box = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto observer =
      std::make_shared<StreamObserver<Empty>>(continuation, [box](StreamObserver<Empty>&) { unregister(box); });
  // The centre holds the observer weakly; the stream's end holds it until
  // it cancels it.
  box->store(Carbon::addInputSourceNotificationObserver(name, [weak = std::weak_ptr<StreamObserver<Empty>>(observer)] {
    if (auto held = weak.lock()) held->forward(Empty{});
  }));
  continuation.setOnTermination([observer](auto) { observer->cancel(); });
  return std::move(stream);
}

std::shared_ptr<CancellableReference> notificationCallback(std::string_view name, std::function<void()> changes) {
  auto box = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto observer = std::make_shared<SynchronousObserver<Empty>>([changes = std::move(changes)](Empty) { changes(); },
                                                               [box](SynchronousObserver<Empty>&) { unregister(box); });
  box->store(
      Carbon::addInputSourceNotificationObserver(name, [weak = std::weak_ptr<SynchronousObserver<Empty>>(observer)] {
        if (auto held = weak.lock()) held->forward(Empty{});
      }));
  return observer;
}

}  // namespace

AsyncStream<std::monostate> Keyboard::availability() {
  return notificationStream(Carbon::kTISNotifyEnabledKeyboardInputSourcesChanged);
}

AsyncStream<std::monostate> Keyboard::lowLevelSelection() {
  return notificationStream(Carbon::kTISNotifySelectedKeyboardInputSourceChanged);
}

std::shared_ptr<CancellableReference> Keyboard::subscribeToAvailability(std::function<void()> changes) {
  return notificationCallback(Carbon::kTISNotifyEnabledKeyboardInputSourcesChanged, std::move(changes));
}

std::shared_ptr<CancellableReference> Keyboard::subscribeToLowLevelSelection(std::function<void()> changes) {
  return notificationCallback(Carbon::kTISNotifySelectedKeyboardInputSourceChanged, std::move(changes));
}

}  // namespace tolvane
