/*
 * Presents the world's microphones as capture devices and carries their buffers and change notices
 * back to the caller's executor. `snapshot` takes devices, default input and lid state from one
 * query, so they belong to the same answer. `startCapture` and `addDeviceChangeListener` open a
 * callback address first and then pass it to the world, which needs it to send anything. A
 * capture's subscription belongs to the returned run, a listener's to the service.
 */
#include "SimulatedDesktop/SimulatedAudioCapture.hpp"

#include <mutex>
#include <string>
#include <utility>

#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldMicrophoneRequests.hpp"

namespace SimulatedDesktop {

namespace {

std::uint32_t transportCode(const std::string& transport) {
  if (transport == "builtIn") return AVFoundation::kAudioDeviceTransportTypeBuiltIn;
  if (transport == "aggregate") return AVFoundation::kAudioDeviceTransportTypeAggregate;
  if (transport == "virtual") return AVFoundation::kAudioDeviceTransportTypeVirtual;
  if (transport == "usb") return AVFoundation::kAudioDeviceTransportTypeUSB;
  // Any other name as its first four characters, padded with spaces, as
  // the platform spells its codes ("blue" for bluetooth).
  std::uint32_t code = 0;
  // "abc" becomes 0x61626320, with a space as the last byte. A longer name is cut after four
  // characters, and an empty one gives 0x20202020.
  for (std::size_t index = 0; index < 4; ++index) {
    // The cast to unsigned char keeps a byte above 127 from being sign-extended over the
    // characters already shifted in.
    const auto c = index < transport.size() ? static_cast<unsigned char>(transport[index]) : ' ';
    code = (code << 8U) | c;
  }
  return code;
}

std::optional<std::uint32_t> dataSourceCode(const std::optional<std::string>& source) {
  // Unlike a transport name, a data source is neither padded nor cut: anything but exactly four
  // characters counts as no code. "ABCD" gives 0x41424344.
  if (!source || source->size() != 4) return std::nullopt;
  std::uint32_t code = 0;
  for (char c : *source) code = (code << 8U) | static_cast<unsigned char>(c);
  return code;
}

// Describes interleaved packed samples, 4 bytes for float and 2 for signed integer. Two float
// channels give 8 bytes per frame and 32 bits per channel; one integer channel gives 2 bytes and
// 16 bits. A packet holds one frame, so both byte counts are equal.
CoreMedia::AudioStreamBasicDescription streamDescription(double sampleRate, std::uint32_t channels, bool isFloat) {
  CoreMedia::AudioStreamBasicDescription format;
  format.mSampleRate = sampleRate;
  format.mFormatID = CoreMedia::kAudioFormatLinearPCM;
  const std::uint32_t bytes = isFloat ? 4 : 2;
  format.mFormatFlags = CoreMedia::kAudioFormatFlagIsPacked |
                        (isFloat ? CoreMedia::kAudioFormatFlagIsFloat : CoreMedia::kAudioFormatFlagIsSignedInteger);
  format.mBytesPerFrame = bytes * channels;
  format.mBytesPerPacket = bytes * channels;
  format.mFramesPerPacket = 1;
  format.mChannelsPerFrame = channels;
  format.mBitsPerChannel = bytes * 8;
  return format;
}

// The capture's callback address, held open while the run lasts.
class WorldCaptureRun final : public AVFoundation::AudioCaptureRun {
 public:
  explicit WorldCaptureRun(WorldSubscription subscription) : subscription_(std::move(subscription)) {}
  // Runs when the last holder lets go of the run, which is how a caller stops a capture.
  ~WorldCaptureRun() override {
    std::lock_guard lock(mutex_);
    subscription_.cancel();
  }
  WorldCaptureRun(const WorldCaptureRun&) = delete;
  WorldCaptureRun& operator=(const WorldCaptureRun&) = delete;

 private:
  std::mutex mutex_;
  WorldSubscription subscription_;
};

}  // namespace

SimulatedAudioCapture::SimulatedAudioCapture(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  // Tests the member, because the parameter has already been moved from.
  if (!link_) Foundation::fatalError("The simulated audio capture needs a world link");
}

AVFoundation::AudioCaptureSnapshot SimulatedAudioCapture::snapshot() {
  auto answer = link_->query(ListMicrophones{});
  AVFoundation::AudioCaptureSnapshot snapshot;
  for (const auto& microphone : answer.microphones) {
    snapshot.devices.push_back(AVFoundation::AudioCaptureDeviceDescription{
        microphone.uid, microphone.name, transportCode(microphone.transport), dataSourceCode(microphone.dataSource),
        microphone.connected, streamDescription(microphone.sampleRate, microphone.channels, microphone.isFloat)});
  }
  snapshot.defaultInputUID = answer.defaultInput;
  snapshot.isClamshellClosed = answer.lidClosed;
  return snapshot;
}

std::shared_ptr<AVFoundation::AudioCaptureRun> SimulatedAudioCapture::startCapture(
    const std::string& uniqueID, boost::asio::any_io_executor executor,
    std::function<void(const CoreMedia::CMSampleBuffer&)> output) {
  // Without an output nothing is opened and the world is not asked.
  if (!output) return nullptr;
  auto [address, subscription] = link_->openCallbacks<MicrophoneBufferArrived>(
      std::move(executor), [output = std::move(output)](const MicrophoneBufferArrived& arrived) {
        CoreMedia::CMSampleBuffer buffer;
        // Each message carries its own rate, channels and sample type, so the format is built anew
        // for each buffer.
        buffer.formatDescription =
            CoreMedia::CMFormatDescription{streamDescription(arrived.sampleRate, arrived.channels, arrived.isFloat)};
        buffer.dataBuffer = arrived.samples.bytes();
        buffer.numSamples = arrived.frames;
        output(buffer);
      });
  // The run takes the subscription before the world is asked to start. If the world refuses,
  // returning null destroys the run, and that closes the address again.
  auto run = std::make_shared<WorldCaptureRun>(std::move(subscription));
  if (!link_->query(StartMicrophoneCapture{self_, address, uniqueID})) return nullptr;
  return run;
}

void SimulatedAudioCapture::addDeviceChangeListener(boost::asio::any_io_executor executor,
                                                    std::function<void()> listener) {
  // An empty function would throw when the first change arrived, so it is dropped here.
  if (!listener) return;
  auto [address, subscription] = link_->openCallbacks<MicrophonesChanged>(
      std::move(executor), [listener = std::move(listener)](const MicrophonesChanged& /*changed*/) { listener(); });
  {
    // The subscription is stored before the world learns the address, so it is already held when
    // the first change comes. The lock covers just the vector, not the post.
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(subscription));
  }
  link_->post(ObserveMicrophones{self_, std::move(address)});
}

}  // namespace SimulatedDesktop
