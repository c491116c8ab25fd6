#include "ApplicationServices/CGSGestures.hpp"

#include <atomic>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace ApplicationServices {

namespace {

// Never destroyed: a reader on another thread may still hold it while the
// process exits.
std::atomic<std::shared_ptr<GestureEventService>>& gestureEventService() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<GestureEventService>>> service;
  return *service;
}

}  // namespace

void installGestureEventService(std::shared_ptr<GestureEventService> service) {
  gestureEventService().store(std::move(service));
}

std::shared_ptr<GestureEventService> installedGestureEventService() { return gestureEventService().load(); }

CGError CGSNewConnection(const void* /*attributes*/, CGSConnectionID* connection) {
  auto service = gestureEventService().load();
  if (!service || !connection) return kCGErrorFailure;
  CGSConnectionID made = 0;
  auto error = service->newConnection(made);
  if (error == kCGErrorSuccess) *connection = made;
  return error;
}

CGError CGSGetEventPort(CGSConnectionID connection, CGSEventPort* port) {
  auto service = gestureEventService().load();
  if (!service || !port) return kCGErrorFailure;
  CGSEventPort found = -1;
  auto error = service->eventPort(connection, found);
  if (error == kCGErrorSuccess) *port = found;
  return error;
}

CGError CGSSetBackgroundEventMask(CGSConnectionID connection, std::uint32_t mask) {
  auto service = gestureEventService().load();
  if (!service) return kCGErrorFailure;
  return service->setBackgroundEventMask(connection, mask);
}

CGError CGSSetGestureEventSubmask(CGSConnectionID connection, std::uint32_t submask) {
  auto service = gestureEventService().load();
  if (!service) return kCGErrorFailure;
  return service->setGestureEventSubmask(connection, submask);
}

CGEventRef CGEventCreateNextEvent(CGSConnectionID connection) {
  auto service = gestureEventService().load();
  if (!service) return nullptr;
  return service->nextEvent(connection);
}

}  // namespace ApplicationServices
