// One captured buffer on its way to the dictation service: a 48 kHz stereo
// float buffer of 1024 frames handed to the capture delegate on the
// capture queue, converted (mixed down, resampled by libsamplerate,
// saturated to 16 bits) and metered there, then taken in by the manager on
// its actor and sent as the JSON audio message with its Base64 text on the
// web socket (a socket that only counts). Beside it, the same buffer through
// libsamplerate's own conversion and a Base64 of its output, in the same
// run.
#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Ratios.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationManager.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKitTesting/Blocking.hpp"

namespace {

using namespace tolvane;                     // NOLINT(google-build-using-namespace): one program
using namespace tolvane::MediaAndDictation;  // NOLINT(google-build-using-namespace): one program

constexpr std::int64_t kFrames = 1024;

// The interleaved stereo samples: two tones at −20 dBFS.
std::vector<float> stereoSamples() {
  std::vector<float> samples(kFrames * 2);
  for (std::int64_t i = 0; i < kFrames; ++i) {
    const auto t = static_cast<double>(i) / 48000.0;
    samples[2 * i] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 440 * t));
    samples[2 * i + 1] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 1250 * t));
  }
  return samples;
}

CoreMedia::CMSampleBuffer stereoFloatBuffer() {
  CoreMedia::AudioStreamBasicDescription d;
  d.mSampleRate = 48000;
  d.mFormatID = CoreMedia::kAudioFormatLinearPCM;
  d.mFormatFlags = CoreMedia::kAudioFormatFlagIsFloat | CoreMedia::kAudioFormatFlagIsPacked;
  d.mBytesPerPacket = 8;
  d.mFramesPerPacket = 1;
  d.mBytesPerFrame = 8;
  d.mChannelsPerFrame = 2;
  d.mBitsPerChannel = 32;
  auto samples = stereoSamples();
  std::vector<std::uint8_t> bytes(samples.size() * 4);
  std::memcpy(bytes.data(), samples.data(), bytes.size());
  return CoreMedia::CMSampleBuffer{CoreMedia::CMFormatDescription{d}, std::move(bytes), kFrames};
}

// The service end of the socket: acknowledges the session at once, then
// only counts the frames sent to it.
class CountingSocket final : public URLSessionWebSocketTask {
 public:
  void resume() override {}
  void send(std::string text) override {
    std::lock_guard lock(mutex_);
    ++sent_;
    bytes_ += text.size();
    changed_.notify_all();
  }
  Async<URLSessionWebSocketMessage> receive() override {
    {
      std::lock_guard lock(mutex_);
      if (!acknowledged_) {
        acknowledged_ = true;
        co_return URLSessionWebSocketMessage{URLSessionWebSocketMessage::Kind::string, R"({"type":"session_started"})"};
      }
    }
    auto body = [this](Continuation<void> continuation) {
      std::lock_guard lock(mutex_);
      waiter_ = std::move(continuation);
    };
    co_await withCheckedContinuation<void>("CountingSocket.receive", std::move(body));
    throw Foundation::NSError(kNSURLErrorDomain, kNSURLErrorCancelled);
  }
  void cancel(std::int64_t /*closeCode*/) override {
    std::optional<Continuation<void>> waiter;
    {
      std::lock_guard lock(mutex_);
      waiter = std::move(waiter_);
      waiter_.reset();
    }
    if (waiter) waiter->resume();
  }
  // Waits (for real, bounded) until `count` frames were sent.
  bool waitForSent(std::int64_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(10), [&] { return sent_ >= count; });
  }
  std::int64_t sent() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t sent_ = 0;
  std::size_t bytes_ = 0;
  bool acknowledged_ = false;
  std::optional<Continuation<void>> waiter_;
};

class OneSocketSession final : public URLSession {
 public:
  explicit OneSocketSession(std::shared_ptr<CountingSocket> socket) : socket_(std::move(socket)) {}
  std::shared_ptr<URLSessionWebSocketTask> webSocketTask(const Foundation::URLRequest& /*request*/) override {
    return socket_;
  }
  void invalidateAndCancel() override { socket_->cancel(kCloseCodeNormalClosure); }

 private:
  std::shared_ptr<CountingSocket> socket_;
};

// The capture session keeps the delegate and its queue; the benchmark
// delivers on that queue as the capture output would.
class DeliveringSession final : public DictationCaptureSession {
 public:
  void addInput(const CaptureDevice& /*device*/) override {}
  bool canAddInput() const override { return true; }
  bool canAddOutput() const override { return true; }
  void addOutput(std::shared_ptr<AudioCaptureDelegate> delegate, Dispatch::DispatchQueue queue) override {
    delegate_ = std::move(delegate);
    queue_ = std::move(queue);
  }
  void startRunning() override {}
  void stopRunning() override {}
  void deliver(const CoreMedia::CMSampleBuffer& buffer) {
    auto delegate = delegate_;
    queue_->async([delegate, buffer] { delegate->captureOutput(buffer); });
  }

 private:
  std::shared_ptr<AudioCaptureDelegate> delegate_;
  std::optional<Dispatch::DispatchQueue> queue_;
};

class OneMicrophone final : public DictationCaptureSystem {
 public:
  std::vector<CaptureDevice> discoverDevices() override { return {kMicrophone}; }
  std::optional<CaptureDevice> defaultAudioDevice() override { return kMicrophone; }
  bool isClamshellClosed() override { return false; }
  bool isBuiltInInternalMicrophone(const std::string& /*uniqueID*/) override { return true; }
  AVFoundation::AVAuthorizationStatus microphoneAuthorization() override {
    return AVFoundation::AVAuthorizationStatusAuthorized;
  }
  void addDeviceChangeListener(std::function<void()> /*listener*/) override {}
  std::shared_ptr<DictationCaptureSession> makeSession() override { return session; }

  std::shared_ptr<DeliveringSession> session = std::make_shared<DeliveringSession>();
  inline static const CaptureDevice kMicrophone{"BuiltInMicrophoneDevice", "Built-in Microphone", true};
};

class SilentLog final : public DictationLog {
 public:
  void write(const DictationLogRecord& /*record*/) override {}
};

void BM_DictationAudioPath(benchmark::State& state) {
  auto socket = std::make_shared<CountingSocket>();
  auto capture = std::make_shared<OneMicrophone>();
  auto defaults = Foundation::NSUserDefaults::suite("com.tolvane.dictation-bench", "audio-path");
  DictationEnvironment e;
  e.service.productionBaseURL = "https://dictation.tolvane.invalid";
  e.service.stagingBaseURL = "https://dictation-staging.tolvane.invalid";
  e.service.defaults = Defaults(defaults);
  e.clock = continuousClock();
  e.now = [] { return Foundation::Date::now(); };
  e.makeURLSession = [socket](std::shared_ptr<const WebSocketDelegate> /*delegate*/) {
    return std::make_shared<OneSocketSession>(socket);
  };
  e.capture = capture;
  e.log = std::make_shared<SilentLog>();
  e.defaults = defaults;
  e.sendInputDevicesChanged = []() -> Async<void> { co_return; };
  e.userAgent = "Tolvane/1.0 (bench)";
  auto manager = DictationManager::make(e);
  DictationStartRequest request;
  request.accessToken = "bench";
  request.host = DictationHost::custom;
  testing::runBlocking([manager, request] { return manager->start(request); });
  // Streaming once the session is acknowledged: every buffer is one frame.
  while (!testing::runBlocking([manager] { return manager->observe(); }).isSessionStarted) {
  }
  const auto buffer = stereoFloatBuffer();
  std::int64_t sent = socket->sent();
  for (auto _ : state) {
    capture->session->deliver(buffer);
    if (!socket->waitForSent(++sent)) {
      state.SkipWithError("the audio message never reached the service");
      break;
    }
  }
  (void)testing::runBlocking([manager] { return manager->stop(std::nullopt, std::nullopt, true); });
}
// A fixed count: the manager keeps the whole recording (682 bytes a buffer).
BENCHMARK(BM_DictationAudioPath)->Iterations(20000)->UseRealTime();

void BM_LibsamplerateAndBase64(benchmark::State& state) {
  const auto samples = stereoSamples();
  const auto capacity = static_cast<long>(conversionOutputCapacity(48000, kFrames));
  for (auto _ : state) {
    std::vector<float> out(static_cast<std::size_t>(capacity) * 2);
    SRC_DATA data{};
    data.data_in = samples.data();
    data.data_out = out.data();
    data.input_frames = kFrames;
    data.output_frames = capacity;
    data.src_ratio = 16000.0 / 48000.0;
    data.end_of_input = 1;
    if (src_simple(&data, SRC_SINC_MEDIUM_QUALITY, 2) != 0) {
      state.SkipWithError("libsamplerate failed");
      break;
    }
    std::vector<short> pcm(static_cast<std::size_t>(data.output_frames_gen) * 2);
    src_float_to_short_array(out.data(), pcm.data(), static_cast<int>(pcm.size()));
    std::vector<std::uint8_t> bytes(pcm.size() * 2);
    std::memcpy(bytes.data(), pcm.data(), bytes.size());
    auto text = Foundation::Data(bytes).base64EncodedString();
    benchmark::DoNotOptimize(text.data());
  }
}
BENCHMARK(BM_LibsamplerateAndBase64)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {{"a 48 kHz stereo buffer to the service", "BM_DictationAudioPath/iterations:20000/real_time",
        "BM_LibsamplerateAndBase64/real_time", 2.0}});
}
