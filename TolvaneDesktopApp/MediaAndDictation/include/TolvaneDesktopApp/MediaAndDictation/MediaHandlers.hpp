#pragma once

#include <cstdint>
#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The playback and volume requests. The three media keys are posted on the
// main actor as the system's media-key events; volume and mute act on the
// default output device, fetched afresh per request, on the request's own
// executor. Stateless: nothing is kept between requests.
namespace tolvane::MediaAndDictation {

// One volume step on the device's scale, in single precision like all the
// step arithmetic.
inline constexpr float kVolumeStep = 0.05F;

// The volume one step down or up from `volume`: snapped to the nearest 5 %
// mark (halves away from zero), then moved one mark, kept within 0 … 1.
float volumeStepDown(float volume);
float volumeStepUp(float volume);

// "media.nextTrack", "media.previousTrack", "media.playPause": post the
// media key; a key whose events cannot be made fails with the
// virtualization error and posts nothing.
struct MediaNextTrackHandler {
  static constexpr std::string_view method = "media.nextTrack";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};
struct MediaPreviousTrackHandler {
  static constexpr std::string_view method = "media.previousTrack";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};
struct MediaPlayPauseHandler {
  static constexpr std::string_view method = "media.playPause";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

// "media.setVolume": the volume in percent, clamped to 0 … 100. The value
// is a 32-bit integer: a fraction, a text or a number beyond it is a
// decoding error and nothing is written.
struct MediaSetVolumeHandler {
  struct Input {
    std::int32_t volume = 0;
  };
  static constexpr std::string_view method = "media.setVolume";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(MediaSetVolumeHandler::Input, (), (volume))

// "media.toggleMute": inverts the mute state; the reply is the new state,
// a bare Boolean.
struct MediaToggleMuteHandler {
  static constexpr std::string_view method = "media.toggleMute";
  using Output = bool;
  static Async<bool> handle(IPCComponent source);
};

// "media.turnVolumeDown": one step down; a muted output stays muted.
struct MediaTurnVolumeDownHandler {
  struct Output {
    float volume = 0;
  };
  static constexpr std::string_view method = "media.turnVolumeDown";
  static Async<Output> handle(IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(MediaTurnVolumeDownHandler::Output, (), (volume))

// "media.turnVolumeUp": unmutes first, then one step up.
struct MediaTurnVolumeUpHandler {
  struct Output {
    float volume = 0;
  };
  static constexpr std::string_view method = "media.turnVolumeUp";
  static Async<Output> handle(IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(MediaTurnVolumeUpHandler::Output, (), (volume))

// Puts the seven playback and volume handlers and the two input-device
// handlers into their slots.
RequestHandlerSlots& replaceMediaHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::MediaAndDictation
