#pragma once

#include <array>
#include <memory>
#include <string>
#include <string_view>

#include "AppKit/NSSound.hpp"
#include "CoreAudio/AudioServices.hpp"
#include "Foundation/URL.hpp"

namespace tolvane {

// The names of the system alert sounds, spelt as the system names them.
// NOLINTBEGIN(readability-identifier-naming)
namespace SystemSoundName {
inline constexpr std::string_view basso = "Basso";
inline constexpr std::string_view blow = "Blow";
inline constexpr std::string_view bottle = "Bottle";
inline constexpr std::string_view frog = "Frog";
inline constexpr std::string_view funk = "Funk";
inline constexpr std::string_view glass = "Glass";
inline constexpr std::string_view hero = "Hero";
inline constexpr std::string_view morse = "Morse";
inline constexpr std::string_view ping = "Ping";
inline constexpr std::string_view pop = "Pop";
inline constexpr std::string_view purr = "Purr";
inline constexpr std::string_view sosumi = "Sosumi";
inline constexpr std::string_view submarine = "Submarine";
inline constexpr std::string_view tink = "Tink";

// All fourteen, in alphabetical order.
inline constexpr std::array<std::string_view, 14> system{basso, blow, bottle, frog, funk,   glass,     hero,
                                                         morse, ping, pop,    purr, sosumi, submarine, tink};
}  // namespace SystemSoundName
// NOLINTEND(readability-identifier-naming)

// Playing alert sounds and sound files. None of these throws, logs or waits
// for the sound to end; any thread.
namespace NSSound {

// The main bundle's resource "<name>.<extension>", read into memory;
// nothing when the bundle has no such file (or there is no main bundle).
std::shared_ptr<AppKit::NSSound> sound(std::string_view forResource, std::string_view withExtension);
// Plays the sound of that name; the system beep when there is none.
void play(const std::string& name);
// Plays an audio-services system sound.
void play(CoreAudio::SystemSoundID systemSound);
// Registers the file as a system sound and plays what it got; the
// registration's result is not checked (a failed one plays identifier 0).
// Registrations are not released: the platform keeps them for the process.
void play(const Foundation::URL& systemSoundFile);

}  // namespace NSSound

}  // namespace tolvane
