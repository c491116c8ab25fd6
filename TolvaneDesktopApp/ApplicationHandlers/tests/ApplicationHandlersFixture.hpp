/*
 * Runs capture tests against the simulated desktop and records what the code under test asked of
 * the platform. Construction seeds the world, launches the editor and installs services whose
 * callbacks read settable members and append to record vectors before passing each call on. A test
 * first arranges the selection, clipboard and look-up results, then runs an operation through the
 * capture template, and last compares the outcome with the records. Recorded times count from one
 * movable mark. The services live outside the fixture object and point back into it, so their
 * lifetime is tied to construction and destruction.
 */
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AXValue.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationHandlers+Services.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"
#include "TolvaneMacOSUtils/Workspace/NSApplication+Activation.hpp"

namespace tolvane::testing {

// One screen, the program itself (a regular application) and a U.S.
// keyboard, whose layout types the key equivalents.
inline constexpr std::string_view kApplicationHandlersSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" } ],
  "keyboard": { "inputSources": [ { "id": "com.apple.keylayout.US", "name": "U.S.", "layout": "U.S.",
    "asciiCapable": true, "languages": ["en"] } ], "selected": "com.apple.keylayout.US", "keyboardType": 40 }
})";

// A capture test on the simulated desktop: our own application, a
// frontmost editor whose one field (element 1) has the focus, every wait on
// the test's continuous clock, and records of what the captures asked of
// the platform (each call still goes through to the world).
class ApplicationHandlersFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // One call of the key-event poster: which kind of shortcut, to which
  // process, when.
  struct Posting {
    // True when the shortcut held a SingleStepCode, in which case the code below is filled. For
    // another kind of shortcut this stays false and the code stays empty.
    bool byKeyCode = false;
    std::optional<std::uint16_t> code;
    // Empty when the shortcut was posted without a target application.
    std::optional<pid_t> pid;
    Duration at{};
  };

  ApplicationHandlersFixture() {
    seed(kApplicationHandlersSeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    editor_ = launchFrontmostEditor("com.example.Editor", "Editor");
    setTrusted(true);
    ApplicationHandlers::Services services;
    services.clock = time().continuous();
    // Both look-ups read the same member at call time, so a test may set it after construction. A
    // test in which the two must differ has to install its own services.
    services.previousFrontmostEntityExcludingMainWindow = [this] { return entity_; };
    services.previousFrontmostEntityExcludingOwnWindows = [this] { return entity_; };
    services.menuBarOwningApplication = [this] { return menuBarOwner_; };
    services.activate = [this](const AppKit::NSRunningApplication& application) {
      // Recorded before the hook and the activation, so the time is that of the request even if
      // either of them lets the clock move on.
      activations_.push_back({application.processIdentifier, elapsed()});
      // The exchange empties the member before the hook runs. An activation from inside the hook
      // therefore does not run it again, and the hook may store a successor. It still sees the
      // world as it was before this activation.
      if (auto hook = std::exchange(onActivate_, {})) hook();
      application.activate();
    };
    services.activateSelf = [this]() -> Async<void> {
      // Noted before the wait starts, so the record holds the time of the request and not of its
      // completion.
      selfActivations_.push_back(elapsed());
      co_await NSApplication::activate(std::chrono::seconds(1), std::chrono::milliseconds(100), time().continuous());
    };
    services.virtualize = [this](const Keyboard::Shortcut& shortcut,
                                 const std::optional<AppKit::NSRunningApplication>& application) {
      Posting posting;
      if (const auto* code = std::get_if<Keyboard::Shortcut::SingleStepCode>(&shortcut.kind())) {
        posting.byKeyCode = true;
        posting.code = code->code;
      }
      if (application) posting.pid = application->processIdentifier;
      posting.at = elapsed();
      postings_.push_back(posting);
      // Thrown after the posting is recorded, so a test can still see the failed attempt. A
      // shortcut by key code passes even with the flag set, which lets a test follow a fallback
      // from the equivalent to the code.
      if (failEquivalents_ && !posting.byKeyCode) throw std::runtime_error("no key types this equivalent");
      shortcut.virtualize(application);
    };
    ApplicationHandlers::setServices(std::move(services));
    // Taken after the editor's launch, so that part of the setup does not count in the recorded
    // times.
    start_ = time().continuous()->now();
    runUntilIdle();
  }
  // The installed callbacks capture this object, so they are replaced while its members still
  // exist. Running until idle afterwards lets queued work finish before the record vectors are
  // destroyed.
  ~ApplicationHandlersFixture() override {
    ApplicationHandlers::setServices({});
    runUntilIdle();
  }

  Duration elapsed() { return time().continuous()->now() - start_; }
  // Moves the zero point for later records; earlier ones keep their old offsets. With a reset at
  // 500 ms, an event at 600 ms is recorded as 100 ms.
  void resetClockMark() { start_ = time().continuous()->now(); }

  void setTrusted(bool trusted) {
    query("trust", [trusted](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), trusted); });
  }
  // Goes straight to the world and not through the services, so it adds no activation record and
  // leaves the one-time hook in place.
  void activateInWorld(pid_t pid) {
    query("activate", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
    runUntilIdle();
  }

  // The editor's field holds `value` with `length` units selected from
  // `location`.
  void selectInEditor(const std::string& value, std::int64_t location, std::int64_t length) {
    query("select", [this, value, location, length](SimulatedDesktop::World& world) {
      Foundation::CFRange range{location, length};
      // The value goes in before the range, so that the range is laid over the new text. "hello"
      // with location 1 and length 3 selects "ell".
      world.accessibility().setAttribute({editor_, 1}, "AXValue", value);
      world.accessibility().setAttribute(
          {editor_, 1}, "AXSelectedTextRange",
          *ApplicationServices::AXValueCreate(ApplicationServices::kAXValueTypeCFRange, &range));
    });
  }
  void setEditorAttribute(std::uint64_t element, const std::string& name,
                          std::optional<CoreFoundation::PropertyList> value) {
    query("set", [this, element, name, value](SimulatedDesktop::World& world) {
      world.accessibility().setAttribute({editor_, element}, name, value);
    });
  }
  std::optional<CoreFoundation::PropertyList> editorAttribute(std::uint64_t element, const std::string& name) {
    return query("read", [this, element, name](SimulatedDesktop::World& world) {
      return world.accessibility().copyAttributeValue({editor_, element}, name).value;
    });
  }
  void editorCopies(SimulatedDesktop::TextFieldConduct::Copy copy,
                    std::vector<SimulatedDesktop::TextFieldConduct::CopyType> types = {}) {
    // Starts from a default conduct on each call, so types given in an earlier call are not
    // carried into the one passed here.
    SimulatedDesktop::TextFieldConduct conduct;
    conduct.copy = copy;
    conduct.copyTypes = std::move(types);
    pasteboard().setConduct(editor_, 1, conduct);
  }

  AppKit::NSRunningApplication editorApplication() {
    // The look-up's result is dereferenced directly, so the editor must still be running when this
    // is called.
    return onMain([this] { return *AppKit::NSWorkspace::shared().runningApplication(editor_); });
  }

  // The user's clipboard before a capture: two items, the first with text.
  void userCopiedTwoItems() {
    onMain([] {
      auto first = AppKit::NSPasteboardItem::make();
      first->setString("user's text", AppKit::NSPasteboardTypeString);
      auto second = AppKit::NSPasteboardItem::make();
      second->setString("second", AppKit::NSPasteboardTypeString);
      auto board = AppKit::NSPasteboard::general();
      // A pasteboard has to be cleared before new objects are written, which also drops what an
      // earlier step left there.
      board->clearContents();
      return board->writeObjects({first, second});
    });
    runUntilIdle();
  }
  // The general pasteboard's items as type lists and their plain texts.
  struct BoardItem {
    std::vector<std::string> types;
    std::optional<std::string> text;
  };
  std::vector<BoardItem> boardItems() {
    return onMain([] {
      std::vector<BoardItem> result;
      auto items = AppKit::NSPasteboard::general()->pasteboardItems();
      // A board that returns no item list gives the same empty result as a board without items.
      if (!items) return result;
      for (const auto& item : *items) {
        BoardItem entry;
        for (const auto& type : item->types()) entry.types.push_back(type.rawValue);
        entry.text = item->stringForType(AppKit::NSPasteboardTypeString);
        result.push_back(std::move(entry));
      }
      return result;
    });
  }
  static bool carries(const BoardItem& item, const AppKit::NSPasteboardType& type) {
    return std::find(item.types.begin(), item.types.end(), type.rawValue) != item.types.end();
  }

  // Runs a main-actor capture to its end: its value, or the failure reason
  // (and help anchor) of what it threw.
  template <class T>
  struct Outcome {
    // Set when the operation finished. Otherwise either the cancelled flag or the failure text
    // tells how it ended; the help anchor can accompany a TolvaneError alone.
    std::optional<T> value;
    std::string failure;
    std::optional<std::string> helpAnchor;
    bool cancelled = false;
  };
  // The value type must be named by the caller, since it cannot be deduced from the arguments.
  template <class T, class F>
  Outcome<T> capture(F operation, std::function<void(const Task<T>&)> during = {}) {
    auto task = MainActor::startTask(std::move(operation));
    // Called once, after the task is created and before this method waits for it, so a test can
    // keep the task or cancel it midway.
    if (during) during(task);
    Outcome<T> outcome;
    try {
      outcome.value = runUntilDone(task, std::chrono::seconds(5));
    } catch (const Foundation::CancellationError&) {
      // Cancellation leaves the failure text empty, so a test can tell it from an error. The
      // general handler for std::exception has to stay last, because handlers are tried in order.
      outcome.cancelled = true;
    } catch (const TolvaneError& error) {
      outcome.failure = error.failureReasonMessage().unredacted();
      if (const auto& anchor = error.helpAnchorMessage()) outcome.helpAnchor = anchor->unredacted();
    } catch (const std::exception& error) {
      outcome.failure = error.what();
    }
    return outcome;
  }

  pid_t editor_ = 0;
  // What both look-ups answer; empty means that no previous frontmost application is found.
  std::optional<NSWorkspace::Entity> entity_;
  std::optional<AppKit::NSRunningApplication> menuBarOwner_;
  bool failEquivalents_ = false;
  // Run once, at the next activation of another application.
  std::function<void()> onActivate_;
  struct Activation {
    pid_t pid = 0;
    Duration at{};
  };
  std::vector<Activation> activations_;
  std::vector<Duration> selfActivations_;
  std::vector<Posting> postings_;
  ClockInstant start_{};
};

}  // namespace tolvane::testing
