#pragma once

#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/WindowServerConnection.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activations.hpp"

namespace activation_testing {

using AppKit::NSApplicationActivationPolicy;

// A window server that records, with the virtual time of each, the
// activation requests and policy switches the application sends. Like a
// real one it may answer an activation request with the activation event,
// on the main actor after the request's call has returned. Main thread only.
class ActivationServer final : public AppKit::WindowServerConnection,
                               public std::enable_shared_from_this<ActivationServer> {
 public:
  struct Sent {
    tolvane::Duration at;
    AppKit::WindowServerMessage message;
  };

  explicit ActivationServer(std::shared_ptr<const tolvane::Clock> clock) : clock_(std::move(clock)) {}

  AppKit::NSWindowNumber createWindow(const AppKit::CreateWindow& /*window*/) override { return nextWindow_++; }
  void send(AppKit::WindowServerMessage message) override {
    sent_.push_back(Sent{clock_->now().sinceOrigin, message});
    if (onSend_) onSend_(message);
    if (answersActivation_ && std::holds_alternative<AppKit::ActivateApplication>(message)) {
      boost::asio::post(tolvane::MainActor::executor(), [weak = weak_from_this()] {
        if (auto server = weak.lock()) server->deliver(AppKit::ApplicationActivationChanged{true});
      });
    }
  }
  // Records the switch as a message and answers as `refuseActivationPolicy` says.
  bool setActivationPolicy(NSApplicationActivationPolicy policy) override {
    send(AppKit::SetActivationPolicy{policy});
    return !refusesActivationPolicy_;
  }
  void setEventSink(std::function<void(const AppKit::WindowServerEvent&)> sink) override { sink_ = std::move(sink); }
  void after(std::chrono::nanoseconds /*delay*/, std::function<void()> /*work*/) override {}

  // Hands `event` to the application now.
  void deliver(const AppKit::WindowServerEvent& event) {
    if (sink_) sink_(event);
  }
  // Whether later policy switches are refused.
  void refuseActivationPolicy(bool refuse) { refusesActivationPolicy_ = refuse; }
  // Makes every later activation request answer with the activation event.
  void answerActivation() { answersActivation_ = true; }
  // Runs `hook` after each message is recorded.
  void setOnSend(std::function<void(const AppKit::WindowServerMessage&)> hook) { onSend_ = std::move(hook); }

  // The messages of one kind with their times, in order.
  template <class M>
  std::vector<std::pair<tolvane::Duration, M>> sentOf() const {
    std::vector<std::pair<tolvane::Duration, M>> found;
    for (const auto& sent : sent_) {
      if (const auto* value = std::get_if<M>(&sent.message)) found.emplace_back(sent.at, *value);
    }
    return found;
  }
  // The names of the messages, in order ("ActivateApplication", ...).
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& sent : sent_) found.emplace_back(AppKit::messageName(sent.message));
    return found;
  }
  void clear() { sent_.clear(); }

 private:
  std::shared_ptr<const tolvane::Clock> clock_;
  AppKit::NSWindowNumber nextWindow_ = 1;
  std::vector<Sent> sent_;
  std::function<void(const AppKit::WindowServerEvent&)> sink_;
  std::function<void(const AppKit::WindowServerMessage&)> onSend_;
  bool answersActivation_ = false;
  bool refusesActivationPolicy_ = false;
};

// A test on its own simulated desktop (the test thread is the main thread,
// time is virtual) with a fresh shared application over an
// `ActivationServer`, a fresh activation register on the virtual time, and
// a recording log.
class ActivationTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // Any date well after the reference date: the first decision then lies
  // more than 0.5 s after the register's start value of 0.
  static constexpr double kStartDate = 800000000.0;

  ActivationTest() : server_(std::make_shared<ActivationServer>(time().continuous())) {
    tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
    AppKit::NSApplication::install(server_);
    auto clock = time().continuous();
    tolvane::NSApplication::Activations::install(tolvane::NSApplication::Activations::Environment{
        clock, [clock] { return kStartDate + std::chrono::duration<double>(clock->now().sinceOrigin).count(); },
        tolvane::NSApplication::Activations::defaultEnvironment().sequence});
  }
  ~ActivationTest() override {
    // Before the main loop goes: nothing of this test reaches the next one.
    tolvane::NSApplication::Activations::install(tolvane::NSApplication::Activations::defaultEnvironment());
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  }

  static std::shared_ptr<AppKit::NSApplication> application() { return AppKit::NSApplication::shared(); }
  tolvane::Duration now() { return time().continuous()->now().sinceOrigin; }

  // The policy switches sent so far, with their times.
  std::vector<std::pair<tolvane::Duration, NSApplicationActivationPolicy>> switches() const {
    std::vector<std::pair<tolvane::Duration, NSApplicationActivationPolicy>> found;
    for (const auto& [at, message] : server_->sentOf<AppKit::SetActivationPolicy>()) {
      found.emplace_back(at, message.policy);
    }
    return found;
  }

  // The texts of this module's records, in order.
  std::vector<std::string> utilityRecords() const {
    std::vector<std::string> found;
    for (const auto& record : logging_.systemLog().records()) {
      if (record.logger.category == "macos-utils") found.push_back(record.text);
    }
    return found;
  }

  tolvane::testing::LoggingScope logging_;
  std::shared_ptr<ActivationServer> server_;
};

}  // namespace activation_testing
