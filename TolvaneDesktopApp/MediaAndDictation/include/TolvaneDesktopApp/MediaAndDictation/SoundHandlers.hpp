#pragma once

#include <string>
#include <string_view>

#include "Foundation/Error.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/Codable.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::MediaAndDictation {

// "media.playCustomSound": plays one of the application's own dictation
// sounds and answers once it started (main actor).
struct MediaPlayCustomSoundHandler {
  struct Input {
    std::string soundName;
  };
  // The name is none of the three sounds.
  class InvalidSoundNameError final : public Foundation::ErrorBase<InvalidSoundNameError> {
   public:
    std::string typeName() const override {
      return "TolvaneDesktopApp.MediaPlayCustomSoundHandler.InvalidSoundNameError";
    }
    std::string debugDescription() const override { return "InvalidSoundNameError()"; }
  };
  static constexpr std::string_view method = "media.playCustomSound";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(MediaPlayCustomSoundHandler::Input, (), (soundName))

// "media.playSystemSound": plays a sound the system knows by name, from
// the shared pool; whether it started is not looked at.
struct MediaPlaySystemSoundHandler {
  struct Input {
    std::string soundName;
  };
  // The system has no sound of that name (a name holding "/", "\" or NUL
  // names none: it could only reach a file).
  class InvalidSoundNameError final : public Foundation::ErrorBase<InvalidSoundNameError> {
   public:
    std::string typeName() const override {
      return "TolvaneDesktopApp.MediaPlaySystemSoundHandler.InvalidSoundNameError";
    }
    std::string debugDescription() const override { return "InvalidSoundNameError()"; }
  };
  static constexpr std::string_view method = "media.playSystemSound";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};
BOOST_DESCRIBE_STRUCT(MediaPlaySystemSoundHandler::Input, (), (soundName))

// Puts the two sound handlers into their slots.
RequestHandlerSlots& replaceSoundHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::MediaAndDictation
