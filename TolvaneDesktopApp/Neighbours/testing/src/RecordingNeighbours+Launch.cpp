/*
 * Records logging, guard and launch calls as fixed texts and answers from fields that the test
 * sets. No call here ends the process or takes a real lock.
 */
#include "TolvaneDesktopAppNeighboursTesting/RecordingNeighbours+Launch.hpp"

#include <fmt/format.h>

namespace tolvane::testing {

void RecordingLaunchProcess::setBufferLogs(std::int64_t capacity) {
  // A capacity of 500 gives "Log.bufferLogs = Log.BufferSettings(capacity: 500)".
  transcript_->record(fmt::format("Log.bufferLogs = Log.BufferSettings(capacity: {})", capacity));
}
void RecordingLaunchProcess::terminateIfRunningFromUnsupportedLocation() {
  transcript_->record("TranslocationGuard.terminateIfRunningFromUnsupportedLocation()");
}
bool RecordingLaunchProcess::acquireSingleInstance() {
  transcript_->record("SingleInstanceGuard.acquire()");
  // True means that another instance is running, not that this one got hold of the guard.
  return anotherInstanceRunning;
}
void RecordingLaunchProcess::handleAnotherInstanceRunning() {
  transcript_->record("SingleInstanceGuard.handleAnotherInstanceRunning()");
}
// As this returns, the caller's code after it still runs, and its steps can follow "exit(0)" in
// the transcript.
void RecordingLaunchProcess::exitProcess(int status) { transcript_->record(fmt::format("exit({})", status)); }
void RecordingLaunchProcess::startProcessSession() { transcript_->record("Log.startProcessSession()"); }
void RecordingLaunchProcess::endProcessSession() { transcript_->record("Log.endProcessSession()"); }
bool RecordingLaunchProcess::isLaunchedAtLogin() {
  // Reading this fact is recorded too, so every extra read adds a line.
  transcript_->record("AppProcessInfo.isLaunchedAtLogin");
  return launchedAtLogin;
}
bool RecordingLaunchProcess::isSilentRestart() {
  transcript_->record("AppProcessInfo.isSilentRestart");
  return silentRestart;
}

}  // namespace tolvane::testing
