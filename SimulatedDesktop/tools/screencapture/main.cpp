// screencapture: the stand-in of the platform's capture tool on the shared
// simulated desktop.
//
//   screencapture [-l <window number>] [-o] [-x] [-i] <file>
//
// It joins the desktop `TOLVANE_SIMULATED_DESKTOP` names (there is nothing
// to capture without one), asks the world for the window's picture ("-l"),
// the area the user selects ("-i") or the main screen's, and writes it to
// <file> as PNG: created anew (an existing file or link there is an error),
// mode 0600, no link followed. "-o" (no shadow) and "-x" (no sound) change
// nothing here. A window number that names no window and a cancelled
// selection end with status 0 and no file, as the platform's tool does; a
// picture the world refuses, a bad argument or a file that cannot be
// written end with status 1 and a line on standard error.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "CoreGraphics/CGImageCoding.hpp"
#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/SimulatedScreenPictures.hpp"
#include "SimulatedDesktop/WorldCaptureRequests.hpp"

namespace {

struct Options {
  std::optional<std::uint32_t> window;
  bool interactive = false;
  std::string output;
};

[[noreturn]] void failWith(const std::string& message) {
  std::fprintf(stderr, "screencapture: %s\n", message.c_str());
  std::exit(1);
}

std::uint32_t windowNumber(std::string_view text) {
  std::uint32_t number = 0;
  const auto* end = text.data() + text.size();
  auto [last, error] = std::from_chars(text.data(), end, number);
  if (text.empty() || error != std::errc() || last != end) failWith("invalid window number");
  return number;
}

Options readOptions(int argc, char** argv) {
  Options options;
  std::vector<std::string_view> files;
  for (int index = 1; index < argc; ++index) {
    std::string_view argument = argv[index];
    if (argument == "-l") {
      if (index + 1 >= argc) failWith("-l needs a window number");
      options.window = windowNumber(argv[++index]);
    } else if (argument == "-i") {
      options.interactive = true;
    } else if (argument == "-o" || argument == "-x") {
      // No shadow and no sound: nothing to leave out here.
    } else if (argument.starts_with("-") && argument.size() > 1) {
      failWith("unknown option " + std::string(argument));
    } else {
      files.push_back(argument);
    }
  }
  if (files.size() != 1) failWith("one output file is needed");
  if (options.window && options.interactive) failWith("-l and -i cannot be combined");
  options.output = std::string(files.front());
  return options;
}

// Writes the whole of `bytes` to a new file at `path` (0600, never through
// a link, never over an existing file).
void writeNewFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) failWith("cannot create " + path + ": " + std::strerror(errno));
  std::size_t written = 0;
  while (written < bytes.size()) {
    auto result = ::write(descriptor, bytes.data() + written, bytes.size() - written);
    if (result < 0 && errno == EINTR) continue;
    if (result <= 0) {
      int error = errno;
      ::close(descriptor);
      ::unlink(path.c_str());
      failWith("cannot write " + path + ": " + std::strerror(error));
    }
    written += static_cast<std::size_t>(result);
  }
  if (::close(descriptor) != 0) failWith("cannot write " + path + ": " + std::strerror(errno));
}

}  // namespace

int main(int argc, char** argv) {
  auto options = readOptions(argc, argv);
  auto desktop = SimulatedDesktop::joinOrMakeDesktop("screencapture: ", {});
  if (!desktop.link) failWith("no simulated desktop to capture (TOLVANE_SIMULATED_DESKTOP is not set)");
  SimulatedDesktop::SimulatedScreenPictures pictures(desktop.link);
  CoreGraphics::ScreenPicture picture;
  if (options.window) {
    picture = pictures.pictureOfWindow(*options.window);
  } else if (options.interactive) {
    auto area = desktop.link->query(SimulatedDesktop::SelectScreenArea{});
    if (!area) return 0;  // the user cancelled
    picture = pictures.pictureOfRect(*area);
  } else {
    picture = pictures.pictureOfScreen(std::nullopt);
  }
  if (picture.error) failWith("could not create image: " + *picture.error);
  if (!picture.image) return 0;  // no such window
  auto png = CoreGraphics::pngRepresentation(*picture.image);
  if (!png) failWith("could not encode the image");
  writeNewFile(options.output, *png);
  return 0;
}
