/*
 * Reads a bundle's information dictionaries from their raw property-list bytes, parsing them again
 * at each call. A key lookup tries the localized dictionary before the general one.
 */
#include "CoreFoundation/CFBundle.hpp"

#include "CoreFoundation/PropertyListSerialization.hpp"

namespace CoreFoundation {

namespace {

// Unreadable bytes and a root that is not a dictionary both give an empty dictionary, so a lookup
// simply misses there and goes on.
PropertyList::Dictionary dictionaryFrom(const Foundation::Data& data) {
  auto list = propertyListFromData(data);
  if (!list) return {};
  auto* dictionary = list->get<PropertyList::Dictionary>();
  return dictionary ? std::move(*dictionary) : PropertyList::Dictionary();
}

}  // namespace

PropertyList::Dictionary CFBundleGetInfoDictionary(const Foundation::Bundle& bundle) {
  return dictionaryFrom(bundle.infoPlistData());
}

PropertyList::Dictionary CFBundleGetLocalInfoDictionary(const Foundation::Bundle& bundle) {
  const auto& data = bundle.localizedInfoPlistData();
  return data ? dictionaryFrom(*data) : PropertyList::Dictionary();
}

std::optional<PropertyList> CFBundleGetValueForInfoDictionaryKey(const Foundation::Bundle& bundle,
                                                                 std::string_view key) {
  for (const auto& dictionary : {CFBundleGetLocalInfoDictionary(bundle), CFBundleGetInfoDictionary(bundle)}) {
    auto it = dictionary.find(std::string(key));
    // Returned by copy, because both dictionaries are temporaries that end with the loop.
    if (it != dictionary.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace CoreFoundation
