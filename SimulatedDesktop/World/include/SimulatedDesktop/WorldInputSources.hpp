#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Carbon/InputSourceService.hpp"
#include "CoreFoundation/PropertyList.hpp"

namespace SimulatedDesktop {

class World;

// One input source of the world, as a seed or a test describes it.
struct InputSourceDescription {
  std::string identifier;
  std::string localizedName;
  std::optional<std::string> bundleIdentifier = {};
  std::optional<std::string> inputModeIdentifier = {};
  // The platform's texts (`Carbon::kTISCategory…`, `Carbon::kTISType…`).
  std::string category = "TISCategoryKeyboardInputSource";
  std::string type = "TISTypeKeyboardLayout";
  bool asciiCapable = false;
  bool enableCapable = true;
  bool selectCapable = true;
  bool enabled = true;
  std::vector<std::string> languages = {};
  // The name of its layout table (`WorldKeyLayouts.hpp`); input methods
  // and palettes have none.
  std::optional<std::string> layout = {};
  std::optional<std::string> iconURL = {};
};

// The world's input sources: the installed sources with their properties
// and layout data, which are enabled, the selected keyboard source and the
// most recent ASCII-capable one; the keyboard type; scripted statuses of
// the four actions; observers of the two notifications (posted to their
// executors); the text a key types in the selected layout. Part of the
// world: every member runs on the world's queue.
class WorldInputSources {
 public:
  explicit WorldInputSources(World& world);
  WorldInputSources(const WorldInputSources&) = delete;
  WorldInputSources& operator=(const WorldInputSources&) = delete;

  // Installs a source. Throws `std::invalid_argument` for an empty or
  // taken identifier or an unknown layout table.
  void add(const InputSourceDescription& description);
  // Whether the world has a keyboard: an enabled ASCII-capable layout.
  bool hasKeyboard() const;
  // Selects a source as the user does (the menu, a shortcut): false,
  // changing nothing, for an unknown, disabled or unselectable one.
  // Observers of the selection hear of a change.
  bool setInputSource(const std::string& identifier);
  std::optional<std::string> selected() const { return selected_; }
  std::optional<std::string> mostRecentASCIICapable() const { return mostRecentASCII_; }
  std::vector<InputSourceDescription> sources() const;

  // --- What the input-source calls read and do ---
  std::vector<std::string> list(const CoreFoundation::PropertyList::Dictionary& properties,
                                bool includeAllInstalled) const;
  std::vector<std::string> asciiCapableList() const;
  std::optional<std::string> current(Carbon::CurrentInputSource which) const;
  std::optional<std::string> forLanguage(const std::string& language) const;
  std::optional<CoreFoundation::PropertyList> property(const std::string& identifier, std::string_view key) const;
  // An action of process `pid`: a scripted status first; then the rules
  // (an unknown source, selecting a disabled or unselectable one, enabling
  // one that is not enable-capable, disabling the selected one or the last
  // enabled ASCII-capable layout: `paramErr`).
  Carbon::OSStatus perform(pid_t pid, Carbon::InputSourceAction action, const std::string& identifier);
  // The next `action` fails with `status`.
  void scriptStatus(Carbon::InputSourceAction action, Carbon::OSStatus status);
  // Hides a property of a source from the reads (a broken source).
  void withholdProperty(const std::string& identifier, std::string key);

  std::uint8_t keyboardType() const { return keyboardType_; }
  void setKeyboardType(std::uint8_t type) { keyboardType_ = type; }

  // --- Notifications ---
  std::uint64_t addObserver(std::string name, boost::asio::any_io_executor executor, std::function<void()> callback);
  void removeObserver(std::uint64_t observer);
  std::size_t observerCount() const { return observers_.size(); }

  // --- Typing ---
  // The text a key types with the event flags (`CGEventFlags`) in the
  // selected source's layout (the most recent ASCII-capable layout when
  // it has none), dead keys carried from one key to the next: nothing for
  // a key that types nothing (a dead key, a modifier, a key with command
  // or control held). UTF-8.
  std::optional<std::string> keyText(std::uint16_t keyCode, std::uint64_t eventFlags);
  // The same for one stroke on its own: no dead key before it, and the
  // carried dead-key state left as it is (for look-ups).
  std::optional<std::string> keyTextAlone(std::uint16_t keyCode, std::uint64_t eventFlags) const;

 private:
  struct Source {
    InputSourceDescription description;
    std::set<std::string> withheld;
  };
  struct Observer {
    std::string name;
    boost::asio::any_io_executor executor;
    std::shared_ptr<const std::function<void()>> callback;
  };
  const Source* find(const std::string& identifier) const;
  Source* find(const std::string& identifier);
  std::optional<CoreFoundation::PropertyList> propertyOf(const Source& source, std::string_view key) const;
  void notify(std::string_view name);
  void select(const Source& source);
  bool isKeyboardLayout(const Source& source) const;
  std::optional<std::string> translate(std::uint16_t keyCode, std::uint64_t eventFlags,
                                       std::uint32_t& deadKeyState) const;

  World& world_;
  std::vector<Source> sources_;
  std::optional<std::string> selected_;
  std::optional<std::string> mostRecentASCII_;
  std::uint8_t keyboardType_ = 40;
  std::map<Carbon::InputSourceAction, std::deque<Carbon::OSStatus>> scripted_;
  std::map<std::uint64_t, Observer> observers_;
  std::uint64_t nextObserver_ = 1;
  std::uint32_t deadKeyState_ = 0;
};

}  // namespace SimulatedDesktop
