// Makes the dictation's three sounds into the folder it is given: the build
// runs it into the resource bundle's "audio/dictation".
#include <exception>
#include <filesystem>
#include <iostream>

#include "TolvaneDesktopApp/MediaAndDictation/DictationSoundResources.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: tolvane-dictation-sounds <folder>\n";
    return 2;
  }
  try {
    std::filesystem::create_directories(argv[1]);
    tolvane::MediaAndDictation::writeDictationSoundResources(argv[1]);
  } catch (const std::exception& error) {
    std::cerr << "tolvane-dictation-sounds: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
