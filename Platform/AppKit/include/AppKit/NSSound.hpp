#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/URL.hpp"

namespace AppKit {

class NSSound;

// The seam behind `NSSound`: which named sounds the system has, and the
// playing of a sound. Thread-safe; `play` returns at once. The simulated
// desktop answers from its world; with none installed the system has no
// named sounds and nothing plays.
class SoundService {
 public:
  virtual ~SoundService() = default;
  virtual bool hasNamedSound(const std::string& name) = 0;
  // Returns whether the sound started.
  virtual bool play(const NSSound& sound) = 0;
};

// A sound: a named system sound, or the bytes of a sound file read into
// memory. Immutable; any thread.
class NSSound {
 public:
  // The largest sound file read into memory.
  static constexpr std::uintmax_t kMaximumFileBytes = std::uintmax_t{64} * 1024 * 1024;

  // Installs the sound service; nothing removes it. Swapped under a lock.
  static void install(std::shared_ptr<SoundService> service);

  // The system's sound of that name, or nothing when it has none.
  static std::shared_ptr<NSSound> soundNamed(const std::string& name);
  // The sound in a file, read into memory (`byReference` false) or named by
  // its path; nothing when the file cannot be read (or is larger than
  // `kMaximumFileBytes`).
  static std::shared_ptr<NSSound> withContentsOfURL(const Foundation::URL& url, bool byReference);

  // The system sound's name; nothing for a sound from a file.
  const std::optional<std::string>& name() const { return name_; }
  // The file's bytes when read into memory.
  const std::vector<std::uint8_t>& data() const { return data_; }
  const std::optional<Foundation::URL>& url() const { return url_; }

  // Starts playing; returns whether it started.
  bool play() const;

  NSSound(std::optional<std::string> name, std::optional<Foundation::URL> url, std::vector<std::uint8_t> data)
      : name_(std::move(name)), url_(std::move(url)), data_(std::move(data)) {}

 private:
  std::optional<std::string> name_;
  std::optional<Foundation::URL> url_;
  std::vector<std::uint8_t> data_;
};

}  // namespace AppKit
