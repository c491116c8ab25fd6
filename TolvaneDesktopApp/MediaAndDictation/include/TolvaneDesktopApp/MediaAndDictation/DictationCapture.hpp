#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AVFoundation/AVCaptureDevice.hpp"
#include "AVFoundation/AVCaptureSession.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/AudioCaptureDelegate.hpp"

// The capture platform as far as dictation uses it: device discovery and
// the facts about devices (the lid, the internal microphone, the default
// input), the device-change listeners, and capture sessions that deliver
// sample buffers to a delegate. Its implementations are thread-safe.
namespace tolvane::MediaAndDictation {

// One audio capture device as discovered: its unique identifier, name and
// connected state.
struct CaptureDevice {
  std::string uniqueID;
  std::string localizedName;
  bool isConnected = true;
  bool operator==(const CaptureDevice&) const = default;
};

// A capture session on one device. `addInput` throws the platform's error
// when the device input cannot be made.
class DictationCaptureSession {
 public:
  virtual ~DictationCaptureSession() = default;
  virtual void addInput(const CaptureDevice& device) = 0;
  virtual bool canAddInput() const = 0;
  virtual bool canAddOutput() const = 0;
  // Adds the audio data output with the dictation format's settings; the
  // delegate is then called on `queue`, one buffer at a time.
  virtual void addOutput(std::shared_ptr<AudioCaptureDelegate> delegate, Dispatch::DispatchQueue queue) = 0;
  virtual void startRunning() = 0;
  virtual void stopRunning() = 0;
};

class DictationCaptureSystem {
 public:
  virtual ~DictationCaptureSystem() = default;
  // The built-in and external audio capture devices, in discovery order.
  virtual std::vector<CaptureDevice> discoverDevices() = 0;
  // The system's default audio capture device, enumerated or not.
  virtual std::optional<CaptureDevice> defaultAudioDevice() = 0;
  // Whether the lid is closed (false when it cannot be read).
  virtual bool isClamshellClosed() = 0;
  // Whether the device is the built-in internal microphone (false when any
  // read fails).
  virtual bool isBuiltInInternalMicrophone(const std::string& uniqueID) = 0;
  virtual AVFoundation::AVAuthorizationStatus microphoneAuthorization() = 0;
  // Calls `listener` (on a system thread) whenever the device list or the
  // default input changes; never removed.
  virtual void addDeviceChangeListener(std::function<void()> listener) = 0;
  // A new, empty capture session.
  virtual std::shared_ptr<DictationCaptureSession> makeSession() = 0;
};

// The capture platform over the platform's audio capture service (its
// devices, default input and lid, one capture run per running session);
// none without a service.
std::shared_ptr<DictationCaptureSystem> platformCaptureSystem(
    std::shared_ptr<AVFoundation::AudioCaptureService> service);

}  // namespace tolvane::MediaAndDictation
