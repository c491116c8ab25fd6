// The two callback tables the application registers with the core library.
#pragma once

#include "TolvaneHostShared/HostFunctions.hpp"

namespace tolvane {

// Registers both tables with the library; called once, by the contract check.
void registerBindingCallbackTables();

// The tables themselves, built once for the life of the process.
const EventHandlerVTable& bindingEventHandlerVTable();
const LogHandlerVTable& bindingLogHandlerVTable();

// The free function of every foreign future the application hands out.
void bindingForeignFutureDroppedCallback(std::uint64_t handle);

// Asynchronous-callback tasks the library has not freed yet (for tests).
std::size_t liveForeignFutures();

}  // namespace tolvane
