#include "TolvaneDesktopApp/MediaAndDictation/SoundHandlers.hpp"

#include "AppKit/NSSound.hpp"
#include "TolvaneDesktopApp/MediaAndDictation/CustomSoundPlayer.hpp"

namespace tolvane::MediaAndDictation {

Async<void> MediaPlayCustomSoundHandler::handle(Input input, IPCComponent /*source*/) {
  auto name = CustomSoundPlayer::soundName(input.soundName);
  if (!name) throw InvalidSoundNameError();
  (void)co_await CustomSoundPlayer::shared().play(*name);
}

Async<void> MediaPlaySystemSoundHandler::handle(Input input, IPCComponent /*source*/) {
  // The request's executor is a pool thread: the look-up and the start run
  // here, never on the main actor.
  if (input.soundName.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) throw InvalidSoundNameError();
  auto sound = AppKit::NSSound::soundNamed(input.soundName);
  if (!sound) throw InvalidSoundNameError();
  (void)sound->play();
  co_return;
}

RequestHandlerSlots& replaceSoundHandlers(RequestHandlerSlots& slots) {
  return slots.replace<MediaPlayCustomSoundHandler>().replace<MediaPlaySystemSoundHandler>();
}

}  // namespace tolvane::MediaAndDictation
