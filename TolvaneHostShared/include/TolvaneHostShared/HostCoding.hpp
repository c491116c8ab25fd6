#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneHostShared/HostFunctions.hpp"

namespace tolvane {

// A value that cannot be coded: a negative or too long duration, a timestamp
// out of range, a text or collection of 2^31 bytes or entries or more.
class BindingValueError : public Foundation::ErrorBase<BindingValueError> {
 public:
  explicit BindingValueError(std::string message) : message_(std::move(message)) {}
  std::string typeName() const override { return "TolvaneHostShared.BindingValueError"; }
  std::optional<std::string> errorDescription() const override { return message_; }
  std::string debugDescription() const override { return message_; }

 private:
  std::string message_;
};

// A duration in seconds, coded as whole seconds and nanoseconds.
struct HostDuration {
  double seconds = 0;
};

// Appends codings to a byte array that the application owns.
class HostWriter {
 public:
  void writeU8(std::uint8_t value) { bytes_.push_back(value); }
  void writeI8(std::int8_t value) { writeU8(static_cast<std::uint8_t>(value)); }
  void writeU32(std::uint32_t value);
  void writeI32(std::int32_t value) { writeU32(static_cast<std::uint32_t>(value)); }
  void writeU64(std::uint64_t value);
  void writeI64(std::int64_t value) { writeU64(static_cast<std::uint64_t>(value)); }
  void writeDouble(double value);
  void writeBool(bool value) { writeU8(value ? 1 : 0); }
  // A count or length; refuses 2^31 or more.
  void writeCount(std::size_t count);
  void writeString(std::string_view text);
  void writeBytes(const void* data, std::size_t size);
  void writeDuration(double seconds);
  void writeTimestamp(Foundation::Date date);
  void writeTag(std::int32_t tag) { writeI32(tag); }

  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Reads codings from a buffer in place, without copying it.
class HostReader {
 public:
  explicit HostReader(const HostBuffer& buffer)
      : data_(buffer.data), size_(buffer.data == nullptr ? 0 : static_cast<std::size_t>(buffer.len)) {}
  HostReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(data == nullptr ? 0 : size) {}

  std::uint8_t readU8() { return *take(1); }
  std::int8_t readI8() { return static_cast<std::int8_t>(readU8()); }
  std::uint32_t readU32();
  std::int32_t readI32() { return static_cast<std::int32_t>(readU32()); }
  std::uint64_t readU64();
  std::int64_t readI64() { return static_cast<std::int64_t>(readU64()); }
  double readDouble();
  bool readBool() { return readU8() != 0; }
  // A count or length; a negative one can never be satisfied and reads as an overflow.
  std::size_t readCount();
  std::string readString();
  Foundation::Data readBytes();
  double readDuration();
  Foundation::Date readTimestamp();
  // Reads an enumeration tag and checks it lies in 1...last.
  std::int32_t readTag(std::int32_t last);
  bool readOptionalMarker();

  std::size_t position() const { return position_; }
  std::size_t size() const { return size_; }

 private:
  const std::uint8_t* take(std::size_t count);
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t position_ = 0;
};

// Decodes UTF-8, replacing each invalid sequence with U+FFFD.
std::string decodeUTF8(const std::uint8_t* data, std::size_t size);

// The coding of one type: write appends its coding, read takes it.
template <class T>
struct HostConverter;

template <class T>
void hostWrite(HostWriter& writer, const T& value) {
  HostConverter<T>::write(value, writer);
}
template <class T>
T hostRead(HostReader& reader) {
  return HostConverter<T>::read(reader);
}

#define TOLVANE_HOST_PRIMITIVE(Type, Write, Read)                                     \
  template <>                                                                         \
  struct HostConverter<Type> {                                                        \
    static void write(const Type& value, HostWriter& writer) { writer.Write(value); } \
    static Type read(HostReader& reader) { return reader.Read(); }                    \
  };
TOLVANE_HOST_PRIMITIVE(std::int8_t, writeI8, readI8)
TOLVANE_HOST_PRIMITIVE(std::uint8_t, writeU8, readU8)
TOLVANE_HOST_PRIMITIVE(std::int32_t, writeI32, readI32)
TOLVANE_HOST_PRIMITIVE(std::uint32_t, writeU32, readU32)
TOLVANE_HOST_PRIMITIVE(std::int64_t, writeI64, readI64)
TOLVANE_HOST_PRIMITIVE(std::uint64_t, writeU64, readU64)
TOLVANE_HOST_PRIMITIVE(double, writeDouble, readDouble)
TOLVANE_HOST_PRIMITIVE(bool, writeBool, readBool)
TOLVANE_HOST_PRIMITIVE(std::string, writeString, readString)
TOLVANE_HOST_PRIMITIVE(Foundation::Date, writeTimestamp, readTimestamp)
#undef TOLVANE_HOST_PRIMITIVE

template <>
struct HostConverter<Foundation::Data> {
  static void write(const Foundation::Data& value, HostWriter& writer) {
    writer.writeBytes(value.data(), value.size());
  }
  static Foundation::Data read(HostReader& reader) { return reader.readBytes(); }
};

template <>
struct HostConverter<HostDuration> {
  static void write(const HostDuration& value, HostWriter& writer) { writer.writeDuration(value.seconds); }
  static HostDuration read(HostReader& reader) { return HostDuration{reader.readDuration()}; }
};

template <class T>
struct HostConverter<std::optional<T>> {
  static void write(const std::optional<T>& value, HostWriter& writer) {
    writer.writeU8(value ? 1 : 0);
    if (value) hostWrite(writer, *value);
  }
  static std::optional<T> read(HostReader& reader) {
    if (!reader.readOptionalMarker()) return std::nullopt;
    return hostRead<T>(reader);
  }
};

template <class T>
struct HostConverter<std::vector<T>> {
  static void write(const std::vector<T>& value, HostWriter& writer) {
    writer.writeCount(value.size());
    for (const auto& element : value) hostWrite(writer, element);
  }
  static std::vector<T> read(HostReader& reader) {
    std::size_t count = reader.readCount();
    std::vector<T> values;
    for (std::size_t i = 0; i < count; ++i) values.push_back(hostRead<T>(reader));
    return values;
  }
};

template <class K, class V>
struct HostConverter<std::map<K, V>> {
  static void write(const std::map<K, V>& value, HostWriter& writer) {
    writer.writeCount(value.size());
    for (const auto& [key, element] : value) {
      hostWrite(writer, key);
      hostWrite(writer, element);
    }
  }
  // A key met twice keeps the value read last.
  static std::map<K, V> read(HostReader& reader) {
    std::size_t count = reader.readCount();
    std::map<K, V> values;
    for (std::size_t i = 0; i < count; ++i) {
      K key = hostRead<K>(reader);
      values.insert_or_assign(std::move(key), hostRead<V>(reader));
    }
    return values;
  }
};

// Makes a library buffer holding a copy of the bytes (infallible call).
HostBuffer lowerBytes(const std::vector<std::uint8_t>& bytes);
HostBuffer lowerBytes(const std::uint8_t* data, std::size_t size);
// Releases a library buffer (infallible call).
void releaseHostBuffer(HostBuffer buffer);

// Returns a new library buffer holding the value's coding.
template <class T>
HostBuffer lower(const T& value) {
  HostWriter writer;
  hostWrite(writer, value);
  return lowerBytes(writer.bytes());
}

// Throws incompleteData when the reader stopped short of the buffer's end.
void checkFullyRead(const HostReader& reader);

// Takes the value out of a whole buffer, which must be used up exactly, and
// releases the buffer (also when reading fails).
template <class T>
T lift(HostBuffer buffer) {
  struct Release {
    HostBuffer buffer;
    ~Release() { releaseHostBuffer(buffer); }
  } release{buffer};
  HostReader reader(buffer);
  T value = hostRead<T>(reader);
  checkFullyRead(reader);
  return value;
}

// A text on its own travels as its bare UTF-8 bytes.
HostBuffer lowerText(std::string_view text);
std::string liftText(HostBuffer buffer);

}  // namespace tolvane
