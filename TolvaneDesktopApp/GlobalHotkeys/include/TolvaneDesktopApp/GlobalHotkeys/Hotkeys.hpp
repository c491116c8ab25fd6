#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/GlobeKey.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HotkeysRegistry.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/PushToTalkEventHandler.hpp"
#include "TolvaneKit/Concurrency/Cancellable.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneMacOSUtils/Keyboard/CGKeyCode+KeyboardModifiers.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Interceptor.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Raw.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut+Subscription.hpp"
#include "TolvaneMacOSUtils/Shortcut/Shortcut.hpp"

namespace tolvane {

class ApplicationContext;

// The application's global hotkeys: registered with the shared shortcut
// registry (push-to-talk ones with the event interceptor), run when they
// fire (a command opened in the launcher page, an application toggled, or
// dictation driven by push-to-talk), and mirrored on right Control while
// Secure Input keeps the Hyper key from its event tap.
//
// Main actor only (checked at every entry); no table needs a lock. Made
// shared (`make`) and owned by the application object's set-once slot for
// the process's life; subscription handlers and firing tasks hold it
// weakly, so a hotkey that fires after it is gone does nothing.
class Hotkeys final : public HotkeysRegistry, public std::enable_shared_from_this<Hotkeys> {
 public:
  using Entry = IPCClientMetadata::Hotkey;

  // Toggles the application at a file URL with the toggler's stored
  // behaviour: true when it showed, activated or opened it, false when it
  // hid it; throws when nothing is there. Main actor.
  using ApplicationToggle = std::function<Async<bool>(Foundation::URL application)>;

  struct Dependencies {
    // Carries the page requests.
    std::shared_ptr<ApplicationContext> context;
    ApplicationToggle toggleApplication;
    // Times push-to-talk presses (the continuous clock when none).
    std::shared_ptr<const Clock> clock;
    // Whether a key is physically down (the combined session state of the
    // event sources when none).
    KeyStateReader keyState;
    // Announces the Globe key reset.
    GlobeKey::NotificationPoster postDistributedNotification;
  };

  // One failure of a reconcile: the hotkey's id and the error's text.
  struct Failure {
    std::string id;
    std::string reason;
    bool operator==(const Failure&) const = default;
  };

  static constexpr std::string_view kApplicationPrefix = "c:t:applications::*::application::=::";
  static constexpr std::string_view kTranscriptionStylePrefix = "c:t:dictation::*::transcriptionStyle::=::";

  static std::shared_ptr<Hotkeys> make(Dependencies dependencies);
  explicit Hotkeys(Dependencies dependencies);

  // Drops every registration and registers `hotkeys` anew; failures are
  // logged and skipped. The mirrors are rebuilt once, at the end.
  void setUp(Map hotkeys) override;
  // Reconciles the command hotkeys with `hotkeys`: unchanged entries stay
  // untouched, the rest are removed or registered; returns the
  // registrations that failed, in order.
  std::vector<Failure> replaceCommandHotkeys(Map hotkeys);
  // Registers one hotkey (push-to-talk ids through the interceptor).
  // Throws the shortcut registry's or the interceptor's error.
  void registerHotkey(const std::string& id, const Keyboard::Shortcut& shortcut, Keyboard::Scope scope);
  // Changes one hotkey's shortcut; the same shortcut in the same scope
  // keeps the registration as it is, anything else replaces it. Throws as
  // `registerHotkey`; the hotkey then stays unregistered.
  void updateHotkey(const std::string& id, const Keyboard::Shortcut& shortcut, Keyboard::Scope scope);
  // Unregisters one hotkey.
  void removeHotkey(const std::string& id);
  // The Hyper key's Secure Input callback: stores the two values and
  // rebuilds the mirrors.
  void secureInputChanged(bool active, Keyboard::Modifiers hyperModifiers);
  // Recomputes the mirrors of the ordinary hotkeys.
  void rebuildSecureInputHyperMirrors();
  // Runs what the hotkey is bound to. Main actor.
  Async<void> triggerHotkey(std::string id);

  // Whether the id is one of a push-to-talk dictation command.
  static bool isPushToTalkCommand(std::string_view id);

  // What is registered, for tests and diagnostics.
  std::vector<std::string> subscribedIds() const;
  std::vector<std::string> pushToTalkIds() const;
  std::map<std::string, Keyboard::Shortcut> mirrors() const;
  const std::map<std::string, Entry>& commandHotkeys() const { return commandHotkeys_; }
  std::shared_ptr<PushToTalkEventHandler> pushToTalkHandler(const std::string& id) const;

 private:
  void registerPushToTalkHotkey(const std::string& id, const Keyboard::Shortcut& shortcut);
  void dropPushToTalkState(const std::string& id);
  Keyboard::ShortcutHandler firingHandler(const std::string& id);
  Async<void> toggleApplicationOf(std::string id, std::string path);
  void logTriggerFailure(const std::string& id, const Foundation::AnyError& error) const;

  Dependencies dependencies_;
  // Everything below: on the main actor.
  std::map<std::string, std::shared_ptr<Keyboard::Shortcut::Subscription>> subscriptions_;
  std::map<std::string, Entry> commandHotkeys_;
  std::map<std::string, std::shared_ptr<Keyboard::Interceptor::EventHandlerRegistration>> pushToTalkReleaseWatchers_;
  std::map<std::string, std::shared_ptr<PushToTalkEventHandler>> pushToTalkEventHandlers_;
  std::map<std::string, std::shared_ptr<CancellableReference>> pushToTalkKeyboardObservers_;
  std::map<std::string, Task<void>> pushToTalkSecureInputStateObservers_;
  std::map<std::string, std::shared_ptr<Keyboard::Shortcut::Subscription>> secureInputHyperMirrors_;
  bool secureInputMirrorsActive_ = false;
  Keyboard::Modifiers secureInputHyperModifiers_;
  bool isPerformingBulkSetup_ = false;
};

}  // namespace tolvane
