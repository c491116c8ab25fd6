// Fixtures the application folder's tests share: one ordered transcript of
// what the recording doubles did and of the termination's log records, a
// recording application that asks its coordinator as `terminate:` does, and
// a test on the simulated desktop with virtual time.
#pragma once

#include <boost/asio/post.hpp>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Foundation/NSAppleEventManager.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator+Dock.hpp"
#include "TolvaneDesktopApp/Application/ApplicationTerminationCoordinator.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/Level.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {

// One ordered transcript: lines the doubles add and the log records whose
// message is one of the termination's texts, as "<level>: <message>" with
// each metadata line appended as " | <key>: <value>". Any thread.
class TerminationTranscript {
 public:
  // The newest transcript receives the records until it ends; the one
  // before it then receives them again.
  TerminationTranscript() {
    registerSinkOnce();
    std::lock_guard lock(currentMutex());
    previous_ = current();
    current() = this;
  }
  ~TerminationTranscript() {
    std::lock_guard lock(currentMutex());
    current() = previous_;
  }
  TerminationTranscript(const TerminationTranscript&) = delete;
  TerminationTranscript& operator=(const TerminationTranscript&) = delete;

  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  // The number of lines equal to `line`.
  std::size_t count(const std::string& line) const {
    auto all = lines();
    return static_cast<std::size_t>(std::count(all.begin(), all.end(), line));
  }
  // The lines starting with `prefix`.
  std::vector<std::string> linesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (auto& line : lines()) {
      if (line.starts_with(prefix)) found.push_back(std::move(line));
    }
    return found;
  }

 private:
  // The texts of the termination's records; other records (the backend's
  // installation, the core library) are left out.
  static const std::set<std::string>& terminationTexts() {
    static const std::set<std::string> texts{
        "Application should terminate",
        "Intercepted app termination while dock icon is visible, closing windows instead",
        "Termination coordinator will perform tasks",
        "Termination coordinator did perform tasks",
        "Termination coordinator timed out waiting for tasks",
        "Termination coordinator failed to perform tasks",
        "Will shutdown backend",
        "Did shutdown backend",
        "Failed to shut down backend",
    };
    return texts;
  }

  static std::mutex& currentMutex() {
    static std::mutex mutex;
    return mutex;
  }
  static TerminationTranscript*& current() {
    static TerminationTranscript* transcript = nullptr;
    return transcript;
  }

  // "[macos-app] Text\n\tKey: value\n\tKey: value" becomes
  // "info: Text | Key: value | Key: value" for the termination's texts.
  static void record(const Log::Entry& entry) {
    if (entry.domain->id() != "macos-app") return;
    std::string text = entry.message.substr(entry.message.find("] ") + 2);
    auto newline = text.find('\n');
    std::string message = text.substr(0, newline);
    if (!terminationTexts().contains(message)) return;
    std::string line = std::string(Log::description(entry.level)) + ": " + message;
    while (newline != std::string::npos) {
      auto next = text.find('\n', newline + 1);
      auto detail = text.substr(newline + 1, next == std::string::npos ? std::string::npos : next - newline - 1);
      detail.erase(0, detail.find_first_not_of('\t'));
      line += " | " + detail;
      newline = next;
    }
    std::lock_guard lock(currentMutex());
    if (current()) current()->add(std::move(line));
  }

  static void registerSinkOnce() {
    static const bool registered = [] {
      Log::registerSink(record);
      return true;
    }();
    (void)registered;
  }

  TerminationTranscript* previous_ = nullptr;
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// The shared application as far as termination goes: `terminate()` is
// `terminate:` with no sender, which asks the coordinator and ends the
// application on a "now" answer; the activation tokens, the windows and the
// Apple event being handled are the test's. Main actor, except the setters
// a test calls before the quit. Holds its coordinator weakly (the
// coordinator's environment holds this).
class RecordingApplication {
 public:
  explicit RecordingApplication(TerminationTranscript& transcript) : transcript_(transcript) {}

  // The environment over this double, with the real Dock test over its
  // event manager and `lookup`.
  static ApplicationTerminationCoordinator::Environment environment(const std::shared_ptr<RecordingApplication>& app,
                                                                    std::shared_ptr<const Clock> clock);

  void attach(const std::shared_ptr<ApplicationTerminationCoordinator>& coordinator) { coordinator_ = coordinator; }

  void terminate() {
    ++terminateRequests_;
    transcript_.add("terminate:");
    auto coordinator = coordinator_.lock();
    auto reply = coordinator->handleShouldTerminate();
    if (reply == AppKit::NSApplicationTerminateReply::now) {
      transcript_.add("reply now");
      terminated_ = true;
    } else {
      transcript_.add(reply == AppKit::NSApplicationTerminateReply::cancel ? "reply cancel" : "reply later");
    }
  }

  void setActivationTokenHeld(bool held) { tokenHeld_ = held; }
  Foundation::NSAppleEventManager& eventManager() { return events_; }
  void setRunningApplications(std::vector<AppKit::NSRunningApplication> applications) {
    applications_ = std::move(applications);
  }

  int terminateRequests() const { return terminateRequests_; }
  bool isTerminated() const { return terminated_; }
  int closeAllWindowsCount() const { return closeAllWindows_; }

 private:
  TerminationTranscript& transcript_;
  std::weak_ptr<ApplicationTerminationCoordinator> coordinator_;
  Foundation::NSAppleEventManager events_;
  std::vector<AppKit::NSRunningApplication> applications_;
  bool tokenHeld_ = false;
  int terminateRequests_ = 0;
  int closeAllWindows_ = 0;
  bool terminated_ = false;
};

inline ApplicationTerminationCoordinator::Environment RecordingApplication::environment(
    const std::shared_ptr<RecordingApplication>& app, std::shared_ptr<const Clock> clock) {
  ApplicationTerminationCoordinator::Environment environment;
  environment.terminate = [app] { app->terminate(); };
  environment.hasActivationTokens = [app] { return app->tokenHeld_; };
  environment.isQuitFromDock = [app] {
    auto applications = app->applications_;
    return isQuitFromDock(app->events_, [applications](pid_t pid) -> std::optional<AppKit::NSRunningApplication> {
      for (const auto& application : applications) {
        if (application.processIdentifier == pid) return application;
      }
      return std::nullopt;
    });
  };
  environment.closeAllWindows = [app]() -> Async<void> {
    ++app->closeAllWindows_;
    app->transcript_.add("close all windows");
    co_return;
  };
  environment.clock = std::move(clock);
  return environment;
}

// A termination test on the simulated desktop: the test thread is the main
// thread, time is virtual (the coordinator's clock is the continuous one),
// the log is recorded and one coordinator over a recording application is
// ready.
class TerminationFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  TerminationFixture() {
    app_ = std::make_shared<RecordingApplication>(transcript_);
    coordinator_ =
        ApplicationTerminationCoordinator::make(RecordingApplication::environment(app_, time().continuous()));
    app_->attach(coordinator_);
  }

  // Runs `work` on the main actor, then everything runnable (time stands
  // still).
  template <class F>
  void onMain(F work) {
    boost::asio::post(MainActor::executor(), std::move(work));
    runUntilIdle();
  }
  // A quit as the user chooses it: `terminate:` on the main actor.
  void quit() {
    onMain([app = app_] { app->terminate(); });
  }
  ApplicationTerminationCoordinator::State state() {
    ApplicationTerminationCoordinator::State state{};
    onMain([&] { state = coordinator_->state(); });
    return state;
  }
  void append(ApplicationTerminationCoordinator::TerminationTask task) {
    onMain([this, task = std::move(task)]() mutable { coordinator_->appendTask(std::move(task)); });
  }
  // The lines after the first one equal to `line`.
  std::vector<std::string> linesAfter(const std::string& line) const {
    auto all = transcript_.lines();
    auto found = std::find(all.begin(), all.end(), line);
    if (found == all.end()) return {};
    return {found + 1, all.end()};
  }

  LoggingScope logging_;
  TerminationTranscript transcript_;
  std::shared_ptr<RecordingApplication> app_;
  std::shared_ptr<ApplicationTerminationCoordinator> coordinator_;
};

}  // namespace tolvane::testing
