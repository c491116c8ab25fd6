#include "ApplicationServices/CGEventTapList.hpp"

#include <algorithm>
#include <mutex>
#include <utility>

#include "Foundation/NoDestructor.hpp"

namespace ApplicationServices {

namespace {

// Never destroyed: a pool thread may still ask while the process exits.
struct TapListSlot {
  std::mutex mutex;
  std::shared_ptr<const EventTapListService> service;
};

TapListSlot& tapListSlot() {
  static Foundation::NoDestructor<TapListSlot> slot;
  return *slot;
}

}  // namespace

void installEventTapListService(std::shared_ptr<const EventTapListService> service) {
  auto& slot = tapListSlot();
  std::lock_guard lock(slot.mutex);
  slot.service = std::move(service);
}

CGError CGGetEventTapList(std::uint32_t maxNumberOfTaps, CGEventTapInformation* tapList, std::uint32_t* eventTapCount) {
  if (eventTapCount == nullptr) return kCGErrorIllegalArgument;
  std::shared_ptr<const EventTapListService> service;
  {
    auto& slot = tapListSlot();
    std::lock_guard lock(slot.mutex);
    service = slot.service;
  }
  if (!service) return kCGErrorFailure;
  auto taps = service->eventTaps();
  if (!taps) return kCGErrorFailure;
  if (tapList == nullptr) {
    *eventTapCount = static_cast<std::uint32_t>(taps->size());
    return kCGErrorSuccess;
  }
  auto filled = std::min<std::size_t>(maxNumberOfTaps, taps->size());
  std::copy_n(taps->begin(), filled, tapList);
  *eventTapCount = static_cast<std::uint32_t>(filled);
  return kCGErrorSuccess;
}

}  // namespace ApplicationServices
