#include "Carbon/CarbonEvents.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>

#include "Carbon/HotKeyService.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"

namespace Carbon {

namespace {

struct Handler {
  std::uint64_t id = 0;
  EventHandlerProcPtr proc;
  std::vector<EventTypeSpec> types;

  bool wants(const OpaqueEventRef& event) const {
    return std::any_of(types.begin(), types.end(), [&event](const EventTypeSpec& type) {
      return type.eventClass == event.eventClass && type.eventKind == event.eventKind;
    });
  }
};

// The application target's handlers, oldest first. Made once and never
// destroyed: a hot-key event may still be dispatched while the process
// exits.
struct HandlerTable {
  std::mutex mutex;
  std::vector<std::shared_ptr<const Handler>> handlers;
  std::uint64_t nextId = 1;
};

HandlerTable& handlerTable() {
  static Foundation::NoDestructor<HandlerTable> table;
  return *table;
}

std::atomic<std::shared_ptr<HotKeyService>>& hotKeySlot() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<HotKeyService>>> slot;
  return *slot;
}

std::shared_ptr<HotKeyService> hotKeyService() {
  auto service = hotKeySlot().load();
  if (!service) Foundation::fatalError("No hot-key service installed");
  return service;
}

// Runs the chain from `position` on.
OSStatus runChain(const std::shared_ptr<const std::vector<std::shared_ptr<const Handler>>>& chain, std::size_t position,
                  const EventRef& event);

}  // namespace

struct OpaqueEventHandlerCallRef {
  // The handlers of this dispatch, newest first, as it started.
  std::shared_ptr<const std::vector<std::shared_ptr<const Handler>>> chain;
  std::size_t next = 0;
  std::atomic<bool> calledNext{false};
};

namespace {

OSStatus runChain(const std::shared_ptr<const std::vector<std::shared_ptr<const Handler>>>& chain, std::size_t position,
                  const EventRef& event) {
  for (std::size_t index = position; index < chain->size(); ++index) {
    const auto& handler = (*chain)[index];
    if (!handler->wants(*event)) continue;
    auto call = std::make_shared<OpaqueEventHandlerCallRef>();
    call->chain = chain;
    call->next = index + 1;
    OSStatus status = handler->proc(call, event);
    // A handler that passed the event on has run the rest already.
    if (call->calledNext.load()) return status;
    if (status != eventNotHandledErr) return status;
  }
  return eventNotHandledErr;
}

}  // namespace

EventTargetRef GetApplicationEventTarget() { return {}; }

void installHotKeyService(std::shared_ptr<HotKeyService> service) {
  if (service) {
    service->setEventSink([](const HotKeyEvent& hotKey) {
      auto event = std::make_shared<OpaqueEventRef>();
      event->eventClass = kEventClassKeyboard;
      event->eventKind = hotKey.kind;
      event->hotKeyID = hotKey.hotKeyID;
      event->cgEvent = std::make_shared<ApplicationServices::CGEvent>();
      event->cgEvent->setType(hotKey.kind == kEventHotKeyPressed ? ApplicationServices::kCGEventKeyDown
                                                                 : ApplicationServices::kCGEventKeyUp);
      event->cgEvent->setFlags(ApplicationServices::CGEventFlags{hotKey.eventFlags});
      SendEventToEventTarget(event, GetApplicationEventTarget());
    });
  }
  hotKeySlot().store(std::move(service));
}

OSStatus RegisterEventHotKey(std::uint32_t keyCode, std::uint32_t modifiers, EventHotKeyID hotKeyID, EventTargetRef,
                             OptionBits, EventHotKeyRef* out) {
  if (!out) return paramErr;
  std::uint64_t reference = 0;
  OSStatus status = hotKeyService()->registerHotKey(keyCode, modifiers, hotKeyID, reference);
  if (status == noErr) out->reference = reference;
  return status;
}

OSStatus UnregisterEventHotKey(EventHotKeyRef hotKey) {
  if (!hotKey) return eventHotKeyInvalidErr;
  return hotKeyService()->unregisterHotKey(hotKey.reference);
}

OSStatus InstallEventHandler(EventTargetRef, EventHandlerProcPtr handler, std::vector<EventTypeSpec> types,
                             EventHandlerRef* out) {
  if (!handler || types.empty()) return paramErr;
  OSStatus status = hotKeyService()->installEventHandlerStatus();
  if (status != noErr) return status;
  auto& table = handlerTable();
  std::lock_guard lock(table.mutex);
  auto entry = std::make_shared<Handler>();
  entry->id = table.nextId++;
  entry->proc = std::move(handler);
  entry->types = std::move(types);
  table.handlers.push_back(entry);
  if (out) out->id = entry->id;
  return noErr;
}

OSStatus RemoveEventHandler(EventHandlerRef handler) {
  auto& table = handlerTable();
  std::lock_guard lock(table.mutex);
  auto found = std::find_if(table.handlers.begin(), table.handlers.end(),
                            [&handler](const auto& entry) { return entry->id == handler.id; });
  if (!handler || found == table.handlers.end()) return paramErr;
  table.handlers.erase(found);
  return noErr;
}

OSStatus CallNextEventHandler(const EventHandlerCallRef& call, const EventRef& event) {
  if (!call || !event) return paramErr;
  if (call->calledNext.exchange(true)) return eventNotHandledErr;
  return runChain(call->chain, call->next, event);
}

OSStatus SendEventToEventTarget(const EventRef& event, EventTargetRef) {
  if (!event) return paramErr;
  auto chain = std::make_shared<std::vector<std::shared_ptr<const Handler>>>();
  {
    auto& table = handlerTable();
    std::lock_guard lock(table.mutex);
    chain->assign(table.handlers.rbegin(), table.handlers.rend());
  }
  // The handlers run outside the lock: they may install or remove handlers.
  return runChain(chain, 0, event);
}

OSType GetEventClass(const EventRef& event) { return event ? event->eventClass : 0; }

std::uint32_t GetEventKind(const EventRef& event) { return event ? event->eventKind : 0; }

OSStatus GetEventParameter(const EventRef& event, OSType name, OSType type, EventHotKeyID* out) {
  if (!event || !out) return paramErr;
  if (name != kEventParamDirectObject || type != typeEventHotKeyID || !event->hotKeyID) {
    return eventParameterNotFoundErr;
  }
  *out = *event->hotKeyID;
  return noErr;
}

std::size_t installedEventHandlerCountForTesting() {
  auto& table = handlerTable();
  std::lock_guard lock(table.mutex);
  return table.handlers.size();
}

ApplicationServices::CGEventRef CopyEventCGEvent(const EventRef& event) {
  if (!event || !event->cgEvent) return nullptr;
  return std::make_shared<ApplicationServices::CGEvent>(*event->cgEvent);
}

}  // namespace Carbon
