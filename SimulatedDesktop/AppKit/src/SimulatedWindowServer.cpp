#include "SimulatedDesktop/SimulatedWindowServer.hpp"

#include <atomic>
#include <utility>

#include "AppKit/NSAppearance.hpp"
#include "CoreFoundation/CFPreferences.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/WorldWindowServerRequests.hpp"
#include "SimulatedDesktop/WorldWorkspaceRequests.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace SimulatedDesktop {

namespace {

// Each connection's id, so that a connection going away never takes its
// successor for the same process with it.
std::atomic<std::uint64_t> nextConnectionId{1};

bool windowServerIsKeyEvent(AppKit::NSEvent::EventType type) {
  using Type = AppKit::NSEvent::EventType;
  return type == Type::keyDown || type == Type::keyUp || type == Type::flagsChanged;
}

// The system's appearance as the user's global default: "AppleInterfaceStyle"
// "Dark" for the dark appearance, removed for any other.
void writeSystemAppearanceDefault(const AppKit::SystemAppearanceChanged& changed) {
  std::optional<CoreFoundation::PropertyList> style;
  if (changed.name == AppKit::NSAppearanceNameDarkAqua) style = CoreFoundation::PropertyList("Dark");
  CoreFoundation::CFPreferencesSetValue("AppleInterfaceStyle", style, Foundation::NSUserDefaults::kGlobalDomain,
                                        CoreFoundation::kCFPreferencesCurrentUser,
                                        CoreFoundation::kCFPreferencesAnyHost);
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
  if (connected_) link_->post(DisconnectApplication{self_, id_});
  // `events_` ends after the message: the address closes once the world has
  // let the connection go.
}

AppKit::NSWindowNumber SimulatedWindowServer::createWindow(const AppKit::CreateWindow& window) {
  Dispatch::preconditionMainThread("The window server connection");
  // Synchronous, as the platform's is; the world never waits for a client.
  return link_->query(CreateApplicationWindow{self_, window.level, window.frame, window.title});
}

void SimulatedWindowServer::send(AppKit::WindowServerMessage message) {
  Dispatch::preconditionMainThread("The window server connection");
  link_->post(SendWindowServerMessage{self_, std::move(message)});
}

std::vector<AppKit::ScreenInfo> SimulatedWindowServer::screens() { return link_->query(ApplicationScreens{}); }

Foundation::CGPoint SimulatedWindowServer::mouseLocation() { return link_->query(MouseLocation{}); }

std::optional<Foundation::CGRect> SimulatedWindowServer::statusItemButtonFrame(std::uint64_t statusItem) {
  Dispatch::preconditionMainThread("The window server connection");
  // Queued behind the messages posted before it, so it sees the item as
  // the application last told it.
  return link_->query(StatusItemButtonFrame{self_, statusItem});
}

AppKit::NSWindowNumber SimulatedWindowServer::windowNumberAtPoint(Foundation::CGPoint point,
                                                                  AppKit::NSWindowNumber belowWindowWithWindowNumber) {
  return link_->query(WindowNumberAtPoint{point, belowWindowWithWindowNumber});
}

bool SimulatedWindowServer::setActivationPolicy(AppKit::NSApplicationActivationPolicy policy) {
  Dispatch::preconditionMainThread("The window server connection");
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
  return link_->query(RequestActivationPolicy{self_, *worldPolicy});
}

AppKit::NSApplicationActivationPolicy SimulatedWindowServer::activationPolicy() {
  Dispatch::preconditionMainThread("The window server connection");
  auto application = link_->query(ApplicationOf{self_});
  if (!application) return AppKit::NSApplicationActivationPolicy::regular;
  return SimulatedWorkspace::snapshot(*application).activationPolicy;
}

void SimulatedWindowServer::setEventSink(std::function<void(const AppKit::WindowServerEvent&)> sink) {
  Dispatch::preconditionMainThread("The window server connection");
  sink_->function = std::move(sink);
  if (connected_) return;
  connected_ = true;
  // The world sends each event to this connection's address, whose
  // deliveries run on the main actor; they hold the sink's box, never this
  // connection.
  // A key event once handled is reported, so that the key of a stroke
  // comes up only after the application has read its key-down (the link
  // is held weakly: it holds this subscription).
  auto [address, subscription] = link_->openCallbacks<WindowServerEventSent>(
      Dispatch::DispatchQueue::main().executor(), [box = sink_, weakLink = std::weak_ptr<WorldLink>(link_),
                                                   self = self_, id = id_](const WindowServerEventSent& sent) {
        if (const auto* appearance = std::get_if<AppKit::SystemAppearanceChanged>(&sent.event)) {
          // The global domain is a file of the user's, read by the program's
          // standard defaults: rewritten before the application hears.
          writeSystemAppearanceDefault(*appearance);
        }
        if (box->function) {
          auto function = box->function;
          function(sent.event);
        }
        const auto* input = std::get_if<AppKit::InputEventReceived>(&sent.event);
        if (!input || !windowServerIsKeyEvent(input->event.type)) return;
        if (auto link = weakLink.lock()) link->post(KeyEventHandled{self, id});
      });
  events_ = std::move(subscription);
  link_->post(ConnectApplication{self_, id_, std::move(address)});
}

void SimulatedWindowServer::after(std::chrono::nanoseconds delay, std::function<void()> work) {
  Dispatch::preconditionMainThread("The window server connection");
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
  tolvane::MainActor::startTask(std::move(wait), "WindowServer.after");
}

void SimulatedWindowServer::declareURLSchemes(std::vector<std::string> schemes) {
  link_->post(DeclareURLSchemes{self_, std::move(schemes)});
}

}  // namespace SimulatedDesktop
