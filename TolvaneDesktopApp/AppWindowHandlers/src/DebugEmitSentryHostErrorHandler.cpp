/*
 * Raises a test error at the location the request names. The host location is logged here with a
 * submission record, while the three native ones are forwarded to the backend once it is
 * available. A text table converts locations to and from their raw strings.
 */
#include <utility>

#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/DebugHandlers.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneKit/Values/RawRepresentable.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::AppWindowHandlers {

namespace {

using SentryTestLocation = DebugEmitSentryHostErrorHandler::Input::Location;

constexpr RawTextTable<SentryTestLocation, 4> kSentryTestLocations{{{
    {SentryTestLocation::native, "native"},
    {SentryTestLocation::nativePanic, "nativePanic"},
    {SentryTestLocation::nativeCrash, "nativeCrash"},
    {SentryTestLocation::host, "host"},
}}};

}  // namespace

std::string_view rawValue(SentryTestLocation location) { return kSentryTestLocations.text(location); }
std::optional<SentryTestLocation> fromRawValue(Tag<SentryTestLocation>, std::string_view text) {
  return kSentryTestLocations.find(text);
}

Async<void> DebugEmitSentryHostErrorHandler::handle(Input input, IPCComponent /*source*/) {
  // Handled before the services are read, so a host error needs no backend and does not wait for
  // one.
  if (input.location == SentryTestLocation::host) {
    Log::logger::error(Log::Domains::App{}, "Test Sentry Host Error", nullptr,
                       Log::Submission{"test", "error", "macos", "host"});
    co_return;
  }
  // The services stay in the frame: the installed function (and what a
  // coroutine made by it captured) must outlive the wait.
  auto installed = services();
  auto waiting = installed.backend();
  auto backend = co_await std::move(waiting);
  switch (input.location) {
    case SentryTestLocation::native:
      backend->testError();
      break;
    case SentryTestLocation::nativePanic:
      backend->testPanic();
      break;
    case SentryTestLocation::nativeCrash:
      backend->testCrash();
      break;
    // Not reached, since host has returned above; listing it keeps the switch complete over the
    // table's four locations.
    case SentryTestLocation::host:
      break;
  }
}

}  // namespace tolvane::AppWindowHandlers
