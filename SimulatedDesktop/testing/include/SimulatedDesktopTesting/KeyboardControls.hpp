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

  // A user's hands (the world's keyboard controls; each a synchronous world
  // query, its effects on this process's main actor still to run): a
  // stroke with modifier keys, a key held, a held key let up.
  void press(ApplicationServices::CGKeyCode key, const std::vector<ApplicationServices::CGKeyCode>& modifiers = {});
  void hold(ApplicationServices::CGKeyCode key);
  void release(ApplicationServices::CGKeyCode key);

 private:
  std::shared_ptr<WorldLink> link_;
};

}  // namespace SimulatedDesktop::testing
