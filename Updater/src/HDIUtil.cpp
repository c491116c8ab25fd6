#include "Updater/HDIUtil.hpp"

#include <limits>
#include <string_view>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "TolvaneKit/Coding/CodingError.hpp"

namespace tolvane::Updater {

namespace {

using CoreFoundation::PropertyList;

[[noreturn]] void mismatch(std::string_view key, const char* type) {
  throw DecodingError::typeMismatch(
      TypeNameInfo{type, std::string("Swift.") + type},
      DecodingError::Context{CodingPath{CodingKey(std::string(key))},
                             std::string("Expected to decode ") + type + " but found another type instead.", nullptr});
}

const PropertyList* valueOf(const PropertyList::Dictionary& dictionary, std::string_view key) {
  auto it = dictionary.find(std::string(key));
  return it == dictionary.end() ? nullptr : &it->second;
}

std::optional<std::string> text(const PropertyList::Dictionary& dictionary, std::string_view key) {
  const auto* value = valueOf(dictionary, key);
  if (value == nullptr) return std::nullopt;
  const auto* found = value->get<std::string>();
  if (found == nullptr) mismatch(key, "String");
  return *found;
}

std::optional<bool> flag(const PropertyList::Dictionary& dictionary, std::string_view key) {
  const auto* value = valueOf(dictionary, key);
  if (value == nullptr) return std::nullopt;
  const auto* found = value->get<bool>();
  if (found == nullptr) mismatch(key, "Bool");
  return *found;
}

// An integer only: a real number or one beyond the 64-bit signed range is
// a mismatch, never a rounded value.
std::optional<std::int64_t> integer(const PropertyList::Dictionary& dictionary, std::string_view key) {
  const auto* value = valueOf(dictionary, key);
  if (value == nullptr) return std::nullopt;
  const auto* number = value->get<CoreFoundation::Number>();
  if (number == nullptr) mismatch(key, "Int");
  if (const auto* signedValue = std::get_if<std::int64_t>(&number->value)) return *signedValue;
  if (const auto* unsignedValue = std::get_if<std::uint64_t>(&number->value);
      unsignedValue && *unsignedValue <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return static_cast<std::int64_t>(*unsignedValue);
  }
  mismatch(key, "Int");
}

const PropertyList::Dictionary& dictionaryOf(const PropertyList& value, std::string_view key) {
  const auto* found = value.get<PropertyList::Dictionary>();
  if (found == nullptr) mismatch(key, "Dictionary");
  return *found;
}

const PropertyList::Array* arrayOf(const PropertyList::Dictionary& dictionary, std::string_view key) {
  const auto* value = valueOf(dictionary, key);
  if (value == nullptr) return nullptr;
  const auto* found = value->get<PropertyList::Array>();
  if (found == nullptr) mismatch(key, "Array");
  return found;
}

}  // namespace

HDIUtil HDIUtil::decode(const Foundation::Data& data) {
  auto list = CoreFoundation::propertyListFromData(data);
  if (!list) {
    throw DecodingError::dataCorrupted(
        DecodingError::Context{CodingPath{}, "The given data was not a valid property list.", nullptr});
  }
  const auto& root = dictionaryOf(*list, "");
  HDIUtil result;
  const auto* images = arrayOf(root, "images");
  if (images == nullptr) return result;
  result.images.emplace();
  for (const auto& item : *images) {
    const auto& fields = dictionaryOf(item, "images");
    Image image;
    image.processID = integer(fields, "hdid-pid");
    image.ownerID = integer(fields, "owner-uid");
    image.path = text(fields, "image-path");
    image.type = text(fields, "image-type");
    image.isAutodisk = flag(fields, "autodiskmount");
    image.isEncrypted = flag(fields, "image-encrypted");
    image.isRemovable = flag(fields, "removable");
    image.isWritable = flag(fields, "writeable");
    if (const auto* entities = arrayOf(fields, "system-entities")) {
      image.entities.emplace();
      for (const auto& entityValue : *entities) {
        const auto& entityFields = dictionaryOf(entityValue, "system-entities");
        image.entities->push_back(Entity{text(entityFields, "content-hint"), text(entityFields, "dev-entry"),
                                         text(entityFields, "mount-point")});
      }
    }
    result.images->push_back(std::move(image));
  }
  return result;
}

std::string terminationStatusText(std::int32_t status, std::int64_t reason) {
  return (reason == 2 ? "signaled(" : "exited(") + std::to_string(status) + ")";
}

}  // namespace tolvane::Updater
