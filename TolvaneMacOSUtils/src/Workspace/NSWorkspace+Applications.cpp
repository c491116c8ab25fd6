#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "AppKit/NSApplication.hpp"
#include "FileSystem/FileSystem+PrivateFolder.hpp"
#include "Foundation/SymbolSource.hpp"
#include "TolvaneFoundation/FileManager+Firmlink.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKit/Text/UTF8.hpp"
#include "TolvaneLog/Logger.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+StringLiteral.hpp"
#include "TolvaneMacOSUtils/Log+DesktopUtils.hpp"
#include "TolvaneMacOSUtils/URL+Tolvane.hpp"

namespace tolvane::NSWorkspace {

namespace {

constexpr std::string_view kDummyTextFile = "dummytextfile.txt";
constexpr std::string_view kTerminal = "com.apple.Terminal";
constexpr std::string_view kCryptexBin = "/System/Cryptexes/App/usr/bin";

// Makes the empty text file once: exclusively, never through a link, 0600.
// A failure leaves it missing, which only costs the editors.
void ensureEmptyFile(const std::filesystem::path& path) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) == 0) return;
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd >= 0) ::close(fd);
}

// The bytes of the paths file, or nothing when it cannot be read (missing,
// a folder, a read error): such a file counts as absent.
std::optional<std::string> readPathsFile(const std::filesystem::path& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return std::nullopt;
  std::string bytes;
  std::array<char, 4096> buffer{};
  for (;;) {
    ssize_t count = ::read(descriptor, buffer.data(), buffer.size());
    if (count < 0 && errno == EINTR) continue;
    if (count <= 0) {
      ::close(descriptor);
      if (count < 0) return std::nullopt;
      return bytes;
    }
    bytes.append(buffer.data(), static_cast<std::size_t>(count));
  }
}

struct URLHash {
  std::size_t operator()(const Foundation::URL& url) const { return std::hash<std::string>{}(url.absoluteString()); }
};

}  // namespace

namespace {

bool isSelected(const AppKit::NSRunningApplication& application, QuitAppOptions options) {
  switch (application.activationPolicy) {
    case AppKit::NSApplicationActivationPolicy::regular:
      return options.contains(QuitAppOptions::regularApps);
    case AppKit::NSApplicationActivationPolicy::accessory:
      return options.contains(QuitAppOptions::utilityApps);
    case AppKit::NSApplicationActivationPolicy::prohibited:
      return options.contains(QuitAppOptions::backgroundOnlyApps);
  }
  return false;
}

// Finder is never quit: its windows are closed by a script, in a task of
// its own that nobody waits for.
void closeFinderWindows(const std::string& name, const std::string& bundleIdentifier) {
  startTask(
      [name, bundleIdentifier]() -> Async<void> {
        try {
          // A name that cannot be one literal fails here, as a failed run.
          auto script = closeEveryWindowScript(name);
          co_await AppleScript::runAsSubprocess(script);
        } catch (...) {
          Log::logger::error(Log::Domains::DesktopUtils{}, "Couldn't close all windows of the app",
                             Foundation::errorFrom(std::current_exception()), std::nullopt,
                             [&](Log::MessageEvent& event) { event.metadata().set("Bundle ID", bundleIdentifier); });
        }
      },
      TaskOptions{"Quit Apps - Close " + name + " Windows", TaskPriority::userInitiated, {}});
}

// This program is never quit: its windows are asked to close, on the main
// actor, in the order of its window list.
void closeOwnWindows() {
  MainActor::startTask(
      []() -> Async<void> {
        for (const auto& window : AppKit::NSApplication::shared()->windows()) window->performClose();
        co_return;
      },
      "Quit Apps - Close Tolvane Windows", TaskPriority::userInitiated);
}

}  // namespace

void quitApps(QuitAppOptions options, const BundleIDs& except) {
  auto workspace = AppKit::NSWorkspace::shared();
  auto current = BundleID::current();
  for (const auto& application : workspace.runningApplications()) {
    if (!isSelected(application, options)) continue;
    const auto& identifier = application.bundleIdentifier;
    if (identifier && except.contains(BundleID(*identifier))) continue;
    if (identifier && *identifier == BundleID::finder.rawValue) {
      if (application.localizedName) closeFinderWindows(*application.localizedName, *identifier);
      continue;
    }
    if (identifier && *identifier == current.rawValue) {
      closeOwnWindows();
      continue;
    }
    bool requested = workspace.terminate(application, options.contains(QuitAppOptions::forceQuit));
    if (!requested) {
      Log::logger::debug(Log::Domains::DesktopUtils{}, "Application couldn't be terminated", nullptr, false,
                         [&](Log::MessageEvent& event) {
                           if (identifier) event.metadata().set("Bundle ID", *identifier);
                         });
    }
  }
}

std::string closeEveryWindowScript(std::string_view name) {
  return "tell application " + AppleScript::stringLiteral(name) + " to close every window";
}

BundleID BundleID::current() { return BundleID(ReverseDNS::current().rawValue()); }

std::filesystem::path userTemporaryDirectory() {
  // Under the user's runtime folder when there is one (private by rule),
  // else under the user's caches; never the shared temporary folder.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");  // NOLINT(concurrency-mt-unsafe)
  std::string folder = runtime != nullptr && runtime[0] == '/'
                           ? std::string(runtime) + "/" + ReverseDNS::current().rawValue() + "/tmp"
                           : URL::tolvaneCachesDirectory().path() + "tmp";
  (void)FileSystem::openPrivateFolder(folder, 2);
  return folder;
}

ApplicationsForURL applications(const AppKit::NSWorkspace& workspace, const Foundation::URL& url,
                                CoreServices::LSRolesMask roles,
                                std::optional<std::filesystem::path> temporaryDirectory) {
  ApplicationsForURL result;
  result.applications = CoreServices::LSCopyApplicationURLsForURL(url, roles).value_or(std::vector<Foundation::URL>{});
  result.defaultApplication = CoreServices::LSCopyDefaultApplicationURLForURL(url, CoreServices::kLSRolesAll);
  if (!FileManager::directoryExists(url)) return result;

  std::unordered_set<Foundation::URL, URLHash> found(result.applications.begin(), result.applications.end());
  if (!temporaryDirectory) {
    try {
      temporaryDirectory = userTemporaryDirectory();
    } catch (const Foundation::Error&) {
      // No private folder for the empty file: only the editors are missing.
    }
  }
  std::optional<std::vector<Foundation::URL>> editors;
  if (temporaryDirectory) {
    auto dummy = *temporaryDirectory / std::string(kDummyTextFile);
    ensureEmptyFile(dummy);
    editors = CoreServices::LSCopyApplicationURLsForURL(Foundation::URL::fileURL(dummy.string()),
                                                        CoreServices::kLSRolesEditor);
  }
  // Only what was there before the folder's additions counts, so an editor
  // listed twice by Launch Services stays twice, as it came.
  for (const auto& editor : editors.value_or(std::vector<Foundation::URL>{})) {
    if (!found.contains(editor)) result.applications.push_back(editor);
  }
  if (auto terminal = workspace.urlForApplication(kTerminal); terminal && !found.contains(*terminal)) {
    result.applications.push_back(*terminal);
  }
  return result;
}

void activateFileViewerSelecting(const AppKit::NSWorkspace& workspace, const std::vector<Foundation::URL>& fileURLs,
                                 bool activatingCurrent) {
  if (activatingCurrent) {
    auto application = AppKit::NSApplication::shared();
    if (application->activationPolicy() == AppKit::NSApplicationActivationPolicy::regular) {
      auto frontmost = workspace.frontmostApplication();
      auto current = workspace.runningApplication(::getpid());
      bool same = (!frontmost && !current) ||
                  (frontmost && current && frontmost->processIdentifier == current->processIdentifier);
      if (!same) application->activate(true);
    }
  }
  workspace.activateFileViewerSelecting(fileURLs);
}

AppKit::NSWorkspaceOpenConfiguration defaultOpenConfiguration(const std::filesystem::path& pathsFile) {
  AppKit::NSWorkspaceOpenConfiguration configuration;
  if (auto bytes = readPathsFile(pathsFile)) {
    auto text = utf8::replacingInvalid(*bytes);
    std::string path;
    std::size_t start = 0;
    while (start <= text.size()) {
      auto end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      auto piece = std::string_view(text).substr(start, end - start);
      if (!piece.empty() && piece != kCryptexBin) {
        if (!path.empty()) path += ':';
        path += piece;
      }
      start = end + 1;
    }
    configuration.environment.insert_or_assign("PATH", path);
  }
  configuration.allowsRunningApplicationSubstitution = false;
  return configuration;
}

bool bluetoothPowerState() {
  auto* function = Foundation::symbolSource()->function("IOBluetoothPreferenceGetControllerPowerState");
  if (!function) throw BluetoothError();
  return reinterpret_cast<int (*)()>(function)() != 0;
}

void setBluetoothPowerState(bool on) {
  auto* function = Foundation::symbolSource()->function("IOBluetoothPreferenceSetControllerPowerState");
  if (!function) throw BluetoothError();
  reinterpret_cast<void (*)(int)>(function)(on ? 1 : 0);
}

}  // namespace tolvane::NSWorkspace
