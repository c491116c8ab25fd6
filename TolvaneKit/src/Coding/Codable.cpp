#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

DecodingError dataCorruptedError(const SingleValueDecodingContainer& container, std::string debugDescription) {
  return DecodingError::dataCorrupted({container.codingPath(), std::move(debugDescription), nullptr});
}

DecodingError dataCorruptedError(CodingKeyRef key, const KeyedDecodingContainer& container,
                                 std::string debugDescription) {
  auto path = container.codingPath();
  path.push_back(key.toCodingKey());
  return DecodingError::dataCorrupted({std::move(path), std::move(debugDescription), nullptr});
}

DecodingError dataCorruptedError(const UnkeyedDecodingContainer& container, std::string debugDescription) {
  return DecodingError::dataCorrupted({container.codingPath(), std::move(debugDescription), nullptr});
}

void encode(Encoder& encoder, const Foundation::Date& date) {
  encoder.singleValueContainer().encode(date.timeIntervalSinceReferenceDate());
}

Foundation::Date decode(Decoder& decoder, Tag<Foundation::Date>) {
  return Foundation::Date::fromTimeIntervalSinceReferenceDate(decoder.singleValueContainer().decode(Tag<double>{}));
}

void encode(Encoder& encoder, const Foundation::Data& data) {
  auto container = encoder.unkeyedContainer();
  for (std::uint8_t byte : data) container.encode(static_cast<unsigned char>(byte));
}

Foundation::Data decode(Decoder& decoder, Tag<Foundation::Data>) {
  auto container = decoder.unkeyedContainer();
  std::vector<std::uint8_t> bytes;
  if (auto count = container.count()) bytes.reserve(static_cast<std::size_t>(*count));
  while (!container.isAtEnd()) bytes.push_back(container.decode<unsigned char>());
  return Foundation::Data(std::move(bytes));
}

void encode(Encoder& encoder, const Foundation::URL& url) {
  auto container = encoder.container();
  container.encode(url.absoluteString(), "relative");
}

Foundation::URL decode(Decoder& decoder, Tag<Foundation::URL>) {
  auto container = decoder.container();
  auto relative = container.decode<std::string>("relative");
  auto base = container.decodeIfPresent<Foundation::URL>("base");
  std::optional<Foundation::URL> url;
  if (base && !relative.empty() && relative.find(':') == std::string::npos) {
    url = Foundation::URL::fromString(base->absoluteString() + relative);
  } else {
    url = Foundation::URL::fromString(relative);
  }
  if (!url) {
    throw DecodingError::dataCorrupted({decoder.codingPath(), "Invalid URL string.", nullptr});
  }
  return *url;
}

void encode(Encoder& encoder, const Foundation::UUID& uuid) {
  encoder.singleValueContainer().encode(uuid.uuidString());
}

Foundation::UUID decode(Decoder& decoder, Tag<Foundation::UUID>) {
  auto& container = decoder.singleValueContainer();
  auto text = container.decode(Tag<std::string>{});
  auto uuid = Foundation::UUID::fromString(text);
  if (!uuid) throw dataCorruptedError(container, "Attempted to decode UUID from invalid UUID string.");
  return *uuid;
}

void encode(Encoder& encoder, const CoreFoundation::Null&) { encoder.singleValueContainer().encodeNil(); }

CoreFoundation::Null decode(Decoder& decoder, Tag<CoreFoundation::Null>) {
  auto& container = decoder.singleValueContainer();
  if (!container.decodeNil()) {
    throw DecodingError::typeMismatch(
        typeNameInfo<CoreFoundation::Null>(),
        {decoder.codingPath(), "Expected to decode NSNull but found a value instead.", nullptr});
  }
  return {};
}

}  // namespace tolvane
