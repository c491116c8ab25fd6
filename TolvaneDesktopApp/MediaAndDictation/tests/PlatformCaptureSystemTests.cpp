#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVCaptureSession.hpp"
#include "Foundation/Error.hpp"
#include "SimulatedDesktop/SimulatedAudio.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldMicrophones.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/AudioCaptureDelegate.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/DictationCapture.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/EqualizerProcessor.hpp"

namespace tolvane::testing {
namespace {

using MediaAndDictation::CaptureDevice;
using SimulatedDesktop::World;

// What the capture delegate produced, on the capture queue.
struct CapturedChunks {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> chunks;
  std::vector<std::optional<std::vector<double>>> levels;
};

// The dictation's capture platform over the simulated desktop's microphones.
class PlatformCaptureSystemTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  void SetUp() override {
    seed(SimulatedDesktop::defaultWorldSeedText());
    SimulatedDesktop::installSimulatedAudio(sharedLink(), selfPid());
    system_ = MediaAndDictation::platformCaptureSystem(AVFoundation::audioCaptureService());
    ASSERT_TRUE(system_);
  }
  void TearDown() override {
    AVFoundation::installAudioCaptureService(nullptr);
    CoreAudio::installAudioHardwareService(nullptr);
    CoreAudio::installSystemSoundService(nullptr);
    AppKit::NSSound::install(nullptr);
  }

  std::shared_ptr<MediaAndDictation::DictationCaptureSession> running(const CaptureDevice& device) {
    auto session = system_->makeSession();
    session->addInput(device);
    auto captured = captured_;
    auto delegate = std::make_shared<MediaAndDictation::AudioCaptureDelegate>(
        std::make_shared<MediaAndDictation::EqualizerProcessor>(16000, 12),
        [captured](std::vector<std::uint8_t> chunk, std::optional<std::vector<double>> levels) {
          std::lock_guard lock(captured->mutex);
          captured->chunks.push_back(std::move(chunk));
          captured->levels.push_back(std::move(levels));
        },
        [](CoreMedia::AudioStreamBasicDescription) {});
    session->addOutput(delegate, queue_);
    session->startRunning();
    return session;
  }
  std::vector<std::vector<std::uint8_t>> chunks() {
    std::lock_guard lock(captured_->mutex);
    return captured_->chunks;
  }
  void grantMicrophone() {
    query("grant", [pid = selfPid()](World& world) {
      world.permissions().grant({pid, SimulatedDesktop::PermissionKind::microphone, {}});
    });
  }
  void step(const std::string& json) {
    auto decoded = SimulatedDesktop::decodeWorldStep(json, "(t)");
    SimulatedDesktop::SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
    query("step", [&](World& world) { applyWorldStep(world, decoded, self, "(t)"); });
  }

  std::shared_ptr<MediaAndDictation::DictationCaptureSystem> system_;
  std::shared_ptr<CapturedChunks> captured_ = std::make_shared<CapturedChunks>();
  Dispatch::DispatchQueue queue_{"com.tolvane.dictation.audio-capture.tests"};
};

TEST_F(PlatformCaptureSystemTest, TheWorldsMicrophonesAreDiscoveredWithTheDefaultAndTheLid) {
  auto devices = system_->discoverDevices();
  ASSERT_EQ(devices.size(), 2U);
  EXPECT_EQ(devices[0], (CaptureDevice{"BuiltInMicrophoneDevice", "MacBook Pro Microphone", true}));
  EXPECT_EQ(devices[1], (CaptureDevice{"USBMicrophone-1", "USB Microphone", true}));
  EXPECT_EQ(system_->defaultAudioDevice(), devices[0]);
  EXPECT_TRUE(system_->isBuiltInInternalMicrophone("BuiltInMicrophoneDevice"));
  EXPECT_FALSE(system_->isBuiltInInternalMicrophone("USBMicrophone-1"));
  EXPECT_FALSE(system_->isBuiltInInternalMicrophone("Nowhere"));
  EXPECT_FALSE(system_->isClamshellClosed());
  step(R"({"step":"setLid","closed":true})");
  EXPECT_TRUE(system_->isClamshellClosed());
}

TEST_F(PlatformCaptureSystemTest, AggregatesAreHiddenAndAnUnpluggedDeviceIsListedDisconnected) {
  step(R"({"step":"plugMicrophone","uid":"Aggregate-1","name":"Aggregate","transport":"aggregate"})");
  step(R"({"step":"plugMicrophone","uid":"Virtual-1","name":"Loopback","transport":"virtual"})");
  step(R"({"step":"unplugMicrophone","uid":"USBMicrophone-1"})");
  auto devices = system_->discoverDevices();
  ASSERT_EQ(devices.size(), 2U);
  EXPECT_EQ(devices[1], (CaptureDevice{"USBMicrophone-1", "USB Microphone", false}));
  // A default that discovery does not list is still the default.
  step(R"({"step":"setDefaultInput","uid":"Aggregate-1"})");
  EXPECT_EQ(system_->defaultAudioDevice(), (CaptureDevice{"Aggregate-1", "Aggregate", true}));
}

TEST_F(PlatformCaptureSystemTest, ARunningSessionDeliversTheMicrophonesBuffersToTheDelegate) {
  grantMicrophone();
  // 16 kHz mono 16-bit: the dictation format, passed on unchanged.
  auto session = running(CaptureDevice{"USBMicrophone-1", "USB Microphone", true});
  step(R"({"step":"speak","seconds":1})");
  runFor(std::chrono::milliseconds(200));
  auto got = chunks();
  ASSERT_EQ(got.size(), 3U);
  for (const auto& chunk : got) EXPECT_EQ(chunk.size(), 2048U);
  bool heard = false;
  for (auto byte : got[0]) heard = heard || byte != 0;
  EXPECT_TRUE(heard);
  // Stopped: no more buffers.
  session->stopRunning();
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(chunks().size(), 3U);
}

TEST_F(PlatformCaptureSystemTest, TheBuiltInMicrophonesStereoFloatIsConvertedTo16kMono) {
  grantMicrophone();
  auto session = running(CaptureDevice{"BuiltInMicrophoneDevice", "MacBook Pro Microphone", true});
  step(R"({"step":"speak","seconds":1})");
  runFor(std::chrono::milliseconds(100));
  session->stopRunning();
  auto got = chunks();
  ASSERT_EQ(got.size(), 4U);
  // 1024 frames at 48 kHz are 341 or so at 16 kHz, two bytes each.
  for (const auto& chunk : got) EXPECT_NEAR(static_cast<double>(chunk.size()), 682.0, 4.0);
}

TEST_F(PlatformCaptureSystemTest, DeviceListenersHearEachChangeThroughTheWorld) {
  auto heard = std::make_shared<std::atomic<int>>(0);
  system_->addDeviceChangeListener([heard] { ++*heard; });
  runUntilIdle();
  step(R"({"step":"plugMicrophone","uid":"Headset","name":"Headset"})");
  ASSERT_TRUE(runUntil([&] { return heard->load() == 1; }, std::chrono::seconds(1)));
  step(R"({"step":"setDefaultInput","uid":"Headset"})");
  ASSERT_TRUE(runUntil([&] { return heard->load() == 2; }, std::chrono::seconds(1)));
  step(R"({"step":"setLid","closed":true})");
  runUntilIdle();
  EXPECT_EQ(heard->load(), 2);
}

TEST_F(PlatformCaptureSystemTest, AnUnknownOrUnpluggedDeviceCannotBeTheInput) {
  step(R"({"step":"unplugMicrophone","uid":"USBMicrophone-1"})");
  for (const char* uid : {"USBMicrophone-1", "Nowhere"}) {
    auto session = system_->makeSession();
    EXPECT_THROW(session->addInput(CaptureDevice{uid, "x", true}), Foundation::NSError) << uid;
    EXPECT_FALSE(session->canAddInput());
  }
}

}  // namespace
}  // namespace tolvane::testing
