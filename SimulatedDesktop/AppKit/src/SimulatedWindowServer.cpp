#include "SimulatedDesktop/SimulatedWindowServer.hpp"

#include <atomic>
#include <utility>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace SimulatedDesktop {

namespace {

// Each connection's id, so that a connection going away never takes its
// successor for the same process with it.
std::atomic<std::uint64_t> nextConnectionId{1};

void checkMainThread() {
  if (!Dispatch::DispatchQueue::isMainThread()) {
    Foundation::fatalError("The window server connection must be used from the main thread only");
  }
}

}  // namespace

SimulatedWindowServer::SimulatedWindowServer(std::shared_ptr<WorldLink> link, Clocks clocks, pid_t self,
                                             bool trackingLoopsMayWait)
    : link_(std::move(link)),
      clocks_(std::move(clocks)),
      self_(self),
      id_(nextConnectionId.fetch_add(1)),
      trackingLoopsMayWait_(trackingLoopsMayWait) {
  if (!link_) Foundation::fatalError("A simulated window server needs a world link");
  if (!clocks_.continuous) Foundation::fatalError("A simulated window server needs a continuous clock");
}

SimulatedWindowServer::~SimulatedWindowServer() {
  if (connected_) {
    link_->post("disconnectApplication",
                [self = self_, id = id_](World& world) { world.disconnectApplication(self, id); });
  }
}

AppKit::NSWindowNumber SimulatedWindowServer::createWindow(const AppKit::CreateWindow& window) {
  checkMainThread();
  WindowDescription description;
  description.owner = self_;
  description.level = window.level;
  description.frame = window.frame;
  description.title = window.title;
  description.orderedIn = false;
  // Synchronous, as the platform's is; the world never waits for a client.
  return link_->query("createWindow", [&description](World& world) {
    description.frame = world.screenState().flipped(description.frame);
    return world.createWindow(description);
  });
}

void SimulatedWindowServer::send(AppKit::WindowServerMessage message) {
  checkMainThread();
  std::string name(AppKit::messageName(message));
  link_->post(std::move(name), [self = self_, message = std::move(message)](World& world) mutable {
    // The world keeps frames in its own coordinates.
    if (auto* frame = std::get_if<AppKit::SetWindowFrame>(&message)) {
      frame->frame = world.screenState().flipped(frame->frame);
    }
    world.applyWindowServerMessage(self, message);
  });
}

std::vector<AppKit::ScreenInfo> SimulatedWindowServer::screens() {
  return link_->query("screens", [](World& world) { return world.screenState().screenInfos(); });
}

Foundation::CGPoint SimulatedWindowServer::mouseLocation() {
  return link_->query("mouseLocation", [](World& world) {
    auto& screens = world.screenState();
    return screens.flipped(screens.mouseLocation());
  });
}

bool SimulatedWindowServer::setActivationPolicy(AppKit::NSApplicationActivationPolicy policy) {
  checkMainThread();
  std::optional<ActivationPolicy> worldPolicy;
  switch (policy) {
    case AppKit::NSApplicationActivationPolicy::regular:
      worldPolicy = ActivationPolicy::regular;
      break;
    case AppKit::NSApplicationActivationPolicy::accessory:
      worldPolicy = ActivationPolicy::accessory;
      break;
    case AppKit::NSApplicationActivationPolicy::prohibited:
      worldPolicy = ActivationPolicy::prohibited;
      break;
  }
  // A value outside the three is refused here, as the platform refuses it.
  if (!worldPolicy) return false;
  // The query is queued behind the messages posted before it, so the
  // switch keeps its place among them.
  return link_->query("setActivationPolicy", [self = self_, policy = *worldPolicy](World& world) {
    return world.requestActivationPolicy(self, policy);
  });
}

void SimulatedWindowServer::setEventSink(std::function<void(const AppKit::WindowServerEvent&)> sink) {
  checkMainThread();
  sink_->function = std::move(sink);
  if (connected_) return;
  connected_ = true;
  // The world posts each event to the main actor; the delivery holds the
  // sink's box, never this connection.
  link_->post("connectApplication", [self = self_, id = id_, executor = Dispatch::DispatchQueue::main().executor(),
                                     box = sink_](World& world) {
    world.connectApplication(self, id, executor, [box](const AppKit::WindowServerEvent& event) {
      if (box->function) {
        auto function = box->function;
        function(event);
      }
    });
  });
}

void SimulatedWindowServer::after(std::chrono::nanoseconds delay, std::function<void()> work) {
  checkMainThread();
  // Nobody cancels it: the work runs once its time has come, or never when
  // the program ends first.
  auto wait = [clock = clocks_.continuous, delay, work = std::move(work)]() -> tolvane::Async<void> {
    try {
      co_await clock->sleep(delay);
    } catch (const Foundation::CancellationError&) {
      co_return;
    }
    work();
  };
  tolvane::startTask(std::move(wait), tolvane::TaskOptions{"WindowServer.after", std::nullopt,
                                                           Dispatch::DispatchQueue::main().executor()});
}

void SimulatedWindowServer::declareURLSchemes(std::vector<std::string> schemes) {
  link_->post("declareURLSchemes", [self = self_, schemes = std::move(schemes)](World& world) mutable {
    world.declareURLSchemes(self, std::move(schemes));
  });
}

}  // namespace SimulatedDesktop
