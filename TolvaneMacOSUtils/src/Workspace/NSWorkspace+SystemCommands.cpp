#include "TolvaneMacOSUtils/Workspace/NSWorkspace+SystemCommands.hpp"

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "CoreFoundation/CFPreferences.hpp"
#include "Foundation/NoDestructor.hpp"
#include "Foundation/SymbolSource.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+StringLiteral.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"

namespace tolvane::NSWorkspace {

namespace SystemCommandScripts {

const std::string_view dismissNotifications =
    "tell application \"System Events\" to tell application process \"NotificationCenter\"\n"
    "  try\n"
    "    repeat with uiElement in (actions of UI elements of scroll area 1 of group 1 of group 1 of window "
    "\"Notification Center\" of application process \"NotificationCenter\" of application \"System Events\")\n"
    "      if description of uiElement contains \"Close\" then\n"
    "        perform uiElement\n"
    "      end if\n"
    "      if description of uiElement contains \"Clear\" then\n"
    "        perform uiElement\n"
    "      end if\n"
    "    end repeat\n"
    "    return \"\"\n"
    "  end try\n"
    "end tell";

namespace {
constexpr std::string_view kEjectHead =
    "tell application \"Finder\"\n"
    "    set excludedPaths to {";
constexpr std::string_view kEjectTail =
    "}\n"
    "    set disksToEject to every disk whose ejectable is true and local volume is true and free space is not equal "
    "to 0\n"
    "\n"
    "    repeat with aDisk in disksToEject\n"
    "        try\n"
    "            set diskPath to POSIX path of (aDisk as alias)\n"
    "            set shouldEjectDisk to true\n"
    "\n"
    "            repeat with anExcludedPath in excludedPaths\n"
    "                if diskPath starts with anExcludedPath then\n"
    "                    set shouldEjectDisk to false\n"
    "                    exit repeat\n"
    "                end if\n"
    "            end repeat\n"
    "\n"
    "            if shouldEjectDisk then\n"
    "                eject aDisk\n"
    "            end if\n"
    "        end try\n"
    "    end repeat\n"
    "end tell";
constexpr std::string_view kExcludedDiskPrefixes[] = {"/Library/Developer/CoreSimulator"};
}  // namespace

std::string ejectAllDisks() {
  std::string script(kEjectHead);
  bool first = true;
  for (auto prefix : kExcludedDiskPrefixes) {
    if (!first) script += ", ";
    first = false;
    script += AppleScript::stringLiteral(prefix);
  }
  script += kEjectTail;
  return script;
}

const std::string_view emptyTrash =
    "tell application \"Finder\"\n"
    "  if count of items in trash > 0 then\n"
    "    empty trash\n"
    "  end if\n"
    "end tell";

std::string moveToTrash(const std::vector<std::string>& paths) {
  std::string list;
  for (const auto& path : paths) {
    if (!list.empty()) list += ", ";
    list += "POSIX file " + AppleScript::stringLiteral(path);
  }
  return "tell application \"Finder\"\n  move {" + list + "} to trash\nend tell";
}

const std::string_view logOut =
    "tell application \"System Events\"\n"
    "    log out\n"
    "end tell";

const std::string_view restartSystem =
    "tell application \"Finder\"\n"
    "    restart\n"
    "end tell";

const std::string_view shutdown =
    "tell application \"Finder\"\n"
    "  shut down\n"
    "end tell";

const std::string_view showTrash =
    "tell application \"Finder\"\n"
    "  activate\n"
    "  open trash\n"
    "end tell";

const std::string_view toggleSystemAppearance =
    "tell application \"System Events\"\n"
    "  tell appearance preferences to set dark mode to not dark mode\n"
    "end tell";

const std::string_view selectedFinderItems =
    "  tell application \"Finder\"\n"
    "    set theSelection to selection\n"
    "    set theItems to {}\n"
    "    repeat with theItem in items of theSelection\n"
    "      set theItem to POSIX path of (theItem as string) & \"\\n\"\n"
    "      set theItems to theItems & theItem\n"
    "    end repeat\n"
    "    return theItems as string\n"
    "  end tell";

const std::string_view frontmostFinderPath =
    "tell application \"Finder\" to return POSIX path of (target of front window as alias)";

}  // namespace SystemCommandScripts

namespace {

constexpr std::string_view kFinderDomain = "com.apple.finder";
constexpr std::string_view kShowAllFiles = "AppleShowAllFiles";

// Never destroyed: a run on a pool thread may read it while the process exits.
std::atomic<std::shared_ptr<const SystemCommandSettings>>& installedSettings() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const SystemCommandSettings>>> settings(
      std::make_shared<const SystemCommandSettings>());
  return *settings;
}

using CommonError = tolvane::CommonError<Log::Domains::DesktopUtils>;

Async<void> runPmset(std::string argument, Log::SourceCodeLocation location) {
  auto pmset = systemCommandSettings().pmset;
  if (!FileManager::fileExists(pmset)) {
    throw CommonError(Log::Domains::DesktopUtils{}, "pmset cannot be found", std::nullopt, std::nullopt, std::nullopt,
                      nullptr, {}, Foundation::Date::now(), location);
  }
  // Named first: g++ 12 cannot keep a braced list inside a `co_await`.
  std::vector<std::string> arguments{std::move(argument)};
  auto priority = CurrentTask::priority().value_or(TaskPriority::medium);
  co_await NSTask::run(pmset, std::move(arguments), std::nullopt, {}, priority);
}

void sendDockNotification(const char* name) {
  auto* function = Foundation::symbolSource()->function("CoreDockSendNotification");
  if (!function) return;
  reinterpret_cast<void (*)(const char*, int)>(function)(name, 0);
}

void beginGlobalPreferenceTransitionIfAvailable() {
  auto symbols = Foundation::symbolSource();
  if (!symbols->hasClass("NSGlobalPreferenceTransition")) {
    Log::logger::error(Log::Domains::DesktopUtils{}, "Failed to instantiate the smooth transition class", nullptr,
                       Log::Submission{"failed", "instantiate", "NSGlobalPreferenceTransition"});
    return;
  }
  auto* transition = symbols->classMethod("NSGlobalPreferenceTransition", "transition");
  if (!transition) {
    Log::logger::error(Log::Domains::DesktopUtils{}, "Failed to get smooth transition class method", nullptr,
                       Log::Submission{"failed", "instantiate", "NSGlobalPreferenceTransition", "class", "method"});
    return;
  }
  reinterpret_cast<void (*)()>(transition)();
}

}  // namespace

SystemCommandSettings systemCommandSettings() { return *installedSettings().load(); }

void setSystemCommandSettings(SystemCommandSettings settings) {
  installedSettings().store(std::make_shared<const SystemCommandSettings>(std::move(settings)));
}

Async<void> dismissNotifications() {
  co_await AppleScript::runAsAppleEvent(std::string(SystemCommandScripts::dismissNotifications));
}

Async<void> ejectAllDisks() { co_await AppleScript::runAsAppleEvent(SystemCommandScripts::ejectAllDisks()); }

Async<void> emptyTrash() { co_await AppleScript::runAsAppleEvent(std::string(SystemCommandScripts::emptyTrash)); }

Async<void> moveToTrash(std::vector<std::string> paths) {
  co_await AppleScript::runAsAppleEvent(SystemCommandScripts::moveToTrash(paths));
}

Async<void> logOut(bool /*confirmation*/) {
  co_await AppleScript::runAsAppleEvent(std::string(SystemCommandScripts::logOut));
}

Async<void> restartSystem(bool /*confirmation*/) {
  co_await AppleScript::runAsAppleEvent(std::string(SystemCommandScripts::restartSystem));
}

Async<void> shutdown(bool /*confirmation*/) {
  co_await AppleScript::runAsSubprocess(std::string(SystemCommandScripts::shutdown));
}

Async<void> showTrash() { co_await AppleScript::runAsSubprocess(std::string(SystemCommandScripts::showTrash)); }

Async<void> toggleSystemAppearance() {
  beginGlobalPreferenceTransitionIfAvailable();
  co_await AppleScript::runAsSubprocess(std::string(SystemCommandScripts::toggleSystemAppearance));
}

Async<std::vector<std::string>> selectedFinderItems() {
  auto output = co_await AppleScript::runAsSubprocess(std::string(SystemCommandScripts::selectedFinderItems));
  std::vector<std::string> paths;
  std::size_t start = 0;
  while (start <= output.size()) {
    auto end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    if (end > start) paths.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  co_return paths;
}

Async<std::string> frontmostFinderPath() {
  auto output = co_await AppleScript::runAsSubprocess(std::string(SystemCommandScripts::frontmostFinderPath));
  co_return std::string(trimmingWhitespacesAndNewlines(output));
}

Async<void> sleepSystem() { co_await runPmset("sleepnow", Log::SourceCodeLocation::current()); }

Async<void> sleepDisplays() { co_await runPmset("displaysleepnow", Log::SourceCodeLocation::current()); }

Async<void> hiddeAllAppsExceptFrontmost() {
  auto workspace = AppKit::NSWorkspace::shared();
  auto frontmost = workspace.frontmostApplication();
  for (const auto& application : workspace.runningApplications()) {
    if (frontmost && application.processIdentifier == frontmost->processIdentifier) continue;
    workspace.hide(application);
  }
  co_return;
}

void lockScreens() {
  auto* function = Foundation::symbolSource()->function("SACLockScreenImmediate");
  if (!function) throw LockScreenError();
  reinterpret_cast<void (*)()>(function)();
}

void showDesktop() { sendDockNotification("com.apple.showdesktop.awake"); }
void showExpose() { sendDockNotification("com.apple.expose.front.awake"); }
void showLaunchpad() { sendDockNotification("com.apple.launchpad.toggle"); }
void showMissionControl() { sendDockNotification("com.apple.expose.awake"); }

void showScreenSaver() {
  auto screenSaver = Foundation::URL::fileURL("/System/Library/CoreServices/ScreenSaverEngine.app");
  if (!AppKit::NSWorkspace::shared().open(screenSaver)) {
    throw CommonError(Log::Domains::DesktopUtils{}, "Cannot open the ScreenSaverEngine.app");
  }
}

bool isDisplayingHiddenFiles() {
  // The application domain's value, as Finder finds it: the current host's
  // is in force where it exists, else the one for any host.
  auto value =
      CoreFoundation::CFPreferencesCopyValue(kShowAllFiles, kFinderDomain, CoreFoundation::kCFPreferencesCurrentUser,
                                             CoreFoundation::kCFPreferencesCurrentHost);
  if (!value) {
    value = CoreFoundation::CFPreferencesCopyValue(
        kShowAllFiles, kFinderDomain, CoreFoundation::kCFPreferencesCurrentUser, CoreFoundation::kCFPreferencesAnyHost);
  }
  if (!value) return false;
  const auto* flag = value->get<bool>();
  return flag && *flag;
}

void setDisplayingHiddenFiles(bool displaying) {
  CoreFoundation::CFPreferencesSetValue(kShowAllFiles, CoreFoundation::PropertyList(displaying), kFinderDomain,
                                        CoreFoundation::kCFPreferencesCurrentUser,
                                        CoreFoundation::kCFPreferencesAnyHost);
  CoreFoundation::CFPreferencesSetValue(kShowAllFiles, std::nullopt, kFinderDomain,
                                        CoreFoundation::kCFPreferencesCurrentUser,
                                        CoreFoundation::kCFPreferencesCurrentHost);
  CoreFoundation::CFPreferencesAppSynchronize(kFinderDomain);
  auto finders = AppKit::NSWorkspace::shared().runningApplicationsWithBundleIdentifier(kFinderDomain);
  if (!finders.empty()) finders.front().forceTerminate();
}

}  // namespace tolvane::NSWorkspace
