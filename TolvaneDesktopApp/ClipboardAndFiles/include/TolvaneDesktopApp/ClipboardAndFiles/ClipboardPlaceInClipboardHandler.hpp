#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardEntry.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Continuation.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Concurrency/TaskTimeout.hpp"

// "clipboard.placeInClipboard": puts a clipboard entry on the general
// pasteboard, or pastes it into the application the user was working in
// with the clipboard of before put back shortly after. Requests run one at
// a time on the main actor; a burst of pastes shares one target and one
// saved clipboard, restored only after the last of them.
namespace tolvane::ClipboardAndFiles {

struct ClipboardPlaceInClipboardHandler {
  struct Input {
    PasteableEntry entry;
    std::optional<bool> shouldCloseWindow;
    std::optional<bool> overridePasteboard;
    std::optional<bool> excludeMainWindow;
    std::optional<bool> throwsOnTimeout;
    std::optional<bool> waitForPaste;
  };

  // The failures of a placement. No text of their own: the reply carries
  // the platform's general description (the text of `invalidState` is its
  // payload, for the log).
  class Error final : public Foundation::ErrorBase<Error> {
   public:
    enum class Case : std::uint8_t {
      invalidState,
      emptyEntry,
      pasteboardWriteFailed,
      invalidTargetApplication,
      pasteTimeout
    };
    explicit Error(Case value, std::string text = {}) : value_(value), text_(std::move(text)) {}
    Case value() const { return value_; }
    const std::string& text() const { return text_; }
    std::string typeName() const override { return "TolvaneDesktopApp.ClipboardPlaceInClipboardHandler.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_); }
    std::string debugDescription() const override;
    bool operator==(const Error& other) const { return value_ == other.value_ && text_ == other.text_; }

   private:
    Case value_;
    std::string text_;
  };

  // The target of a burst: the application, and its window when the entry
  // of the history named one.
  struct FrontMost {
    AppKit::NSRunningApplication runningApp;
    std::weak_ptr<AppKit::NSWindow> window;
  };

  // The state the requests of one burst share. Main actor.
  struct State {
    // Requests waiting for their turn, oldest first.
    std::vector<Continuation<void>> continuations;
    std::optional<FrontMost> frontMost;
    // The clipboard as it was before the burst.
    std::optional<std::vector<std::shared_ptr<AppKit::NSPasteboardItem>>> cachedItems;
  };

  static constexpr std::string_view method = "clipboard.placeInClipboard";
  using Output = void;
  static Async<void> handle(Input input, IPCComponent source);

  // The wait for the target's read (0.3 s, tolerance 0.01 s) when the
  // paste is waited for; the settle after an activation or a `paste:`
  // (0.025 s); the delay of the restore (0.18 s, tolerance 0.02 s).
  static constexpr Duration kPasteWait = std::chrono::milliseconds(300);
  static constexpr Duration kPasteWaitTolerance = std::chrono::milliseconds(10);
  static constexpr Duration kSettle = std::chrono::milliseconds(25);
  static constexpr Duration kRestoreDelay = std::chrono::milliseconds(180);
  static constexpr Duration kRestoreTolerance = std::chrono::milliseconds(20);

  // Serialises the requests and runs the paste operation. Main actor.
  static Async<void> chain(Input input, IPCComponent source, std::optional<Duration> wait,
                           std::optional<Duration> tolerance);
  // The paste operation. Main actor.
  static Async<void> paste(PasteableEntry entry, IPCComponent source, bool excludeMainWindow, bool override,
                           bool closingMain, bool throwsOnTimeout, std::optional<Duration> wait,
                           std::optional<Duration> tolerance);
  // Writes `items` back 0.18 s from now, replacing a restore already
  // scheduled. Main actor.
  static void scheduleRestore(std::vector<std::shared_ptr<AppKit::NSPasteboardItem>> items);
  // Clears the pasteboard and writes `items` marked restored; logs "Failed
  // to restore pasteboard content" when the write fails. Main actor.
  static void restorePasteboard(const std::vector<std::shared_ptr<AppKit::NSPasteboardItem>>& items);

  // For tests: whether a burst runs, and whether a restore is pending.
  static bool hasCurrentStateForTesting();
  static bool hasPendingRestoreForTesting();
};

BOOST_DESCRIBE_STRUCT(ClipboardPlaceInClipboardHandler::Input, (),
                      (entry, shouldCloseWindow, overridePasteboard, excludeMainWindow, throwsOnTimeout, waitForPaste))

// Puts the clipboard handlers into their slots.
RequestHandlerSlots& replaceClipboardHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ClipboardAndFiles
