#pragma once

#include <string>

#include "TolvaneKit/Coding/Codable.hpp"

namespace tolvane {

// The signed-in user, the backend's reply to "auth.getUser". Decoded only;
// the reply is JSON null when nobody is signed in, so it is read as an
// optional of this record.
struct AuthGetUserRequestOutput {
  std::string id;
  std::string email;
  bool operator==(const AuthGetUserRequestOutput&) const = default;
};
BOOST_DESCRIBE_STRUCT(AuthGetUserRequestOutput, (), (id, email))

constexpr TypeNameDeclaration codingTypeName(Tag<AuthGetUserRequestOutput>) {
  return {"TolvaneDesktopApp", "AuthGetUserRequestOutput"};
}

}  // namespace tolvane
