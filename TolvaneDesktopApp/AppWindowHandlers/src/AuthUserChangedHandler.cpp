/*
 * Passes a change of user on to the window controller. The payload's user is decoded twice, once
 * typed for the email and once raw for re-encoding as JSON; the controller gets the JSON first and
 * then the email. Input without a user is followed by a 250 ms wait and a second empty email. Each
 * controller call is awaited before the next step starts.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AuthUserHandlers.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneKit/Coding/Decoder.hpp"
#include "TolvaneLog/Logger.hpp"
#include "WindowHandlers+MainActor.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

using namespace std::chrono_literals;

// How long after a sign-out the policy hears "no user" a second time.
constexpr auto kAuthUserSignOutRepeatDelay = 250ms;

// The user as received, re-encoded with the IPC encoder; none (and a log
// line) when the encoder refuses it.
std::optional<std::string> authUserSnapshotText(const std::optional<AnyCodableValue>& rawUser) {
  try {
    // An absent user is encoded as JSON null, so a sign-out also yields text; nullopt is left to
    // mean that encoding failed.
    return encodeJSONString(rawUser.value_or(AnyCodableValue::null()),
                            [](const Foundation::Error& error) { return error.clone(); });
  } catch (const Foundation::AnyError& error) {
    Log::logger::error(Log::Domains::App{}, "Failed to re-encode auth user for injection", error, std::nullopt);
    return std::nullopt;
  }
}

}  // namespace

AuthUserChangedHandler::Input decode(Decoder& decoder, Tag<AuthUserChangedHandler::Input>) {
  auto object = decoder.container();
  AuthUserChangedHandler::Input input;
  input.user = object.decodeIfPresent<AuthUserChangedHandler::Input::User>("user");
  input.rawUser = object.decodeIfPresent<AnyCodableValue>("user");
  return input;
}

Async<void> AuthUserChangedHandler::handle(Input input, IPCComponent /*source*/) {
  auto snapshot = authUserSnapshotText(input.rawUser);
  std::optional<std::string> email;
  if (input.user) email = input.user->email;
  auto telling = withWindowController<void>(
      [snapshot = std::move(snapshot), email](std::shared_ptr<WindowControllerInterface> windows) -> Async<void> {
        // A failed re-encoding skips only this call; the email update below still runs.
        if (snapshot) windows->setAuthUserJSON(*snapshot);
        auto updating = windows->updateManagedSignInUserEmail(email);
        co_await std::move(updating);
      });
  co_await std::move(telling);
  // The repeat is for input without a user, so a signed-in user ends here.
  if (input.user) co_return;
  auto clock = services().clock;
  try {
    // The clock sleeps until a deadline, not for a duration, hence now() plus the delay.
    auto waiting = clock->sleep(clock->now() + kAuthUserSignOutRepeatDelay);
    co_await std::move(waiting);
  } catch (const Foundation::CancellationError&) {
    // A cancelled wait only ends early: the policy still hears the sign-out.
  }
  auto again = withWindowController<void>([](std::shared_ptr<WindowControllerInterface> windows) -> Async<void> {
    auto updating = windows->updateManagedSignInUserEmail(std::nullopt);
    co_await std::move(updating);
  });
  co_await std::move(again);
}

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

RequestHandlerSlots& replaceAuthUserHandlers(RequestHandlerSlots& slots) {
  return slots.replace<AppWindowHandlers::AuthUserChangedHandler>();
}

}  // namespace tolvane
