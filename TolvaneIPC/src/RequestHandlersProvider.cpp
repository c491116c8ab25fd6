/*
 * Gives the provider's default slots and one handler table, built on the first call and shared by
 * later ones.
 */
#include "TolvaneIPC/RequestHandlersProvider.hpp"

namespace tolvane {

RequestHandlerSlots RequestHandlersProvider::requestHandlerSlots() { return RequestHandlerSlots::notImplemented(); }

const RequestHandlerTable& requestHandlers() {
  static const RequestHandlerTable table = makeRequestHandlerTable<RequestHandlersProvider>();
  return table;
}

}  // namespace tolvane
