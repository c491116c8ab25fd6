/*
 * Records hotkeys for a page and turns key codes into key names. Starting a recording subscribes
 * to local raw keyboard events, suspends the Game Overlay hotkey and, when the source page has a
 * window, watches that window for closing; stopping undoes these steps. Recorded events go back to
 * the page that asked, in detached tasks. The recorder state is shared by the whole process and is
 * reached on the main thread, so the request handlers hop to the main actor before they touch it.
 */
#include "TolvaneDesktopApp/MenuBarExtras/HotkeyRecordingHandlers.hpp"

#include <exception>
#include <optional>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "Carbon/TextInputSources.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/NotificationCenter.hpp"
#include "MenuBarExtras+MainActor.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneFoundation/NotificationCenter+Streams.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneKit/Concurrency/AnyTask.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence+ForEach.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layout.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+RawSubscription.hpp"
#include "TolvaneMacOSUtils/Keyboard/SymbolicHotkey.hpp"
#include "TolvaneMacOSUtils/Keyboard/TISInputSource.hpp"

namespace tolvane {

namespace {

using Modifier = GeneralEmitKeyboardEventRequestInput::Modifier;
using Trigger = Keyboard::Modifiers::Trigger;

// A trigger that fits either side gives no text, so the record says which modifier was held but
// not on which side.
std::optional<std::string> directionality(Trigger side) {
  switch (side) {
    case Trigger::left:
      return "left";
    case Trigger::right:
      return "right";
    case Trigger::any:
      break;
  }
  return std::nullopt;
}

// The recorder, one per process; main actor only.
struct RecorderState {
  // Non-null means a recording is running; isRecording and the start path both test this pointer.
  std::shared_ptr<Keyboard::RawEventSubscription> recordingSubscription;
  std::optional<AnyTask> windowCloseObservation;
  // Set after our own disable succeeded, so a stop gives back just what a start took away.
  bool isGameOverlaySuspended = false;
};

RecorderState& recorder() {
  // Trivially small and touched only on the main actor; never destroyed,
  // so a task that ends at exit finds it.
  static Foundation::NoDestructor<RecorderState> state;
  return *state;
}

void suspendGameOverlayHotkey() {
  const auto& hotkey = SymbolicHotkey::gameOverlay;
  // A hotkey that was off before the recording leaves the flag false, and the later stop will not
  // switch it on.
  if (!hotkey.isEnabled()) return;
  try {
    hotkey.disable();
    recorder().isGameOverlaySuspended = true;
  } catch (const Foundation::Error& error) {
    Log::logger::error(Log::Domains::App{}, "Failed to suspend Game Overlay hotkey while recording", error.clone());
  }
}

void resumeGameOverlayHotkey() {
  if (!recorder().isGameOverlaySuspended) return;
  try {
    SymbolicHotkey::gameOverlay.enable();
    recorder().isGameOverlaySuspended = false;
  } catch (const Foundation::Error& error) {
    // The flag stays: the next stop tries again.
    Log::logger::error(Log::Domains::App{}, "Failed to restore Game Overlay hotkey after recording", error.clone());
  }
}

// Stops the recording when the page's window closes.
void observeWindowClose(const std::shared_ptr<AppKit::NSWindow>& window) {
  // The loop body holds the window weakly, so its closure does not keep a closed window alive.
  std::weak_ptr<AppKit::NSWindow> weak = window;
  auto closes = notifications(Foundation::NotificationCenter::defaultCenter(),
                              {Foundation::Notification::Name(AppKit::NSWindowWillCloseNotification)}, window);
  recorder().windowCloseObservation =
      forEach(std::move(closes), [weak](Foundation::Notification notification) -> Async<void> {
        auto window = weak.lock();
        // Compared by address: a notification from another window, or one that comes after the
        // window is gone, is skipped.
        if (!window || notification.object().get() != static_cast<const void*>(window.get())) co_return;
        // stopRecording insists on the main thread, so the body reaches it through a main-actor
        // task and waits for that to finish.
        auto stopping = MainActor::startTask([]() -> Async<void> {
          HotkeyToggleRecordingHandler::stopRecording();
          co_return;
        });
        co_await stopping.value();
      });
}

}  // namespace

// Keeps the order of individualModifiers. Left Command with Shift of either side gives {"Meta",
// "left"} and {"Shift", no side}.
std::vector<Modifier> keyboardEventModifiers(Keyboard::Modifiers modifiers) {
  std::vector<Modifier> list;
  for (const auto& single : modifiers.individualModifiers()) {
    if (auto side = single.isCommand()) {
      list.push_back({"Meta", directionality(*side)});
    } else if (auto side = single.isOption()) {
      list.push_back({"Alt", directionality(*side)});
    } else if (auto side = single.isControl()) {
      list.push_back({"Ctrl", directionality(*side)});
    } else if (auto side = single.isShift()) {
      list.push_back({"Shift", directionality(*side)});
    } else if (single.isFunction()) {
      list.push_back({"Fn", std::nullopt});
    }
    // Caps lock has no record.
  }
  return list;
}

Async<void> HotkeyToggleRecordingHandler::handle(Input input, IPCComponent source) {
  // The request values are copied into the closure, which runs on the main actor, while this
  // coroutine waits for the result.
  auto toggling =
      MenuBarExtras::onMainActor<void>([input, source] { toggleRecording(input.enabled, input.suppress, source); });
  co_await std::move(toggling);
}

// Starting while a recording runs changes nothing: the first source and its suppress choice stay
// in force. To switch page or mode, the caller has to stop first.
void HotkeyToggleRecordingHandler::toggleRecording(bool enabled, bool suppress, const IPCComponent& source) {
  Dispatch::preconditionMainThread("The hotkey recorder");
  if (!enabled) {
    stopRecording();
    return;
  }
  auto& state = recorder();
  if (state.recordingSubscription) return;
  // The suppress choice is used twice and has to agree: it picks the operation of the
  // subscription, and the callback returns it for each event.
  state.recordingSubscription = Keyboard::subscribeToRawEvents(
      Keyboard::Scope::local, suppress ? Keyboard::RawEventOperation::suppress : Keyboard::RawEventOperation::regular,
      [source, suppress](const Keyboard::RawEvent& event) { return handleRecordedEvent(event, source, suppress); });
  // Comes after the subscription, so a failed subscribe that throws leaves the system hotkey
  // untouched.
  suspendGameOverlayHotkey();
  const auto page = source.frontendIdentifier();
  // The backend has no window to watch.
  if (!page) return;
  // The window owner is held weakly by the services and may already be gone; that case ends up the
  // same as a page without a window.
  auto windows = MenuBarExtras::services().windows.lock();
  auto window = windows ? windows->window(*page) : nullptr;
  // Without a window the recording ends by request only.
  if (!window) return;
  observeWindowClose(window);
}

// May be called when nothing is recording: each part checks its own state. Such a call still
// retries a hotkey restore that failed at an earlier stop.
void HotkeyToggleRecordingHandler::stopRecording() {
  Dispatch::preconditionMainThread("The hotkey recorder");
  auto& state = recorder();
  // The state is emptied before cancel runs, so code reached from cancel already sees the
  // recording as ended.
  if (auto subscription = std::move(state.recordingSubscription)) {
    state.recordingSubscription.reset();
    subscription->cancel();
  }
  if (state.windowCloseObservation) {
    // When the window closes, the task cancelled here is the one waiting for this very call.
    // Moving it out first leaves the state empty before the cancel takes effect.
    auto observation = std::move(*state.windowCloseObservation);
    state.windowCloseObservation.reset();
    observation.cancel();
  }
  resumeGameOverlayHotkey();
}

bool HotkeyToggleRecordingHandler::isRecording() {
  Dispatch::preconditionMainThread("The hotkey recorder");
  return recorder().recordingSubscription != nullptr;
}

bool HotkeyToggleRecordingHandler::isGameOverlaySuspended() {
  Dispatch::preconditionMainThread("The hotkey recorder");
  return recorder().isGameOverlaySuspended;
}

// Builds the record at once, on the caller's thread, and leaves the sending to a task, so the
// returned suppress answer does not wait for the page.
bool HotkeyToggleRecordingHandler::handleRecordedEvent(const Keyboard::RawEvent& event, const IPCComponent& destination,
                                                       bool suppress) {
  // Read anew for each event, so a layout switched in the middle of a recording applies from the
  // next key on.
  const auto pair = Keyboard::current();
  GeneralEmitKeyboardEventRequestInput input;
  input.keyboardSequence.modifiers = keyboardEventModifiers(event.modifiers());
  for (auto code : event.keyCodes()) {
    auto name = keyName(code, *pair.selected, *pair.ascii);
    input.keyboardSequence.keys.push_back({code, std::move(name.equivalent), std::move(name.fallbackASCII)});
  }
  // Each event's send runs on its own; its outcome is dropped (the page may
  // be gone, and the backend is no page).
  MainActor::startDetachedTask([input = std::move(input), destination]() mutable -> Async<void> {
    try {
      // A source without a page identifier takes the throw below, which the catch swallows, so no
      // event is sent for it.
      const auto page = destination.frontendIdentifier();
      if (!page) {
        throw RequestHandlerError(RequestHandlerErrorReason::requestSourceExpectedToBeWebview(destination.rawValue()));
      }
      auto sending = IPCClient{}.frontend.general.emitKeyboardEvent(destination, std::move(input));
      co_await std::move(sending);
    } catch (...) {
    }
  });
  return suppress;
}

Async<HotkeyTranslateKeyCodesHandler::Output> HotkeyTranslateKeyCodesHandler::handle(Input input,
                                                                                     IPCComponent /*source*/) {
  auto translating = MenuBarExtras::onMainActor<Output>([input = std::move(input)] {
    const auto pair = keyboards(input.inputSourceId);
    Output output;
    // One translation per key code, in the same order and with repeats kept, so the caller can
    // match the lists by index.
    output.translations.reserve(input.keyCodes.size());
    for (auto code : input.keyCodes) {
      auto name = keyName(code, *pair.selected, *pair.ascii);
      output.translations.push_back({std::move(name.equivalent), std::move(name.fallbackASCII)});
    }
    return output;
  });
  co_return co_await std::move(translating);
}

// Falls back to the current pair when the id is missing or empty, matches no input source, or
// yields no keyboard. A match replaces the selected layout alone; the ASCII layout stays the
// current one.
Keyboard::Pair HotkeyTranslateKeyCodesHandler::keyboards(const std::optional<std::string>& inputSourceId) {
  auto pair = Keyboard::current();
  if (!inputSourceId || inputSourceId->empty()) return pair;
  const auto sources = TISInputSource::availableInputSources(
      true, [&inputSourceId](TISInputSource::Filter& filter) { filter.identifier = *inputSourceId; });
  if (sources.empty()) return pair;
  // The first match is taken, combined with the hardware keyboard type last used.
  auto keyboard = Keyboard::make(sources.front(), Carbon::LMGetKbdType());
  if (!keyboard) return pair;
  return Keyboard::Pair{std::move(keyboard), pair.ascii};
}

}  // namespace tolvane
