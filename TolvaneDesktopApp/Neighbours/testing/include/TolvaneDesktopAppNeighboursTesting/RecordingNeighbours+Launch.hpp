#pragma once

#include <cstdint>
#include <memory>

#include "TolvaneDesktopApp/Neighbours/LaunchProcessServices.hpp"
#include "TolvaneDesktopAppNeighboursTesting/Transcript.hpp"

namespace tolvane::testing {

// Logging, the guards and the launch facts: records each call; the answers
// are the fields. `exitProcess` records "exit(<status>)" and returns.
class RecordingLaunchProcess final : public LaunchProcessServices {
 public:
  explicit RecordingLaunchProcess(std::shared_ptr<Transcript> transcript) : transcript_(std::move(transcript)) {}
  void setBufferLogs(std::int64_t capacity) override;
  void terminateIfRunningFromUnsupportedLocation() override;
  bool acquireSingleInstance() override;
  void handleAnotherInstanceRunning() override;
  void exitProcess(int status) override;
  void startProcessSession() override;
  void endProcessSession() override;
  bool isLaunchedAtLogin() override;
  bool isSilentRestart() override;

  bool anotherInstanceRunning = false;
  bool launchedAtLogin = false;
  bool silentRestart = false;

 private:
  std::shared_ptr<Transcript> transcript_;
};

}  // namespace tolvane::testing
