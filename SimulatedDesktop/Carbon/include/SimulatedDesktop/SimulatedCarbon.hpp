#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "Carbon/HotKeyService.hpp"
#include "Carbon/InputSourceService.hpp"
#include "Carbon/UnicodeKeyTranslation.hpp"
#include "SimulatedDesktop/WorldKeyLayouts.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop {

// The hot-key service over the world: registrations are the world's for
// the process `self`; its hot-key events are the world's callbacks to an
// address of this service on the main actor (the main queue's executor,
// taken at the first registration after the sink is set, when the main
// loop is bound). Calls are synchronous
// world queries (any thread but the world's). Shares the link.
class SimulatedHotKeys final : public Carbon::HotKeyService {
 public:
  SimulatedHotKeys(std::shared_ptr<WorldLink> link, pid_t self);

  Carbon::OSStatus registerHotKey(std::uint32_t keyCode, std::uint32_t modifiers, Carbon::EventHotKeyID hotKeyID,
                                  std::uint64_t& reference) override;
  Carbon::OSStatus unregisterHotKey(std::uint64_t reference) override;
  Carbon::OSStatus installEventHandlerStatus() override;
  void setEventSink(std::function<void(const Carbon::HotKeyEvent&)> sink) override;

 private:
  void connectIfNeeded();

  std::shared_ptr<WorldLink> link_;
  pid_t self_;
  std::mutex mutex_;
  std::function<void(const Carbon::HotKeyEvent&)> sink_;
  bool connected_ = false;
  // The subscription of the address the world sends this process's hot-key
  // events to, once connected.
  WorldSubscription connection_;
};

// The input-source service over the world's input sources, as process
// `self`. Observers run on the main queue's executor (the platform's
// notifications reach a process's main run loop). Shares the link.
class SimulatedInputSources final : public Carbon::InputSourceService {
 public:
  SimulatedInputSources(std::shared_ptr<WorldLink> link, pid_t self);

  std::vector<std::string> list(const CoreFoundation::PropertyList::Dictionary& properties,
                                bool includeAllInstalled) override;
  std::vector<std::string> asciiCapableList() override;
  std::optional<std::string> current(Carbon::CurrentInputSource which) override;
  std::optional<std::string> forLanguage(const std::string& language) override;
  std::optional<CoreFoundation::PropertyList> property(const std::string& identifier, std::string_view key) override;
  Carbon::OSStatus perform(Carbon::InputSourceAction action, const std::string& identifier) override;
  std::uint8_t keyboardType() override;
  std::uint64_t addObserver(std::string name, std::function<void()> callback) override;
  void removeObserver(std::uint64_t observer) override;

 private:
  std::shared_ptr<WorldLink> link_;
  pid_t self_;
  // Each observer's callback subscription, until it is removed.
  std::mutex mutex_;
  std::map<std::uint64_t, WorldSubscription> observers_;
};

// The key translator over the world's layout tables (the layout data
// names its table), with tables a test adds. Thread-safe: the added tables
// sit behind a mutex held to look one up.
class TableKeyTranslator final : public Carbon::KeyTranslator {
 public:
  TableKeyTranslator() = default;

  // Makes a further table known by its name (replacing one of that name).
  void addTable(KeyLayoutTable table);

  // An unknown table is `kUCInvalidKeyLayout`; a key code above 127 is
  // `paramErr`.
  Carbon::OSStatus translate(std::span<const std::uint8_t> layout, std::uint16_t keyCode, std::uint16_t keyAction,
                             std::uint32_t modifierKeyState, std::uint32_t keyboardType, Carbon::OptionBits options,
                             std::uint32_t& deadKeyState, std::u16string& output) override;

 private:
  std::mutex mutex_;
  std::vector<std::shared_ptr<const KeyLayoutTable>> added_;
};

// Installs the three services for the process `self` over `link`.
void installCarbon(const std::shared_ptr<WorldLink>& link, pid_t self);

}  // namespace SimulatedDesktop
