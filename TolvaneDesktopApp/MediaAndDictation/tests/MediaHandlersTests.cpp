#include "TolvaneDesktopApp/MediaAndDictation/MediaHandlers.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVCaptureSession.hpp"
#include "ApplicationServices/EventService.hpp"
#include "CoreAudio/AudioHardware.hpp"
#include "SimulatedDesktop/SimulatedAudio.hpp"
#include "SimulatedDesktop/SimulatedEventSystem.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAudio.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane::testing {
namespace {

namespace AS = ApplicationServices;
using SimulatedDesktop::AudioPropertyOperation;
using SimulatedDesktop::World;

struct MediaHandlersProvider {
  static RequestHandlerSlots requestHandlerSlots() {
    auto slots = RequestHandlersProvider::requestHandlerSlots();
    MediaAndDictation::replaceMediaHandlers(slots);
    return slots;
  }
};

// The media requests against the world's output device and keyboard.
class MediaHandlersTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  void SetUp() override {
    seed(SimulatedDesktop::defaultWorldSeedText());
    SimulatedDesktop::installSimulatedAudio(sharedLink(), selfPid());
    AS::installEventService(std::make_shared<SimulatedDesktop::SimulatedEventSystem>(sharedLink(), selfPid()));
  }
  void TearDown() override {
    AVFoundation::installAudioCaptureService(nullptr);
    AS::installEventService(nullptr);
    CoreAudio::installAudioHardwareService(nullptr);
    CoreAudio::installSystemSoundService(nullptr);
    AppKit::NSSound::install(nullptr);
  }

  // The reply's JSON ("<none>" without data) or "error: <message>".
  std::string send(const std::string& method, std::string data = "null") {
    auto entry = table_.at(method);
    auto task = startTask([entry, data = std::move(data)]() -> Async<RequestHandlerResult> {
      co_return co_await entry(data, IPCComponent::backend(), RequestOptions{});
    });
    try {
      auto result = runUntilDone(task, std::chrono::seconds(5));
      if (!result) return "<none>";
      return JSON::encoder().encodeRef(result->ref());
    } catch (const RequestHandlerError& error) {
      return "error: " + replyMessage(error);
    }
  }

  std::uint32_t output() {
    return query("test.output", [](World& world) { return *world.audio().defaultOutputDevice(); });
  }
  SimulatedDesktop::AudioDeviceRecord device() {
    auto id = output();
    return query("test.device", [id](World& world) { return *world.audio().device(id); });
  }
  void setDevice(float volume, bool muted) {
    auto id = output();
    query("test.set", [id, volume, muted](World& world) {
      world.audio().writeProperty(0, id, CoreAudio::kAudioHardwareServiceDeviceProperty_VirtualMainVolume,
                                  CoreAudio::kAudioDevicePropertyScopeOutput, 0, std::bit_cast<std::uint32_t>(volume));
      world.audio().writeProperty(0, id, CoreAudio::kAudioDevicePropertyMute,
                                  CoreAudio::kAudioDevicePropertyScopeOutput, 0, muted ? 1 : 0);
    });
  }
  void failNext(AudioPropertyOperation operation, std::uint32_t selector) {
    query("test.fail", [operation, selector](World& world) {
      world.audio().failNext(operation, selector, CoreAudio::kAudioHardwareNotRunningError);
    });
  }
  std::vector<SimulatedDesktop::PostedEvent> posted() {
    runUntilIdle();
    return query("test.posted", [](World& world) { return world.keyboard().postedEvents(); });
  }

  RequestHandlerTable table_ = makeRequestHandlerTable<MediaHandlersProvider>();
};

// Nine steps of 0.05 in single precision are 0.45000002, not 0.45: the
// arithmetic is the float's, as the settings pages have always seen it.
TEST(VolumeSteps, SnapToTheNearestMarkThenMoveOneInSinglePrecision) {
  struct Case {
    float volume;
    float up;
    float down;
  };
  for (auto c : std::vector<Case>{{0.98F, 1.0F, 0.95F},
                                  {0.52F, 0.55F, 0.45000002F},
                                  {0.025F, 0.1F, 0.0F},
                                  {0.975F, 1.0F, 0.95F},
                                  {0.02F, 0.05F, 0.0F},
                                  {0.0F, 0.05F, 0.0F},
                                  {1.0F, 1.0F, 0.95F},
                                  {0.5F, 0.55F, 0.45000002F}}) {
    EXPECT_EQ(MediaAndDictation::volumeStepUp(c.volume), c.up) << c.volume;
    EXPECT_EQ(MediaAndDictation::volumeStepDown(c.volume), c.down) << c.volume;
  }
}

TEST_F(MediaHandlersTest, StepsTheVolumeAndRepliesTheFloatsShortestText) {
  struct Case {
    float volume;
    const char* method;
    const char* reply;
    float stored;
  };
  for (auto c : std::vector<Case>{{0.5F, "media.turnVolumeUp", R"({"volume":0.55})", 0.55F},
                                  {0.98F, "media.turnVolumeUp", R"({"volume":1})", 1.0F},
                                  {0.025F, "media.turnVolumeUp", R"({"volume":0.1})", 0.1F},
                                  {0.025F, "media.turnVolumeDown", R"({"volume":0})", 0.0F},
                                  {0.975F, "media.turnVolumeDown", R"({"volume":0.95})", 0.95F},
                                  {0.02F, "media.turnVolumeDown", R"({"volume":0})", 0.0F}}) {
    SCOPED_TRACE(std::string(c.method) + " from " + std::to_string(c.volume));
    setDevice(c.volume, false);
    EXPECT_EQ(send(c.method), c.reply);
    EXPECT_EQ(device().volume, c.stored);
  }
}

TEST_F(MediaHandlersTest, UpUnmutesFirstWhileDownLeavesTheOutputMuted) {
  setDevice(0.5F, true);
  EXPECT_EQ(send("media.turnVolumeDown"), R"({"volume":0.45000002})");
  EXPECT_EQ(device().mute, 1U);
  EXPECT_EQ(send("media.turnVolumeUp"), R"({"volume":0.5})");
  EXPECT_EQ(device().mute, 0U);
  // An unmute that worked stays when the volume read then fails.
  setDevice(0.5F, true);
  failNext(AudioPropertyOperation::read, CoreAudio::kAudioHardwareServiceDeviceProperty_VirtualMainVolume);
  EXPECT_EQ(send("media.turnVolumeUp"), "error: Unable to retrieve volume from audio output");
  EXPECT_EQ(device().mute, 0U);
  EXPECT_EQ(device().volume, 0.5F);
}

TEST_F(MediaHandlersTest, SetVolumeClampsThePercentage) {
  struct Case {
    const char* data;
    float stored;
  };
  for (auto c : std::vector<Case>{{R"({"volume":-5})", 0.0F},
                                  {R"({"volume":150})", 1.0F},
                                  {R"({"volume":37})", 0.37F},
                                  {R"({"volume":100})", 1.0F},
                                  {R"({"volume":0})", 0.0F}}) {
    EXPECT_EQ(send("media.setVolume", c.data), "<none>") << c.data;
    EXPECT_EQ(device().volume, c.stored) << c.data;
  }
}

TEST_F(MediaHandlersTest, SetVolumeRefusesAnythingButAWholeNumberAndWritesNothing) {
  setDevice(0.3F, false);
  for (const char* data : {R"({"volume":37.5})", R"({"volume":"37"})", R"({"volume":1e12})", R"({})", "null"}) {
    EXPECT_EQ(send("media.setVolume", data), "error: Failed to decode request") << data;
  }
  EXPECT_EQ(device().volume, 0.3F);
}

TEST_F(MediaHandlersTest, ToggleMuteRepliesTheBareNewState) {
  setDevice(0.5F, false);
  EXPECT_EQ(send("media.toggleMute"), "true");
  EXPECT_EQ(device().mute, 1U);
  EXPECT_EQ(send("media.toggleMute"), "false");
  EXPECT_EQ(device().mute, 0U);
}

TEST_F(MediaHandlersTest, WithoutADefaultOutputEveryVolumeRequestFailsAndChangesNothing) {
  setDevice(0.5F, true);
  for (const char* method : {"media.turnVolumeUp", "media.turnVolumeDown", "media.toggleMute", "media.setVolume"}) {
    failNext(AudioPropertyOperation::read, CoreAudio::kAudioHardwarePropertyDefaultOutputDevice);
    EXPECT_EQ(send(method, std::string(method) == "media.setVolume" ? R"({"volume":80})" : "null"),
              "error: Unable to retrieve default audio output")
        << method;
  }
  EXPECT_EQ(device().volume, 0.5F);
  EXPECT_EQ(device().mute, 1U);
}

TEST_F(MediaHandlersTest, ASystemWithoutAnyOutputHasNoDefaultOutput) {
  query("test.none", [](World& world) { world.audio().setDefaultOutputDevice(std::nullopt); });
  for (const char* method : {"media.turnVolumeUp", "media.turnVolumeDown", "media.toggleMute"})
    EXPECT_EQ(send(method), "error: Unable to retrieve default audio output") << method;
  auto journal = query("test.journal", [](World& world) { return world.journal(); });
  for (const auto& event : journal) EXPECT_NE(event.kind, "audioPropertySet");
}

TEST_F(MediaHandlersTest, ANonFiniteReadingFailsTheStep) {
  for (float reading : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
    setDevice(0.5F, false);
    query("test.readings", [reading](World& world) { world.audio().scriptVolumeReadings({reading}); });
    EXPECT_EQ(send("media.turnVolumeDown"), "error: Retrieve volume error wasn't a finite value") << reading;
    EXPECT_EQ(device().volume, 0.5F);
  }
}

TEST_F(MediaHandlersTest, PlaybackRequestsPostTheMediaKeyDownThenUp) {
  struct Case {
    const char* method;
    std::int64_t keyType;
  };
  std::size_t seen = 0;
  for (auto c : std::vector<Case>{{"media.playPause", 16}, {"media.nextTrack", 17}, {"media.previousTrack", 18}}) {
    SCOPED_TRACE(c.method);
    EXPECT_EQ(send(c.method), "<none>");
    auto all = posted();
    ASSERT_EQ(all.size(), seen + 2);
    for (std::size_t index = 0; index < 2; ++index) {
      const std::int64_t state = index == 0 ? 0xA00 : 0xB00;
      const auto& event = all[seen + index].event;
      EXPECT_EQ(event.type(), AS::kCGEventSystemDefined);
      EXPECT_EQ(event.systemDefinedData(), (AS::CGSystemDefinedData{8, (c.keyType << 16) | state, -1}));
    }
    seen = all.size();
  }
  // Playback never touches the output device.
  EXPECT_EQ(device().volume, 0.5F);
}

}  // namespace
}  // namespace tolvane::testing
