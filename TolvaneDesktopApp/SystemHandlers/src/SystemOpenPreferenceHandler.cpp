#include <functional>
#include <string>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemPreferenceHandlers.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::SystemHandlers {

namespace {

// Percent-encodes everything but the characters a URL's path (or, with
// `query`, its query) may hold as they are.
std::string percentEncoded(std::string_view text, bool query) {
  static constexpr std::string_view kAllowed = "-._~!$&'()*+,;=:@/";
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (unsigned char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       kAllowed.find(static_cast<char>(c)) != std::string_view::npos || (query && c == '?');
    if (plain) {
      encoded += static_cast<char>(c);
    } else {
      encoded += '%';
      encoded += kHex[c >> 4];
      encoded += kHex[c & 0xF];
    }
  }
  return encoded;
}

// The workspace's answer to an open: its error, or none.
Async<Foundation::AnyError> openWithWorkspace(Foundation::URL url) {
  auto body = [url = std::move(url)](Continuation<Foundation::AnyError> continuation) {
    // A fresh configuration for every open.
    AppKit::NSWorkspace::shared().open(
        url, NSWorkspace::defaultOpenConfiguration(),
        [continuation](const std::optional<AppKit::NSRunningApplication>& /*opened*/, Foundation::AnyError error) {
          continuation.resume(std::move(error));
        });
  };
  auto wait = withCheckedContinuation<Foundation::AnyError>("openPreference", std::move(body));
  co_return co_await std::move(wait);
}

}  // namespace

std::optional<Foundation::URL> settingsURL(std::string_view identifier, const std::optional<std::string>& query) {
  if (identifier.empty()) return std::nullopt;
  std::string text = "x-apple.systempreferences:" + percentEncoded(identifier, false);
  if (query) {
    auto trimmed = trimmingWhitespacesAndNewlines(*query);
    if (!trimmed.empty()) text += "?" + percentEncoded(trimmed, true);
  }
  return Foundation::URL::fromString(text);
}

Async<void> SystemOpenPreferenceHandler::handle(Input input, IPCComponent /*source*/) {
  // A NUL would cut the path short for the file system: no bundle there.
  if (input.path.find('\0') != std::string::npos) throw Error();
  auto bundle = Foundation::Bundle::at(input.path);
  if (!bundle) throw Error();
  std::optional<Foundation::URL> url;
  if (!Foundation::allowsXAppleSystemPreferencesURLScheme(*bundle)) {
    // A pane without the scheme opens as a file; the query means nothing to it.
    url = Foundation::URL::fileURL(input.path);
  } else {
    auto identifier = bundle->bundleIdentifier();
    url = settingsURL(identifier ? *identifier : bundle->bundleURL().lastPathComponent(), input.query);
  }
  if (!url) throw Error();
  auto open = openWithWorkspace(*url);
  auto error = co_await std::move(open);
  if (error) error->raise();
}

}  // namespace tolvane::SystemHandlers
