#pragma once

#include <cstdint>

namespace tolvane::Audio {

// An audio device: only its Core Audio identifier. A device that has gone
// away fails every call with the status Core Audio gives.
struct Device {
  std::uint32_t id = 0;

  // The current default output device; throws `OSError` ("Unable to
  // retrieve default audio output") when it cannot be read, or when the
  // system has none (the unknown object, status `kAudioHardwareBadObjectError`).
  static Device defaultOutput();

  // Volume and mute (Audio+Volume.cpp). Synchronous property calls; any
  // thread; nothing is logged or retried.

  // The output volume, 0 to 1. Throws `OSError` ("Unable to retrieve volume
  // from audio output"), or the module's `CommonError` ("Retrieve volume
  // error wasn't a finite value", help "Value: nan") when the reading is not
  // a finite number.
  float volume() const;
  // Sets the output volume clamped to 0…1; throws `OSError` ("Unable to
  // set volume from audio output"), with status -50 and without writing for
  // not-a-number.
  void volume(float value) const;
  // Whether the output is muted: any non-zero mute value. Throws `OSError`
  // ("Unable to retrieve mute state from audio output").
  bool isMuted() const;
  // Writes 1 or 0; throws `OSError` ("Unable to set mute state from audio
  // output").
  void mute(bool muted) const;

  bool operator==(const Device&) const = default;
};

}  // namespace tolvane::Audio
