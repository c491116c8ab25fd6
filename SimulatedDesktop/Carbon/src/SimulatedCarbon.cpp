#include "SimulatedDesktop/SimulatedCarbon.hpp"

#include <utility>

#include "Carbon/TextInputSources.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/FatalError.hpp"

namespace SimulatedDesktop {

SimulatedHotKeys::SimulatedHotKeys(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("Simulated hot keys need a world link");
}

Carbon::OSStatus SimulatedHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                  Carbon::EventHotKeyID hotKeyID, std::uint64_t& reference) {
  connectIfNeeded();
  auto [status, number] = link_->query("registerHotKey", [&, self = self_](World& world) {
    std::uint64_t made = 0;
    auto status = world.hotKeys().registerHotKey(self, keyCode, modifiers, hotKeyID, made);
    return std::pair{status, made};
  });
  if (status == Carbon::noErr) reference = number;
  return status;
}

Carbon::OSStatus SimulatedHotKeys::unregisterHotKey(std::uint64_t reference) {
  return link_->query("unregisterHotKey", [reference, self = self_](World& world) {
    return world.hotKeys().unregisterHotKey(self, reference);
  });
}

Carbon::OSStatus SimulatedHotKeys::installEventHandlerStatus() {
  return link_->query("installEventHandler",
                      [self = self_](World& world) { return world.hotKeys().installEventHandler(self); });
}

void SimulatedHotKeys::setEventSink(std::function<void(const Carbon::HotKeyEvent&)> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
  connected_ = false;
}

void SimulatedHotKeys::connectIfNeeded() {
  std::function<void(const Carbon::HotKeyEvent&)> sink;
  {
    std::lock_guard lock(mutex_);
    if (connected_ || !sink_) return;
    connected_ = true;
    sink = sink_;
  }
  // Posted before the registration's query, so the world knows where the
  // hot key's events go before it can fire.
  link_->post("connectHotKeys",
              [self = self_, executor = Dispatch::DispatchQueue::main().executor(),
               sink = std::move(sink)](World& world) { world.hotKeys().connect(self, executor, sink); });
}

SimulatedInputSources::SimulatedInputSources(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("Simulated input sources need a world link");
}

std::vector<std::string> SimulatedInputSources::list(const CoreFoundation::PropertyList::Dictionary& properties,
                                                     bool includeAllInstalled) {
  return link_->query("inputSourceList", [&properties, includeAllInstalled](World& world) {
    return world.inputSources().list(properties, includeAllInstalled);
  });
}

std::vector<std::string> SimulatedInputSources::asciiCapableList() {
  return link_->query("asciiCapableInputSourceList",
                      [](World& world) { return world.inputSources().asciiCapableList(); });
}

std::optional<std::string> SimulatedInputSources::current(Carbon::CurrentInputSource which) {
  return link_->query("currentInputSource", [which](World& world) { return world.inputSources().current(which); });
}

std::optional<std::string> SimulatedInputSources::forLanguage(const std::string& language) {
  return link_->query("inputSourceForLanguage",
                      [&language](World& world) { return world.inputSources().forLanguage(language); });
}

std::optional<CoreFoundation::PropertyList> SimulatedInputSources::property(const std::string& identifier,
                                                                            std::string_view key) {
  return link_->query("inputSourceProperty",
                      [&identifier, key](World& world) { return world.inputSources().property(identifier, key); });
}

Carbon::OSStatus SimulatedInputSources::perform(Carbon::InputSourceAction action, const std::string& identifier) {
  return link_->query("inputSourceAction", [action, &identifier, self = self_](World& world) {
    return world.inputSources().perform(self, action, identifier);
  });
}

std::uint8_t SimulatedInputSources::keyboardType() {
  return link_->query("keyboardType", [](World& world) { return world.inputSources().keyboardType(); });
}

std::uint64_t SimulatedInputSources::addObserver(std::string name, std::function<void()> callback) {
  return link_->query("addInputSourceObserver", [&name, &callback](World& world) {
    return world.inputSources().addObserver(std::move(name), Dispatch::DispatchQueue::main().executor(),
                                            std::move(callback));
  });
}

void SimulatedInputSources::removeObserver(std::uint64_t observer) {
  link_->post("removeInputSourceObserver", [observer](World& world) { world.inputSources().removeObserver(observer); });
}

void TableKeyTranslator::addTable(KeyLayoutTable table) {
  auto shared = std::make_shared<const KeyLayoutTable>(std::move(table));
  std::lock_guard lock(mutex_);
  std::erase_if(added_, [&shared](const auto& entry) { return entry->name == shared->name; });
  added_.push_back(std::move(shared));
}

Carbon::OSStatus TableKeyTranslator::translate(std::span<const std::uint8_t> layout, std::uint16_t keyCode,
                                               std::uint16_t keyAction, std::uint32_t modifierKeyState, std::uint32_t,
                                               Carbon::OptionBits options, std::uint32_t& deadKeyState,
                                               std::u16string& output) {
  auto name = keyLayoutName(layout);
  if (!name) return Carbon::kUCInvalidKeyLayout;
  std::shared_ptr<const KeyLayoutTable> held;
  const KeyLayoutTable* table = nullptr;
  {
    std::lock_guard lock(mutex_);
    for (const auto& entry : added_) {
      if (entry->name == *name) held = entry;
    }
  }
  table = held ? held.get() : builtInKeyLayout(*name);
  if (!table) return Carbon::kUCInvalidKeyLayout;
  auto text = translateKey(*table, keyCode, keyAction, modifierKeyState,
                           (options & Carbon::kUCKeyTranslateNoDeadKeysMask) != 0, deadKeyState);
  if (!text) return Carbon::paramErr;
  output = std::move(*text);
  return Carbon::noErr;
}

void installCarbon(const std::shared_ptr<WorldLink>& link, pid_t self) {
  Carbon::installHotKeyService(std::make_shared<SimulatedHotKeys>(link, self));
  Carbon::installInputSourceService(std::make_shared<SimulatedInputSources>(link, self));
  Carbon::installKeyTranslator(std::make_shared<TableKeyTranslator>());
}

}  // namespace SimulatedDesktop
