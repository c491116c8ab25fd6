#pragma once

#include <optional>
#include <string_view>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Bundle.hpp"

namespace CoreFoundation {

// The bundle's information property list as values of every kind; empty
// when it cannot be read as a dictionary.
PropertyList::Dictionary CFBundleGetInfoDictionary(const Foundation::Bundle& bundle);

// The bundle's localised information ("InfoPlist.strings" of the language
// chosen when the bundle was opened); empty without one.
PropertyList::Dictionary CFBundleGetLocalInfoDictionary(const Foundation::Bundle& bundle);

// The value for `key`: the localised one when there is one, else the
// information property list's.
std::optional<PropertyList> CFBundleGetValueForInfoDictionaryKey(const Foundation::Bundle& bundle,
                                                                 std::string_view key);

}  // namespace CoreFoundation
