#include "TolvaneMacOSUtils/Audio/NSSound+System.hpp"

#include <string>

#include "AppKit/NSApplication.hpp"
#include "Foundation/Bundle.hpp"

namespace tolvane::NSSound {

std::shared_ptr<AppKit::NSSound> sound(std::string_view forResource, std::string_view withExtension) {
  const auto& bundle = Foundation::Bundle::main();
  if (!bundle) return nullptr;
  auto path = bundle->pathForResource(forResource, withExtension);
  if (!path) return nullptr;
  return AppKit::NSSound::withContentsOfURL(Foundation::URL::fileURL(*path), false);
}

void play(const std::string& name) {
  if (auto found = AppKit::NSSound::soundNamed(name)) {
    found->play();
  } else {
    AppKit::NSBeep();
  }
}

void play(CoreAudio::SystemSoundID systemSound) { CoreAudio::AudioServicesPlaySystemSound(systemSound); }

void play(const Foundation::URL& systemSoundFile) {
  CoreAudio::SystemSoundID sound = 0;
  CoreAudio::AudioServicesCreateSystemSoundID(systemSoundFile, &sound);
  CoreAudio::AudioServicesPlaySystemSound(sound);
}

}  // namespace tolvane::NSSound
