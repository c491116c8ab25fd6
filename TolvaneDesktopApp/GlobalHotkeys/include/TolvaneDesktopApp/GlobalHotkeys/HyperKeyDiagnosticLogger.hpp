#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Date.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/Records/SettingsHyperKeyRequestOutputs.hpp"
#include "TolvaneHyperKey/HID+Key.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneKit/Concurrency/Actor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

namespace tolvane::Log {
class File;
}

namespace tolvane {

// The Hyper key's diagnostic log: while the user has it on, every event the
// Hyper key machinery reports becomes one line of a plain-text file of its
// own in the program's logs folder ("tolvane-m-hyperkey-<start>.log"). It
// is the one place key codes and key events are written. An actor: its
// state lives on its own strand; its events task runs there too and holds
// the logger. The shared instance is made on first use and never destroyed.
class HyperKeyDiagnosticLogger : public std::enable_shared_from_this<HyperKeyDiagnosticLogger> {
 public:
  using Status = SettingsHyperKeyDiagnosticLoggingStatusRequestOutput;

  // The process's logger, writing into the program's logs folder, whose
  // "Logs" folder and identifier folder are the logger's own.
  static std::shared_ptr<HyperKeyDiagnosticLogger> shared();
  // A logger writing into `folder`, whose last `ownedFolderLevels` folders
  // are its own (made 0700 and never followed as links).
  static std::shared_ptr<HyperKeyDiagnosticLogger> make(Foundation::URL folder, int ownedFolderLevels);

  HyperKeyDiagnosticLogger(const HyperKeyDiagnosticLogger&) = delete;
  HyperKeyDiagnosticLogger& operator=(const HyperKeyDiagnosticLogger&) = delete;
  ~HyperKeyDiagnosticLogger();

  // Opens (or reopens: one file per second) the file for `startedAt`,
  // writes "Hyper Key diagnostic logging enabled" and starts the events
  // task. Never throws: a folder or file that cannot be made is logged
  // ("Failed to enable Hyper Key diagnostic logging") and leaves it off.
  // For callers that found it off.
  Async<void> enableLogging(Foundation::Date startedAt);
  // Writes "Hyper Key diagnostic logging " and `reason` when a file is
  // open, logs "Disabled Hyper Key diagnostic logging", stops the events
  // task and closes the file. Never throws.
  Async<void> disableLogging(std::string reason);
  // Whether it is on, the file's path and the start in milliseconds.
  Async<Status> status();
  // The settings request in one turn: on with the current date when asked
  // on and off, off "disabled by user" when asked off and on; then the
  // status.
  Async<Status> setEnabled(bool enabled);

  // Writes one line of `text`, stamped now, when logging is on at the
  // logger's next turn; nothing otherwise. Any thread; returns at once.
  // (For the hotkeys' own diagnostic lines.)
  void log(std::string text);

  // --- The texts of the lines (any thread) ---

  // "[" stamp "] " text, the stamp "yyyy-MM-dd HH:mm:ss.SSS" in the
  // current time zone.
  static std::string line(Foundation::Date timestamp, const std::string& text);
  // "tolvane-m-hyperkey-" "yyyyMMdd-HHmmss" ".log".
  static std::string fileName(Foundation::Date startedAt);
  // The "event=…" text of an event.
  static std::string eventText(const HyperKey::DiagnosticsEvent::EventType& eventType);
  // "caps-lock", "left-control", …, "f1" … "f12", "f20".
  static std::string keyName(HID::Key key);
  // "none", or "source->target" pairs by the source's usage, joined by ",".
  static std::string keyMapText(const HyperKey::KeyMap& keyMap);
  // A Hyper key's usage as "caps-lock(57)"; another as "18 (0x12)".
  static std::string usageText(std::uint32_t usage);
  // "key-down", "tap-disabled-timeout", …, "unknown(99)".
  static std::string eventTypeText(std::uint32_t eventType);
  // "none (0x0)", or the set flags' names joined by "+" and the value.
  static std::string flagsText(std::uint64_t flags);
  // A standard key's first representation and its code ("A(0)"), or the
  // decimal code.
  static std::string keyCodeText(std::int64_t keyCode);

  // --- Caps Lock mapping conflicts ---

  // The keyboards on which Caps Lock is mapped to another key, as
  // "Caps Lock -> <target>" and " (<keyboard>)" when the keyboard has a
  // name, without repeats, sorted. Reads the current host's global
  // preferences and the HID keyboards afresh; never fails.
  static std::vector<std::string> capsLockModifierMappingConflicts();

  // The file open now, for tests.
  const Log::File* fileForTesting() const { return file_.get(); }

 private:
  HyperKeyDiagnosticLogger(Foundation::URL folder, int ownedFolderLevels);

  void enableOnActor(Foundation::Date startedAt);
  void disableOnActor(const std::string& reason);
  Status statusOnActor() const;
  void write(Foundation::Date timestamp, const std::string& text) const;
  void startEventsTask();

  Actor actor_{"HyperKeyDiagnosticLogger"};
  Foundation::URL folder_;
  int ownedFolderLevels_;
  // On the actor.
  std::unique_ptr<Log::File> file_;
  std::optional<Foundation::Date> startedAt_;
  std::optional<Task<void>> eventsTask_;
};

}  // namespace tolvane
