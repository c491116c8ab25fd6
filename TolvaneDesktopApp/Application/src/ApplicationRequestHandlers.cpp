#include "TolvaneDesktopApp/Application/ApplicationRequestHandlers.hpp"

#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane {

RequestHandlerSlots ApplicationRequestHandlersProvider::requestHandlerSlots() {
  auto slots = RequestHandlersProvider::requestHandlerSlots();
  replaceWorkspaceContextHandlers(slots);
  return slots;
}

const RequestHandlerTable& applicationRequestHandlers() {
  // Never destroyed: the core library's threads may still call handlers
  // while the process exits.
  static const auto* table =  // NOLINT(cppcoreguidelines-owning-memory)
      new RequestHandlerTable(makeRequestHandlerTable<ApplicationRequestHandlersProvider>());
  return *table;
}

}  // namespace tolvane
