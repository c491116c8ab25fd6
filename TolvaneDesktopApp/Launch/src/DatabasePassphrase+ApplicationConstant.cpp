/*
 * Hands out the build's constant as a view of a string literal, valid for the whole process.
 */
#include "DatabasePassphrase+ApplicationConstant.hpp"

#ifndef TOLVANE_DATABASE_PASSPHRASE_CONSTANT
#error "The build gives the database passphrase's application constant"
#endif

namespace tolvane::detail {

std::string_view databasePassphraseApplicationConstant() {
  // `sizeof` counts the terminating null.
  static_assert(sizeof(TOLVANE_DATABASE_PASSPHRASE_CONSTANT) == 33, "the constant has 32 characters");
  return TOLVANE_DATABASE_PASSPHRASE_CONSTANT;
}

}  // namespace tolvane::detail
