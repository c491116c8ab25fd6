#pragma once

#include <string_view>

namespace tolvane::detail {

// The database passphrase's application constant: a build setting, the same
// in every build and flavor.
std::string_view databasePassphraseApplicationConstant();

}  // namespace tolvane::detail
