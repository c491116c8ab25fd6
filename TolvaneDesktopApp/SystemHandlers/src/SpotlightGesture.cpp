#include "TolvaneDesktopApp/SystemHandlers/SpotlightGesture.hpp"

#include <mutex>
#include <utility>
#include <variant>

#include "CoreFoundation/CFPreferences.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"

namespace tolvane::SystemHandlers::SpotlightGesture {

namespace {

struct KillallSetting {
  std::mutex mutex;
  Foundation::URL tool = Foundation::URL::fileURL("/usr/bin/killall");
};

// Never destroyed: a restart on another thread may read it at exit.
KillallSetting& killallSetting() {
  static Foundation::NoDestructor<KillallSetting> setting;
  return *setting;
}

// A key that is missing, or neither Boolean nor number, counts as on.
bool dockGestureEnabled(std::string_view key) {
  auto value = CoreFoundation::CFPreferencesCopyAppValue(key, kDockPreferencesDomain);
  if (!value) return true;
  if (const auto* flag = value->get<bool>()) return *flag;
  if (const auto* number = value->get<CoreFoundation::Number>()) {
    return std::visit([](auto figure) { return figure != 0; }, number->value);
  }
  return true;
}

std::string_view caseName(Error::Case kind) {
  switch (kind) {
    case Error::Case::unableToStartDockRestart:
      return "unableToStartDockRestart";
    case Error::Case::unableToRestartDock:
      return "unableToRestartDock";
    case Error::Case::unableToCreateWindowServerConnection:
      return "unableToCreateWindowServerConnection";
    case Error::Case::unableToGetGestureEventPort:
      return "unableToGetGestureEventPort";
    case Error::Case::unableToSetBackgroundEventMask:
      return "unableToSetBackgroundEventMask";
    case Error::Case::unableToHookGesture:
      return "unableToHookGesture";
    case Error::Case::unableToUnhookGesture:
      return "unableToUnhookGesture";
    case Error::Case::unableToSynchronizeDockPreferences:
      return "unableToSynchronizeDockPreferences";
  }
  return "unknown";
}

}  // namespace

Error Error::unableToStartDockRestart(Foundation::AnyError underlying) {
  Error error(Case::unableToStartDockRestart);
  error.underlying_ = std::move(underlying);
  return error;
}

Error Error::unableToRestartDock(std::string termination) {
  Error error(Case::unableToRestartDock);
  error.termination_ = std::move(termination);
  return error;
}

Error Error::windowServer(Case kind, ApplicationServices::CGError code) {
  Error error(kind);
  error.code_ = code;
  return error;
}

Error Error::unableToSynchronizeDockPreferences() { return Error(Case::unableToSynchronizeDockPreferences); }

std::optional<std::string> Error::errorDescription() const {
  auto code = [this] { return std::to_string(code_.value_or(0)); };
  switch (kind_) {
    case Case::unableToStartDockRestart:
      return "Unable to start the Dock restart";
    case Case::unableToRestartDock:
      return "Unable to restart the Dock: " + termination_;
    case Case::unableToCreateWindowServerConnection:
      return "Unable to create a window server connection (error " + code() + ")";
    case Case::unableToGetGestureEventPort:
      return "Unable to get the gesture event port (error " + code() + ")";
    case Case::unableToSetBackgroundEventMask:
      return "Unable to set the background event mask (error " + code() + ")";
    case Case::unableToHookGesture:
      return "Unable to hook the Spotlight gesture (error " + code() + ")";
    case Case::unableToUnhookGesture:
      return "Unable to unhook the Spotlight gesture (error " + code() + ")";
    case Case::unableToSynchronizeDockPreferences:
      return "Unable to synchronize the Dock preferences";
  }
  return std::nullopt;
}

std::string Error::debugDescription() const {
  std::string text = "SpotlightGesture.Error." + std::string(caseName(kind_));
  if (code_) text += "(" + std::to_string(*code_) + ")";
  if (kind_ == Case::unableToRestartDock) text += "(\"" + termination_ + "\")";
  return text;
}

Foundation::URL killallTool() {
  auto& setting = killallSetting();
  std::lock_guard lock(setting.mutex);
  return setting.tool;
}

void setKillallTool(Foundation::URL tool) {
  auto& setting = killallSetting();
  std::lock_guard lock(setting.mutex);
  setting.tool = std::move(tool);
}

bool setDockGesturePreferences(bool spotlight, bool desktop) {
  // Picks up what the Dock or the user wrote since; its outcome does not
  // matter for the read.
  static_cast<void>(CoreFoundation::CFPreferencesAppSynchronize(kDockPreferencesDomain));
  if (dockGestureEnabled(kDockShowSpotlightGestureKey) == spotlight &&
      dockGestureEnabled(kDockShowDesktopGestureKey) == desktop) {
    return false;
  }
  CoreFoundation::CFPreferencesSetAppValue(kDockShowSpotlightGestureKey, CoreFoundation::PropertyList(spotlight),
                                           kDockPreferencesDomain);
  CoreFoundation::CFPreferencesSetAppValue(kDockShowDesktopGestureKey, CoreFoundation::PropertyList(desktop),
                                           kDockPreferencesDomain);
  if (!CoreFoundation::CFPreferencesAppSynchronize(kDockPreferencesDomain)) {
    throw Error::unableToSynchronizeDockPreferences();
  }
  return true;
}

std::string terminationText(std::int32_t status, std::int64_t reason) {
  constexpr auto kUncaughtSignal = static_cast<std::int64_t>(Foundation::NSTask::TerminationReason::uncaughtSignal);
  return (reason == kUncaughtSignal ? "signaled(" : "exited(") + std::to_string(status) + ")";
}

Async<void> restartDock() {
  try {
    // The tool's output is not used; it ends once the Dock is stopped (the
    // system starts the Dock again).
    auto run = NSTask::run(killallTool(), {"Dock"});
    co_await std::move(run);
  } catch (const NSTask::Error& error) {
    if (auto termination = error.termination()) {
      throw Error::unableToRestartDock(terminationText(termination->first, termination->second));
    }
    throw Error::unableToStartDockRestart(error.clone());
  }
}

}  // namespace tolvane::SystemHandlers::SpotlightGesture
