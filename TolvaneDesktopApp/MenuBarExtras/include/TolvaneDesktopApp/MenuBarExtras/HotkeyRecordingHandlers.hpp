#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Raw.hpp"

// Recording a hotkey in a page, and translating key codes for a layout.
namespace tolvane {

// The modifier records of a recorded event: command "Meta", option "Alt",
// control "Ctrl", shift "Shift", each with "left" or "right" when the set
// names the side (both sides held give two records, left first), then "Fn"
// without a side; caps lock gives none. Any thread.
std::vector<GeneralEmitKeyboardEventRequestInput::Modifier> keyboardEventModifiers(Keyboard::Modifiers modifiers);

// "hotkey.toggleRecording": while on, every key event of the application
// goes to the requesting page as "general.emitKeyboardEvent" (each in a
// task of its own, its outcome dropped), swallowed when `suppress`; the
// application's shortcuts are paused then, and the Game Overlay hotkey is
// off until the recording ends. One recorder per process, main actor only.
// The recorded keys go to the page only, never into a log or the journal.
struct HotkeyToggleRecordingHandler {
  struct Input {
    bool enabled = false;
    bool suppress = false;
  };
  static constexpr std::string_view method = "hotkey.toggleRecording";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);

  // Starts (the running recording keeps its page and its choice) or
  // stops. Starting throws only when the key events cannot be subscribed;
  // nothing changes then. Main actor.
  static void toggleRecording(bool enabled, bool suppress, const IPCComponent& source);
  // Ends the recording, if one runs, and gives the Game Overlay hotkey
  // back when the recorder took it (a failed give-back is tried again at
  // the next stop). Safe at any time; main actor.
  static void stopRecording();
  // Whether a recording runs. Main actor.
  static bool isRecording();
  // Whether the recorder holds the Game Overlay hotkey off. Main actor.
  static bool isGameOverlaySuspended();
  // One recorded event: sends the keyboard's state to `destination` and
  // answers `suppress`. Main actor.
  static bool handleRecordedEvent(const Keyboard::RawEvent& event, const IPCComponent& destination, bool suppress);
};

// "hotkey.translateKeyCodes": the label of each key code, in order, for
// the input source named (else the current layout), with the current
// ASCII-capable layout as fallback.
struct HotkeyTranslateKeyCodesHandler {
  struct Input {
    std::vector<std::uint16_t> keyCodes;
    std::optional<std::string> inputSourceId;
  };
  struct Translation {
    std::string equivalent;
    std::optional<std::string> fallbackASCII;
    bool operator==(const Translation&) const = default;
  };
  struct Output {
    std::vector<Translation> translations;
  };
  static constexpr std::string_view method = "hotkey.translateKeyCodes";
  static Async<Output> handle(Input input, IPCComponent source);

  // The layout to translate for and the fallback: the first input source
  // (installed ones included) whose identifier is `inputSourceId`, built
  // for the physical keyboard type, with the current ASCII-capable layout;
  // in every other case (none, empty, unknown, no layout data) the current
  // pair. Throws when the system cannot list its sources. Main actor.
  static Keyboard::Pair keyboards(const std::optional<std::string>& inputSourceId);
};

BOOST_DESCRIBE_STRUCT(HotkeyToggleRecordingHandler::Input, (), (enabled, suppress))
BOOST_DESCRIBE_STRUCT(HotkeyTranslateKeyCodesHandler::Input, (), (keyCodes, inputSourceId))
BOOST_DESCRIBE_STRUCT(HotkeyTranslateKeyCodesHandler::Translation, (), (equivalent, fallbackASCII))
BOOST_DESCRIBE_STRUCT(HotkeyTranslateKeyCodesHandler::Output, (), (translations))

}  // namespace tolvane
