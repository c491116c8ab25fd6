// Fixtures the menus' tests share: the application over the recording
// window server with a delegate that answers the application's own
// actions, the log's records, recording neighbours and a readable form of
// menu snapshots.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSBundle+Image.hpp"
#include "AppKitTesting/RecordingWindowServerConnection.hpp"
#include "TolvaneDesktopApp/MenuBarExtras/NSMenuItem+KeyboardShortcut.hpp"
#include "TolvaneDesktopApp/Menus/MenuCommands.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneLog/Buffer.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane::testing {

// The application delegate: it answers the actions the menus send along the
// responder chain to it, writes each into the transcript, and writes each
// terminate question too (answering cancel, so the test goes on).
class TranscriptDelegate final : public AppKit::NSApplicationDelegate {
 public:
  explicit TranscriptDelegate(std::vector<std::string>& transcript) : transcript_(transcript) {
    for (const char* selector : {"checkForUpdates:", "openSettings", "toggleFeedback", "toggleMain:"}) {
      setAction(selector, [this, selector](const AppKit::NSActionSender&) { transcript_.push_back(selector); });
    }
  }
  AppKit::NSApplicationTerminateReply applicationShouldTerminate(AppKit::NSApplication&) override {
    transcript_.push_back("applicationShouldTerminate");
    return AppKit::NSApplicationTerminateReply::cancel;
  }

 private:
  std::vector<std::string>& transcript_;
};

// Shows shortcuts on menu items by writing them into the transcript:
// "applyKeyboardShortcut <item title> <shortcut text or none>".
class RecordingKeyboardShortcuts final : public MenuBarExtras::MenuItemKeyboardShortcuts {
 public:
  explicit RecordingKeyboardShortcuts(std::vector<std::string>& transcript) : transcript_(transcript) {}
  void applyKeyboardShortcut(AppKit::NSMenuItem& item, const std::optional<Keyboard::Shortcut>& shortcut) override {
    items.push_back(&item);
    transcript_.push_back("applyKeyboardShortcut " + item.title() + " " +
                          (shortcut ? shortcut->description() : std::string("none")));
  }
  // The items given a shortcut, in order (compared by identity only).
  std::vector<const AppKit::NSMenuItem*> items;

 private:
  std::vector<std::string>& transcript_;
};

// The application over a recording window server, on a driven main loop,
// with the log's records kept in its ring.
class MenusFixture {
 public:
  MenusFixture() {
    Log::setBufferLogs(Log::BufferSettings{1000});
    // The UI kit's assets, from the build's resource bundle.
    AppKit::NSImageBundle::load(TOLVANE_MACOSUI_RESOURCE_BUNDLE);
    AppKit::NSApplication::install(connection);
    application = AppKit::NSApplication::shared();
    application->setDelegate(delegate);
  }
  ~MenusFixture() {
    AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
    AppKit::NSImageBundle::unloadAllForTesting();
    Log::setBufferLogs(std::nullopt);
  }
  MenusFixture(const MenusFixture&) = delete;
  MenusFixture& operator=(const MenusFixture&) = delete;

  // Services whose neighbours write into the transcript: the open request
  // ends as `openOutcome` says, the main launcher window is `launcher`, the
  // launcher's shortcut is `shortcut`, the restart throws `restartFailure`
  // when it is set.
  MenuServices services(BuildFlavor flavor) {
    MenuServices services;
    services.flavor = flavor;
    services.appName = [] { return std::string("Tolvane"); };
    services.versionText = [] { return std::string("0.71.5.0"); };
    services.isMainLauncherWindow = [this](const AppKit::NSWindow& window) { return &window == launcher.get(); };
    services.mainWindowShortcut = [this] { return shortcut; };
    services.keyboardShortcuts = keyboardShortcuts;
    services.openURL = [this](Foundation::URL url, AppKit::NSWorkspaceOpenConfiguration configuration,
                              OpenURLCompletion completion) {
      transcript.push_back(
          "open " + url.absoluteString() +
          (configuration == AppKit::NSWorkspaceOpenConfiguration{} ? std::string(" default") : std::string(" other")));
      openOutcome(std::move(completion));
    };
    services.revealInFileViewer = [this](std::vector<Foundation::URL> urls, bool activatingCurrent) {
      std::string line = "reveal";
      for (const auto& url : urls) line += " " + url.path();
      transcript.push_back(line + (activatingCurrent ? " activating" : ""));
    };
    services.restart = [this]() -> Async<void> {
      transcript.push_back("restart");
      if (restartFailure) throw *restartFailure;
      co_return;
    };
    return services;
  }
  std::shared_ptr<MenuCommands> commands(BuildFlavor flavor) {
    return std::make_shared<MenuCommands>(services(flavor));
  }

  // The records of the log's ring: the message of each ("[domain] text",
  // then one "\n\tkey: value" line per metadata entry), of one level or all.
  std::vector<std::string> logLines(std::optional<Log::Level> level = std::nullopt) const {
    std::vector<std::string> lines;
    for (const auto& entry : Log::gatherBufferedLogs()) {
      if (!level || entry.level == *level) lines.push_back(entry.message);
    }
    return lines;
  }
  // The first line of each record's message.
  std::vector<std::string> logHeadlines(std::optional<Log::Level> level = std::nullopt) const {
    std::vector<std::string> lines;
    for (auto line : logLines(level)) lines.push_back(line.substr(0, line.find('\n')));
    return lines;
  }
  std::size_t beeps() const { return connection->messagesOf<AppKit::Beep>().size(); }

  DrivenMainLoop loop;
  LoggingScope logging;
  std::shared_ptr<AppKit::testing::RecordingWindowServerConnection> connection =
      std::make_shared<AppKit::testing::RecordingWindowServerConnection>();
  std::shared_ptr<AppKit::NSApplication> application;
  std::vector<std::string> transcript;
  std::shared_ptr<TranscriptDelegate> delegate = std::make_shared<TranscriptDelegate>(transcript);
  std::shared_ptr<RecordingKeyboardShortcuts> keyboardShortcuts =
      std::make_shared<RecordingKeyboardShortcuts>(transcript);
  std::shared_ptr<AppKit::NSWindow> launcher;
  std::optional<Keyboard::Shortcut> shortcut;
  std::function<void(OpenURLCompletion)> openOutcome = [](OpenURLCompletion completion) {
    completion(std::nullopt, nullptr);
  };
  std::optional<Foundation::NSError> restartFailure;
};

// One line per item of a menu snapshot, submenus after their item with the
// titles joined by " > ": "---" for a separator; the key equivalent and its
// mask in hexadecimal when it has one; the action or "handler"; the symbol
// or the image; "disabled" and "alternate" when they apply (`withEnabled`).
inline void describeItems(const std::vector<AppKit::MenuItemSnapshot>& items, const std::string& prefix,
                          bool withEnabled, std::vector<std::string>& lines) {
  for (const auto& item : items) {
    if (item.separator) {
      lines.push_back(prefix + "---");
      continue;
    }
    std::string line = prefix + item.title;
    if (!item.keyEquivalent.empty()) {
      line += fmt::format(" [{} {:#x}]", item.keyEquivalent, item.modifierMask);
    }
    if (item.action) line += " -> " + *item.action;
    if (item.hasHandler) line += " -> handler";
    if (item.symbolName) line += " (symbol " + *item.symbolName + ")";
    if (item.imageName) line += " (image " + *item.imageName + ")";
    if (withEnabled && !item.enabled) line += " disabled";
    if (item.alternate) line += " alternate";
    lines.push_back(line);
    if (item.submenu) describeItems(*item.submenu, prefix + item.title + " > ", withEnabled, lines);
  }
}
inline std::vector<std::string> describe(const AppKit::MenuSnapshot& snapshot, bool withEnabled) {
  std::vector<std::string> lines;
  describeItems(snapshot.items, "", withEnabled, lines);
  return lines;
}

}  // namespace tolvane::testing
