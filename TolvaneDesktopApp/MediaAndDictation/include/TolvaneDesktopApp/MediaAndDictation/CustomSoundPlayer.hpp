#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "AppKit/NSSound.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::MediaAndDictation {

// The application's own dictation sounds: each loaded once from the
// resource bundle and kept for the life of the process, played on the main
// actor. The cache and the loading live on the main actor.
class CustomSoundPlayer {
 public:
  // The sounds by the names requests use.
  enum class SoundName : std::uint8_t { dictationFailure, dictationStart, dictationSuccess };

  // The sound's file is absent from the bundle or cannot be read.
  class MissingResourceError final : public Foundation::ErrorBase<MissingResourceError> {
   public:
    std::string typeName() const override { return "TolvaneDesktopApp.CustomSoundPlayer.MissingResourceError"; }
    std::string debugDescription() const override { return "MissingResourceError()"; }
  };
  // The loaded sound did not start playing.
  class PlaybackFailedError final : public Foundation::ErrorBase<PlaybackFailedError> {
   public:
    std::string typeName() const override { return "TolvaneDesktopApp.CustomSoundPlayer.PlaybackFailedError"; }
    std::string debugDescription() const override { return "PlaybackFailedError()"; }
  };

  // What the player reaches: the bundle's resources, and playing and the
  // playing state of a sound. Safe from any thread.
  struct Services {
    // The URL of a resource by name, extension and subfolder, or none.
    std::function<std::optional<Foundation::URL>(std::string_view name, std::string_view extension,
                                                 std::string_view subdirectory)>
        resourceURL;
    std::function<std::shared_ptr<const AppKit::NSSound>(const Foundation::URL&)> loadSound;
    // Starts the sound; whether it started.
    std::function<bool(const AppKit::NSSound&)> play;
    std::function<bool(const AppKit::NSSound&)> isPlaying;
    // The clock of the wait's 10 ms polls (the continuous one).
    std::shared_ptr<const Clock> clock;
  };

  explicit CustomSoundPlayer(Services services);

  // The process's player over the application's resource bundle.
  static CustomSoundPlayer& shared();

  // The raw texts "dictation-failure", "dictation-start", "dictation-success".
  static std::string_view rawValue(SoundName name);
  static std::optional<SoundName> soundName(std::string_view raw);
  // The resource file of a sound: "modern-…", "aif", "audio/dictation".
  static std::string_view resourceName(SoundName name);

  // Loads (once) and starts the sound; main actor. Throws
  // `MissingResourceError` or `PlaybackFailedError`.
  Async<std::shared_ptr<const AppKit::NSSound>> play(SoundName name);
  // The loaded sound, from the cache or the bundle; main actor.
  std::shared_ptr<const AppKit::NSSound> sound(SoundName name);
  // Returns once the sound no longer plays, polling every 10 ms; throws
  // only on cancellation.
  Async<void> waitUntilFinished(std::shared_ptr<const AppKit::NSSound> sound);

  // How many times the bundle was asked for a resource (for tests).
  std::int64_t resourceLookupCount() const { return resourceLookupCount_; }

 private:
  Services services_;
  std::map<SoundName, std::shared_ptr<const AppKit::NSSound>> cache_;  // main actor
  std::int64_t resourceLookupCount_ = 0;                               // main actor
};

}  // namespace tolvane::MediaAndDictation
