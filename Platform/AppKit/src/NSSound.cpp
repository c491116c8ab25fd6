#include "AppKit/NSSound.hpp"

#include <filesystem>
#include <mutex>

#include "Foundation/BoundedFileRead.hpp"
#include "Foundation/NoDestructor.hpp"

namespace AppKit {

namespace {

struct NoSounds final : SoundService {
  bool hasNamedSound(const std::string&) override { return false; }
  bool play(const NSSound&) override { return false; }
};

// Never destroyed: a sound played from a pool thread at exit finds it.
// The lock is held only to copy or swap the pointer.
struct InstalledSound {
  std::mutex mutex;
  std::shared_ptr<SoundService> service = std::make_shared<NoSounds>();
};

InstalledSound& installedSoundState() {
  static Foundation::NoDestructor<InstalledSound> state;
  return *state;
}

std::shared_ptr<SoundService> installedSoundService() {
  std::lock_guard lock(installedSoundState().mutex);
  return installedSoundState().service;
}

}  // namespace

void NSSound::install(std::shared_ptr<SoundService> service) {
  if (!service) service = std::make_shared<NoSounds>();
  std::lock_guard lock(installedSoundState().mutex);
  installedSoundState().service.swap(service);
}

std::shared_ptr<NSSound> NSSound::soundNamed(const std::string& name) {
  if (name.empty() || !installedSoundService()->hasNamedSound(name)) return nullptr;
  return std::make_shared<NSSound>(name, std::nullopt, std::vector<std::uint8_t>{});
}

std::shared_ptr<NSSound> NSSound::withContentsOfURL(const Foundation::URL& url, bool byReference) {
  if (!url.isFileURL()) return nullptr;
  std::error_code error;
  auto path = std::filesystem::path(url.path());
  if (!std::filesystem::is_regular_file(path, error)) return nullptr;
  if (byReference) return std::make_shared<NSSound>(std::nullopt, url, std::vector<std::uint8_t>{});
  // Checked again on the open file: a FIFO or a device put in the file's
  // place after the look above fails here at once.
  auto file = Foundation::readBoundedFile(path.string(), kMaximumFileBytes, Foundation::FileLinks::follow);
  if (!file) return nullptr;
  return std::make_shared<NSSound>(std::nullopt, url, std::vector<std::uint8_t>(file.bytes.begin(), file.bytes.end()));
}

bool NSSound::play() const { return installedSoundService()->play(*this); }

}  // namespace AppKit
