#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The developers' requests that exercise error reporting and the shutdown
// path. Registered in every build (senders are limited elsewhere); only
// the shutdown test looks at the flavor.
namespace tolvane::AppWindowHandlers {

// "debug.emitSentryHostError": "host" logs the test error "Test Sentry Host
// Error" as a crash-report event of its own (fingerprint "test", "error",
// "macos", "host"), with no backend involved; the other three wait for the
// backend handle and raise the core library's test error, panic or crash.
struct DebugEmitSentryHostErrorHandler {
  struct Input {
    // Raw texts "native", "nativePanic", "nativeCrash", "host" (exactly).
    enum class Location : std::uint8_t { native, nativePanic, nativeCrash, host };
    Location location = Location::host;
  };
  static constexpr std::string_view method = "debug.emitSentryHostError";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

std::string_view rawValue(DebugEmitSentryHostErrorHandler::Input::Location location);
std::optional<DebugEmitSentryHostErrorHandler::Input::Location> fromRawValue(
    Tag<DebugEmitSentryHostErrorHandler::Input::Location>, std::string_view text);
constexpr TypeNameDeclaration codingTypeName(Tag<DebugEmitSentryHostErrorHandler::Input::Location>) {
  return {"TolvaneDesktopApp", "DebugEmitSentryHostErrorHandler.Input.Location"};
}

// "debug.simulateHostCrash": logs "Will simulate host crash" and stops the
// process with the fatal error "Simulated crash"; no reply. `hard` is
// required and changes nothing.
struct DebugSimulateHostCrashHandler {
  struct Input {
    bool hard = false;
  };
  static constexpr std::string_view method = "debug.simulateHostCrash";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);
};

// "debug.testBackendGracefulShutdown": nothing in a production build;
// otherwise waits for the backend and its coordinator and stops it.
struct DebugTestBackendGracefulShutdownHandler {
  static constexpr std::string_view method = "debug.testBackendGracefulShutdown";
  using Output = void;
  static Async<void> handle(IPCComponent source);
};

BOOST_DESCRIBE_STRUCT(DebugEmitSentryHostErrorHandler::Input, (), (location))
BOOST_DESCRIBE_STRUCT(DebugSimulateHostCrashHandler::Input, (), (hard))

}  // namespace tolvane::AppWindowHandlers

namespace tolvane {

// Puts the three handlers into their slots.
RequestHandlerSlots& replaceDebugHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane
