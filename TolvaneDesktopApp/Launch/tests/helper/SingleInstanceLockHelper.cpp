// A copy of the application's launch as far as the single-instance guard
// goes, for the tests that need a second process.
//
//   SingleInstanceLockHelper hold <data folder>
//     Takes the lock, prints "acquired <pid>" (or "held"), then keeps it
//     until its standard input ends.
//   SingleInstanceLockHelper second <data folder> [--silent-restart]
//     Takes the lock on a manual clock (each pause moves it on, so nothing
//     really waits), prints "waited <ms>" and "held" or "acquired"; when
//     held, runs the hand-over with an alert answered "OK" and prints
//     "alert <message>" per alert and "log <record>" per log record.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "AppKit/NSAlert.hpp"
#include "AppKitTesting/FakeWorkspaceService.hpp"
#include "AppKitTesting/ScriptedAlertPresenter.hpp"
#include "TolvaneDesktopApp/Launch/SingleInstanceGuard.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneMacOSUtils/AppProcessInfo.hpp"

namespace {

using tolvane::SingleInstanceGuard;

SingleInstanceGuard::Context context(const std::string& folder, std::shared_ptr<tolvane::testing::ManualClock> clock) {
  auto workspace = std::make_shared<AppKit::testing::FakeWorkspaceService>();
  return SingleInstanceGuard::Context{Foundation::URL::fileURL(folder, true),
                                      tolvane::AppProcessInfo::isSilentRestart(),
                                      ::getpid(),
                                      "com.tolvane-m.macos",
                                      AppKit::NSWorkspace(workspace),
                                      clock,
                                      [clock](tolvane::Duration duration) { clock->advance(duration); }};
}

std::string oneLine(std::string text) {
  for (auto& character : text) {
    if (character == '\n') character = '|';
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: SingleInstanceLockHelper hold|second <data folder> [--silent-restart]\n";
    return 2;
  }
  std::string mode = argv[1];
  std::string folder = argv[2];
  tolvane::Log::setBufferLogs(tolvane::Log::BufferSettings{100});
  auto clock = std::make_shared<tolvane::testing::ManualClock>();
  SingleInstanceGuard guard(context(folder, clock));

  if (mode == "hold") {
    bool held = guard.acquire();
    std::cout << (held ? "held" : "acquired " + std::to_string(::getpid())) << std::endl;
    // Holds the lock until the test closes our input (or dies, which
    // closes it too), so this wait ends with the test.
    std::string ignored;
    while (std::getline(std::cin, ignored)) {
    }
    return 0;
  }

  auto presenter = std::make_shared<AppKit::testing::ScriptedAlertPresenter>();
  presenter->setDefaultAnswer(AppKit::NSAlertFirstButtonReturn);
  AppKit::NSAlert::installPresenter(presenter);
  auto start = clock->now();
  bool held = guard.acquire();
  auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(clock->now() - start);
  std::cout << "waited " << waited.count() << "\n" << (held ? "held" : "acquired") << "\n";
  if (held) {
    guard.handleAnotherInstanceRunning();
    for (const auto& alert : presenter->shown()) std::cout << "alert " << alert.messageText << "\n";
  }
  for (const auto& entry : tolvane::Log::gatherBufferedLogs()) std::cout << "log " << oneLine(entry.message) << "\n";
  std::cout.flush();
  return 0;
}
