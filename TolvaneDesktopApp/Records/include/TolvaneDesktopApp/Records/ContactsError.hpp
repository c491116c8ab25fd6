#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "Contacts/CNContactStore.hpp"
#include "Foundation/Error.hpp"

namespace tolvane {

// The contacts requests' and the contact thumbnails' errors, cases in
// order: `permissionDenied`, `contactNotFound`. The reply carries the
// description.
class ContactsError : public Foundation::ErrorBase<ContactsError> {
 public:
  enum class Kind : std::uint8_t { permissionDenied, contactNotFound };
  static ContactsError permissionDenied() { return ContactsError(Kind::permissionDenied); }
  static ContactsError contactNotFound() { return ContactsError(Kind::contactNotFound); }
  Kind kind() const { return kind_; }
  std::string typeName() const override { return "TolvaneDesktopApp.ContactsError"; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind_); }
  std::string debugDescription() const override {
    return kind_ == Kind::permissionDenied ? "permissionDenied" : "contactNotFound";
  }
  std::optional<std::string> errorDescription() const override;
  bool operator==(const ContactsError& other) const { return kind_ == other.kind_; }

 private:
  explicit ContactsError(Kind kind) : kind_(kind) {}
  Kind kind_;
};

// The application's one contact store: the contacts requests and the
// contact thumbnails use it. Made once, thread-safely, on first use and
// never destroyed (pool threads may use it while the process exits); its
// calls may run on any thread at once.
const Contacts::CNContactStore& sharedContactStore();

}  // namespace tolvane
