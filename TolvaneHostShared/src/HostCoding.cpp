/*
 * Codes values into the binding's byte format and back: integers are big-endian, and strings and
 * byte blocks carry a signed 32-bit count in front. HostWriter appends to a byte vector, and
 * HostReader moves through a fixed range with take, which guards the bounds. The free functions
 * move finished bytes into buffers obtained from the library and release such buffers again.
 * Values that cannot be coded throw BindingValueError, while malformed input throws
 * BindingInternalError.
 */
#include "TolvaneHostShared/HostCoding.hpp"

#include <cmath>
#include <cstring>

#include "TolvaneHostShared/BindingInternalError.hpp"
#include "TolvaneHostShared/HostCallFrame.hpp"
#include "TolvaneKit/Text/UTF8.hpp"

namespace tolvane {

namespace {

// Two to the 63rd, one above the largest int64_t; a double holds it exactly, unlike INT64_MAX.
constexpr double kTwoTo63 = 9223372036854775808.0;

}  // namespace

// Most significant byte first: 0x01020304 goes out as 01 02 03 04.
void HostWriter::writeU32(std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) writeU8(static_cast<std::uint8_t>(value >> shift));
}

void HostWriter::writeU64(std::uint64_t value) {
  for (int shift = 56; shift >= 0; shift -= 8) writeU8(static_cast<std::uint8_t>(value >> shift));
}

void HostWriter::writeDouble(double value) {
  std::uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  writeU64(bits);
}

void HostWriter::writeCount(std::size_t count) {
  if (count > static_cast<std::size_t>(INT32_MAX)) {
    throw BindingValueError("Value too large to code: counts are signed 32-bit");
  }
  writeI32(static_cast<std::int32_t>(count));
}

void HostWriter::writeString(std::string_view text) { writeBytes(text.data(), text.size()); }

void HostWriter::writeBytes(const void* data, std::size_t size) {
  writeCount(size);
  auto* first = static_cast<const std::uint8_t*>(data);
  bytes_.insert(bytes_.end(), first, first + size);
}

// The negated comparison refuses NaN as well as negative values. Whole seconds and nanoseconds go
// out separately, the fraction truncated: 1.5 becomes 1 and 500000000.
void HostWriter::writeDuration(double seconds) {
  if (!(seconds >= 0)) throw BindingValueError("Invalid duration, must be non-negative");
  if (seconds > kTwoTo63) throw BindingValueError("Duration overflow, exceeds max bounds supported by Binding");
  auto whole = static_cast<std::uint64_t>(seconds);
  writeU64(whole);
  writeU32(static_cast<std::uint32_t>((seconds - static_cast<double>(whole)) * 1e9));
}

void HostWriter::writeTimestamp(Foundation::Date date) {
  double t = date.timeIntervalSince1970();
  // The sign goes on the whole seconds; the nanoseconds count on the absolute
  // value, so a time less than a second before 1970 loses its sign.
  std::int64_t sign = 1;
  if (t < 0) {
    sign = -1;
    t = -t;
  }
  // Strictly less, because the whole seconds must fit an int64_t; the negated form also refuses
  // NaN.
  if (!(t < kTwoTo63)) throw BindingValueError("Timestamp overflow, exceeds max bounds supported by Binding");
  auto whole = static_cast<std::int64_t>(t);
  writeI64(sign * whole);
  writeU32(static_cast<std::uint32_t>((t - static_cast<double>(whole)) * 1e9));
}

const std::uint8_t* HostReader::take(std::size_t count) {
  // Compares with the bytes left instead of adding to position_, so a huge count cannot wrap
  // around. position_ moves only on success.
  if (count > size_ - position_) throw BindingInternalError(BindingInternalError::Case::bufferOverflow);
  const std::uint8_t* bytes = data_ + position_;
  position_ += count;
  return bytes;
}

std::uint32_t HostReader::readU32() {
  auto* p = take(4);
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

std::uint64_t HostReader::readU64() {
  auto* p = take(8);
  std::uint64_t value = 0;
  for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
  return value;
}

double HostReader::readDouble() {
  std::uint64_t bits = readU64();
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A negative count must be refused before the cast, which would turn it into a huge size_t.
std::size_t HostReader::readCount() {
  std::int32_t count = readI32();
  if (count < 0) throw BindingInternalError(BindingInternalError::Case::bufferOverflow);
  return static_cast<std::size_t>(count);
}

std::string HostReader::readString() {
  std::size_t size = readCount();
  auto* bytes = take(size);
  return decodeUTF8(bytes, size);
}

Foundation::Data HostReader::readBytes() {
  std::size_t size = readCount();
  auto* bytes = take(size);
  return Foundation::Data(bytes, size);
}

double HostReader::readDuration() {
  std::uint64_t whole = readU64();
  std::uint32_t nanos = readU32();
  return static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
}

// The sign is applied last, mirroring writeTimestamp: -1 and 500000000 give -1.5, where adding the
// fraction to -1 directly would give -0.5.
Foundation::Date HostReader::readTimestamp() {
  std::int64_t seconds = readI64();
  std::uint32_t nanos = readU32();
  double magnitude = std::fabs(static_cast<double>(seconds)) + static_cast<double>(nanos) / 1e9;
  return Foundation::Date::fromTimeIntervalSince1970(seconds < 0 ? -magnitude : magnitude);
}

// Tags count from 1: with last = 3, the values 1 to 3 pass, and 0 or 4 throws.
std::int32_t HostReader::readTag(std::int32_t last) {
  std::int32_t tag = readI32();
  if (tag < 1 || tag > last) throw BindingInternalError(BindingInternalError::Case::unexpectedEnumCase);
  return tag;
}

bool HostReader::readOptionalMarker() {
  std::uint8_t marker = readU8();
  if (marker > 1) throw BindingInternalError(BindingInternalError::Case::unexpectedOptionalTag);
  return marker == 1;
}

// Invalid sequences are replaced and do not fail the read, so the text can differ from the bytes
// received.
std::string decodeUTF8(const std::uint8_t* data, std::size_t size) {
  return utf8::replacingInvalid(std::string_view(reinterpret_cast<const char*>(data), size));
}

// The size limit protects the narrowing to int32_t in HostByteView. The contract check comes
// before the call, since this may be the first use of the library.
HostBuffer lowerBytes(const std::uint8_t* data, std::size_t size) {
  if (size > static_cast<std::size_t>(INT32_MAX)) {
    throw BindingValueError("Value too large to code: counts are signed 32-bit");
  }
  ensureBindingContract();
  return hostCallInfallible([&](HostCallStatus* status) {
    return hostFunctions().bufferFromBytes(HostByteView{static_cast<std::int32_t>(size), data}, status);
  });
}

HostBuffer lowerBytes(const std::vector<std::uint8_t>& bytes) { return lowerBytes(bytes.data(), bytes.size()); }

void releaseHostBuffer(HostBuffer buffer) {
  ensureBindingContract();
  hostCallInfallible([&](HostCallStatus* status) { hostFunctions().bufferFree(buffer, status); });
}

// Trailing bytes mean that the two sides disagree on a layout; a reader standing exactly at the
// end passes.
void checkFullyRead(const HostReader& reader) {
  if (reader.position() < reader.size()) throw BindingInternalError(BindingInternalError::Case::incompleteData);
}

HostBuffer lowerText(std::string_view text) {
  return lowerBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Takes over the buffer: the text is copied out before the release, after which buffer.data must
// not be read. A buffer with null data is released too.
std::string liftText(HostBuffer buffer) {
  std::string text = buffer.data == nullptr ? std::string() : decodeUTF8(buffer.data, buffer.len);
  releaseHostBuffer(buffer);
  return text;
}

}  // namespace tolvane
