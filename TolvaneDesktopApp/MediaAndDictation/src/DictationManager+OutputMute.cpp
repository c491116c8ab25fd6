#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneMacOSUtils/Audio/Audio.hpp"

namespace tolvane::MediaAndDictation {

void DictationManager::muteOutputForDictation() {
  restoreOutputMuteAfterDictation();
  // A stored state is the only record of how an earlier dictation found the
  // output: never overwritten while its restore keeps failing.
  if (outputMuteState_) {
    log(Log::Level::warning, "Unable to replace unrestored dictation output mute state", {}, "muteOutputForDictation()",
        Log::Submission(false));
    return;
  }
  try {
    auto device = Audio::Device::defaultOutput();
    // An output the user muted stays theirs: nothing to undo afterwards.
    if (device.isMuted()) return;
    outputMuteState_ = DictationOutputMuteState{device, false};
    device.mute(true);
  } catch (const Foundation::Error& error) {
    log(Log::Level::warning, "Failed to mute output audio for dictation", {}, "muteOutputForDictation()",
        Log::Submission(false), error.clone());
    restoreOutputMuteAfterDictation();
  }
}

void DictationManager::restoreOutputMuteAfterDictation() {
  if (!outputMuteState_) return;
  try {
    // The device muted, even when the default output changed since.
    outputMuteState_->device.mute(outputMuteState_->originalIsMuted);
    outputMuteState_.reset();
  } catch (const Foundation::Error& error) {
    log(Log::Level::warning, "Failed to restore output audio after dictation", {}, "restoreOutputMuteAfterDictation()",
        Log::Submission(false), error.clone());
  }
}

}  // namespace tolvane::MediaAndDictation
