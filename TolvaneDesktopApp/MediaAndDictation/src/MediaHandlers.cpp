#include "TolvaneDesktopApp/MediaAndDictation/MediaHandlers.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "TolvaneDesktopApp/MediaAndDictation/InputDeviceHandlers.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/Audio/Audio.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keys.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Virtualization.hpp"

namespace tolvane::MediaAndDictation {

namespace {

// Posts `key` from the main actor, where event posting belongs.
Async<void> postMediaKeyOnMain(Keys::Media key) {
  auto task = MainActor::startTask([key]() -> Async<void> {
    MainActor::preconditionIsolated();
    Keys::virtualize(key);
    co_return;
  });
  auto posted = task.value();
  co_await std::move(posted);
}

// The nearest 5 % mark of `volume`, as a count of steps. `std::round` on a
// float takes halves away from zero and stays in single precision.
float volumeMark(float volume) { return std::round(volume / kVolumeStep); }

}  // namespace

float volumeStepDown(float volume) {
  float next = (volumeMark(volume) - 1.0F) * kVolumeStep;
  return next <= 0.0F ? 0.0F : next;
}

float volumeStepUp(float volume) {
  float next = (volumeMark(volume) + 1.0F) * kVolumeStep;
  return next > 1.0F ? 1.0F : next;
}

Async<void> MediaNextTrackHandler::handle(IPCComponent /*source*/) {
  auto posting = postMediaKeyOnMain(Keys::Media::nextTrack);
  co_await std::move(posting);
}

Async<void> MediaPreviousTrackHandler::handle(IPCComponent /*source*/) {
  auto posting = postMediaKeyOnMain(Keys::Media::previousTrack);
  co_await std::move(posting);
}

Async<void> MediaPlayPauseHandler::handle(IPCComponent /*source*/) {
  auto posting = postMediaKeyOnMain(Keys::Media::playPause);
  co_await std::move(posting);
}

Async<void> MediaSetVolumeHandler::handle(Input input, IPCComponent /*source*/) {
  // The device first: without one the request fails before its value counts.
  auto device = Audio::Device::defaultOutput();
  auto percent = std::clamp<std::int32_t>(input.volume, 0, 100);
  device.volume(static_cast<float>(percent) / 100.0F);
  co_return;
}

Async<bool> MediaToggleMuteHandler::handle(IPCComponent /*source*/) {
  auto device = Audio::Device::defaultOutput();
  bool muted = !device.isMuted();
  device.mute(muted);
  co_return muted;
}

Async<MediaTurnVolumeDownHandler::Output> MediaTurnVolumeDownHandler::handle(IPCComponent /*source*/) {
  auto device = Audio::Device::defaultOutput();
  float next = volumeStepDown(device.volume());
  device.volume(next);
  // The value computed, not read back.
  co_return Output{next};
}

Async<MediaTurnVolumeUpHandler::Output> MediaTurnVolumeUpHandler::handle(IPCComponent /*source*/) {
  auto device = Audio::Device::defaultOutput();
  // Unmuted first; a later failure leaves it unmuted.
  if (device.isMuted()) device.mute(false);
  float next = volumeStepUp(device.volume());
  device.volume(next);
  co_return Output{next};
}

RequestHandlerSlots& replaceMediaHandlers(RequestHandlerSlots& slots) {
  slots.replace<MediaNextTrackHandler>()
      .replace<MediaPreviousTrackHandler>()
      .replace<MediaPlayPauseHandler>()
      .replace<MediaSetVolumeHandler>()
      .replace<MediaToggleMuteHandler>()
      .replace<MediaTurnVolumeDownHandler>()
      .replace<MediaTurnVolumeUpHandler>();
  return replaceInputDeviceHandlers(slots);
}

}  // namespace tolvane::MediaAndDictation
