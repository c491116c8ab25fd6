/*
 * Checks the audio Device type against simulated hardware in the fixture's world. Tests work from
 * both sides: they act through Device and read the stored record from the world, or change the
 * world and read through Device. Volumes are limited to 0 through 1 on writing and must be finite
 * on reading, and mute is treated as zero or not zero. Failures must carry the status, the text
 * and the name of the member that was called.
 */
#include "TolvaneMacOSUtils/Audio/Audio.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "CoreAudio/AudioHardware.hpp"
#include "SimulatedDesktop/SimulatedAudio.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAudio.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/OSError.hpp"

namespace {

using SimulatedDesktop::AudioPropertyOperation;
using SimulatedDesktop::World;
using tolvane::Audio::Device;

class AudioTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  AudioTest() { SimulatedDesktop::installSimulatedAudio(sharedLink(), selfPid()); }
  // One call installed the simulation, but three process-wide services have to be cleared, or
  // later code could still reach this test's world through them.
  ~AudioTest() override {
    CoreAudio::installAudioHardwareService(nullptr);
    CoreAudio::installSystemSoundService(nullptr);
    AppKit::NSSound::install(nullptr);
  }

  std::uint32_t defaultDevice() {
    // Dereferences the optional, so the world must have a default output when this is called.
    return query("test.defaultDevice", [](World& world) { return *world.audio().defaultOutputDevice(); });
  }
  // Returns the record as the world holds it, so a test can check a write without relying on
  // Device to read it back. The device must exist.
  SimulatedDesktop::AudioDeviceRecord stored(std::uint32_t id) {
    return query("test.device", [id](World& world) { return *world.audio().device(id); });
  }
  void failNext(AudioPropertyOperation operation, std::uint32_t selector, std::int32_t status) {
    query("test.failNext",
          [operation, selector, status](World& world) { world.audio().failNext(operation, selector, status); });
  }
};

TEST_F(AudioTest, TheDefaultOutputIsTheWorldsDevice) {
  EXPECT_EQ(Device::defaultOutput(), Device{defaultDevice()});
  auto other = query("test.add", [](World& world) {
    auto id = world.audio().addOutputDevice("Headphones", 0.25F, 0);
    world.audio().setDefaultOutputDevice(id);
    return id;
  });
  // defaultOutput() looks the device up anew on each call, so the change made in the world shows
  // at once.
  EXPECT_EQ(Device::defaultOutput().id, other);
  EXPECT_FLOAT_EQ(Device::defaultOutput().volume(), 0.25F);
}

TEST_F(AudioTest, ASystemWithoutAnOutputHasNoDefaultOutput) {
  // The system answers the unknown object without an error.
  query("test.none", [](World& world) { world.audio().setDefaultOutputDevice(std::nullopt); });
  // The lookup must end in an error here; returning a Device for the unknown object would move the
  // failure to some later call.
  try {
    (void)Device::defaultOutput();
    ADD_FAILURE() << "no error";
  } catch (const tolvane::OSError& error) {
    EXPECT_EQ(error.status(), CoreAudio::kAudioHardwareBadObjectError);
    // A default output read that fails outright gives this same text, so the status is what tells
    // the two apart.
    EXPECT_EQ(error.failureReasonMessage().unredacted(), "Unable to retrieve default audio output");
  }
}

TEST_F(AudioTest, WrittenVolumesAreClampedIntoZeroToOne) {
  struct Case {
    float written;
    float stored;
  };
  auto device = Device::defaultOutput();
  // Positive infinity is a legal input and ends at 1, the same as 1.5; -0.2 ends at 0. Values
  // within the range must be stored unchanged, which is why the comparison is exact.
  for (auto c : std::vector<Case>{{1.5F, 1.0F},
                                  {-0.2F, 0.0F},
                                  {0.3F, 0.3F},
                                  {0.0F, 0.0F},
                                  {1.0F, 1.0F},
                                  {std::numeric_limits<float>::infinity(), 1.0F}}) {
    device.volume(c.written);
    EXPECT_EQ(stored(device.id).volume, c.stored) << c.written;
    EXPECT_EQ(device.volume(), c.stored) << c.written;
  }
}

TEST_F(AudioTest, NotANumberIsRefusedWithoutWriting) {
  auto device = Device::defaultOutput();
  // Sets a known value first, so that the last check can tell a refused write from one that
  // changed the volume.
  device.volume(0.4F);
  try {
    // NaN compares false with both limits, so clamping cannot bring it into range and it needs its
    // own refusal.
    device.volume(std::nanf(""));
    ADD_FAILURE() << "no error";
  } catch (const tolvane::OSError& error) {
    EXPECT_EQ(error.status(), -50);
    EXPECT_EQ(error.failureReasonMessage().unredacted(), "Unable to set volume from audio output");
  }
  EXPECT_EQ(stored(device.id).volume, 0.4F);
}

TEST_F(AudioTest, AVolumeReadingThatIsNotFiniteIsTheNonFiniteError) {
  struct Case {
    float reading;
    std::string help;
  };
  auto device = Device::defaultOutput();
  for (const auto& c : std::vector<Case>{{std::nanf(""), "Value: nan"},
                                         {std::numeric_limits<float>::infinity(), "Value: inf"},
                                         {-std::numeric_limits<float>::infinity(), "Value: -inf"}}) {
    // One reading is scripted per case and used up by the single volume() call below.
    query("test.reading", [reading = c.reading](World& world) { world.audio().scriptVolumeReadings({reading}); });
    try {
      // The hardware read itself succeeds, so there is no status to report; the error is therefore
      // a CommonError and not an OSError.
      device.volume();
      ADD_FAILURE() << c.help;
    } catch (const tolvane::CommonError<tolvane::Log::Domains::DesktopUtils>& error) {
      EXPECT_EQ(error.failureReasonMessage().unredacted(), "Retrieve volume error wasn't a finite value");
      ASSERT_TRUE(error.helpAnchorMessage());
      EXPECT_EQ(error.helpAnchorMessage()->unredacted(), c.help);
      EXPECT_EQ(error.location().file, tolvane::Log::FileID("TolvaneMacOSUtils/Audio+Volume"));
      EXPECT_EQ(error.location().function, "volume");
    }
  }
  // The scripted readings are used up; the stored volume reads again.
  EXPECT_EQ(device.volume(), stored(device.id).volume);
}

TEST_F(AudioTest, AnyNonZeroMuteReadsAsMuted) {
  auto device = Device::defaultOutput();
  // 2 and 0xFFFFFFFF would be read as not muted by a comparison with 1, so they show that the test
  // is for not being zero.
  for (std::uint32_t raw : {0U, 1U, 2U, 0xFFFFFFFFU}) {
    query("test.mute", [id = device.id, raw](World& world) {
      // Stored as a raw property write of another application would leave it.
      std::uint32_t bits = raw;
      // Written straight into the world, since Device's own setter takes a bool and could not
      // produce these values.
      world.audio().writeProperty(0, id, CoreAudio::kAudioDevicePropertyMute,
                                  CoreAudio::kAudioDevicePropertyScopeOutput, 0, bits);
    });
    EXPECT_EQ(device.isMuted(), raw != 0) << raw;
  }
  device.mute(true);
  // Through Device, just 1 and 0 are stored, even though other values are accepted on reading.
  EXPECT_EQ(stored(device.id).mute, 1U);
  device.mute(false);
  EXPECT_EQ(stored(device.id).mute, 0U);
}

TEST_F(AudioTest, AFailingCallIsAnOSErrorWithTheStatusAndTheCallsText) {
  using CoreAudio::kAudioDevicePropertyMute;
  using CoreAudio::kAudioHardwareServiceDeviceProperty_VirtualMainVolume;
  struct Case {
    AudioPropertyOperation operation;
    std::uint32_t selector;
    // The device is passed in so that the cases share one signature; the first ignores it, as
    // defaultOutput() is static.
    std::function<void(Device)> call;
    std::string reason;
    // Getter and setter share a name, so the setter's entry has "(_:)" added to tell them apart in
    // the error's location.
    std::string member;
  };
  std::vector<Case> cases{
      {AudioPropertyOperation::read, CoreAudio::kAudioHardwarePropertyDefaultOutputDevice,
       [](Device) { Device::defaultOutput(); }, "Unable to retrieve default audio output", "defaultOutput"},
      {AudioPropertyOperation::read, kAudioHardwareServiceDeviceProperty_VirtualMainVolume,
       [](Device device) { device.volume(); }, "Unable to retrieve volume from audio output", "volume"},
      {AudioPropertyOperation::write, kAudioHardwareServiceDeviceProperty_VirtualMainVolume,
       [](Device device) { device.volume(0.5F); }, "Unable to set volume from audio output", "volume(_:)"},
      {AudioPropertyOperation::read, kAudioDevicePropertyMute, [](Device device) { device.isMuted(); },
       "Unable to retrieve mute state from audio output", "isMuted"},
      {AudioPropertyOperation::write, kAudioDevicePropertyMute, [](Device device) { device.mute(true); },
       "Unable to set mute state from audio output", "mute(_:)"},
  };
  // Fetched before the loop, because the first case makes this very lookup fail.
  auto device = Device::defaultOutput();
  for (const auto& c : cases) {
    // Reading and setting the volume use the same selector, as do the two mute calls, so the
    // operation is needed to pick the one that fails.
    failNext(c.operation, c.selector, -10851);
    try {
      c.call(device);
      ADD_FAILURE() << c.reason;
    } catch (const tolvane::OSError& error) {
      EXPECT_EQ(error.status(), -10851) << c.reason;
      EXPECT_EQ(error.failureReasonMessage().unredacted(), c.reason);
      EXPECT_EQ(error.location().function, c.member);
      EXPECT_FALSE(error.recoverySuggestionMessage()) << c.reason;
    }
  }
  // A device that is gone fails with Core Audio's own status.
  query("test.remove", [id = device.id](World& world) { world.audio().removeDevice(id); });
  try {
    // The Device still holds the removed object's identifier, so the loss comes to light only when
    // a call uses it.
    device.volume();
    ADD_FAILURE() << "no error";
  } catch (const tolvane::OSError& error) {
    EXPECT_EQ(error.status(), CoreAudio::kAudioHardwareBadObjectError);
  }
}

}  // namespace
