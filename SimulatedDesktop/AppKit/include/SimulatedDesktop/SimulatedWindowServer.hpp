#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AppKit/NSStatusBar+Layout.hpp"
#include "AppKit/WindowServerConnection.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

// The window server of the application layer over the world, for the
// process `self`: windows are made by a synchronous world query (a window
// has its number from the start), every other message is posted in order
// and becomes a world change, and the world's events for this process
// (callbacks to this connection's address) reach the event sink on the
// main actor. Timed work sleeps on the
// process's continuous clock (virtual in tests) in a main-actor task.
// Used on the main thread only, like the application; shares the link.
// Connected to the world from the first `setEventSink` until it is
// destroyed.
//
// Frames cross in two coordinate systems: the application's (origin at
// the bottom left of the first screen, y upwards) and the world's (origin
// at its top left, y downwards, as the window list reports them); the
// server converts both ways by the first screen's height.
class SimulatedWindowServer final : public AppKit::WindowServerConnection, public AppKit::StatusItemFrameSource {
 public:
  // `trackingLoopsMayWait` false for a test's application: a tracking loop
  // that finds no event stops the test (no control queued one) instead of
  // waiting.
  SimulatedWindowServer(std::shared_ptr<WorldLink> link, Clocks clocks, pid_t self, bool trackingLoopsMayWait = true);
  ~SimulatedWindowServer() override;
  SimulatedWindowServer(const SimulatedWindowServer&) = delete;
  SimulatedWindowServer& operator=(const SimulatedWindowServer&) = delete;

  AppKit::NSWindowNumber createWindow(const AppKit::CreateWindow& window) override;
  void send(AppKit::WindowServerMessage message) override;
  // A synchronous world query: the world decides (`World::requestActivationPolicy`).
  bool setActivationPolicy(AppKit::NSApplicationActivationPolicy policy) override;
  // The world's policy of this process (its seed's, or the last one set);
  // regular for a process the world does not know.
  AppKit::NSApplicationActivationPolicy activationPolicy() override;
  void setEventSink(std::function<void(const AppKit::WindowServerEvent&)> sink) override;
  void after(std::chrono::nanoseconds delay, std::function<void()> work) override;
  // Synchronous world queries, as the platform's calls are.
  std::vector<AppKit::ScreenInfo> screens() override;
  Foundation::CGPoint mouseLocation() override;
  std::optional<Foundation::CGRect> statusItemButtonFrame(std::uint64_t statusItem) override;
  AppKit::NSWindowNumber windowNumberAtPoint(Foundation::CGPoint point,
                                             AppKit::NSWindowNumber belowWindowWithWindowNumber) override;
  bool trackingLoopsMayWait() const override { return trackingLoopsMayWait_; }

  // Declares the URL schemes this process opens (its bundle's URL types):
  // only URLs of these reach its application.
  void declareURLSchemes(std::vector<std::string> schemes);

 private:
  // The sink, shared with the deliveries the world posts: main thread only.
  struct Sink {
    std::function<void(const AppKit::WindowServerEvent&)> function;
  };

  std::shared_ptr<WorldLink> link_;
  Clocks clocks_;
  pid_t self_;
  // This connection's id in the world.
  std::uint64_t id_;
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  bool connected_ = false;
  // The subscription of the address the world sends this connection's
  // events to, from the first `setEventSink`.
  WorldSubscription events_;
  bool trackingLoopsMayWait_;
};

}  // namespace SimulatedDesktop
