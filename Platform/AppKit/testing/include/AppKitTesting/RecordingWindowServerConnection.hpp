#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSStatusBar+Layout.hpp"
#include "AppKit/WindowServerConnection.hpp"

namespace AppKit::testing {

// A window server for plain unit tests: it records the windows made and the
// messages sent, in order, delivers the events a test hands it straight to
// the sink, and keeps timed work until the test runs it. Main thread only,
// like the application that uses it.
class RecordingWindowServerConnection final : public WindowServerConnection, public StatusItemFrameSource {
 public:
  NSWindowNumber createWindow(const CreateWindow& window) override;
  void send(WindowServerMessage message) override;
  // Records the request as a `SetActivationPolicy` message and answers as
  // `refuseActivationPolicy` says.
  bool setActivationPolicy(NSApplicationActivationPolicy policy) override;
  void setEventSink(std::function<void(const WindowServerEvent&)> sink) override;
  void after(std::chrono::nanoseconds delay, std::function<void()> work) override;
  std::vector<ScreenInfo> screens() override { return screens_; }
  Foundation::CGPoint mouseLocation() override { return mouseLocation_; }
  // A test's connection: nothing comes unless the test hands it.
  bool trackingLoopsMayWait() const override { return false; }

  // What `screens` and `mouseLocation` answer from now on.
  void setScreens(std::vector<ScreenInfo> screens) { screens_ = std::move(screens); }
  void setMouseLocation(Foundation::CGPoint location) { mouseLocation_ = location; }

  // What `statusItemButtonFrame` answers from now on, asked with the item's
  // id (none: it shows nowhere; so without one).
  std::optional<Foundation::CGRect> statusItemButtonFrame(std::uint64_t statusItem) override {
    return statusItemFrames_ ? statusItemFrames_(statusItem) : std::nullopt;
  }
  void setStatusItemButtonFrames(std::function<std::optional<Foundation::CGRect>(std::uint64_t)> frames) {
    statusItemFrames_ = std::move(frames);
  }

  // Hands `event` to the sink at once (the test is on the main thread).
  void deliver(const WindowServerEvent& event);

  const std::vector<CreateWindow>& createdWindows() const { return created_; }
  const std::vector<WindowServerMessage>& messages() const { return messages_; }
  // The names of the messages, in order ("OrderWindow", ...).
  std::vector<std::string> messageNames() const;
  // The messages of one kind, in order.
  template <class M>
  std::vector<M> messagesOf() const {
    std::vector<M> found;
    for (const auto& message : messages_) {
      if (const auto* value = std::get_if<M>(&message)) found.push_back(*value);
    }
    return found;
  }
  void clearMessages() { messages_.clear(); }

  // Whether later activation-policy requests are refused.
  void refuseActivationPolicy(bool refuse) { refusesActivationPolicy_ = refuse; }

  // The delays of the timed work not yet run, in the order asked.
  std::vector<std::chrono::nanoseconds> pendingDelays() const;
  // Runs the timed work asked so far, in the order asked; returns how many ran.
  std::size_t runTimedWork();

 private:
  std::vector<ScreenInfo> screens_;
  Foundation::CGPoint mouseLocation_;
  std::function<std::optional<Foundation::CGRect>(std::uint64_t)> statusItemFrames_;
  struct Timed {
    std::chrono::nanoseconds delay;
    std::function<void()> work;
  };
  NSWindowNumber nextWindow_ = 1;
  std::vector<CreateWindow> created_;
  std::vector<WindowServerMessage> messages_;
  std::function<void(const WindowServerEvent&)> sink_;
  std::vector<Timed> timed_;
  bool refusesActivationPolicy_ = false;
};

}  // namespace AppKit::testing
