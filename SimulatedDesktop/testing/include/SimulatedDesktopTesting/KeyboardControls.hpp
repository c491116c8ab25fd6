#pragma once

#include <sys/types.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "Carbon/InputSourceService.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldLink.hpp"

namespace SimulatedDesktop::testing {

// What a user or another process does to the keyboard's input sources and
// hot keys, from the test thread (each a synchronous world query).
class KeyboardControls {
 public:
  explicit KeyboardControls(std::shared_ptr<WorldLink> link) : link_(std::move(link)) {}

  // Selects an input source as the user does; false for one that cannot be.
  bool setInputSource(const std::string& identifier);
  // Installs a further input source.
  void addInputSource(const InputSourceDescription& description);
  // The next input-source action `action` fails with `status`.
  void failNextInputSourceAction(Carbon::InputSourceAction action, Carbon::OSStatus status);
  // Hides a property of a source from the reads.
  void withholdProperty(const std::string& identifier, std::string key);
  // The next hot-key call `operation` of `pid` fails with `status`.
  void failNextHotKeyCall(pid_t pid, HotKeyOperation operation, Carbon::OSStatus status);
  std::optional<std::string> selectedInputSource();

  // A user's hands on the keys (`WorldKeyboard`'s controls): a stroke with
  // modifiers, a key held, let go or repeated, and text typed key by key
  // (false, typing nothing, when a character has no key).
  void press(ApplicationServices::CGKeyCode key, const std::vector<ApplicationServices::CGKeyCode>& modifiers = {});
  void hold(ApplicationServices::CGKeyCode key);
  void release(ApplicationServices::CGKeyCode key);
  void repeat(ApplicationServices::CGKeyCode key);
  bool type(const std::string& text);

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop::testing
