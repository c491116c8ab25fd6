/*
 * Finds, loads, caches and starts the three bundled dictation sounds, with the cache touched on
 * the main actor only. A play request hops there, takes the sound from the cache or loads it
 * through the injected services, starts it and returns it, so that the caller can pass it to the
 * wait. Waiting polls on the main actor and sleeps between checks. The shared player's services
 * read the application bundle and play through AppKit.
 */
#include "TolvaneDesktopApp/MediaAndDictation/CustomSoundPlayer.hpp"

#include <array>
#include <filesystem>
#include <utility>

#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"

namespace tolvane::MediaAndDictation {

namespace {

// One row ties a sound to its request name and its file name without extension; all lookups in
// both directions read this table.
struct SoundEntry {
  CustomSoundPlayer::SoundName name;
  std::string_view raw;
  std::string_view resource;
};

constexpr std::array<SoundEntry, 3> kSounds{{
    {CustomSoundPlayer::SoundName::dictationFailure, "dictation-failure", "modern-failure"},
    {CustomSoundPlayer::SoundName::dictationStart, "dictation-start", "modern-start"},
    {CustomSoundPlayer::SoundName::dictationSuccess, "dictation-success", "modern-success"},
}};

const SoundEntry& entryOf(CustomSoundPlayer::SoundName name) {
  for (const auto& entry : kSounds)
    if (entry.name == name) return entry;
  // Reached only for an enum value without a row, so that the returned reference is still valid.
  return kSounds[0];
}

// The body is taken by value, so its captures live in the coroutine's frame until it has run. What
// it throws reaches the awaiting caller.
template <class T, class F>
Async<T> runSoundBody(F body) {
  co_return body();
}

// Runs `body` on the main actor and answers its value.
template <class T, class F>
Async<T> onMainActor(F body) {
  auto run = [body = std::move(body)]() mutable { return runSoundBody<T>(std::move(body)); };
  co_return co_await MainActor::startTask(std::move(run)).value();
}

// The sound files ship in the application's resource bundle, beside the
// executable's bundle under "Contents/Resources".
std::optional<Foundation::URL> bundleResourceURL(std::string_view name, std::string_view extension,
                                                 std::string_view subdirectory) {
  const auto& bundle = Foundation::Bundle::main();
  if (!bundle) return std::nullopt;
  // For the start sound the path ends in "audio/dictation/modern-start.aif".
  std::string path = bundle->bundlePath() + "/Contents/Resources/macos-app_TolvaneDesktopApp.bundle/";
  path += subdirectory;
  path += "/";
  path += name;
  path += ".";
  path += extension;
  // With an error code, a failed file lookup counts as a missing file instead of throwing.
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
  return Foundation::URL::fileURL(path);
}

}  // namespace

CustomSoundPlayer::CustomSoundPlayer(Services services) : services_(std::move(services)) {}

CustomSoundPlayer& CustomSoundPlayer::shared() {
  static Foundation::NoDestructor<CustomSoundPlayer> player(Services{
      bundleResourceURL,
      [](const Foundation::URL& url) -> std::shared_ptr<const AppKit::NSSound> {
        return AppKit::NSSound::withContentsOfURL(url, true);
      },
      [](const AppKit::NSSound& sound) { return sound.play(); },
      // This platform reports no sound as still playing once started.
      [](const AppKit::NSSound& /*sound*/) { return false; },
      continuousClock(),
  });
  return *player;
}

std::string_view CustomSoundPlayer::rawValue(SoundName name) { return entryOf(name).raw; }

std::optional<CustomSoundPlayer::SoundName> CustomSoundPlayer::soundName(std::string_view raw) {
  for (const auto& entry : kSounds)
    if (entry.raw == raw) return entry.name;
  return std::nullopt;
}

std::string_view CustomSoundPlayer::resourceName(SoundName name) { return entryOf(name).resource; }

std::shared_ptr<const AppKit::NSSound> CustomSoundPlayer::sound(SoundName name) {
  // The cache and the counter have no lock; running on the main actor is what keeps access to them
  // serial.
  MainActor::preconditionIsolated();
  if (auto cached = cache_.find(name); cached != cache_.end()) return cached->second;
  // Counts cache misses, including those that end in an error.
  ++resourceLookupCount_;
  auto url = services_.resourceURL ? services_.resourceURL(resourceName(name), "aif", "audio/dictation") : std::nullopt;
  if (!url) throw MissingResourceError();
  auto loaded = services_.loadSound ? services_.loadSound(*url) : nullptr;
  if (!loaded) throw MissingResourceError();
  // Stored only after both checks, so a failure is not remembered and the next call looks again.
  cache_.emplace(name, loaded);
  return loaded;
}

Async<std::shared_ptr<const AppKit::NSSound>> CustomSoundPlayer::play(SoundName name) {
  // Loading and starting happen in one main-actor step. The body holds `this`, so the player must
  // outlive the await.
  auto body = [this, name]() {
    auto loaded = sound(name);
    if (!services_.play || !services_.play(*loaded)) throw PlaybackFailedError();
    return loaded;
  };
  co_return co_await onMainActor<std::shared_ptr<const AppKit::NSSound>>(std::move(body));
}

Async<void> CustomSoundPlayer::waitUntilFinished(std::shared_ptr<const AppKit::NSSound> sound) {
  for (;;) {
    // Without an `isPlaying` service the sound counts as finished. The shared player's service
    // answers false, so its wait ends at the first check without sleeping.
    auto check = [this, sound]() { return services_.isPlaying && services_.isPlaying(*sound); };
    const bool playing = co_await onMainActor<bool>(std::move(check));
    if (!playing) co_return;
    co_await services_.clock->sleep(std::chrono::milliseconds(10));
  }
}

}  // namespace tolvane::MediaAndDictation
