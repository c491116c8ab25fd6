#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "Foundation/Error.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/Application.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/Hotkeys.hpp"
#include "TolvaneDesktopApp/GlobalHotkeys/HyperKeySecureInputFeedback.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/SendRequest.hpp"
#include "TolvaneDesktopApp/Snippets/SnippetExpansionLease.hpp"
#include "TolvaneHyperKey/HID+Key.hpp"
#include "TolvaneHyperKey/HyperKey+Controller.hpp"
#include "TolvaneHyperKey/HyperKey+Diagnostics.hpp"
#include "TolvaneHyperKey/HyperKey+Environment.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneLog/Logger.hpp"

namespace tolvane::ApplicationObservers {

namespace {

using FeedbackEvent = HyperKeySecureInputFeedback::HyperKeyEvent;

// The feedback's view of one diagnostics event.
FeedbackEvent feedbackEvent(const HyperKey::DiagnosticsEvent& event) {
  using Event = HyperKey::DiagnosticsEvent;
  const auto& type = event.eventType;
  if (std::holds_alternative<Event::KeysRemapped>(type)) return FeedbackEvent::keysRemapped;
  if (std::holds_alternative<Event::KeyMapReset>(type)) return FeedbackEvent::keyMapReset;
  if (std::holds_alternative<Event::HyperKeyEnabled>(type)) return FeedbackEvent::hyperKeyEnabled;
  if (std::holds_alternative<Event::ConfigurationChanged>(type)) return FeedbackEvent::configurationChanged;
  if (std::holds_alternative<Event::HyperKeyDisabled>(type)) return FeedbackEvent::hyperKeyDisabled;
  return FeedbackEvent::other;
}

Async<void> notifySettingsPageThroughContext(GeneralNotifyHyperKeyErrorRequestInput input) {
  auto sending =
      sendRequest<void>(ApplicationContext::current(), MainActor::executor(),
                        IPCComponent::frontend(FrontendIdentifier::settings), "general.notifyHyperKeyError", input);
  co_await std::move(sending);
}

}  // namespace

Application::Environment::HyperKeyParts Application::hyperKeyParts() {
  auto parts = environment_.hyperKey;
  if (!parts.sharedDirectory) {
    parts.sharedDirectory = [] { return std::filesystem::path(SnippetExpansionLease::sharedFolder()); };
  }
  if (!parts.isSecureInputModeEnabled) {
    parts.isSecureInputModeEnabled = [defaults = environment_.defaults] {
      return HyperKeySecureInputFeedback::isSecureInputModeEnabled(defaults);
    };
  }
  if (!parts.installControllerServices) {
    parts.installControllerServices = [] { HyperKey::Controller::setServices(HyperKey::Controller::systemServices()); };
  }
  if (!parts.errors) parts.errors = [] { return HyperKey::Controller::errors(); };
  if (!parts.notifySettingsPage) parts.notifySettingsPage = notifySettingsPageThroughContext;
  if (!parts.makeSecureInputFeedback) {
    parts.makeSecureInputFeedback = [this] {
      // The Hyper key's diagnostics reach the feedback as its own events,
      // carried by a task the application object ends with it.
      auto made = AsyncStream<FeedbackEvent>::makeStream();
      auto events = made.first;
      hyperKeyFeedbackEvents_ = MainActor::startTask(
          [continuation = made.second]() mutable -> Async<void> {
            auto diagnostics = HyperKey::Diagnostics::events();
            while (true) {
              auto next = co_await diagnostics.next();
              if (!next) break;
              continuation.yield(feedbackEvent(*next));
            }
            continuation.finish();
          },
          std::nullopt, TaskPriority::low);
      HyperKeySecureInputFeedback::Dependencies dependencies;
      dependencies.context = ApplicationContext::current();
      dependencies.hyperKeyEvents = [events] { return events; };
      dependencies.isHyperKeyActive = [] { return HyperKey::Controller::isHyperKeyActive(); };
      dependencies.activePhysicalKey = [] { return HyperKey::Controller::activePhysicalKey(); };
      return HyperKeySecureInputFeedback::make(std::move(dependencies));
    };
  }
  if (!parts.enable) {
    parts.enable = [](HID::Key key, bool includeShift, std::optional<HyperKey::QuickPressAction> action) {
      HyperKey::Controller::enable(key, includeShift, action);
    };
  }
  if (!parts.disable) parts.disable = [] { HyperKey::Controller::disable(); };
  return parts;
}

void Application::setUpHyperKey(std::optional<HID::Key> key, bool includeShift,
                                std::optional<HyperKey::QuickPressAction> quickPressAction) {
  MainActor::preconditionIsolated();
  // Once per process, enabling included: later changes come through the
  // settings handlers.
  if (hyperkeyErrorObserver_) return;
  auto parts = hyperKeyParts();

  std::optional<std::filesystem::path> base;
  try {
    base = parts.sharedDirectory();
  } catch (...) {
    Log::logger::error(Log::Domains::App(), "Failed to create shared application support directory",
                       Foundation::currentError());
  }
  HyperKey::Environment::setPidfileBaseDirectory(base);
  parts.installControllerServices();

  const bool secureInputMode = parts.isSecureInputModeEnabled();
  HyperKey::Controller::setUseRightControlForCapsLock(secureInputMode);

  // The registry is set before the settings are harmonised; it is held
  // weakly, the controller keeps the handler for the process's life.
  std::weak_ptr<HotkeysRegistry> registry;
  if (hotkeysRegistry().isSet()) registry = hotkeysRegistry().projectedValue();
  HyperKey::Controller::setSecureInputMirrorHandler([registry](bool active, Keyboard::Modifiers modifiers) {
    if (auto hotkeys = std::dynamic_pointer_cast<Hotkeys>(registry.lock())) {
      hotkeys->secureInputChanged(active, modifiers);
    }
  });

  hyperkeyErrorObserver_ =
      MainActor::startTask([errors = parts.errors(), notify = parts.notifySettingsPage]() -> Async<void> {
        while (true) {
          auto next = co_await errors.next();
          if (!next) break;
          GeneralNotifyHyperKeyErrorRequestInput input;
          input.error = GeneralNotifyHyperKeyErrorRequestInput::HyperKeyError::failedToStart;
          input.description = next->failedToStart.description;
          try {
            auto sending = notify(std::move(input));
            co_await std::move(sending);
          } catch (...) {
            // The settings page may not be open; the next error is awaited.
          }
        }
      });

  if (!secureInputMode) {
    hyperKeySecureInputFeedback_ = parts.makeSecureInputFeedback();
    if (hyperKeySecureInputFeedback_) hyperKeySecureInputFeedback_->start();
  }

  try {
    if (!key) {
      parts.disable();
      Log::logger::info(Log::Domains::App(), "HyperKey disabled", nullptr, false);
    } else {
      parts.enable(*key, includeShift, quickPressAction);
      Log::logger::info(Log::Domains::App(), "HyperKey enabled", nullptr, false,
                        [key, includeShift, quickPressAction](Log::MessageEvent& event) {
                          event.metadata().set("Key", std::string(caseName(*key)));
                          event.metadata().set("Include Shift", includeShift);
                          if (quickPressAction) {
                            event.metadata().set("Quick Press Action",
                                                 std::string(HyperKey::rawValue(*quickPressAction)));
                          }
                        });
    }
  } catch (...) {
    Log::logger::warning(Log::Domains::App(), "Failed to set up HyperKey", Foundation::currentError(), false);
  }
}

}  // namespace tolvane::ApplicationObservers
