#include "TolvaneIPC/AnyCodableValue.hpp"

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

namespace {

constexpr std::string_view kDictionaryKeyType = "_DictionaryCodingKey";
constexpr const char* kUnableToDecode = "Unable to decode AnyCodableValue";

// How many objects and arrays enclose the value being decoded. Passed down
// as the decoding configuration, so that the bound holds with any coder.
struct NestingDepth {
  int levels = 0;
};

AnyCodableValue decode(Decoder& decoder, Tag<AnyCodableValue>, const NestingDepth& depth);

[[noreturn]] void throwUnableToDecode(const Decoder& decoder) {
  throw DecodingError::dataCorrupted({decoder.codingPath(), kUnableToDecode, nullptr});
}

void checkDepth(const Decoder& decoder, const NestingDepth& depth) {
  if (depth.levels >= AnyCodableValue::kMaximumDepth) throwUnableToDecode(decoder);
}

// Returns whether `open` gets its container: whether the value is of that
// kind. A refused container is the decoder's error, thrown and caught here.
template <class Open>
bool opens(Open open) {
  try {
    open();
    return true;
  } catch (const DecodingError&) {
    return false;
  }
}

// Each attempt accepts only its own kind and leaves the container as it was
// when it fails, so the next one starts afresh. A failure inside an object
// or an array (a member that reads as nothing) is the member's own and ends
// the decoding there, at the member's position.
AnyCodableValue decode(Decoder& decoder, Tag<AnyCodableValue>, const NestingDepth& depth) {
  auto& single = decoder.singleValueContainer();
  if (single.decodeNil()) return AnyCodableValue::null();
  try {
    return AnyCodableValue::boolean(single.decode(Tag<bool>{}));
  } catch (const DecodingError&) {
  }
  try {
    return AnyCodableValue::number(single.decode(Tag<double>{}));
  } catch (const DecodingError&) {
  }
  try {
    return AnyCodableValue::string(single.decode(Tag<std::string>{}));
  } catch (const DecodingError&) {
  }
  NestingDepth inner{depth.levels + 1};
  if (opens([&] { (void)decoder.container(); })) {
    checkDepth(decoder, depth);
    auto container = decoder.container();
    AnyCodableValue::Object members;
    for (const auto& key : container.allKeys()) {
      members.insert_or_assign(
          key, container.decode<AnyCodableValue>(CodingKeyRef(key, std::nullopt, kDictionaryKeyType), inner));
    }
    return AnyCodableValue::object(std::move(members));
  }
  if (opens([&] { (void)decoder.unkeyedContainer(); })) {
    checkDepth(decoder, depth);
    auto container = decoder.unkeyedContainer();
    AnyCodableValue::Array elements;
    if (auto count = container.count()) elements.reserve(static_cast<std::size_t>(*count));
    while (!container.isAtEnd()) elements.push_back(container.decode<AnyCodableValue>(inner));
    return AnyCodableValue::array(std::move(elements));
  }
  throwUnableToDecode(decoder);
}

}  // namespace

void encode(Encoder& encoder, const AnyCodableValue& value) {
  if (const auto* text = value.get<std::string>()) {
    encoder.singleValueContainer().encode(std::string_view(*text));
  } else if (const auto* number = value.get<double>()) {
    encoder.singleValueContainer().encode(*number);
  } else if (const auto* flag = value.get<bool>()) {
    encoder.singleValueContainer().encode(*flag);
  } else if (const auto* members = value.get<AnyCodableValue::Object>()) {
    auto container = encoder.container();
    container.reserve(members->size());
    for (const auto& [key, member] : *members) {
      container.encode(member, CodingKeyRef(key, std::nullopt, kDictionaryKeyType));
    }
  } else if (const auto* elements = value.get<AnyCodableValue::Array>()) {
    auto container = encoder.unkeyedContainer();
    container.reserve(elements->size());
    for (const auto& element : *elements) container.encode(element);
  } else {
    encoder.singleValueContainer().encodeNil();
  }
}

AnyCodableValue decode(Decoder& decoder, Tag<AnyCodableValue>) {
  return decode(decoder, Tag<AnyCodableValue>{}, NestingDepth{});
}

}  // namespace tolvane
