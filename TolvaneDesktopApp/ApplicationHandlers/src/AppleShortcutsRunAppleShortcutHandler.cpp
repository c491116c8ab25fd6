#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "Foundation/UTF8.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/AppleShortcutsHandlers.hpp"

namespace tolvane::ApplicationHandlers {

AppleShortcutsRunAppleShortcutHandler::Output AppleShortcutsRunAppleShortcutHandler::succeeded(
    const std::optional<Foundation::Data>& data) {
  Output output;
  output.success = true;
  if (!data) return output;
  std::string_view bytes(reinterpret_cast<const char*>(data->data()), data->size());
  const bool text = Foundation::forEachCodePoint(bytes, [](char32_t) {});
  output.data = text ? std::string(bytes) : data->base64EncodedString();
  return output;
}

AppleShortcutsRunAppleShortcutHandler::Output AppleShortcutsRunAppleShortcutHandler::failed(
    const Foundation::AnyError& error) {
  Output output;
  output.error = error ? error->localizedDescription() : std::string();
  return output;
}

Async<AppleShortcutsRunAppleShortcutHandler::Output> AppleShortcutsRunAppleShortcutHandler::handle(
    Input input, IPCComponent /*source*/) {
  // A text that is no UUID leaves the bridge to find the shortcut by name.
  auto id = input.id ? Foundation::UUID::fromString(*input.id) : std::nullopt;
  Foundation::AnyError failure;
  std::optional<Foundation::Data> data;
  try {
    data = co_await AppleShortcut::bridge().run(id, std::move(input.name), std::move(input.input));
  } catch (...) {
    failure = Foundation::currentError();
  }
  if (failure) co_return failed(failure);
  co_return succeeded(data);
}

}  // namespace tolvane::ApplicationHandlers
