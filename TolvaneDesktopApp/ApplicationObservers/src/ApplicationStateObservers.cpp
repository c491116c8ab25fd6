/*
 * Tells the frontend pages about the running applications, the frontmost application, the menu
 * bar's owner and the keyboard layout as they change. Each source and each sending call is a
 * function in environment_, and the constructor fills most of the empty ones with the real system
 * or IPC version. The three application observers run as stored tasks on the main actor, while the
 * keyboard observer is a coroutine that runs as long as its caller awaits it. Every loop waits
 * with a weak pointer and locks it per element, so waiting does not keep the object alive.
 */
#include "TolvaneDesktopApp/ApplicationObservers/ApplicationStateObservers.hpp"

#include <unistd.h>

#include <utility>

#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/IPCClientMetadata+Dispatch.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKit/Concurrency/AsyncSequence+Debounce.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard+Layouts.hpp"
#include "TolvaneMacOSUtils/Keyboard/Keyboard.hpp"

namespace tolvane {
namespace {

// A missing keyboard becomes a default key, so the comparison in setUpKeyboardLayoutObserver needs
// no null check.
ApplicationStateObservers::KeyboardKey keyOf(const std::shared_ptr<const Keyboard>& keyboard) {
  if (!keyboard) return {};
  return {keyboard->uniqueId(), keyboard->bundleId(), keyboard->name()};
}

// Keeps a workspace observation alive with the stream it feeds.
struct ApplicationObservationHolder {
  std::unique_ptr<AppKit::NSRunningApplicationObservation> observation;
};

}  // namespace

std::shared_ptr<ApplicationStateObservers> ApplicationStateObservers::make() { return make(Environment{}); }

// Ownership by a shared_ptr is required: the set-up methods take weak_from_this(), which is empty
// for an object held any other way, and their loops would then end at the first element.
std::shared_ptr<ApplicationStateObservers> ApplicationStateObservers::make(Environment environment) {
  return std::shared_ptr<ApplicationStateObservers>(new ApplicationStateObservers(std::move(environment)));
}

ApplicationStateObservers::ApplicationStateObservers(Environment environment) : environment_(std::move(environment)) {
  auto& e = environment_;
  if (!e.clock) e.clock = continuousClock();
  // Zero stands for "not given". The frontmost loop compares against this id to leave out the app
  // itself.
  if (e.ownProcess == 0) e.ownProcess = ::getpid();
  if (!e.runningApplications) {
    e.runningApplications = [] { return NSWorkspace::RunningApplications::shared()->makeAsyncIterator(); };
  }
  if (!e.showIndicators) {
    // Without the Dock's suite or without the key the indicators count as shown; an explicit false
    // is needed to turn them off.
    e.showIndicators = [] {
      auto dock = Defaults::suite("com.apple.dock");
      if (!dock) return true;
      return dock->value(Defaults::Key<bool>("show-process-indicators")).value_or(true);
    };
  }
  if (!e.keyboardPair) {
    e.keyboardPair = [] {
      auto pair = Keyboard::current();
      return KeyboardPair{keyOf(pair.selected), keyOf(pair.ascii)};
    };
  }
  if (!e.keyboardSelections) e.keyboardSelections = [] { return Keyboard::selection(); };
  if (!e.layoutSelection) e.layoutSelection = [] { return Keyboard::Layout::Selection::current(); };
  if (!e.runningApplicationsUpdate) {
    e.runningApplicationsUpdate = [](GeneralRunningApplicationsUpdateRequestInput input) -> Async<void> {
      auto sending = IPCClient{}.frontend.general.runningApplicationsUpdate(
          IPCComponent::frontend(FrontendIdentifier::main), std::move(input));
      co_await std::move(sending);
    };
  }
  if (!e.frontmostAppUpdate) {
    e.frontmostAppUpdate = [](GeneralFrontmostAppUpdateRequestInput input) -> Async<void> {
      auto sending =
          IPCClient{}.frontend.general.frontmostAppUpdate(IPCComponent::frontend(FrontendIdentifier::main), input);
      co_await std::move(sending);
    };
  }
  if (!e.menuBarOwningAppUpdate) {
    e.menuBarOwningAppUpdate = [](GeneralMenuBarOwningAppUpdateRequestInput input) -> Async<void> {
      auto sending =
          IPCClient{}.frontend.general.menuBarOwningAppUpdate(IPCComponent::frontend(FrontendIdentifier::main), input);
      co_await std::move(sending);
    };
  }
  if (!e.updateKeyboardLayoutSelection) {
    // The three senders above address the main page. This one takes the page as an argument,
    // because the keyboard loop sends to several.
    e.updateKeyboardLayoutSelection = [](FrontendIdentifier page,
                                         Keyboard::Layout::Selection selection) -> Async<void> {
      auto sending = IPCClient{}.frontend.general.updateKeyboardLayoutSelection(IPCComponent::frontend(page),
                                                                                std::move(selection));
      co_await std::move(sending);
    };
  }
}

ApplicationStateObservers::~ApplicationStateObservers() {
  // A loop waiting for its next element would not notice that the object is gone until one
  // arrives, so the tasks are cancelled here. The keyboard observation is not in this list because
  // it has no stored task; whoever awaits it has to cancel it.
  for (const auto* task : {&runningApplicationsObserver_, &frontmostAppObserver_, &menuBarOwningAppObserver_}) {
    if (*task) (*task)->cancel();
  }
}

AppKit::NSWorkspace ApplicationStateObservers::workspace() const {
  // The constructor leaves this entry empty, so the fallback is chosen at each call.
  return environment_.workspace ? environment_.workspace() : AppKit::NSWorkspace::shared();
}

void ApplicationStateObservers::setUpApplicationsObserver() {
  MainActor::preconditionIsolated();
  // The stored task doubles as the "already set up" mark. It is not cleared when the loop ends, so
  // a later call does not start a second one.
  if (runningApplicationsObserver_) return;
  // A burst of changes, such as several applications launching at login, is reduced to the list
  // that stands once things are quiet for the debounce interval.
  auto lists = debounce(environment_.runningApplications(), kRunningApplicationsDebounce, environment_.clock);
  runningApplicationsObserver_ = MainActor::startTask(
      [weak = weak_from_this(), lists]() -> Async<void> {
        while (auto list = co_await lists.next()) {
          auto self = weak.lock();
          if (!self) co_return;
          // The Dock setting is read anew for each list. A change of the setting alone sends
          // nothing; it goes out with the next list.
          GeneralRunningApplicationsUpdateRequestInput input{std::move(*list), self->environment_.showIndicators()};
          try {
            auto sending = self->environment_.runningApplicationsUpdate(std::move(input));
            co_await std::move(sending);
          } catch (const Foundation::CancellationError&) {
            // Cancellation ends the loop, whereas any other Foundation error below costs one
            // update and the loop waits for the next list.
            co_return;
          } catch (const Foundation::Error& error) {
            Log::logger::warning(Log::Domains::App{}, "Unable to update running applications", error.clone());
          }
        }
      },
      "Applications Observer", TaskPriority::low);
}

// Turns a workspace callback into a stream. An element without a value means that there is no such
// application at the moment, which is different from the end of the stream.
AsyncStream<std::optional<AppKit::NSRunningApplication>> ApplicationStateObservers::applications(
    bool menuBarOwner) const {
  auto [stream, continuation] = AsyncStream<std::optional<AppKit::NSRunningApplication>>::makeStream();
  auto holder = std::make_shared<ApplicationObservationHolder>();
  auto space = workspace();
  auto handler = [continuation = continuation](const std::optional<AppKit::NSRunningApplication>& application) {
    continuation.yield(application);
  };
  if (menuBarOwner) {
    // The owner's observation tells changes only: the current one first.
    holder->observation = space.observeMenuBarOwningApplication(handler);
    continuation.yield(space.menuBarOwningApplication());
  } else {
    holder->observation = space.observeFrontmostApplication(handler);
  }
  // The termination handler is what keeps the holder, and with it the observation, alive after
  // this function returns. When the stream ends, resetting the observation stops the callbacks.
  continuation.setOnTermination([holder](AsyncStreamTermination) { holder->observation.reset(); });
  return stream;
}

void ApplicationStateObservers::setUpFrontmostAppObserver() {
  MainActor::preconditionIsolated();
  if (frontmostAppObserver_) return;
  auto stream = applications(false);
  frontmostAppObserver_ = MainActor::startTask(
      [weak = weak_from_this(), stream]() -> Async<void> {
        // Two optionals are nested here: an empty outer one ends the loop, an empty inner one is
        // an element that names no application.
        while (auto application = co_await stream.next()) {
          auto self = weak.lock();
          if (!self) co_return;
          // When this app itself comes to the front nothing is sent, so the page keeps the last
          // other application it was told about.
          if (!*application || (*application)->processIdentifier == self->environment_.ownProcess) continue;
          auto input = GeneralFrontmostAppUpdateRequestInput::make(**application);
          if (!input) continue;
          try {
            auto sending = self->environment_.frontmostAppUpdate(std::move(*input));
            co_await std::move(sending);
          } catch (const Foundation::CancellationError&) {
            co_return;
          } catch (const Foundation::Error&) {
            // Ignored: the next change tells the page again.
          }
        }
      },
      "Frontmost App Observer", TaskPriority::low);
}

void ApplicationStateObservers::setUpMenuBarOwningAppObserver() {
  MainActor::preconditionIsolated();
  if (menuBarOwningAppObserver_) return;
  auto stream = applications(true);
  menuBarOwningAppObserver_ = MainActor::startTask(
      [weak = weak_from_this(), stream]() -> Async<void> {
        while (auto application = co_await stream.next()) {
          auto self = weak.lock();
          if (!self) co_return;
          // The own process is not filtered out here, unlike in the frontmost loop: the page also
          // hears when this app owns the menu bar.
          if (!*application) continue;
          // Built through the frontmost input and then converted, so an application that gives no
          // input there is skipped here too.
          auto input = GeneralFrontmostAppUpdateRequestInput::make(**application);
          if (!input) continue;
          try {
            auto sending = self->environment_.menuBarOwningAppUpdate(GeneralMenuBarOwningAppUpdateRequestInput(*input));
            co_await std::move(sending);
          } catch (const Foundation::CancellationError&) {
            co_return;
          } catch (const Foundation::Error&) {
            // Ignored.
          }
        }
      },
      "Menu Bar Owning App Observer", TaskPriority::low);
}

Async<void> ApplicationStateObservers::setUpKeyboardLayoutObserver() {
  std::weak_ptr<ApplicationStateObservers> weak = weak_from_this();
  // The pair at the start is the baseline and is not sent; the pages hear of the first change
  // after it. Members are read directly before the first wait, and through the weak pointer
  // afterwards.
  auto previous = environment_.keyboardPair();
  auto selections = environment_.keyboardSelections();
  while (co_await selections.next()) {
    auto self = weak.lock();
    if (!self) co_return;
    auto& environment = self->environment_;
    auto pair = environment.keyboardPair();
    // A selection event that leaves both keyboards as they were is dropped. If the user goes from
    // layout A to B and back to A before the event is handled, the pair equals the previous one
    // and nothing is sent.
    if (pair.first == previous.first && pair.second == previous.second) continue;
    previous = environment.keyboardPair();
    auto selection = environment.layoutSelection();
    // The selection is read once per round, so all pages get the same value, one after the other.
    // Without an isPageOpen function each page counts as open.
    for (auto page : allCases<FrontendIdentifier>()) {
      if (environment.isPageOpen && !environment.isPageOpen(page)) continue;
      try {
        auto sending = environment.updateKeyboardLayoutSelection(page, selection);
        co_await std::move(sending);
      } catch (const Foundation::CancellationError&) {
        // Cancellation ends the whole observation, not just this round. Another error is logged
        // with its page, and the remaining pages are still served.
        co_return;
      } catch (const Foundation::Error& error) {
        Log::logger::warning(
            Log::Domains::App{}, "Failed to send keyboard layout selection to frontend", error.clone(), false,
            [page](Log::MessageEvent& event) { event.metadata().set("Destination", std::string(rawValue(page))); });
      }
    }
  }
}

}  // namespace tolvane
