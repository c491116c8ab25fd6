/*
 * Provides hot keys, input sources and key translation for one process on top of the simulated
 * world. Hot-key and input-source calls travel as queries when they need an answer and as posts
 * otherwise, and events return through callback addresses on the main queue's executor. The
 * hot-key address is opened by a registration, and only once a sink is set, so a sink set later
 * waits for the next registration. Key translation sends no request: it works on layout tables in
 * this process.
 */
#include "SimulatedDesktop/SimulatedCarbon.hpp"

#include <utility>

#include "Carbon/TextInputSources.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/FatalError.hpp"
#include "SimulatedDesktop/WorldCarbonRequests.hpp"

namespace SimulatedDesktop {

SimulatedHotKeys::SimulatedHotKeys(std::shared_ptr<WorldLink> link, pid_t self) : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("Simulated hot keys need a world link");
}

Carbon::OSStatus SimulatedHotKeys::registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers,
                                                  Carbon::EventHotKeyID hotKeyID, std::uint64_t& reference) {
  connectIfNeeded();
  auto registration = link_->query(RegisterHotKey{self_, keyCode, modifiers, hotKeyID});
  // `reference` changes only when the world accepted the key, so a refused registration leaves the
  // caller's value alone.
  if (registration.status == Carbon::noErr) reference = registration.reference;
  return registration.status;
}

Carbon::OSStatus SimulatedHotKeys::unregisterHotKey(std::uint64_t reference) {
  return link_->query(UnregisterHotKey{self_, reference});
}

Carbon::OSStatus SimulatedHotKeys::installEventHandlerStatus() {
  return link_->query(InstallHotKeyEventHandler{self_});
}

void SimulatedHotKeys::setEventSink(std::function<void(const Carbon::HotKeyEvent&)> sink) {
  std::lock_guard lock(mutex_);
  sink_ = std::move(sink);
  // Makes the next registration open an address for the new sink. Until then an existing
  // connection stays as it is, with the sink it captured.
  connected_ = false;
}

void SimulatedHotKeys::connectIfNeeded() {
  std::function<void(const Carbon::HotKeyEvent&)> sink;
  {
    // Checking the flag, setting it and copying the sink under one lock keeps two registrations at
    // once from each opening an address. The link is used after the lock is released.
    std::lock_guard lock(mutex_);
    if (connected_ || !sink_) return;
    connected_ = true;
    sink = sink_;
  }
  // The events come to this connection's address on the main actor. Posted
  // before the registration's query, so the world knows where the hot
  // key's events go before it can fire.
  auto [address, subscription] =
      link_->openCallbacks<HotKeyFired>(Dispatch::DispatchQueue::main().executor(),
                                        [sink = std::move(sink)](const HotKeyFired& fired) { sink(fired.event); });
  link_->post(ConnectHotKeys{self_, std::move(address)});
  WorldSubscription replaced;
  {
    std::lock_guard lock(mutex_);
    // On a first connection `replaced` receives the empty subscription. On a later one it receives
    // the old address, which stays open until the world has been sent the new one.
    replaced = std::exchange(connection_, std::move(subscription));
  }
  // The address it replaces closes here, outside the lock.
}

SimulatedInputSources::SimulatedInputSources(std::shared_ptr<WorldLink> link, pid_t self)
    : link_(std::move(link)), self_(self) {
  if (!link_) Foundation::fatalError("Simulated input sources need a world link");
}

std::vector<std::string> SimulatedInputSources::list(const CoreFoundation::PropertyList::Dictionary& properties,
                                                     bool includeAllInstalled) {
  return link_->query(InputSourceList{properties, includeAllInstalled});
}

std::vector<std::string> SimulatedInputSources::asciiCapableList() {
  return link_->query(AsciiCapableInputSourceList{});
}

std::optional<std::string> SimulatedInputSources::current(Carbon::CurrentInputSource which) {
  return link_->query(CurrentInputSource{which});
}

std::optional<std::string> SimulatedInputSources::forLanguage(const std::string& language) {
  return link_->query(InputSourceForLanguage{language});
}

std::optional<CoreFoundation::PropertyList> SimulatedInputSources::property(const std::string& identifier,
                                                                            std::string_view key) {
  // The request owns a copy of the key, so it does not depend on the caller's view.
  return link_->query(InputSourceProperty{identifier, std::string(key)});
}

Carbon::OSStatus SimulatedInputSources::perform(Carbon::InputSourceAction action, const std::string& identifier) {
  return link_->query(InputSourceAction{self_, action, identifier});
}

std::uint8_t SimulatedInputSources::keyboardType() { return link_->query(KeyboardType{}); }

std::uint64_t SimulatedInputSources::addObserver(std::string name, std::function<void()> callback) {
  // Each notification reaches the observer's own address on the main actor.
  auto [address, subscription] = link_->openCallbacks<InputSourcesChanged>(
      Dispatch::DispatchQueue::main().executor(),
      [callback = std::move(callback)](const InputSourcesChanged&) { callback(); });
  // A query and not a post, because the world's number for the observer is needed as the key of
  // `observers_` and as the caller's handle for removal.
  auto observer = link_->query(AddInputSourceObserver{std::move(name), std::move(address)});
  // Locked only after the answer has come, so the mutex is not held while waiting for the world.
  std::lock_guard lock(mutex_);
  observers_[observer] = std::move(subscription);
  return observer;
}

void SimulatedInputSources::removeObserver(std::uint64_t observer) {
  // Posted before the local lookup, so the world is told even when the number is not in
  // `observers_`. Such a number then ends the call without a change here.
  link_->post(RemoveInputSourceObserver{observer});
  WorldSubscription ending;
  {
    std::lock_guard lock(mutex_);
    auto found = observers_.find(observer);
    if (found == observers_.end()) return;
    ending = std::move(found->second);
    observers_.erase(found);
  }
  // `ending` closes the address here, outside the lock.
}

void TableKeyTranslator::addTable(KeyLayoutTable table) {
  // Held as shared and const, so a translation under way can go on reading a table that another
  // thread replaces.
  auto shared = std::make_shared<const KeyLayoutTable>(std::move(table));
  std::lock_guard lock(mutex_);
  // Keeps at most one added table per name.
  std::erase_if(added_, [&shared](const auto& entry) { return entry->name == shared->name; });
  added_.push_back(std::move(shared));
}

// Gets the table's name from the layout bytes, looks among the added tables and falls back to the
// built-in ones, so an added table wins over a built-in one of the same name. On failure `output`
// is left untouched. The keyboard type has no influence and is unnamed for that reason.
Carbon::OSStatus TableKeyTranslator::translate(std::span<const std::uint8_t> layout, std::uint16_t keyCode,
                                               std::uint16_t keyAction, std::uint32_t modifierKeyState, std::uint32_t,
                                               Carbon::OptionBits options, std::uint32_t& deadKeyState,
                                               std::u16string& output) {
  auto name = keyLayoutName(layout);
  if (!name) return Carbon::kUCInvalidKeyLayout;
  // Keeps an added table alive after the lock is released, since `table` is a plain pointer. A
  // built-in table needs no such owner here.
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
  // `deadKeyState` goes in and out by reference: it is what links a dead key to the next call, so
  // a caller has to pass the same variable for consecutive keys.
  auto text = translateKey(*table, keyCode, keyAction, modifierKeyState,
                           (options & Carbon::kUCKeyTranslateNoDeadKeysMask) != 0, deadKeyState);
  if (!text) return Carbon::paramErr;
  output = std::move(*text);
  return Carbon::noErr;
}

void installCarbon(const std::shared_ptr<WorldLink>& link, pid_t self) {
  Carbon::installHotKeyService(std::make_shared<SimulatedHotKeys>(link, self));
  Carbon::installInputSourceService(std::make_shared<SimulatedInputSources>(link, self));
  // The translator takes neither link nor process ID, as it works from tables alone.
  Carbon::installKeyTranslator(std::make_shared<TableKeyTranslator>());
}

}  // namespace SimulatedDesktop
