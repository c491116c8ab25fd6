#include "TolvaneDesktopApp/Records/ContactsError.hpp"

namespace tolvane {

std::optional<std::string> ContactsError::errorDescription() const {
  if (kind_ == Kind::permissionDenied) {
    return "Contacts access denied. Please grant contacts permission in System Settings.";
  }
  return "Contact not found.";
}

const Contacts::CNContactStore& sharedContactStore() {
  // Holds nothing to destroy: a plain static outlives every caller.
  static const Contacts::CNContactStore store;
  return store;
}

}  // namespace tolvane
