#include "TolvaneDesktopApp/WindowManagement/FocusedWindowCapturer.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <utility>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneIPC/FrontendIdentifier.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Error.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Names.hpp"
#include "TolvaneMacOSUtils/Accessibility/AXUIElement+Operations.hpp"
#include "TolvaneMacOSUtils/Process/Process.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"
#include "WindowManagement+MainActor.hpp"

namespace tolvane {

namespace {

using Attr = AXUIElement::Attribute<>;

[[noreturn]] void captureFailure(const char* text) { throw CommonError(Log::Domains::App{}, text); }

// Swapped whole; never destroyed, as pool threads may read it at exit.
std::atomic<std::shared_ptr<const CaptureSettings>>& installedSettings() {
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const CaptureSettings>>> settings(
      std::make_shared<const CaptureSettings>());
  return *settings;
}

std::filesystem::path captureFolder(const CaptureSettings& settings) {
  return settings.folder ? *settings.folder : NSWorkspace::userTemporaryDirectory();
}

// The capture names handed out whose capture has not ended yet: a name is
// taken while its file exists or while it is reserved here, so two captures
// of one millisecond never share a file. A leaf lock: the handlers run on
// the main actor and on the pool, and it is held only to look and insert.
struct CaptureNames {
  std::mutex mutex;
  std::set<std::filesystem::path> reserved;
};
CaptureNames& captureNames() {
  static Foundation::NoDestructor<CaptureNames> names;
  return *names;
}

// A capture file's path, reserved until the capture ends.
class ReservedCaptureFile {
 public:
  explicit ReservedCaptureFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~ReservedCaptureFile() {
    auto& names = captureNames();
    std::lock_guard lock(names.mutex);
    names.reserved.erase(path_);
  }
  ReservedCaptureFile(const ReservedCaptureFile&) = delete;
  ReservedCaptureFile& operator=(const ReservedCaptureFile&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The most captures of one millisecond that get a name of their own.
constexpr unsigned kMaximumSuffix = 1000;

std::shared_ptr<ReservedCaptureFile> reserveCaptureFile(const CaptureSettings& settings) {
  auto folder = captureFolder(settings);
  auto now = settings.now ? settings.now() : Foundation::Date::now();
  auto& names = captureNames();
  std::lock_guard lock(names.mutex);
  for (unsigned suffix = 0; suffix <= kMaximumSuffix; ++suffix) {
    auto name = FocusedWindowCapturer::captureFileName(now, suffix);
    if (!name) break;
    auto path = folder / *name;
    std::error_code error;
    // A link there counts as taken too.
    bool taken = std::filesystem::symlink_status(path, error).type() != std::filesystem::file_type::not_found;
    if (taken || names.reserved.contains(path)) continue;
    names.reserved.insert(path);
    return std::make_shared<ReservedCaptureFile>(path);
  }
  captureFailure("Cannot make a capture file name");
}

bool fileExists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(std::filesystem::symlink_status(path, error));
}

Async<void> runTool(const CaptureSettings& settings, std::vector<std::string> arguments) {
  auto running = NSTask::run(settings.tool, std::move(arguments));
  co_await std::move(running);
}

// The first run of every capture, so that the permission question comes
// before the real capture; its failures and its file's removal are ignored.
Async<void> preauthorize(CaptureSettings settings) {
  auto path = captureFolder(settings) / std::string(FocusedWindowCapturer::kPreauthorizationFileName);
  try {
    auto running = runTool(settings, {"-x", path.string()});
    co_await std::move(running);
  } catch (const Foundation::CancellationError&) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
    throw;
  } catch (...) {
  }
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// Whether `text` is a window number in decimal, digits only.
std::optional<std::uint32_t> decimalWindowNumber(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  std::uint32_t number = 0;
  auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || last != text.data() + text.size()) return std::nullopt;
  return number;
}

struct WindowTarget {
  std::uint32_t number = 0;
  std::optional<std::string> appName;
};

// The window to capture and its application's name; main actor.
WindowTarget focusedWindowTarget(bool preferPrevious, bool excludeAiChatWindow) {
  MainActor::preconditionIsolated();
  auto pages = workspaceContextServices();
  std::vector<std::shared_ptr<AppKit::NSWindow>> skipped;
  if (auto launcher = pages.pageWindow(FrontendIdentifier::main)) skipped.push_back(std::move(launcher));
  if (excludeAiChatWindow) {
    if (auto chat = pages.pageWindow(FrontendIdentifier::ai)) skipped.push_back(std::move(chat));
  }
  if (preferPrevious) {
    if (auto key = AppKit::NSApplication::shared()->keyWindow()) skipped.push_back(std::move(key));
  }
  auto entry = NSWorkspace::lastFrontmostEntity(skipped);
  if (!entry) captureFailure("No frontmost application");
  WindowTarget target;
  std::optional<Foundation::Bundle> bundle;
  if (entry->app.bundleURL) bundle = Foundation::Bundle::at(entry->app.bundleURL->path());
  target.appName =
      bundle ? std::optional<std::string>(Foundation::preferredDisplayName(*bundle)) : entry->app.localizedName;
  std::optional<std::uint32_t> number;
  try {
    auto window = AXUIElement::application(entry->app.processIdentifier).attribute(Attr::focusedWindow());
    if (window) number = window->windowID();
  } catch (const AXUIElement::Error&) {
  }
  if (!number) captureFailure("Cannot get focused window ID");
  target.number = *number;
  return target;
}

// The capture's file once the tool ran: its path, or the failure.
Async<std::string> captureWith(std::vector<std::string> options, const char* withoutFile) {
  auto settings = *installedSettings().load();
  auto file = reserveCaptureFile(settings);
  auto authorizing = preauthorize(settings);
  co_await std::move(authorizing);
  options.push_back(file->path().string());
  auto running = runTool(settings, std::move(options));
  co_await std::move(running);
  if (withoutFile && !fileExists(file->path())) captureFailure(withoutFile);
  co_return file->path().string();
}

}  // namespace

CaptureSettings captureSettings() { return *installedSettings().load(); }

void setCaptureSettings(CaptureSettings settings) {
  installedSettings().store(std::make_shared<const CaptureSettings>(std::move(settings)));
}

namespace FocusedWindowCapturer {

std::optional<std::string> captureFileName(Foundation::Date now, unsigned suffix) {
  double milliseconds = std::trunc(now.timeIntervalSince1970() * 1000);
  // Checked before the conversion: 2^63 is the first value out of range.
  if (!std::isfinite(milliseconds) || milliseconds < -9.2233720368547758e18 || milliseconds >= 9.2233720368547758e18) {
    return std::nullopt;
  }
  auto name = "tolvane-screenshot-" + std::to_string(static_cast<std::int64_t>(milliseconds));
  if (suffix > 0) name += "-" + std::to_string(suffix);
  return name + ".png";
}

Async<Capture> captureToTemporaryPNG(bool preferPrevious, bool excludeAiChatWindow) {
  auto target = co_await WindowManagement::onMainActor(
      [preferPrevious, excludeAiChatWindow] { return focusedWindowTarget(preferPrevious, excludeAiChatWindow); });
  auto capturing = captureWith({"-l", std::to_string(target.number), "-o", "-x"}, nullptr);
  auto path = co_await std::move(capturing);
  co_return Capture{Foundation::URL::fileURL(path, false), target.appName};
}

}  // namespace FocusedWindowCapturer

Async<CaptureOutput> WorkspaceCaptureFocusedWindowHandler::handle(IPCComponent source) {
  bool fromLauncher = source == IPCComponent::frontend(FrontendIdentifier::main);
  auto capturing = FocusedWindowCapturer::captureToTemporaryPNG(fromLauncher, true);
  auto capture = co_await std::move(capturing);
  co_return CaptureOutput{capture.fileURL.path()};
}

Async<CaptureOutput> WorkspaceCaptureScreenHandler::handle(IPCComponent /*source*/) {
  auto capturing = captureWith({"-x"}, nullptr);
  auto path = co_await std::move(capturing);
  co_return CaptureOutput{path};
}

Async<CaptureOutput> WorkspaceCaptureScreenAreaHandler::handle(IPCComponent /*source*/) {
  auto capturing = captureWith({"-i"}, "Screen area capture was cancelled");
  auto path = co_await std::move(capturing);
  co_return CaptureOutput{path};
}

Async<CaptureOutput> WorkspaceCaptureWindowByIdHandler::handle(Input input, IPCComponent /*source*/) {
  // Only a window number reaches the tool's arguments.
  if (!decimalWindowNumber(input.windowId)) captureFailure("Failed to capture window");
  auto capturing = captureWith({"-l", input.windowId, "-o"}, "Failed to capture window");
  auto path = co_await std::move(capturing);
  co_return CaptureOutput{path};
}

RequestHandlerSlots& replaceCaptureHandlers(RequestHandlerSlots& slots) {
  return slots.replace<WorkspaceCaptureFocusedWindowHandler>()
      .replace<WorkspaceCaptureScreenHandler>()
      .replace<WorkspaceCaptureScreenAreaHandler>()
      .replace<WorkspaceCaptureWindowByIdHandler>();
}

}  // namespace tolvane
