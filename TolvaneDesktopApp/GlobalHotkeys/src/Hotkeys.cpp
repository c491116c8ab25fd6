/*
 * Turns a table of hotkey ids and shortcuts into live registrations and runs the matching action
 * when one fires. An ordinary hotkey is a subscription whose handler starts a main-actor task,
 * which toggles an application or asks the launcher page to open a command. A dictation hotkey
 * instead gets an event interceptor and a handler that follows press and release, plus observers
 * for the keyboard layout and Secure Input. While Secure Input is reported on, ordinary
 * subscriptions also get right Control mirrors, rebuilt from the subscription table. Registration
 * changes belong on the main thread.
 */
#include "TolvaneDesktopApp/GlobalHotkeys/Hotkeys.hpp"

#include <set>
#include <utility>
#include <variant>

#include "ApplicationServices/CGEvent.hpp"
#include "Dispatch/MainThreadPrecondition.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/GeneralRequests.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/SecureInputStateNotifications.hpp"

namespace tolvane {

namespace {

using Shortcut = Keyboard::Shortcut;
using Modifiers = Keyboard::Modifiers;
using Mask = Keyboard::Interceptor::EventMask;

void setHotkey(Log::MessageEvent& event, const std::string& id, const Shortcut& shortcut) {
  event.metadata().set("Hotkey ID", id);
  event.metadata().set("Hotkey shortcut", shortcut.description());
}

// The error's localized description, as the reconcile reports it.
std::string reasonOf(const Foundation::AnyError& error) {
  // A null error has no description to ask for, so it gets a fixed text; the result travels back
  // to the caller in `Failure`.
  if (!error) return "Unknown error";
  return error->localizedDescription();
}

bool combinesModifiers(const Shortcut& shortcut) {
  return std::holds_alternative<Shortcut::SingleTapModifiers>(shortcut.kind()) ||
         std::holds_alternative<Shortcut::DoubleTapModifier>(shortcut.kind());
}

bool tapContainsFunction(const Shortcut& shortcut) {
  if (const auto* tap = std::get_if<Shortcut::SingleTapModifiers>(&shortcut.kind())) return tap->modifiers.isFunction();
  if (const auto* tap = std::get_if<Shortcut::DoubleTapModifier>(&shortcut.kind())) return tap->modifiers.isFunction();
  return false;
}

// Tests drive the main loop from the test thread, outside a handler of
// it, so the check is the thread's.

KeyStateReader systemKeyState() {
  // The key is queried at each call and nothing is cached, so a push-to-talk handler sees the
  // state at the moment of its check.
  return [](ApplicationServices::CGKeyCode code) {
    return ApplicationServices::CGEventSourceKeyState(ApplicationServices::kCGEventSourceStateCombinedSessionState,
                                                      code);
  };
}

// The mirror of one hotkey while Secure Input is on: its modifiers without
// the Hyper key's, plus right Control; nothing for hotkeys that have none
// or lack one of the Hyper key's modifiers.
std::optional<Shortcut> mirrorOf(const Shortcut& shortcut, Modifiers hyper) {
  // With a Hyper of Control, Option and Command, Control+Option+Command+Shift+K keeps Shift, gains
  // right Control and becomes Shift+right Control+K. Command+K lacks two of the three and gets no
  // mirror. Right Control is added after the subtraction, since a Hyper that includes Control
  // would otherwise take it away again.
  auto build = [hyper](std::optional<Modifiers> modifiers, const auto& make) -> std::optional<Shortcut> {
    if (!modifiers || modifiers->isEmpty()) return std::nullopt;
    const Modifiers normalized = modifiers->normalized();
    if (!hyper.isSubset(normalized)) return std::nullopt;
    const Modifiers mirrored = normalized.subtracting(hyper) | Modifiers::control(Modifiers::Trigger::right);
    try {
      return make(mirrored);
    } catch (...) {
      // A mirror that cannot be made is skipped silently.
      return std::nullopt;
    }
  };
  if (const auto* code = std::get_if<Shortcut::SingleStepCode>(&shortcut.kind())) {
    return build(code->modifiers, [code](Modifiers mirrored) { return Shortcut::keyCode(mirrored, code->code); });
  }
  if (const auto* equivalent = std::get_if<Shortcut::SingleStepEquivalent>(&shortcut.kind())) {
    return build(equivalent->modifiers, [equivalent](Modifiers mirrored) {
      return Shortcut::keyEquivalent(mirrored, equivalent->equivalent, equivalent->fallback);
    });
  }
  // Modifier taps end up here: they have no key that could be combined with right Control.
  return std::nullopt;
}

}  // namespace

std::shared_ptr<Hotkeys> Hotkeys::make(Dependencies dependencies) {
  // Shared ownership is a precondition, not a convenience: `firingHandler` relies on
  // `weak_from_this`, which yields an empty pointer for a registry that no `shared_ptr` owns, and
  // its hotkeys would then do nothing.
  return std::make_shared<Hotkeys>(std::move(dependencies));
}

Hotkeys::Hotkeys(Dependencies dependencies) : dependencies_(std::move(dependencies)) {
  // Defaults are filled in once here, because each push-to-talk handler made later receives both
  // values as they stand.
  if (!dependencies_.clock) dependencies_.clock = continuousClock();
  if (!dependencies_.keyState) dependencies_.keyState = systemKeyState();
}

bool Hotkeys::isPushToTalkCommand(std::string_view id) {
  // Never destroyed: read from any thread at exit.
  static const Foundation::NoDestructor<std::set<std::string, std::less<>>> kExact(
      std::set<std::string, std::less<>>{"c:t:dictation::-::dictateText", "c:t:dictation::-::dictateToNote"});
  // The transparent comparator lets the set be searched with a `string_view` without building a
  // string. The two dictation commands must match exactly, while transcription styles form an open
  // family recognised by prefix.
  return kExact->contains(id) || id.starts_with(kTranscriptionStylePrefix);
}

void Hotkeys::setUp(Map hotkeys) {
  Dispatch::preconditionMainThread("The hotkey registry");
  // Everything registered goes first, so an id that is absent from the new map cannot keep firing.
  // Layout observers and Secure Input tasks are cancelled explicitly before their entries are
  // dropped. The old mirrors are left to the rebuild at the end, which cancels them before making
  // new ones.
  subscriptions_.clear();
  commandHotkeys_.clear();
  pushToTalkReleaseWatchers_.clear();
  pushToTalkEventHandlers_.clear();
  for (auto& [id, observer] : pushToTalkKeyboardObservers_) observer->cancel();
  pushToTalkKeyboardObservers_.clear();
  for (auto& [id, task] : pushToTalkSecureInputStateObservers_) task.cancel();
  pushToTalkSecureInputStateObservers_.clear();

  const auto count = static_cast<std::int64_t>(hotkeys.size());
  Log::logger::info(Log::Domains::App(), "Setting up hotkeys", nullptr, false,
                    [count](Log::MessageEvent& event) { event.metadata().set("Count", count); });
  // While this is set, `registerHotkey` skips its own mirror rebuild. Each rebuild cancels and
  // resubscribes all mirrors, so 30 hotkeys would otherwise cost 30 rebuilds instead of the single
  // one after the loop. Registration errors are caught inside the loop, so one bad hotkey neither
  // stops the rest nor leaves the flag set.
  isPerformingBulkSetup_ = true;
  for (const auto& item : hotkeys) {
    const auto& id = item.first;
    const auto& entry = item.second;
    try {
      registerHotkey(id, entry.shortcut, entry.scope);
      // Recorded only after registration succeeded, so a failed hotkey counts as new in the next
      // reconcile and is tried again.
      commandHotkeys_.insert_or_assign(id, entry);
    } catch (...) {
      Log::logger::warning(Log::Domains::App(), "Unable to set up hotkey", Foundation::currentError(), false,
                           [&id, &entry](Log::MessageEvent& event) { setHotkey(event, id, entry.shortcut); });
    }
  }
  isPerformingBulkSetup_ = false;
  rebuildSecureInputHyperMirrors();
}

std::vector<Hotkeys::Failure> Hotkeys::replaceCommandHotkeys(Map hotkeys) {
  Dispatch::preconditionMainThread("The hotkey registry");
  // Removal: every earlier command hotkey that the new list drops or changes.
  for (const auto& [id, entry] : std::map<std::string, Entry>(commandHotkeys_)) {
    // Removals are finished before the first registration below. When a shortcut moves from one id
    // to another, its old holder is therefore gone by the time the new one subscribes.
    auto found = hotkeys.find(id);
    if (found == hotkeys.end() || !(found->second == entry)) removeHotkey(id);
  }
  // An unchanged entry is kept only while it is registered: one removed
  // on its own since ("hotkey.remove") keeps its record, and is registered
  // again here rather than reported as registered.
  std::map<std::string, Entry> kept;
  for (const auto& [id, entry] : commandHotkeys_) {
    auto found = hotkeys.find(id);
    const bool registered = subscriptions_.contains(id) || pushToTalkEventHandlers_.contains(id);
    if (found != hotkeys.end() && found->second == entry && registered) kept.insert_or_assign(id, entry);
  }
  // Suppose a and b are registered and the new map has a unchanged, b with another shortcut, and
  // c. Then b was removed above, a is skipped here, and b and c are registered. If c fails, the
  // log shows 3 requested, 2 registered and 1 failed, and c alone is returned.
  std::vector<Failure> failures;
  for (const auto& item : hotkeys) {
    const auto& id = item.first;
    const auto& entry = item.second;
    auto found = kept.find(id);
    if (found != kept.end() && found->second == entry) continue;
    try {
      registerHotkey(id, entry.shortcut, entry.scope);
      kept.insert_or_assign(id, entry);
    } catch (...) {
      auto error = Foundation::currentError();
      failures.push_back({id, reasonOf(error)});
      Log::logger::warning(Log::Domains::App(), "Unable to reconcile command hotkey", error, false,
                           [&id, &entry](Log::MessageEvent& event) { setHotkey(event, id, entry.shortcut); });
    }
  }
  // Failed ids are missing from `kept`, so passing the same map again retries exactly those and
  // leaves the working registrations untouched.
  commandHotkeys_ = std::move(kept);
  const auto requested = static_cast<std::int64_t>(hotkeys.size());
  const auto registered = static_cast<std::int64_t>(commandHotkeys_.size());
  const auto failed = static_cast<std::int64_t>(failures.size());
  Log::logger::info(Log::Domains::App(), "Command hotkeys reconciled", nullptr, false,
                    [requested, registered, failed](Log::MessageEvent& event) {
                      event.metadata().set("Requested count", requested);
                      event.metadata().set("Registered count", registered);
                      event.metadata().set("Failure count", failed);
                    });
  return failures;
}

void Hotkeys::registerHotkey(const std::string& id, const Keyboard::Shortcut& shortcut, Keyboard::Scope scope) {
  Dispatch::preconditionMainThread("The hotkey registry");
  // Push-to-talk depends on a key being held and released, which a double tap does not offer, so a
  // dictation id with a double tap takes the ordinary path. The choice also decides where the id
  // lives: push-to-talk ids stay out of `subscriptions_`, do not use `scope` and get no mirrors.
  if (isPushToTalkCommand(id) && !std::holds_alternative<Shortcut::DoubleTapModifier>(shortcut.kind())) {
    registerPushToTalkHotkey(id, shortcut);
  } else {
    auto subscription = shortcut.subscribe(scope, firingHandler(id));
    // Assigning drops (and so cancels) a subscription stored before.
    subscriptions_.insert_or_assign(id, std::move(subscription));
  }
  // Reached only when registration did not throw, so a failed hotkey leaves the user's Globe key
  // setting alone. The system's own Globe action would otherwise answer the same tap. A key
  // shortcut that merely has Function among its modifiers is no tap and does not trigger the
  // reset.
  if (combinesModifiers(shortcut) && tapContainsFunction(shortcut)) {
    GlobeKey::resetToDoNothingIfNeeded(dependencies_.postDistributedNotification);
  }
  Log::logger::info(Log::Domains::App(), "Hotkey registered", nullptr, false,
                    [&id, &shortcut](Log::MessageEvent& event) { setHotkey(event, id, shortcut); });
  if (!isPerformingBulkSetup_) rebuildSecureInputHyperMirrors();
}

void Hotkeys::registerPushToTalkHotkey(const std::string& id, const Keyboard::Shortcut& shortcut) {
  // The handler starts with the keyboards of this moment; the selection observer below keeps them
  // current. Without it, a layout change would leave the handler matching key equivalents against
  // the old layout.
  auto handler = std::make_shared<PushToTalkEventHandler>(id, shortcut, dependencies_.context, dependencies_.clock,
                                                          Keyboard::current(), dependencies_.keyState);
  // The registration owns the handler's callback; dropping it removes it.
  auto registration = Keyboard::Interceptor::addHandler(
      Mask::keyDown() | Mask::keyUp() | Mask::flagsChanged(),
      [handler](const ApplicationServices::CGEventRef& event) { return handler->handle(event); });
  pushToTalkReleaseWatchers_.insert_or_assign(id, std::move(registration));
  pushToTalkEventHandlers_.insert_or_assign(id, handler);

  std::weak_ptr<PushToTalkEventHandler> weak = handler;
  if (auto previous = pushToTalkKeyboardObservers_.find(id); previous != pushToTalkKeyboardObservers_.end()) {
    previous->second->cancel();
  }
  pushToTalkKeyboardObservers_.insert_or_assign(id, Keyboard::subscribeToSelection([weak] {
                                                  if (auto alive = weak.lock())
                                                    alive->setKeyboards(Keyboard::current());
                                                }));

  if (auto previous = pushToTalkSecureInputStateObservers_.find(id);
      previous != pushToTalkSecureInputStateObservers_.end()) {
    previous->second.cancel();
  }
  // Ends with the sequence or when the registry cancels it (removal,
  // update, set-up).
  auto observer = MainActor::startTask(
      [weak]() -> Async<void> {
        // The handler is locked anew for each change and released before the next wait. A strong
        // reference held across the wait would keep a removed handler alive until the sequence
        // ended.
        auto changes = SecureInputStateNotifications().makeAsyncIterator();
        while (true) {
          auto next = co_await changes.next();
          if (!next) break;
          if (auto alive = weak.lock()) alive->secureInputChanged();
        }
      },
      "Push-to-talk Secure Input Observer", TaskPriority::low);
  pushToTalkSecureInputStateObservers_.insert_or_assign(id, std::move(observer));
}

void Hotkeys::dropPushToTalkState(const std::string& id) {
  // Works for ids without push-to-talk state too: erasing an absent key does nothing and both
  // lookups are guarded. Update and removal can therefore call it without checking which kind of
  // hotkey the id is.
  pushToTalkReleaseWatchers_.erase(id);
  pushToTalkEventHandlers_.erase(id);
  if (auto found = pushToTalkKeyboardObservers_.find(id); found != pushToTalkKeyboardObservers_.end()) {
    found->second->cancel();
    pushToTalkKeyboardObservers_.erase(found);
  }
  if (auto found = pushToTalkSecureInputStateObservers_.find(id); found != pushToTalkSecureInputStateObservers_.end()) {
    found->second.cancel();
    pushToTalkSecureInputStateObservers_.erase(found);
  }
}

void Hotkeys::updateHotkey(const std::string& id, const Keyboard::Shortcut& shortcut, Keyboard::Scope scope) {
  Dispatch::preconditionMainThread("The hotkey registry");
  // Push-to-talk state is dropped even if the shortcut is the same, so such a hotkey is built anew
  // on each update. Only an ordinary subscription can be kept by the comparison below.
  dropPushToTalkState(id);
  std::shared_ptr<Shortcut::Subscription> previous;
  if (auto found = subscriptions_.find(id); found != subscriptions_.end()) {
    previous = std::move(found->second);
    subscriptions_.erase(found);
  }
  // Kept only when nothing changes: the same shortcut in another scope is
  // another subscription (a global hot key or a local monitor).
  if (previous && previous->shortcut() == shortcut && previous->scope() == scope) {
    // The subscription goes back untouched, and since the table is then as it was, no mirror
    // rebuild is needed.
    subscriptions_.insert_or_assign(id, std::move(previous));
    return;
  }
  if (previous) {
    const auto old = previous->shortcut();
    Log::logger::info(Log::Domains::App(), "Hotkey updated, replacing previous shortcut", nullptr, false,
                      [&id, &old, &shortcut](Log::MessageEvent& event) {
                        event.metadata().set("Hotkey ID", id);
                        event.metadata().set("Previous shortcut", old.description());
                        event.metadata().set("New shortcut", shortcut.description());
                      });
    // Cancelled before the new registration, so old and new shortcut are not live together under
    // one id. If `registerHotkey` throws, the error reaches the caller with the old subscription
    // already gone.
    previous->cancel();
    previous.reset();
  }
  registerHotkey(id, shortcut, scope);
}

void Hotkeys::removeHotkey(const std::string& id) {
  Dispatch::preconditionMainThread("The hotkey registry");
  bool hadSubscription = false;
  if (auto found = subscriptions_.find(id); found != subscriptions_.end()) {
    // This tracks ordinary subscriptions only. Removing a push-to-talk hotkey, or an id that is
    // not registered, logs false.
    hadSubscription = true;
    found->second->cancel();
    subscriptions_.erase(found);
  }
  dropPushToTalkState(id);
  Log::logger::info(Log::Domains::App(), "Hotkey removed", nullptr, false,
                    [&id, hadSubscription](Log::MessageEvent& event) {
                      event.metadata().set("Hotkey ID", id);
                      event.metadata().set("Had active subscription", hadSubscription);
                    });
  rebuildSecureInputHyperMirrors();
}

void Hotkeys::secureInputChanged(bool active, Keyboard::Modifiers hyperModifiers) {
  Dispatch::preconditionMainThread("The hotkey registry");
  // Both values are stored before the rebuild because it reads them from the members. They also
  // stay in force for later registrations, whose rebuilds must use the same Hyper modifiers.
  secureInputMirrorsActive_ = active;
  secureInputHyperModifiers_ = hyperModifiers;
  rebuildSecureInputHyperMirrors();
}

void Hotkeys::rebuildSecureInputHyperMirrors() {
  Dispatch::preconditionMainThread("The hotkey registry");
  // Mirrors are derived state, so they are all dropped and made again rather than patched. Turning
  // Secure Input off takes the same path and stops after the clearing.
  for (auto& [id, mirror] : secureInputHyperMirrors_) mirror->cancel();
  secureInputHyperMirrors_.clear();
  if (!secureInputMirrorsActive_) return;
  for (const auto& item : subscriptions_) {
    const auto& id = item.first;
    const auto& subscription = item.second;
    auto mirror = mirrorOf(subscription->shortcut(), secureInputHyperModifiers_);
    if (!mirror) continue;
    try {
      // The mirror has the original's id, scope and kind of handler, so pressing it triggers the
      // same action as the hotkey it stands for. A mirror that cannot subscribe is logged and the
      // loop goes on with the others.
      secureInputHyperMirrors_.insert_or_assign(id, mirror->subscribe(subscription->scope(), firingHandler(id)));
    } catch (...) {
      Log::logger::warning(Log::Domains::App(), "Failed to register Secure Input Hyper mirror",
                           Foundation::currentError(), false,
                           [&id](Log::MessageEvent& event) { event.metadata().set("Hotkey ID", id); });
    }
  }
  const auto count = static_cast<std::int64_t>(secureInputHyperMirrors_.size());
  Log::logger::info(Log::Domains::App(), "Updated Secure Input Hyper mirrors", nullptr, false,
                    [count](Log::MessageEvent& event) { event.metadata().set("Count", count); });
}

Keyboard::ShortcutHandler Hotkeys::firingHandler(const std::string& id) {
  // The registry owns the subscription, which holds this handler, so a strong capture would form a
  // cycle and keep the registry alive. The task does take a strong reference, so the registry
  // outlives an action already under way. The handler returns true at once, without waiting for
  // that action.
  return [weak = weak_from_this(), id](const Keyboard::ShortcutEvent&) {
    if (auto self = weak.lock()) {
      // Ends with the hotkey's action; nobody stops it.
      MainActor::startTask([self, id]() -> Async<void> {
        auto triggering = self->triggerHotkey(id);
        co_await std::move(triggering);
      });
    }
    return true;
  };
}

Async<void> Hotkeys::triggerHotkey(std::string id) {
  Dispatch::preconditionMainThread("The hotkey registry");
  // What follows the prefix is the application's path, so the id alone is enough to find it. The
  // id is a by-value parameter because the coroutine may still need it after the caller's string
  // is gone.
  if (id.starts_with(kApplicationPrefix)) {
    auto toggling = toggleApplicationOf(id, id.substr(kApplicationPrefix.size()));
    co_await std::move(toggling);
    co_return;
  }
  Foundation::AnyError failure;
  try {
    auto sending = sendRequest<void>(dependencies_.context, MainActor::executor(),
                                     IPCComponent::frontend(FrontendIdentifier::main), "general.openTolvaneCommand",
                                     GeneralOpenTolvaneCommandRequestInput{id, true, true});
    co_await std::move(sending);
  } catch (...) {
    failure = Foundation::currentError();
  }
  // The error ends here with a log entry and is not rethrown, as the task started by
  // `firingHandler` has nobody waiting for its result.
  if (failure) logTriggerFailure(id, failure);
}

Async<void> Hotkeys::toggleApplicationOf(std::string id, std::string path) {
  // The trailing slash tells the URL whether the path is a folder: "/Applications/Example.app/" is
  // one, the same path without the slash is not treated as one.
  const bool isDirectory = path.ends_with('/');
  auto url = Foundation::URL::fileURL(path, isDirectory);
  bool shown = false;
  Foundation::AnyError failure;
  try {
    // Thrown inside the `try`, so an absent toggler is logged in the same way as one that fails,
    // and an empty function is not called.
    if (!dependencies_.toggleApplication) {
      throw CommonError<Log::Domains::App>(Log::Domains::App(), "The application toggler is not available");
    }
    auto toggling = dependencies_.toggleApplication(url);
    shown = co_await std::move(toggling);
  } catch (...) {
    failure = Foundation::currentError();
  }
  if (failure) {
    logTriggerFailure(id, failure);
    co_return;
  }
  // Only a toggle that reports true counts as a launch; otherwise nothing is sent to the page.
  if (!shown) co_return;
  GeneralTrackApplicationExecutedByHotkeyRequestInput input;
  if (auto bundle = Foundation::Bundle::at(path)) {
    input.appId = Foundation::sanitizedPath(*bundle);
    input.name = Foundation::canonicalName(*bundle);
    input.localizedName = Foundation::localizedInfoPlistName(*bundle);
    input.bundleId = bundle->bundleIdentifier();
  } else {
    // With no bundle at the path, the path itself serves as the id. "/Applications/Example.app/"
    // gives the name "Example", and the localized name and bundle identifier are left unset.
    input.appId = path;
    // A folder's id ends in "/": the name is still its last component.
    input.name = url.deletingPathExtension().lastPathComponent();
  }
  try {
    auto sending = sendRequest<void>(dependencies_.context, MainActor::executor(),
                                     IPCComponent::frontend(FrontendIdentifier::main),
                                     "general.trackApplicationExecutedByHotkey", std::move(input));
    co_await std::move(sending);
  } catch (...) {
    // The launch report is best effort.
  }
}

void Hotkeys::logTriggerFailure(const std::string& id, const Foundation::AnyError& error) const {
  Log::logger::error(Log::Domains::App(), "Global hotkey couldn't be triggered", error, std::nullopt,
                     [&id](Log::MessageEvent& event) { event.metadata().set("Hotkey ID", id); });
}

std::vector<std::string> Hotkeys::subscribedIds() const {
  std::vector<std::string> ids;
  for (const auto& [id, subscription] : subscriptions_) ids.push_back(id);
  return ids;
}

std::vector<std::string> Hotkeys::pushToTalkIds() const {
  std::vector<std::string> ids;
  // A dictation id bound to a double tap is not found here but among the subscribed ids, following
  // the choice made in `registerHotkey`.
  for (const auto& [id, handler] : pushToTalkEventHandlers_) ids.push_back(id);
  return ids;
}

std::map<std::string, Keyboard::Shortcut> Hotkeys::mirrors() const {
  std::map<std::string, Keyboard::Shortcut> result;
  // Returns copies of the mirrored shortcuts, not the originals; the result is empty while the
  // mirrors are inactive.
  for (const auto& [id, mirror] : secureInputHyperMirrors_) result.insert_or_assign(id, mirror->shortcut());
  return result;
}

std::shared_ptr<PushToTalkEventHandler> Hotkeys::pushToTalkHandler(const std::string& id) const {
  auto found = pushToTalkEventHandlers_.find(id);
  // Null for an id without push-to-talk. The returned pointer shares ownership, so a caller that
  // keeps it also keeps the handler alive after the registry has dropped it.
  return found == pushToTalkEventHandlers_.end() ? nullptr : found->second;
}

}  // namespace tolvane
