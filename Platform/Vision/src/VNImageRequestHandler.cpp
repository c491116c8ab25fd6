#include "Vision/VNRequests.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>
#include <vector>

#include "Foundation/Error.hpp"
#include "Foundation/FatalError.hpp"

namespace Vision {

namespace {

constexpr const char* kRequestHandlerErrorDomain = "com.apple.Vision";
// The platform's codes for an input that did not decode and a file that
// could not be read.
constexpr std::int64_t kVisionErrorInvalidImage = 3;
constexpr std::int64_t kVisionErrorInvalidArgument = 9;
// The largest image file read.
constexpr std::uintmax_t kMaximumFileBytes = std::uintmax_t{256} * 1024 * 1024;

[[noreturn]] void fail(std::int64_t code, std::string description) {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, std::move(description));
  Foundation::NSError(kRequestHandlerErrorDomain, code, std::move(info)).raise();
}

// Closes a descriptor when it goes.
struct ImageFileDescriptor {
  int fd;
  ~ImageFileDescriptor() { ::close(fd); }
};

// The image file's bytes: a regular file of at most `kMaximumFileBytes`,
// opened without following a link and without blocking (a FIFO in the
// file's place would hold the open until somebody writes to it).
std::vector<std::uint8_t> imageFileBytes(const Foundation::URL& url) {
  if (!url.isFileURL()) fail(kVisionErrorInvalidArgument, "The image URL is not a file URL");
  int descriptor = ::open(url.path().c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (descriptor < 0) fail(kVisionErrorInvalidArgument, "The image file could not be read");
  ImageFileDescriptor file{descriptor};
  struct stat facts {};
  if (::fstat(file.fd, &facts) != 0 || !S_ISREG(facts.st_mode) || facts.st_size < 0 ||
      static_cast<std::uintmax_t>(facts.st_size) > kMaximumFileBytes) {
    fail(kVisionErrorInvalidArgument, "The image file could not be read");
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(static_cast<std::size_t>(facts.st_size));
  std::uint8_t buffer[16384];
  for (;;) {
    auto count = ::read(file.fd, buffer, sizeof buffer);
    if (count < 0) {
      if (errno == EINTR) continue;
      fail(kVisionErrorInvalidArgument, "The image file could not be read");
    }
    if (count == 0) break;
    // A file that grows while it is read stops at the bound too.
    if (bytes.size() + static_cast<std::size_t>(count) > kMaximumFileBytes) {
      fail(kVisionErrorInvalidArgument, "The image file could not be read");
    }
    bytes.insert(bytes.end(), buffer, buffer + count);
  }
  return bytes;
}

std::shared_ptr<const ImageIO::CGImage> imageFromFile(const Foundation::URL& url) {
  auto bytes = imageFileBytes(url);
  auto source = ImageIO::CGImageSourceCreateWithData(bytes);
  auto image = source ? ImageIO::CGImageSourceCreateImageAtIndex(*source, 0) : nullptr;
  if (!image) fail(kVisionErrorInvalidImage, "The image file could not be decoded");
  return image;
}

}  // namespace

VNImageRequestHandler::VNImageRequestHandler(std::shared_ptr<const ImageIO::CGImage> image) : input_(std::move(image)) {
  if (!std::get<0>(input_)) Foundation::fatalError("A request handler needs an image");
}

VNImageRequestHandler::VNImageRequestHandler(Foundation::URL url) : input_(std::move(url)) {}

std::shared_ptr<const ImageIO::CGImage> VNImageRequestHandler::image() const {
  if (const auto* image = std::get_if<0>(&input_)) return *image;
  return imageFromFile(std::get<1>(input_));
}

void VNImageRequestHandler::perform(VNDetectBarcodesRequest& request) const {
  request.results.clear();
  auto decoded = image();
  bool wantsQR = false;
  for (auto symbology : request.symbologies) wantsQR = wantsQR || symbology == VNBarcodeSymbology::qr;
  if (!wantsQR) return;
  for (auto& payload : barcodeDetectionEngine()->detectQRCodes(*decoded)) {
    request.results.push_back(VNBarcodeObservation{std::move(payload)});
  }
}

void VNImageRequestHandler::perform(VNRecognizeTextRequest& request) const {
  request.results.clear();
  auto decoded = image();
  for (auto& line : textRecognitionEngine()->recognizeLines(*decoded, request.options)) {
    request.results.push_back(VNRecognizedTextObservation{std::move(line)});
  }
}

}  // namespace Vision
