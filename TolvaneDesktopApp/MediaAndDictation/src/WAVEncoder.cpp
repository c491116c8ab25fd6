#include "TolvaneDesktopApp/MediaAndDictation/WAVEncoder.hpp"

#include <algorithm>

namespace tolvane::MediaAndDictation {

namespace {

void appendFourCharacterCode(std::vector<std::uint8_t>& out, const char (&text)[5]) {
  out.insert(out.end(), text, text + 4);
}

void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<std::uint8_t> encodeWAV(const std::vector<std::uint8_t>& pcm, std::uint32_t sampleRate,
                                    std::uint16_t channels, std::uint16_t bitsPerSample) {
  const auto dataBytes = static_cast<std::size_t>(std::min<std::uint64_t>(pcm.size(), kMaximumWAVDataBytes));
  std::vector<std::uint8_t> file;
  file.reserve(kWAVHeaderBytes + dataBytes);
  const std::uint64_t byteRate = std::uint64_t{sampleRate} * channels * bitsPerSample / 8;
  const std::uint64_t blockAlign = std::uint64_t{channels} * bitsPerSample / 8;
  appendFourCharacterCode(file, "RIFF");
  appendLittleEndian(file, dataBytes + 36, 4);
  appendFourCharacterCode(file, "WAVE");
  appendFourCharacterCode(file, "fmt ");
  appendLittleEndian(file, 16, 4);
  appendLittleEndian(file, 1, 2);
  appendLittleEndian(file, channels, 2);
  appendLittleEndian(file, sampleRate, 4);
  appendLittleEndian(file, byteRate, 4);
  appendLittleEndian(file, blockAlign, 2);
  appendLittleEndian(file, bitsPerSample, 2);
  appendFourCharacterCode(file, "data");
  appendLittleEndian(file, dataBytes, 4);
  file.insert(file.end(), pcm.begin(), pcm.begin() + static_cast<std::ptrdiff_t>(dataBytes));
  return file;
}

}  // namespace tolvane::MediaAndDictation
