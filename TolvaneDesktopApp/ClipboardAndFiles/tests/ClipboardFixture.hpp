#pragma once

// The clipboard requests on one simulated desktop: the program itself, a
// frontmost editor whose one field (element 1) pastes on ⌘V, every wait on
// the test's continuous clock, and records of the activations, key events
// and launcher closes the requests asked for.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWindow.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "RequestCalls.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardAndFiles+Services.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/ClipboardPlaceInClipboardHandler.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/RequestHandlerErrorReason.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneMacOSUtils/NSPasteboard+Additions.hpp"

namespace tolvane::testing {

inline constexpr std::string_view kClipboardSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" } ],
  "keyboard": { "inputSources": [ { "id": "com.apple.keylayout.US", "name": "U.S.", "layout": "U.S.",
    "asciiCapable": true, "languages": ["en"] } ], "selected": "com.apple.keylayout.US", "keyboardType": 40 }
})";

class ClipboardFixture : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  struct Posting {
    bool byKeyCode = false;
    std::optional<std::uint16_t> code;
    pid_t pid = 0;
    Duration at{};
  };

  ClipboardFixture() {
    seed(kClipboardSeed);
    SimulatedDesktop::install(sharedLink(), time().clocks(), selfPid());
    installApplication();
    editor_ = launchFrontmostEditor("com.example.Editor", "Editor");
    query("trust", [](SimulatedDesktop::World& world) { world.setTrusted(selfPid(), true); });
    entity_ = onMain([this] {
      return std::optional(NSWorkspace::Entity{*AppKit::NSWorkspace::shared().runningApplication(editor_), {}});
    });
    ClipboardAndFiles::Services services;
    services.clock = time().continuous();
    services.mainWindow = [this] { return mainWindow_; };
    services.keyWindow = [this] { return keyWindow_; };
    services.closeMainWindow = [this]() -> Async<void> {
      closes_.push_back(elapsed());
      co_return;
    };
    services.lastFrontmostEntity = [this](const std::vector<std::shared_ptr<AppKit::NSWindow>>& excluded) {
      lookUps_.push_back(excluded);
      return entity_;
    };
    services.activate = [this](const AppKit::NSRunningApplication& application) {
      activations_.push_back(application.processIdentifier);
      (void)application.activate();
    };
    services.virtualize = [this](const Keyboard::Shortcut& shortcut, const AppKit::NSRunningApplication& application) {
      Posting posting;
      if (const auto* code = std::get_if<Keyboard::Shortcut::SingleStepCode>(&shortcut.kind())) {
        posting.byKeyCode = true;
        posting.code = code->code;
      }
      posting.pid = application.processIdentifier;
      posting.at = elapsed();
      postings_.push_back(posting);
      if (failEquivalents_ && !posting.byKeyCode) throw std::runtime_error("no key types this equivalent");
      shortcut.virtualize(std::optional(application));
    };
    services.bundleIdentifier = [] { return std::string("com.tolvane.tests"); };
    services.temporaryDirectory = [this] { return temporary_; };
    ClipboardAndFiles::setServices(std::move(services));
    std::filesystem::create_directories(temporary_);
    start_ = time().continuous()->now();
    runUntilIdle();
  }
  ~ClipboardFixture() override {
    // A restore still pending writes nothing into the next test.
    runFor(std::chrono::seconds(1));
    ClipboardAndFiles::setServices({});
    onMain([this] {
      for (const auto& window : windows_) window->close();
      return 0;
    });
    runUntilIdle();
  }

  Duration elapsed() { return time().continuous()->now() - start_; }

  using Reply = RequestReply;
  static RequestHandlerTable& table() {
    static RequestHandlerTable handlers = [] {
      auto slots = RequestHandlerSlots::notImplemented();
      ClipboardAndFiles::replaceClipboardHandlers(slots);
      return makeRequestHandlerTable(slots);
    }();
    return handlers;
  }
  // Starts the handler of `method` through the table, from `source`.
  Task<RequestHandlerResult> start(std::string_view method, std::string data,
                                   IPCComponent source = IPCComponent::backend()) {
    return startRequest(table(), method, std::move(data), source);
  }
  static Reply replyOf(const RequestHandlerResult& result) { return requestReplyOf(result); }
  Reply finish(const Task<RequestHandlerResult>& task) {
    try {
      return replyOf(runUntilDone(task, std::chrono::seconds(5)));
    } catch (const RequestHandlerError& error) {
      return {std::nullopt, replyMessage(error)};
    }
  }
  Reply call(std::string_view method, std::string data = "null", IPCComponent source = IPCComponent::backend()) {
    return finish(start(method, std::move(data), source));
  }

  // A "clipboard.placeInClipboard" argument with one item of plain text.
  static std::string placeText(const std::string& text, std::string_view target, std::string_view options = "") {
    return R"({"entry": {"target": ")" + std::string(target) + R"(", "items": [{"representations": [{"content": ")" +
           text + R"(", "contentType": "text", "mimeType": "text/plain"}]}]})" +
           (options.empty() ? std::string() : ", " + std::string(options)) + "}";
  }

  void editorConduct(SimulatedDesktop::TextFieldConduct conduct) { pasteboard().setConduct(editor_, 1, conduct); }

  // The user's clipboard before a paste: one item of text.
  void userCopied(const std::string& text, const std::vector<std::string>& otherTypes = {}) {
    pasteboard().copyText(text, otherTypes);
    runUntilIdle();
  }
  struct BoardItem {
    std::vector<std::string> types;
    std::optional<std::string> text;
  };
  std::vector<BoardItem> boardItems() {
    return onMain([] {
      std::vector<BoardItem> result;
      auto items = AppKit::NSPasteboard::general()->pasteboardItems();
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
  std::optional<std::string> boardString(const AppKit::NSPasteboardType& type) {
    return onMain([type] { return AppKit::NSPasteboard::general()->stringForType(type); });
  }

  // A window of ours (hidden from the world's other applications).
  std::shared_ptr<AppKit::NSWindow> ownWindow(std::string title) {
    auto window = onMain([title = std::move(title)] {
      return std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{0, 0}, {300, 200}}, title);
    });
    windows_.push_back(window);
    return window;
  }

  pid_t editor_ = 0;
  std::optional<NSWorkspace::Entity> entity_;
  std::shared_ptr<AppKit::NSWindow> mainWindow_;
  std::shared_ptr<AppKit::NSWindow> keyWindow_;
  bool failEquivalents_ = false;
  std::vector<std::vector<std::shared_ptr<AppKit::NSWindow>>> lookUps_;
  std::vector<pid_t> activations_;
  std::vector<Posting> postings_;
  std::vector<Duration> closes_;
  std::vector<std::shared_ptr<AppKit::NSWindow>> windows_;
  std::filesystem::path temporary_ = rootFolder() / "private-tmp";
  ClockInstant start_{};
};

}  // namespace tolvane::testing
