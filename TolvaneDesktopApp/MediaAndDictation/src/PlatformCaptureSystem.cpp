#include <mutex>
#include <utility>

#include "AVFoundation/AVCaptureDevice.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationCapture.hpp"

namespace tolvane::MediaAndDictation {

namespace {

// The platform's "device not available" capture error.
constexpr std::int64_t kDeviceNotAvailableCode = -11814;

// A capture session over the platform's capture: the input is the device's
// UID, the output the delegate on its queue; running is one capture run.
class PlatformCaptureSession final : public DictationCaptureSession {
 public:
  explicit PlatformCaptureSession(std::shared_ptr<AVFoundation::AudioCaptureService> service)
      : service_(std::move(service)) {}

  void addInput(const CaptureDevice& device) override {
    auto snapshot = service_->snapshot();
    for (const auto& candidate : snapshot.devices) {
      if (candidate.uniqueID == device.uniqueID && candidate.isConnected) {
        std::lock_guard lock(mutex_);
        uniqueID_ = device.uniqueID;
        return;
      }
    }
    throw Foundation::NSError("AVFoundationErrorDomain", kDeviceNotAvailableCode);
  }
  bool canAddInput() const override {
    std::lock_guard lock(mutex_);
    return uniqueID_.has_value();
  }
  bool canAddOutput() const override { return true; }
  void addOutput(std::shared_ptr<AudioCaptureDelegate> delegate, Dispatch::DispatchQueue queue) override {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
  }
  void startRunning() override {
    std::lock_guard lock(mutex_);
    if (run_ || !uniqueID_ || !delegate_ || !queue_) return;
    // The buffers hold the delegate weakly: a stopped session's last buffer
    // finds it gone.
    std::weak_ptr<AudioCaptureDelegate> weak = delegate_;
    run_ = service_->startCapture(*uniqueID_, queue_->executor(), [weak](const CoreMedia::CMSampleBuffer& buffer) {
      if (auto delegate = weak.lock()) delegate->captureOutput(buffer);
    });
  }
  void stopRunning() override {
    std::shared_ptr<AVFoundation::AudioCaptureRun> ended;
    std::lock_guard lock(mutex_);
    ended = std::move(run_);
    delegate_.reset();
  }

 private:
  std::shared_ptr<AVFoundation::AudioCaptureService> service_;
  mutable std::mutex mutex_;
  std::optional<std::string> uniqueID_;
  std::shared_ptr<AudioCaptureDelegate> delegate_;
  std::optional<Dispatch::DispatchQueue> queue_;
  std::shared_ptr<AVFoundation::AudioCaptureRun> run_;
};

// The thread the device listeners run on, as the system's own. Made once,
// never destroyed (a listener may fire while the process exits).
const Dispatch::DispatchQueue& listenerQueue() {
  static const auto* queue = new Dispatch::DispatchQueue("com.tolvane.dictation.device-listeners");
  return *queue;
}

class PlatformCaptureSystem final : public DictationCaptureSystem {
 public:
  explicit PlatformCaptureSystem(std::shared_ptr<AVFoundation::AudioCaptureService> service)
      : service_(std::move(service)) {}

  std::vector<CaptureDevice> discoverDevices() override {
    std::vector<CaptureDevice> devices;
    for (const auto& device : service_->snapshot().devices) {
      // A discovery of built-in and external microphones finds no
      // aggregate or virtual device.
      if (device.transportType == AVFoundation::kAudioDeviceTransportTypeAggregate ||
          device.transportType == AVFoundation::kAudioDeviceTransportTypeVirtual)
        continue;
      devices.push_back(CaptureDevice{device.uniqueID, device.localizedName, device.isConnected});
    }
    return devices;
  }
  std::optional<CaptureDevice> defaultAudioDevice() override {
    auto snapshot = service_->snapshot();
    if (!snapshot.defaultInputUID) return std::nullopt;
    for (const auto& device : snapshot.devices)
      if (device.uniqueID == *snapshot.defaultInputUID)
        return CaptureDevice{device.uniqueID, device.localizedName, device.isConnected};
    return std::nullopt;
  }
  bool isClamshellClosed() override { return service_->snapshot().isClamshellClosed; }
  bool isBuiltInInternalMicrophone(const std::string& uniqueID) override {
    for (const auto& device : service_->snapshot().devices)
      if (device.uniqueID == uniqueID)
        return device.transportType == AVFoundation::kAudioDeviceTransportTypeBuiltIn &&
               device.dataSource == AVFoundation::kAudioDataSourceInternalMicrophone;
    return false;
  }
  AVFoundation::AVAuthorizationStatus microphoneAuthorization() override {
    return AVFoundation::AVCaptureDevice::authorizationStatusForMediaType(AVFoundation::AVMediaTypeAudio);
  }
  void addDeviceChangeListener(std::function<void()> listener) override {
    service_->addDeviceChangeListener(listenerQueue().executor(), std::move(listener));
  }
  std::shared_ptr<DictationCaptureSession> makeSession() override {
    return std::make_shared<PlatformCaptureSession>(service_);
  }

 private:
  std::shared_ptr<AVFoundation::AudioCaptureService> service_;
};

}  // namespace

std::shared_ptr<DictationCaptureSystem> platformCaptureSystem(
    std::shared_ptr<AVFoundation::AudioCaptureService> service) {
  if (!service) return nullptr;
  return std::make_shared<PlatformCaptureSystem>(std::move(service));
}

}  // namespace tolvane::MediaAndDictation
