#include <utility>

#include "Foundation/Bundle.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationRecordings.hpp"

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/CustomSoundPlayer.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationCapture.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "URLTransport/HTTPTransport.hpp"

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

// The shared session's data tasks over the real transport. An exchange
// blocks its thread until it ends (at most the request's time-out), so the
// uploads run one at a time on a thread of their own, never on the pool.
class TransportDataSession final : public URLDataSession {
 public:
  Async<URLDataTaskResult> data(Foundation::URLRequest request) override {
    auto body = [request = std::move(request)](Continuation<URLDataTaskResult> continuation) {
      uploadQueue().async([request, continuation] {
        try {
          auto exchange = URLTransport::sendHTTPRequest(request);
          continuation.resume(URLDataTaskResult{std::move(exchange.body), std::move(exchange.response)});
        } catch (...) {
          continuation.resume(std::current_exception());
        }
      });
    };
    auto waiting = withCheckedContinuation<URLDataTaskResult>("TransportDataSession.data", std::move(body));
    co_return co_await std::move(waiting);
  }

 private:
  // Made once, never ended (as the pool's threads).
  static const Dispatch::DispatchQueue& uploadQueue() {
    static const auto* queue =
        new Dispatch::DispatchQueue(Dispatch::DispatchQueue::withThreadOfItsOwn("com.tolvane.dictation.uploads"));
    return *queue;
  }
};

}  // namespace

std::shared_ptr<URLDataSession> standardURLDataSession() {
  static const auto* session = new std::shared_ptr<URLDataSession>(std::make_shared<TransportDataSession>());
  return *session;
}

DictationEnvironment DictationManager::standardEnvironment() {
  DictationEnvironment environment;
  environment.service = DictationServiceSettings::standard();
  environment.clock = continuousClock();
  environment.now = [] { return Foundation::Date::now(); };
  environment.capture = platformCaptureSystem(AVFoundation::audioCaptureService());
  if (!environment.capture) environment.capture = std::make_shared<AbsentCaptureSystem>();
  environment.sounds = std::make_shared<StandardSoundPlayer>();
  environment.log = standardDictationLog();
  environment.defaults = environment.service.defaults.storage();
  environment.userAgent = dictationUserAgent();
  environment.sharedURLSession = standardURLDataSession();
  environment.makeURLSession = standardURLSessionFactory();
  const auto& bundle = Foundation::Bundle::main();
  environment.recordingsFolder = recordingsFolder(Foundation::applicationSupportDirectory().path(),
                                                  bundle ? bundle->bundleIdentifier() : std::nullopt);
  return environment;
}

}  // namespace tolvane::MediaAndDictation
