#include <cmath>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SpotlightGesture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemServices.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"

namespace tolvane::SystemHandlers {

namespace {

namespace AS = ApplicationServices;

// The gesture submask with every bit set: all of the trackpad's gestures.
constexpr std::uint32_t kAllGestures = 0xFFFFFFFF;
// The motion of the Spotlight swipe (in the field's low 16 bits).
constexpr std::int64_t kSpotlightMotion = 3;
// At most this many events per readiness of the port, so that a queue that
// keeps filling cannot hold the main actor; the source fires again while
// more wait.
constexpr int kEventsPerDrain = 1024;

}  // namespace

SpotlightGestureInterceptor::~SpotlightGestureInterceptor() {
  if (source_) source_->cancel();
}

SpotlightGestureInterceptor& SpotlightGestureInterceptor::shared() {
  // Never destroyed: it lives for the process, as its connection does.
  static Foundation::NoDestructor<SpotlightGestureInterceptor> interceptor;
  return *interceptor;
}

void SpotlightGestureInterceptor::hook() {
  if (source_) return;
  if (connectionID_ == 0) {
    AS::CGSConnectionID connection = 0;
    auto error = AS::CGSNewConnection(nullptr, &connection);
    if (error != AS::kCGErrorSuccess) {
      throw SpotlightGesture::Error::windowServer(SpotlightGesture::Error::Case::unableToCreateWindowServerConnection,
                                                  error);
    }
    AS::CGSEventPort port = -1;
    error = AS::CGSGetEventPort(connection, &port);
    if (error != AS::kCGErrorSuccess) {
      throw SpotlightGesture::Error::windowServer(SpotlightGesture::Error::Case::unableToGetGestureEventPort, error);
    }
    connectionID_ = connection;
    eventPort_ = port;
  }
  auto error = AS::CGSSetBackgroundEventMask(connectionID_, kBackgroundEventMask);
  if (error != AS::kCGErrorSuccess) {
    throw SpotlightGesture::Error::windowServer(SpotlightGesture::Error::Case::unableToSetBackgroundEventMask, error);
  }
  error = AS::CGSSetGestureEventSubmask(connectionID_, kAllGestures);
  if (error != AS::kCGErrorSuccess) {
    throw SpotlightGesture::Error::windowServer(SpotlightGesture::Error::Case::unableToHookGesture, error);
  }
  auto source = Dispatch::DispatchSourceRead::make(eventPort_, Dispatch::DispatchQueue::main());
  // `this` outlives the source: the destructor and `unhook` cancel it, and
  // both run on the main thread, where the handler runs.
  source->setEventHandler([this] { drainEvents(); });
  source->resume();
  source_ = std::move(source);
}

void SpotlightGestureInterceptor::unhook() {
  if (connectionID_ != 0) {
    auto error = AS::CGSSetGestureEventSubmask(connectionID_, 0);
    if (error != AS::kCGErrorSuccess) {
      throw SpotlightGesture::Error::windowServer(SpotlightGesture::Error::Case::unableToUnhookGesture, error);
    }
    error = AS::CGSSetBackgroundEventMask(connectionID_, 0);
    if (error != AS::kCGErrorSuccess) {
      throw SpotlightGesture::Error::windowServer(SpotlightGesture::Error::Case::unableToSetBackgroundEventMask, error);
    }
  }
  if (source_) {
    source_->cancel();
    source_.reset();
  }
  inFlight_ = false;
}

void SpotlightGestureInterceptor::drainEvents() {
  for (int taken = 0; taken < kEventsPerDrain && source_; ++taken) {
    auto event = AS::CGEventCreateNextEvent(connectionID_);
    if (!event) return;
    static_cast<void>(recognise(event));
  }
}

std::optional<bool> SpotlightGestureInterceptor::recognise(const AS::CGEventRef& event) {
  if (!event || AS::CGEventGetType(event) != AS::kCGSEventGesture) return std::nullopt;
  if (AS::CGEventGetIntegerValueField(event, AS::kCGSEventGestureHIDType) != AS::kCGSGestureHIDTypeDockSwipe) {
    return std::nullopt;
  }
  const auto phase = AS::CGEventGetIntegerValueField(event, AS::kCGSEventGesturePhase);
  const auto motion = AS::CGEventGetIntegerValueField(event, AS::kCGSEventGestureSwipeMotion) & 0xFFFF;
  const auto flavor = AS::CGEventGetIntegerValueField(event, AS::kCGSEventGestureFlavor);
  const auto progress = AS::CGEventGetDoubleValueField(event, AS::kCGSEventGestureSwipeProgress);
  const bool ends = (phase & (AS::kCGSGesturePhaseEnded | AS::kCGSGesturePhaseCancelled)) != 0;
  if (ends) {
    // Whatever the motion: the swipe in flight is over.
    inFlight_ = false;
    return std::nullopt;
  }
  if (motion != kSpotlightMotion) return std::nullopt;
  if ((phase & AS::kCGSGesturePhaseBegan) == 0 || inFlight_) return std::nullopt;
  // A progress without a sign says no direction.
  if (!std::isfinite(progress)) return std::nullopt;
  const auto clock = services().clock;
  const auto now = clock->now();
  if (lastTrigger_ && lastTriggerClock_.lock() == clock && now - *lastTrigger_ < kMinimumTriggerSpacing) {
    return std::nullopt;
  }
  inFlight_ = true;
  lastTrigger_ = now;
  lastTriggerClock_ = clock;
  bool direction = progress > 0;
  if ((flavor & 1) != 0) direction = !direction;
  // Detached: the trigger is the port's event, which no caller waits for;
  // the task ends with the window's showing or hiding.
  MainActor::startDetachedTask([direction]() -> Async<void> {
    auto action = perform(direction);
    co_await std::move(action);
  });
  return direction;
}

Async<void> SpotlightGestureInterceptor::perform(bool direction) {
  auto windows = AppWindowHandlers::services().windows.lock();
  if (!windows) co_return;
  try {
    if (direction) {
      // Hiding a launcher that is not showing would change nothing.
      auto launcher = windows->window(FrontendIdentifier::main);
      if (!launcher || !launcher->isVisible()) co_return;
      auto closing = windows->close(FrontendIdentifier::main);
      co_await std::move(closing);
    } else {
      auto opening = windows->open(FrontendIdentifier::main, WindowOpenPayload{});
      co_await std::move(opening);
    }
  } catch (const std::exception&) {
    // The gesture has no one to tell; the launcher stays as it was.
  }
}

void SpotlightGestureService::unhookInterceptor() { SpotlightGestureInterceptor::shared().unhook(); }

bool SpotlightGestureService::setDockGesturePreferences(bool spotlight, bool desktop) {
  return SpotlightGesture::setDockGesturePreferences(spotlight, desktop);
}

Async<void> SpotlightGestureService::restartDock() {
  auto restart = SpotlightGesture::restartDock();
  co_await std::move(restart);
}

}  // namespace tolvane::SystemHandlers
