#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Data.hpp"
#include "SimulatedDesktop/WorldTimers.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace SimulatedDesktop {

class World;

// How a microphone's samples are laid out: interleaved 32-bit floats or
// interleaved signed 16-bit integers, little-endian.
enum class MicrophoneSampleFormat : std::uint8_t { float32, int16 };

// A microphone of the world: its unique identifier, name, transport
// ("builtIn", "usb", "bluetooth", "aggregate", …), data source ("imic" for
// the internal microphone, else none), connected state and its capture
// format.
struct MicrophoneRecord {
  std::string uid;
  std::string name;
  std::string transport = "usb";
  std::optional<std::string> dataSource = {};
  bool connected = true;
  double sampleRate = 48000;
  std::uint32_t channels = 1;
  MicrophoneSampleFormat format = MicrophoneSampleFormat::float32;
  bool operator==(const MicrophoneRecord&) const = default;
};

// One capture buffer as a capture delivers it: the device's format and
// `frames` frames of samples.
struct MicrophoneBuffer {
  double sampleRate = 0;
  std::uint32_t channels = 0;
  MicrophoneSampleFormat format = MicrophoneSampleFormat::float32;
  std::int64_t frames = 0;
  Foundation::Data samples;
};

// The world's microphones: the devices (in the order added), the default
// input, the lid, what the user says and the running captures. A capture
// delivers a 1024-frame buffer in its device's format every 1024 frames of
// the world's continuous clock: the user's speech while a `speak` lasts
// (seeded broadband syllables at -20 dBFS: a fixed sequence, so every run
// hears the same), silence otherwise, and silence throughout for a process
// without microphone permission (as the platform gives). A capture ends when
// its device goes away or the caller stops it. Observers hear of every
// change of the devices or the default input. Journaled: "captureStarted"
// (uid) and "captureStopped" (uid, buffers), never audio. Part of the
// `World`, on its queue; reached through `World::microphones`. Made with a
// built-in microphone ("BuiltInMicrophoneDevice", 48 kHz stereo float) as
// the default input and a USB one ("USBMicrophone-1", 16 kHz mono int16),
// the lid open.
class WorldMicrophones {
 public:
  static constexpr std::int64_t kBufferFrames = 1024;
  // The speech's amplitude: -20 dBFS (0.1 of full scale).
  static constexpr double kSpeechAmplitude = 0.1;

  explicit WorldMicrophones(World& world);
  WorldMicrophones(const WorldMicrophones&) = delete;
  WorldMicrophones& operator=(const WorldMicrophones&) = delete;

  // --- Controls -------------------------------------------------------------

  // Adds the microphone, or replaces the one with its uid (connected again
  // when it was unplugged).
  void plug(MicrophoneRecord microphone);
  // Marks it disconnected and ends its captures; false for an unknown uid.
  bool unplug(const std::string& uid);
  // False for an unknown uid (nothing changes).
  bool setDefaultInput(const std::optional<std::string>& uid);
  void setLidClosed(bool closed) { lidClosed_ = closed; }
  // The user speaks for `duration` from now (after what is still being
  // said).
  void speak(tolvane::Duration duration);

  // --- What the platform calls ----------------------------------------------

  // Starts capturing `uid` for `pid`: each buffer goes to `deliver` on the
  // world's queue. None when the device is unknown or disconnected.
  std::optional<std::uint64_t> startCapture(pid_t pid, const std::string& uid,
                                            std::function<void(MicrophoneBuffer)> deliver);
  // Ends a capture (nothing for one ended already).
  void stopCapture(std::uint64_t capture);
  // `changed` runs on the world's queue after every change of the
  // microphones (plugged, unplugged) or the default input.
  std::uint64_t observe(std::function<void()> changed);
  void stopObserving(std::uint64_t observer);

  // --- State ------------------------------------------------------------------

  const std::vector<MicrophoneRecord>& microphones() const { return microphones_; }
  std::optional<MicrophoneRecord> microphone(const std::string& uid) const;
  const std::optional<std::string>& defaultInput() const { return defaultInput_; }
  bool isLidClosed() const { return lidClosed_; }
  std::size_t runningCaptures() const { return captures_.size(); }

 private:
  struct Capture {
    pid_t pid = 0;
    std::string uid;
    std::uint64_t buffers = 0;
    tolvane::ClockInstant started{};
    std::function<void(MicrophoneBuffer)> deliver;
  };

  void scheduleNext(std::uint64_t id);
  void deliverNext(std::uint64_t id);
  MicrophoneBuffer bufferFor(const Capture& capture, const MicrophoneRecord& microphone,
                             tolvane::ClockInstant start) const;
  void endCapture(std::map<std::uint64_t, Capture>::iterator capture);

  World& world_;
  // Everything below: on the world's queue.
  std::vector<MicrophoneRecord> microphones_;
  std::optional<std::string> defaultInput_;
  bool lidClosed_ = false;
  std::optional<tolvane::ClockInstant> speechStart_;
  tolvane::ClockInstant speechEnd_{};
  void changed() const;

  std::map<std::uint64_t, Capture> captures_;
  std::map<std::uint64_t, std::function<void()>> observers_;
  std::uint64_t nextCapture_ = 1;
  WorldTimers timers_;
};

}  // namespace SimulatedDesktop
