// The library's side of the buffer coding: big-endian numbers, texts and byte
// blocks with a signed 32-bit count, optionals with a marker byte, tags from 1.
// Header-only so that the library's tests can build buffers with it.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane_host {

// Thrown when a buffer does not hold what the reader expects.
class CodecError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Appends codings to a growing byte array.
class ByteWriter {
 public:
  void u8(std::uint8_t value) { bytes_.push_back(value); }
  void i8(std::int8_t value) { u8(static_cast<std::uint8_t>(value)); }
  void u32(std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(value >> shift));
  }
  void i32(std::int32_t value) { u32(static_cast<std::uint32_t>(value)); }
  void u64(std::uint64_t value) {
    for (int shift = 56; shift >= 0; shift -= 8) u8(static_cast<std::uint8_t>(value >> shift));
  }
  void i64(std::int64_t value) { u64(static_cast<std::uint64_t>(value)); }
  void f64(double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    u64(bits);
  }
  void boolean(bool value) { u8(value ? 1 : 0); }
  void count(std::size_t value) {
    if (value > static_cast<std::size_t>(INT32_MAX)) throw CodecError("Value too large to code");
    i32(static_cast<std::int32_t>(value));
  }
  void text(std::string_view value) {
    count(value.size());
    raw(value.data(), value.size());
  }
  void bytes(const void* data, std::size_t size) {
    count(size);
    raw(data, size);
  }
  void raw(const void* data, std::size_t size) {
    auto* first = static_cast<const std::uint8_t*>(data);
    bytes_.insert(bytes_.end(), first, first + size);
  }
  // A duration from a non-negative number of seconds.
  void duration(double seconds) {
    if (!(seconds >= 0)) throw CodecError("Invalid duration, must be non-negative");
    if (seconds >= 18446744073709551616.0) throw CodecError("Duration overflow");
    auto whole = static_cast<std::uint64_t>(seconds);
    u64(whole);
    u32(static_cast<std::uint32_t>((seconds - static_cast<double>(whole)) * 1e9));
  }
  void tag(std::int32_t value) { i32(value); }

  const std::vector<std::uint8_t>& data() const { return bytes_; }
  std::vector<std::uint8_t> take() { return std::move(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads codings from a byte range in place.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t u8() { return *take(1); }
  std::int8_t i8() { return static_cast<std::int8_t>(u8()); }
  std::uint32_t u32() {
    auto* p = take(4);
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  }
  std::int32_t i32() { return static_cast<std::int32_t>(u32()); }
  std::uint64_t u64() {
    auto* p = take(8);
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value = (value << 8) | p[i];
    return value;
  }
  std::int64_t i64() { return static_cast<std::int64_t>(u64()); }
  double f64() {
    std::uint64_t bits = u64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
  }
  bool boolean() { return u8() != 0; }
  std::size_t count() {
    std::int32_t value = i32();
    if (value < 0) throw CodecError("Negative count in buffer");
    return static_cast<std::size_t>(value);
  }
  std::string text() {
    std::size_t size = count();
    auto* p = take(size);
    return std::string(reinterpret_cast<const char*>(p), size);
  }
  std::vector<std::uint8_t> bytes() {
    std::size_t size = count();
    auto* p = take(size);
    return std::vector<std::uint8_t>(p, p + size);
  }
  // The block's bytes where they are in the buffer.
  std::string_view byteView() {
    std::size_t size = count();
    auto* p = take(size);
    return std::string_view(reinterpret_cast<const char*>(p), size);
  }
  bool optionalMarker() {
    std::uint8_t marker = u8();
    if (marker > 1) throw CodecError("Unexpected optional tag");
    return marker == 1;
  }
  double duration() {
    std::uint64_t whole = u64();
    std::uint32_t nanos = u32();
    return static_cast<double>(whole) + static_cast<double>(nanos) / 1e9;
  }
  // A timestamp as seconds since 1970: the sign of the seconds field applies
  // to the nanoseconds too, which are counted on the absolute value.
  double timestamp() {
    std::int64_t seconds = i64();
    std::uint32_t nanos = u32();
    double magnitude = std::fabs(static_cast<double>(seconds)) + static_cast<double>(nanos) / 1e9;
    return seconds < 0 ? -magnitude : magnitude;
  }
  std::int32_t tag(std::int32_t last) {
    std::int32_t value = i32();
    if (value < 1 || value > last) throw CodecError("Unexpected enum case");
    return value;
  }
  bool atEnd() const { return position_ == size_; }
  void expectEnd() const {
    if (!atEnd()) throw CodecError("Buffer still has data");
  }

 private:
  const std::uint8_t* take(std::size_t size) {
    if (size > size_ - position_) throw CodecError("Read past the end of the buffer");
    const std::uint8_t* p = data_ + position_;
    position_ += size;
    return p;
  }

  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

}  // namespace tolvane_host
