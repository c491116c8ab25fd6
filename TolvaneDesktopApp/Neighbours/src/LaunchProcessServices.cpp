/*
 * Connects the launch sequence to the real process: log buffering and sessions, the location and
 * single-instance guards, launch flags and exit. The object keeps no state, so each call goes
 * straight to the guard, log or process function behind it.
 */
#include "TolvaneDesktopApp/Neighbours/LaunchProcessServices.hpp"

#include <cstdio>
#include <cstdlib>

#include "TolvaneDesktopApp/Launch/SingleInstanceGuard.hpp"
#include "TolvaneDesktopApp/Launch/TranslocationGuard.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLog/SentrySettings.hpp"
#include "TolvaneMacOSUtils/AppProcessInfo.hpp"

namespace tolvane {
namespace {

// Ends the process without destructors: the core library's threads and the
// shared pool may still run while it exits.
[[noreturn]] void exitNow(int status) {
  // _Exit runs no atexit handlers and need not flush stdio, so buffered output could be lost
  // without this; a null argument flushes every open output stream.
  std::fflush(nullptr);
  std::_Exit(status);
}

class ProgramLaunchProcessServices final : public LaunchProcessServices {
 public:
  void setBufferLogs(std::int64_t capacity) override { Log::setBufferLogs(Log::BufferSettings{capacity}); }
  void terminateIfRunningFromUnsupportedLocation() override {
    // The guard receives the exit as a callback, and that callback never returns to it.
    TranslocationGuard(TranslocationGuard::mainBundleLocation(), [](int status) {
      exitNow(status);
    }).terminateIfRunningFromUnsupportedLocation();
  }
  // The guard is a temporary that ends with this call; handleAnotherInstanceRunning builds its own
  // from current() again.
  bool acquireSingleInstance() override { return SingleInstanceGuard(SingleInstanceGuard::current()).acquire(); }
  void handleAnotherInstanceRunning() override {
    SingleInstanceGuard(SingleInstanceGuard::current()).handleAnotherInstanceRunning();
  }
  void exitProcess(int status) override { exitNow(status); }
  void startProcessSession() override { Log::startProcessSession(); }
  void endProcessSession() override { Log::endProcessSession(); }
  bool isLaunchedAtLogin() override { return AppProcessInfo::isLaunchedAtLogin(); }
  bool isSilentRestart() override { return AppProcessInfo::isSilentRestart(); }
};

}  // namespace

std::shared_ptr<LaunchProcessServices> LaunchProcessServices::program() {
  return std::make_shared<ProgramLaunchProcessServices>();
}

}  // namespace tolvane
