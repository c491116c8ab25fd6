#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>

#include "TolvaneIPC/AnyCodableValue.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane {
class Decoder;
}

namespace tolvane::AppWindowHandlers {

// "auth.userChanged": the backend's report that the signed-in user
// changed. Stores the user's JSON text in the window controller (pages
// set up afterwards start from it), then tells the managed sign-in policy
// the user's e-mail; after a sign-out it tells it "none" a second time
// 0.25 s later (continuous clock), and the reply waits for that. Never
// fails once its input decodes.
struct AuthUserChangedHandler {
  // Both fields read the one key "user": typed, and as received.
  struct Input {
    struct User {
      std::string id;
      std::string email;
      bool operator==(const User&) const = default;
    };
    // None when "user" is absent or null. A "user" without a string "id"
    // or "email" fails the decoding of the whole input.
    std::optional<User> user;
    std::optional<AnyCodableValue> rawUser;
  };
  static constexpr std::string_view method = "auth.userChanged";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

AuthUserChangedHandler::Input decode(Decoder& decoder, Tag<AuthUserChangedHandler::Input>);

constexpr TypeNameDeclaration codingTypeName(Tag<AuthUserChangedHandler::Input>) {
  return {"TolvaneDesktopApp", "AuthUserChangedHandler.Input"};
}
constexpr TypeNameDeclaration codingTypeName(Tag<AuthUserChangedHandler::Input::User>) {
  return {"TolvaneDesktopApp", "AuthUserChangedHandler.Input.User"};
}

BOOST_DESCRIBE_STRUCT(AuthUserChangedHandler::Input::User, (), (id, email))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the handler into its slot.
RequestHandlerSlots& replaceAuthUserHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
