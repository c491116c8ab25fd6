/*
 * Changes and reads the simulated world's input sources, hot keys and keyboard. Each method wraps
 * its action in a closure and hands it to the link's query under a short label, and the closure
 * reaches the right part of the World it receives. Closures that capture parameters by reference
 * depend on query being done with them when it returns.
 */
#include "SimulatedDesktopTesting/KeyboardControls.hpp"

#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"

namespace SimulatedDesktop::testing {

bool KeyboardControls::setInputSource(const std::string& identifier) {
  return link_->query("setInputSource",
                      [&identifier](World& world) { return world.inputSources().setInputSource(identifier); });
}

void KeyboardControls::addInputSource(const InputSourceDescription& description) {
  link_->query("addInputSource", [&description](World& world) { world.inputSources().add(description); });
}

void KeyboardControls::failNextInputSourceAction(Carbon::InputSourceAction action, Carbon::OSStatus status) {
  link_->query("scriptInputSourceStatus",
               [action, status](World& world) { world.inputSources().scriptStatus(action, status); });
}

// The closure moves key out of the caller's parameter, so it can run only once with the full
// value; a second run would find a moved-from string.
void KeyboardControls::withholdProperty(const std::string& identifier, std::string key) {
  link_->query("withholdProperty", [&identifier, &key](World& world) {
    world.inputSources().withholdProperty(identifier, std::move(key));
  });
}

// The failure is set for one process and one operation, so both have to match the call that a test
// wants to fail.
void KeyboardControls::failNextHotKeyCall(pid_t pid, HotKeyOperation operation, Carbon::OSStatus status) {
  link_->query("scriptHotKeyStatus",
               [pid, operation, status](World& world) { world.hotKeys().failNext(pid, operation, status); });
}

// An empty optional is handed on as it comes from the world, so callers must allow for no
// selection.
std::optional<std::string> KeyboardControls::selectedInputSource() {
  return link_->query("selectedInputSource", [](World& world) { return world.inputSources().selected(); });
}

// The key is copied into the closure but the modifiers are only referenced, so the list must
// outlive the query. Unlike hold, release and repeat, this takes the modifiers along in the same
// call.
void KeyboardControls::press(ApplicationServices::CGKeyCode key,
                             const std::vector<ApplicationServices::CGKeyCode>& modifiers) {
  link_->query("pressKey", [key, &modifiers](World& world) { world.keyboard().press(key, modifiers); });
}

void KeyboardControls::hold(ApplicationServices::CGKeyCode key) {
  link_->query("holdKey", [key](World& world) { world.keyboard().hold(key); });
}

void KeyboardControls::release(ApplicationServices::CGKeyCode key) {
  link_->query("releaseKey", [key](World& world) { world.keyboard().release(key); });
}

void KeyboardControls::repeat(ApplicationServices::CGKeyCode key) {
  link_->query("repeatKey", [key](World& world) { world.keyboard().repeat(key); });
}

bool KeyboardControls::type(const std::string& text) {
  return link_->query("typeText", [&text](World& world) { return world.keyboard().type(text); });
}

}  // namespace SimulatedDesktop::testing
