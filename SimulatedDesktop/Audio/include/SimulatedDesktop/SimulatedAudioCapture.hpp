#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "AVFoundation/AVCaptureSession.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The audio capture of process `self`: the world's microphones (their
// transport and data source as Core Audio's codes, their format as a
// linear PCM stream description), the default input and the lid, each a
// synchronous world query (any thread but the world's); a capture is a
// callback address the world sends its buffers to, closed when the run
// ends; a device-change listener is an address the world tells of every
// change. Shares the link.
class SimulatedAudioCapture final : public AVFoundation::AudioCaptureService {
 public:
  SimulatedAudioCapture(std::shared_ptr<WorldLink> link, pid_t self);
  AVFoundation::AudioCaptureSnapshot snapshot() override;
  std::shared_ptr<AVFoundation::AudioCaptureRun> startCapture(
      const std::string& uniqueID, boost::asio::any_io_executor executor,
      std::function<void(const CoreMedia::CMSampleBuffer&)> output) override;
  void addDeviceChangeListener(boost::asio::any_io_executor executor, std::function<void()> listener) override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
  std::mutex mutex_;
  // The listeners' callback addresses, open while this lasts.
  std::vector<WorldSubscription> listeners_;
};

}  // namespace SimulatedDesktop
