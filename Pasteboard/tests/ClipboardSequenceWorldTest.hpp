#pragma once

#include <unistd.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "ApplicationServices/AccessibilityService.hpp"
#include "Pasteboard/ClipboardSequence.hpp"
#include "SimulatedDesktop/SimulatedAccessibility.hpp"
#include "SimulatedDesktop/SimulatedPasteboard.hpp"
#include "SimulatedDesktop/SimulatedUnifiedLog.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

// A test of the clipboard's change sequence on a simulated world of its
// own: the world's pasteboard, accessibility and workspace installed as the
// platform's, this process trusted, virtual time, the test thread as the
// main thread, the log recorded.
class ClipboardSequenceWorldTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // A process of the world that writes to the pasteboards.
  static constexpr pid_t kWriter = 4242;
  // A pasteboard of its own, whose changes the server does not log, so
  // that a test writes the log lines it means.
  static constexpr const char* kTestBoard = "Tolvane test pasteboard";

  ClipboardSequenceWorldTest() {
    seed(R"({"screens":[{"frame":{"x":0,"y":0,"width":1512,"height":982}}]})");
    AppKit::NSPasteboard::install(std::make_shared<SimulatedDesktop::SimulatedPasteboard>(sharedLink(), selfPid()));
    ApplicationServices::installAccessibilityService(
        std::make_shared<SimulatedDesktop::SimulatedAccessibility>(sharedLink(), ::getpid()));
    AppKit::NSWorkspace::install(std::make_shared<SimulatedDesktop::SimulatedWorkspace>(sharedLink(), ::getpid()));
    query("trust", [](SimulatedDesktop::World& world) { world.setTrusted(::getpid(), true); });
    tolvane::Log::setSystemLogs(tolvane::Log::SystemSettings(false, false));
  }
  ~ClipboardSequenceWorldTest() override {
    ApplicationServices::installAccessibilityService(nullptr);
    AppKit::NSPasteboard::install(nullptr);
  }

  tolvane::ClipboardSequence::Environment environment(bool logMode = true) {
    tolvane::ClipboardSequence::Environment environment;
    environment.continuousClock = time().continuous();
    environment.suspendingClock = time().suspending();
    if (logMode) {
      environment.logSupport = std::make_shared<SimulatedDesktop::SimulatedUnifiedLog>(sharedLink());
    } else {
      environment.logSupport = std::make_shared<NoLogSupport>();
    }
    return environment;
  }

  std::shared_ptr<tolvane::ClipboardSequence> makeSequence(std::shared_ptr<AppKit::NSPasteboard> pasteboard,
                                                           bool ignoreInitial,
                                                           tolvane::ClipboardSequence::Environment environment) {
    auto task = tolvane::MainActor::startTask(
        [pasteboard, ignoreInitial,
         environment]() mutable -> tolvane::Async<std::shared_ptr<tolvane::ClipboardSequence>> {
          co_return co_await tolvane::ClipboardSequence::make(
              pasteboard, tolvane::clipboardIgnoreTypes(), ignoreInitial, false, tolvane::TaskPriority::low,
              std::chrono::milliseconds(750), std::chrono::milliseconds(100), environment);
        });
    auto sequence = runUntilDone(task);
    runUntilIdle();
    return sequence;
  }

  // Starts a consumer's call of `next()`.
  tolvane::Task<std::optional<tolvane::ClipboardSequence::Element>> startNext(
      const std::shared_ptr<tolvane::ClipboardSequence>& sequence) {
    auto task = tolvane::MainActor::startTask(
        [sequence]() -> tolvane::Async<std::optional<tolvane::ClipboardSequence::Element>> {
          co_return co_await sequence->next();
        });
    runUntilIdle();
    return task;
  }

  // Writes a line of the pasteboard server into the unified log and lets
  // its readers take it.
  void logLine(const std::string& process, const std::string& category, const std::string& message) {
    query("log line", [&](SimulatedDesktop::World& world) {
      world.unifiedLog().write({"com.apple.pasteboard", process, category, message});
    });
    runUntilIdle();
  }

  // `kWriter` writes a plain text (with the other types) to `board`, so
  // often that its change count reaches `changeCount`.
  // One text item carrying `types` too; with `secondItemTypes`, a second
  // text item carrying those.
  void changeBoardTo(const std::string& board, std::int64_t changeCount, const std::vector<std::string>& types = {},
                     const std::optional<std::vector<std::string>>& secondItemTypes = std::nullopt) {
    query("change", [&](SimulatedDesktop::World& world) {
      auto& pasteboards = world.pasteboard();
      while (pasteboards.changeCount(board) < changeCount) pasteboards.clearContents(kWriter, board);
      auto textItem = [](const std::vector<std::string>& extra) {
        SimulatedDesktop::PasteboardItemRecord item;
        item.entries.push_back({std::string(SimulatedDesktop::kPlainTextType), Foundation::Data::fromString("text")});
        for (const auto& type : extra) item.entries.push_back({type, Foundation::Data()});
        return item;
      };
      std::vector<SimulatedDesktop::PasteboardItemRecord> items{textItem(types)};
      if (secondItemTypes) items.push_back(textItem(*secondItemTypes));
      pasteboards.writeItems(kWriter, board, items);
    });
  }

  void activate(pid_t pid) {
    query("activate", [pid](SimulatedDesktop::World& world) { world.activate(pid); });
  }

  // The texts of the records written so far.
  std::vector<std::string> logTexts() const { return logging_.systemLog().texts(); }
  bool logged(const std::string& text) const {
    for (const auto& record : logTexts()) {
      if (record.find(text) != std::string::npos) return true;
    }
    return false;
  }

  tolvane::testing::LoggingScope logging_;

 private:
  // A unified log that is not there: no stream can be made over it.
  class NoLogSupport final : public CoreServices::LoggingSupport {
   public:
    std::string path() const override { return "/nonexistent/unified-log"; }
    bool exists() const override { return false; }
    bool load() override { return false; }
    bool hasClass(const std::string&) const override { return false; }
    bool respondsTo(const std::string&, const std::string&) const override { return false; }
    std::shared_ptr<CoreServices::OSLogEventLiveStream> allocateLiveStream() override { return nullptr; }
    bool initWithLiveSource(const std::shared_ptr<CoreServices::OSLogEventLiveStream>&) override { return false; }
  };
};
