#include <utility>

#include "Foundation/Bundle.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationRecordings.hpp"

#include "TolvaneDesktopApp/MediaAndDictation/CustomSoundPlayer.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"

namespace tolvane::MediaAndDictation {

namespace {

// The capture platform of a machine without one: no microphone, the
// process's recorded microphone decision, the lid open. Every start then
// fails with "No audio input device available".
class AbsentCaptureSystem final : public DictationCaptureSystem {
 public:
  std::vector<CaptureDevice> discoverDevices() override { return {}; }
  std::optional<CaptureDevice> defaultAudioDevice() override { return std::nullopt; }
  bool isClamshellClosed() override { return false; }
  bool isBuiltInInternalMicrophone(const std::string& /*uniqueID*/) override { return false; }
  AVFoundation::AVAuthorizationStatus microphoneAuthorization() override {
    return AVFoundation::AVCaptureDevice::authorizationStatusForMediaType(AVFoundation::AVMediaTypeAudio);
  }
  void addDeviceChangeListener(std::function<void()> /*listener*/) override {}
  std::shared_ptr<DictationCaptureSession> makeSession() override { return nullptr; }
};

// The start sound through the application's sound player.
class StandardSoundPlayer final : public DictationSoundPlayer {
 public:
  Async<std::shared_ptr<const AppKit::NSSound>> playStartSound() override {
    co_return co_await CustomSoundPlayer::shared().play(CustomSoundPlayer::SoundName::dictationStart);
  }
  Async<void> waitUntilFinished(std::shared_ptr<const AppKit::NSSound> sound) override {
    co_await CustomSoundPlayer::shared().waitUntilFinished(std::move(sound));
  }
};

}  // namespace

DictationEnvironment DictationManager::standardEnvironment() {
  DictationEnvironment environment;
  environment.service = DictationServiceSettings::standard();
  environment.clock = continuousClock();
  environment.now = [] { return Foundation::Date::now(); };
  environment.capture = std::make_shared<AbsentCaptureSystem>();
  environment.sounds = std::make_shared<StandardSoundPlayer>();
  environment.log = standardDictationLog();
  environment.defaults = environment.service.defaults.storage();
  environment.userAgent = dictationUserAgent();
  const auto& bundle = Foundation::Bundle::main();
  environment.recordingsFolder = recordingsFolder(Foundation::applicationSupportDirectory().path(),
                                                  bundle ? bundle->bundleIdentifier() : std::nullopt);
  return environment;
}

}  // namespace tolvane::MediaAndDictation
