#include "Foundation/FatalError.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/DebugHandlers.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::AppWindowHandlers {

Async<void> DebugSimulateHostCrashHandler::handle(Input /*input*/, IPCComponent /*source*/) {
  Log::logger::debug(Log::Domains::App{}, "Will simulate host crash");
  Foundation::fatalError("Simulated crash");
  co_return;  // never reached: the request gets no reply
}

}  // namespace tolvane::AppWindowHandlers
