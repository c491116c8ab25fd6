/*
 * Plugs, unplugs and captures from the simulated microphones and checks the buffers, the journal
 * and the refusals that follow. Changes go in as JSON steps, while captures are started on the
 * world directly with a callback that appends each buffer to one shared record. Buffers appear as
 * simulated time advances, so a test starts a capture, calls runFor and then reads a copy of the
 * record. Clearing the record does not stop a capture; it opens a fresh window for the next
 * measurement.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldMicrophones.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace {

using SimulatedDesktop::MicrophoneBuffer;
using SimulatedDesktop::World;

// What a capture delivered (on the world's queue; read from the test).
struct Delivered {
  // Each access to the buffers takes this lock, in the capture callback as well as in the
  // fixture's helpers.
  std::mutex mutex;
  std::vector<MicrophoneBuffer> buffers;
};

// Holds the record that all captures of one test share. Buffers of two devices therefore land in
// one list and are told apart by their sample rate.
class WorldMicrophonesTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  void SetUp() override { seed(R"({"applications": [ { "self": true, "name": "Tolvane" } ], "frontmost": "self"})"); }

  // Gives an empty string for a step that was carried out and the error text otherwise, so one
  // comparison covers success and the exact refusal.
  std::string apply(const std::string& json) {
    try {
      auto step = SimulatedDesktop::decodeWorldStep(json, "(t)");
      SimulatedDesktop::SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
      // The unqualified call is found through its arguments, because World belongs to the
      // SimulatedDesktop namespace.
      query("step", [&](World& world) { applyWorldStep(world, step, self, "(t)"); });
    } catch (const SimulatedDesktop::WorldStepError& error) {
      return error.message();
    }
    return {};
  }
  void grantMicrophone() {
    query("grant", [pid = selfPid()](World& world) {
      world.permissions().grant({pid, SimulatedDesktop::PermissionKind::microphone, {}});
    });
  }
  // Returns nothing when the device cannot be captured. The callback holds its own shared pointer
  // to the record, so the record stays alive for as long as the callback does, even beyond the
  // fixture.
  std::optional<std::uint64_t> capture(const std::string& uid) {
    return query("capture", [pid = selfPid(), uid, delivered = delivered_](World& world) {
      return world.microphones().startCapture(pid, uid, [delivered](MicrophoneBuffer buffer) {
        std::lock_guard lock(delivered->mutex);
        delivered->buffers.push_back(std::move(buffer));
      });
    });
  }
  // Returns a copy, so a test can loop over the buffers without holding the lock against the
  // callback.
  std::vector<MicrophoneBuffer> buffers() {
    std::lock_guard lock(delivered_->mutex);
    return delivered_->buffers;
  }
  void clearBuffers() {
    std::lock_guard lock(delivered_->mutex);
    delivered_->buffers.clear();
  }
  // Keeps only the start and stop events, in journal order, so indexes in a test do not shift when
  // other kinds are journaled. Moving the events out is fine because the lambda returned a copy of
  // the journal.
  std::vector<SimulatedDesktop::WorldEvent> captureJournal() {
    auto all = query("journal", [](World& world) { return world.journal(); });
    std::vector<SimulatedDesktop::WorldEvent> kept;
    for (auto& event : all) {
      if (event.kind == "captureStarted" || event.kind == "captureStopped") kept.push_back(std::move(event));
    }
    return kept;
  }

  std::shared_ptr<Delivered> delivered_ = std::make_shared<Delivered>();
};

// The samples of a float buffer.
std::vector<float> floats(const MicrophoneBuffer& buffer) {
  // Bytes beyond the last whole float are dropped by the division. The copy through memcpy avoids
  // reading raw bytes through a float pointer; it gives meaningful values for float32 buffers, not
  // for the int16 ones of the USB device.
  std::vector<float> values(buffer.samples.size() / sizeof(float));
  std::memcpy(values.data(), buffer.samples.bytes().data(), values.size() * sizeof(float));
  return values;
}

TEST_F(WorldMicrophonesTest, TheDefaultWorldHasTheBuiltInAndTheUSBMicrophone) {
  // The seed mentions no microphones, so these two devices and the default come with the world
  // itself. The lambda copies both values out, so nothing refers to the world after query returns.
  auto state = query("state", [](World& world) {
    return std::make_pair(world.microphones().microphones(), world.microphones().defaultInput());
  });
  // A fatal check, because the lines below index the list.
  ASSERT_EQ(state.first.size(), 2U);
  EXPECT_EQ(state.first[0].uid, "BuiltInMicrophoneDevice");
  EXPECT_EQ(state.first[0].transport, "builtIn");
  EXPECT_EQ(state.first[0].sampleRate, 48000);
  EXPECT_EQ(state.first[0].channels, 2U);
  EXPECT_EQ(state.first[0].format, SimulatedDesktop::MicrophoneSampleFormat::float32);
  EXPECT_EQ(state.first[1].uid, "USBMicrophone-1");
  EXPECT_EQ(state.first[1].sampleRate, 16000);
  EXPECT_EQ(state.first[1].channels, 1U);
  EXPECT_EQ(state.first[1].format, SimulatedDesktop::MicrophoneSampleFormat::int16);
  EXPECT_EQ(state.second, "BuiltInMicrophoneDevice");
}

TEST_F(WorldMicrophonesTest, ACaptureGetsBuffersOfTheDevicesFormatOnTheWorldsClock) {
  ASSERT_TRUE(capture("BuiltInMicrophoneDevice"));
  // 1024 frames at 48 kHz: one buffer every 21.33 ms; four by 100 ms.
  runFor(std::chrono::milliseconds(100));
  auto got = buffers();
  ASSERT_EQ(got.size(), 4U);
  for (const auto& buffer : got) {
    EXPECT_EQ(buffer.sampleRate, 48000);
    EXPECT_EQ(buffer.channels, 2U);
    EXPECT_EQ(buffer.frames, 1024);
    // 1024 frames of 2 channels at 4 bytes a float make 8192 bytes.
    EXPECT_EQ(buffer.samples.size(), 1024U * 2U * 4U);
  }
  // The built-in capture keeps running with its phase unchanged: its next buffers fall at 106.67,
  // 128 and 149.33 ms, and the one at 170.67 ms just misses the end of the next run.
  clearBuffers();
  ASSERT_TRUE(capture("USBMicrophone-1"));
  runFor(std::chrono::milliseconds(70));
  // The USB one (16 kHz: every 64 ms) once, the built-in three more times.
  std::size_t usb = 0;
  for (const auto& buffer : buffers()) {
    if (buffer.sampleRate == 16000) {
      ++usb;
      // 1024 frames of 1 channel at 2 bytes an int16 make 2048 bytes.
      EXPECT_EQ(buffer.samples.size(), 2048U);
    }
  }
  EXPECT_EQ(usb, 1U);
  // One USB buffer and three built-in ones.
  EXPECT_EQ(buffers().size(), 4U);
}

TEST_F(WorldMicrophonesTest, SpeechIsHeardAtMinus20dBFSOnlyWithThePermission) {
  // The capture starts without the permission; what the permission decides is whether the samples
  // carry the speech.
  ASSERT_TRUE(capture("BuiltInMicrophoneDevice"));
  EXPECT_EQ(apply(R"({"step":"speak","seconds":1})"), "");
  runFor(std::chrono::milliseconds(150));
  for (const auto& buffer : buffers()) {
    for (float value : floats(buffer)) ASSERT_EQ(value, 0.0F) << "heard without the microphone permission";
  }
  clearBuffers();
  // Granted while the capture is running, and the same capture then hears the speech without being
  // restarted.
  grantMicrophone();
  runFor(std::chrono::milliseconds(150));
  // Squares are summed over the samples of both channels, so dividing by the count and taking the
  // root gives the RMS. A level of -20 dBFS is an amplitude of 0.1, since 20 * log10(0.1) = -20.
  double sum = 0;
  std::size_t count = 0;
  float peak = 0;
  for (const auto& buffer : buffers()) {
    for (float value : floats(buffer)) {
      sum += static_cast<double>(value) * value;
      peak = std::max(peak, std::fabs(value));
      ++count;
    }
  }
  // Without samples the division below would be by zero.
  ASSERT_GT(count, 0U);
  // 150 to 300 ms into the speech: 100 ms voiced (the first syllable's end
  // and the second's start) around the 50 ms pause, so an RMS of
  // 0.1 * sqrt(2/3) over the window.
  EXPECT_NEAR(std::sqrt(sum / static_cast<double>(count)), 0.1 * std::sqrt(2.0 / 3.0), 0.005);
  // The RMS alone would hide a single loud sample, so the largest one is bounded too.
  EXPECT_LE(peak, 0.1733F);
  // After the speech: silence again.
  runFor(std::chrono::milliseconds(900));
  // The clock stands at 1200 ms and the speech ended at 1000 ms. Clearing here drops the buffers
  // that still held speech, leaving a window from 1200 to 1300 ms.
  clearBuffers();
  runFor(std::chrono::milliseconds(100));
  // Guards the loop below, which would pass without checking anything if no buffer had come.
  ASSERT_FALSE(buffers().empty());
  for (const auto& buffer : buffers()) {
    for (float value : floats(buffer)) ASSERT_EQ(value, 0.0F);
  }
}

TEST_F(WorldMicrophonesTest, UnpluggingEndsTheCaptureAndAnUnpluggedDeviceCannotStartOne) {
  ASSERT_TRUE(capture("USBMicrophone-1"));
  // At 64 ms a buffer, two fall within 130 ms, at 64 and 128 ms. That is the count the stop event
  // has to report.
  runFor(std::chrono::milliseconds(130));
  EXPECT_EQ(apply(R"({"step":"unplugMicrophone","uid":"USBMicrophone-1"})"), "");
  // The test makes no call to stop the capture, so the second event comes from the unplugging.
  auto journal = captureJournal();
  ASSERT_EQ(journal.size(), 2U);
  EXPECT_EQ(journal[0].fields.at("uid"), "USBMicrophone-1");
  EXPECT_EQ(journal[1].kind, "captureStopped");
  EXPECT_EQ(journal[1].fields.at("buffers"), "2");
  // A capture still running would deliver three more buffers here, at 192, 256 and 320 ms.
  runFor(std::chrono::milliseconds(200));
  EXPECT_EQ(buffers().size(), 2U);
  // An unplugged device and one that never existed are refused alike, with no capture id.
  EXPECT_FALSE(capture("USBMicrophone-1"));
  EXPECT_FALSE(capture("Nowhere"));
  // Plugged back in, it captures again.
  EXPECT_EQ(apply(R"({"step":"plugMicrophone","uid":"USBMicrophone-1","name":"USB Microphone",)"
                  R"("sampleRate":16000,"format":"int16"})"),
            "");
  EXPECT_TRUE(capture("USBMicrophone-1"));
}

TEST_F(WorldMicrophonesTest, TheStepsChangeTheDevicesTheDefaultAndTheLid) {
  EXPECT_EQ(apply(R"({"step":"plugMicrophone","uid":"Headset","name":"Headset","transport":"bluetooth",)"
                  R"("sampleRate":8000,"channels":1})"),
            "");
  // The device must be plugged in before it can become the default; an unknown uid is refused.
  EXPECT_EQ(apply(R"({"step":"setDefaultInput","uid":"Headset"})"), "");
  EXPECT_EQ(apply(R"({"step":"setLid","closed":true})"), "");
  auto state = query("state", [](World& world) {
    auto& microphones = world.microphones();
    return std::make_tuple(microphones.microphone("Headset"), microphones.defaultInput(), microphones.isLidClosed());
  });
  ASSERT_TRUE(std::get<0>(state));
  EXPECT_EQ(std::get<0>(state)->transport, "bluetooth");
  EXPECT_EQ(std::get<0>(state)->sampleRate, 8000);
  // The step named no format, so this is the value a plugged microphone gets by default.
  EXPECT_EQ(std::get<0>(state)->format, SimulatedDesktop::MicrophoneSampleFormat::float32);
  EXPECT_EQ(std::get<1>(state), "Headset");
  EXPECT_TRUE(std::get<2>(state));
}

TEST_F(WorldMicrophonesTest, ObserversHearOfDeviceAndDefaultChangesOnly) {
  auto heard = std::make_shared<int>(0);
  auto id = query("observe", [heard](World& world) { return world.microphones().observe([heard] { ++*heard; }); });
  // Reads the counter through query as well, so it is looked at on the world's side and not
  // directly from the test.
  auto count = [&] { return query("count", [heard](World&) { return *heard; }); };
  EXPECT_EQ(apply(R"({"step":"plugMicrophone","uid":"A","name":"A"})"), "");
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(apply(R"({"step":"setDefaultInput","uid":"A"})"), "");
  EXPECT_EQ(apply(R"({"step":"unplugMicrophone","uid":"A"})"), "");
  // One each for plugging, for the new default and for unplugging. A was the default input when it
  // left, yet that still made a single notification.
  EXPECT_EQ(count(), 3);
  // Neither the lid nor speech is a device change.
  EXPECT_EQ(apply(R"({"step":"setLid","closed":true})"), "");
  EXPECT_EQ(apply(R"({"step":"speak","seconds":1})"), "");
  EXPECT_EQ(count(), 3);
  // After this the observer's id is released, and plugging B must leave the count at 3.
  query("stop", [id](World& world) { world.microphones().stopObserving(id); });
  EXPECT_EQ(apply(R"({"step":"plugMicrophone","uid":"B","name":"B"})"), "");
  EXPECT_EQ(count(), 3);
}

TEST_F(WorldMicrophonesTest, BadMicrophoneStepsAreRefused) {
  // The step is well formed but names a device the world lacks, so the text says it cannot be
  // carried out. Malformed steps are reported as not valid instead, which the loop below checks.
  EXPECT_EQ(apply(R"({"step":"setDefaultInput","uid":"Nowhere"})"),
            "The world step (t) cannot be carried out: uid: no microphone has that uid");
  EXPECT_EQ(apply(R"({"step":"unplugMicrophone","uid":"Nowhere"})"),
            "The world step (t) cannot be carried out: uid: no microphone has that uid");
  // Speech must last more than 0 and at most 3600 seconds, the sample rate lies between 8000 and
  // 192000, and channels between 1 and 8. Missing or empty names, an unknown format, a value of
  // the wrong type and an extra key are refused as well.
  for (const char* json : {
           R"({"step":"speak","seconds":0})",
           R"({"step":"speak","seconds":3600.5})",
           R"({"step":"speak"})",
           R"({"step":"plugMicrophone","uid":"","name":"A"})",
           R"({"step":"plugMicrophone","uid":"A"})",
           R"({"step":"plugMicrophone","uid":"A","name":"A","sampleRate":7999})",
           R"({"step":"plugMicrophone","uid":"A","name":"A","sampleRate":192001})",
           R"({"step":"plugMicrophone","uid":"A","name":"A","channels":0})",
           R"({"step":"plugMicrophone","uid":"A","name":"A","channels":9})",
           R"({"step":"plugMicrophone","uid":"A","name":"A","format":"int24"})",
           R"({"step":"setLid","closed":"yes"})",
           R"({"step":"setLid","closed":true,"open":false})",
       }) {
    auto error = apply(json);
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // prefix.
    EXPECT_EQ(error.rfind("The world step (t) is not valid: ", 0), 0U) << json << " " << error;
  }
  // On the limits: accepted.
  for (const char* json : {
           R"({"step":"speak","seconds":3600})",
           R"({"step":"plugMicrophone","uid":"A","name":"A","sampleRate":8000,"channels":8})",
           R"({"step":"plugMicrophone","uid":"B","name":"B","sampleRate":192000,"channels":1})",
       }) {
    EXPECT_EQ(apply(json), "") << json;
  }
}

}  // namespace
