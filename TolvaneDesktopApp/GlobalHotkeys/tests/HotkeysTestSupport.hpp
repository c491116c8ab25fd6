#pragma once

// A desktop for the hotkeys' tests: the default world with this process
// trusted and frontmost, Carbon hot keys, the event tap, Secure Input
// through the window-server stand-in, the shared shortcut registry made
// anew, the launcher page recording what reaches it, and the log kept.
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ApplicationServices/AccessibilityService.hpp"
#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/EventService.hpp"
#include "Carbon/SecureEventInput.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedCarbon.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/SimulatedSecureEventInput.hpp"
#include "SimulatedDesktop/SkyLightConnection.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopAppRequestDispatchTesting/RecordingDispatcher.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Registry.hpp"

namespace tolvane::testing {

class HotkeysFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  HotkeysFixture() {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    seed(SimulatedDesktop::defaultWorldSeedText());
    SimulatedDesktop::installCarbon(sharedLink(), ::getpid());
    ApplicationServices::installEventService(
        std::make_shared<SimulatedDesktop::SimulatedEventSystem>(sharedLink(), selfPid()));
    ApplicationServices::installAccessibilityService(
        std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), selfPid()));
    query("trust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), true); });
    installApplication();
    Carbon::installSecureEventInputService(std::make_shared<SimulatedDesktop::SimulatedSecureEventInput>(sharedLink()));
    skyLight_ = SimulatedDesktop::connectSkyLight(SKYLIGHT_FRAMEWORK, sharedLink());
    SkyLight::setFallbackFrameworkPath(SKYLIGHT_FRAMEWORK);
    Keyboard::Interceptor::setClock(time().continuous());
    Keyboard::Shortcut::Registry::resetForTesting();
    runUntilIdle();
  }
  ~HotkeysFixture() override {
    Keyboard::Shortcut::Registry::resetForTesting();
    waitForTapThreads();
    Keyboard::Interceptor::setClock(nullptr);
    SkyLight::setFallbackFrameworkPath(std::nullopt);
    skyLight_.disconnect();
    Carbon::installSecureEventInputService(nullptr);
    ApplicationServices::installAccessibilityService(nullptr);
    ApplicationServices::installEventService(nullptr);
  }

  // Real threads: a bounded wait for the tap's thread to end.
  void waitForTapThreads() {
    auto deadline = std::chrono::steady_clock::now() + kWaitBound;
    while (Keyboard::Interceptor::runningTapThreads() > 0 && std::chrono::steady_clock::now() < deadline) {
      runUntilIdle();
      std::this_thread::yield();
    }
  }

  void hold(ApplicationServices::CGKeyCode key) {
    keyboard().hold(key);
    runUntilIdle();
  }
  void release(ApplicationServices::CGKeyCode key) {
    keyboard().release(key);
    runUntilIdle();
  }
  void repeat(ApplicationServices::CGKeyCode key) {
    keyboard().repeat(key);
    runUntilIdle();
  }
  void secureInput(bool on) {
    query("secureInput", [on](SimulatedDesktop::World& world) { world.secureInput(on, 5'000'000); });
    runUntilIdle();
  }
  // How many key events the taps deleted so far.
  int deletedKeyEvents() {
    return query("journal", [](SimulatedDesktop::World& world) {
      int deleted = 0;
      for (const auto& event : world.journal()) deleted += event.kind == "keyEventDeleted" ? 1 : 0;
      return deleted;
    });
  }

  // The methods of the requests the launcher page got, with their data
  // (the encoder's escaped slashes read back as plain ones).
  std::vector<std::string> pageRequests() const {
    std::vector<std::string> lines;
    for (const auto& request : page_->requests()) {
      auto line = request.method + " " + request.data.value_or("");
      for (auto at = line.find("\\/"); at != std::string::npos; at = line.find("\\/", at)) line.erase(at, 1);
      lines.push_back(std::move(line));
    }
    return lines;
  }
  // The system-log texts that contain `text`.
  std::vector<std::string> logged(const std::string& text) const {
    std::vector<std::string> found;
    for (const auto& line : logging_.systemLog().texts()) {
      if (line.find(text) != std::string::npos) found.push_back(line);
    }
    return found;
  }

  LoggingScope logging_;
  std::shared_ptr<RecordingDispatcher> page_ = std::make_shared<RecordingDispatcher>();
  std::shared_ptr<ApplicationContext> context_ = std::make_shared<ApplicationContext>(nullptr, page_);
  SimulatedDesktop::SkyLightConnection skyLight_;
};

}  // namespace tolvane::testing
