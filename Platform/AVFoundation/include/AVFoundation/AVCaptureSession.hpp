#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "CoreMedia/CMSampleBuffer.hpp"

// The audio capture devices and their capture as far as dictation uses
// them: what a discovery session, the Core Audio device properties and the
// lid report, and a capture session's audio data output, over a seam. The
// simulated desktop answers from its world's microphones.
namespace AVFoundation {

// The transport types of Core Audio's devices, by the platform's
// four-character codes.
inline constexpr std::uint32_t kAudioDeviceTransportTypeBuiltIn = 0x626C746E;    // "bltn" NOLINT
inline constexpr std::uint32_t kAudioDeviceTransportTypeAggregate = 0x67727570;  // "grup" NOLINT
inline constexpr std::uint32_t kAudioDeviceTransportTypeVirtual = 0x76697274;    // "virt" NOLINT
inline constexpr std::uint32_t kAudioDeviceTransportTypeUSB = 0x75736220;        // "usb " NOLINT
// The internal microphone's data source ("imic").
inline constexpr std::uint32_t kAudioDataSourceInternalMicrophone = 0x696D6963;  // NOLINT

// One audio capture device: its unique identifier (the Core Audio device
// UID), name, transport type, data source, connected state and the format
// its capture delivers.
struct AudioCaptureDeviceDescription {
  std::string uniqueID;
  std::string localizedName;
  std::uint32_t transportType = 0;
  std::optional<std::uint32_t> dataSource;
  bool isConnected = true;
  CoreMedia::AudioStreamBasicDescription format;
};

// The devices (in discovery order), the default input's UID and whether
// the lid ("AppleClamshellState") is closed.
struct AudioCaptureSnapshot {
  std::vector<AudioCaptureDeviceDescription> devices;
  std::optional<std::string> defaultInputUID;
  bool isClamshellClosed = false;
};

// A running capture: ending it (destroying the last reference) stops the
// buffers; one already on its way may still arrive.
class AudioCaptureRun {
 public:
  virtual ~AudioCaptureRun() = default;
};

// The capture platform. Thread-safe.
class AudioCaptureService {
 public:
  virtual ~AudioCaptureService() = default;
  virtual AudioCaptureSnapshot snapshot() = 0;
  // Starts capturing the device: each sample buffer reaches `output` on
  // `executor`, one at a time. None when the device cannot capture
  // (unknown or disconnected).
  virtual std::shared_ptr<AudioCaptureRun> startCapture(
      const std::string& uniqueID, boost::asio::any_io_executor executor,
      std::function<void(const CoreMedia::CMSampleBuffer&)> output) = 0;
  // Calls `listener` on `executor` whenever the device list or the default
  // input changes (Core Audio's property listeners); never removed.
  virtual void addDeviceChangeListener(boost::asio::any_io_executor executor, std::function<void()> listener) = 0;
};

// The installed service (none on a machine without one); swapped
// atomically, never destroyed while the process runs.
void installAudioCaptureService(std::shared_ptr<AudioCaptureService> service);
std::shared_ptr<AudioCaptureService> audioCaptureService();

}  // namespace AVFoundation
