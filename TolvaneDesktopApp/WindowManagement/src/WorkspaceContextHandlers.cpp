/*
 * Answers requests about the workspace, the frontmost application and its focused element through
 * a replaceable set of service functions. The set is shared by all threads as an immutable object
 * behind an atomic pointer, and readers take a copy with the empty fields filled in. The two
 * requests about one application first resolve its process identifier on the main actor, then ask
 * the service about that process.
 */
#include "TolvaneDesktopApp/WindowManagement/WorkspaceContextHandlers.hpp"

#include <atomic>
#include <utility>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSRunningApplication.hpp"
#include "AppKit/NSWorkspace.hpp"
#include "Foundation/NoDestructor.hpp"
#include "TolvaneKit/Concurrency/MainActor+Task.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+FrontmostEntityHistory.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+Client.hpp"

namespace tolvane {

namespace {

// Never destroyed: requests may still run on pool threads at exit.
std::atomic<std::shared_ptr<const WorkspaceContextServices>>& installed() {
  // The pointer is swapped as a whole and the object behind it is const, so a reader holding the
  // previous set keeps a consistent one while another thread installs the next.
  static Foundation::NoDestructor<std::atomic<std::shared_ptr<const WorkspaceContextServices>>> services(
      std::make_shared<const WorkspaceContextServices>());
  return *services;
}

// The services with the program's own in every empty field.
WorkspaceContextServices completed(WorkspaceContextServices services) {
  // Fields are tested one by one, so a caller may replace a single function and still get the
  // defaults for the others.
  if (!services.workspaceSummary) {
    services.workspaceSummary = [] { return XPC::accessibility()->workspaceSummary(); };
  }
  if (!services.appContextSummary) {
    services.appContextSummary = [](std::int32_t pid) { return XPC::accessibility()->workspaceAppContextSummary(pid); };
  }
  if (!services.focusedElementDetail) {
    services.focusedElementDetail = [](std::int32_t pid) {
      return XPC::accessibility()->workspaceFocusedElementDetail(pid);
    };
  }
  // The default knows no page windows, so page identifiers exclude nothing until a real look-up is
  // installed.
  if (!services.pageWindow)
    services.pageWindow = [](FrontendIdentifier) { return std::shared_ptr<AppKit::NSWindow>(); };
  return services;
}

// Runs the target look-up on the main actor, in a task of its own.
Async<std::int32_t> contextProcess(std::optional<std::vector<FrontendIdentifier>> excluded, IPCComponent source) {
  // The closure owns the list and a copy of the source, so the task does not refer to the caller's
  // arguments.
  auto lookUp = [excluded = std::move(excluded), source]() -> Async<std::int32_t> {
    co_return resolveContextProcessIdentifier(excluded, source);
  };
  auto task = MainActor::startTask(std::move(lookUp));
  co_return co_await task.value();
}

}  // namespace

void setWorkspaceContextServices(WorkspaceContextServices services) {
  // Replaces the whole set and does not merge with the previous one; passing an empty set brings
  // back all the defaults.
  installed().store(std::make_shared<const WorkspaceContextServices>(std::move(services)));
}

// The temporary pointer from the load lives until the copy into the parameter is made, so a
// concurrent store cannot free the set midway.
WorkspaceContextServices workspaceContextServices() { return completed(*installed().load()); }

std::string WorkspaceContextError::debugDescription() const {
  return value_ == Case::accessibilityNotAvailable ? "accessibilityNotAvailable" : "unableToDetectFrontmostApplication";
}

std::int32_t resolveContextProcessIdentifier(const std::optional<std::vector<FrontendIdentifier>>& excludedIdentifiers,
                                             const IPCComponent& from) {
  MainActor::preconditionIsolated();
  auto services = workspaceContextServices();
  auto workspace = AppKit::NSWorkspace::shared();
  auto menuBarOwner = workspace.menuBarOwningApplication();
  // Our own process is dropped from the fallback, so owning the menu bar never makes this program
  // the target by that route.
  if (menuBarOwner && menuBarOwner->processIdentifier == AppKit::NSRunningApplication::current().processIdentifier) {
    menuBarOwner.reset();
  }
  std::optional<NSWorkspace::Entity> entry;
  // A list that is present but empty still takes this branch: then nothing is excluded, not even
  // the main page's window.
  if (excludedIdentifiers) {
    std::vector<std::shared_ptr<AppKit::NSWindow>> windows;
    for (auto page : *excludedIdentifiers) {
      // A page whose window is not open excludes nothing.
      if (auto window = services.pageWindow(page)) windows.push_back(std::move(window));
    }
    entry = NSWorkspace::lastFrontmostEntity(windows);
  } else {
    std::vector<std::shared_ptr<AppKit::NSWindow>> windows{services.pageWindow(FrontendIdentifier::main)};
    if (from != IPCComponent::frontend(FrontendIdentifier::main)) {
      windows.push_back(AppKit::NSApplication::shared()->keyWindow());
    }
    entry = NSWorkspace::lastFrontmostEntity(windows);
  }
  // The frontmost history wins over the menu bar owner, which is used when the history has no
  // entry left. With neither, the request fails.
  if (entry) return entry->app.processIdentifier;
  if (menuBarOwner) return menuBarOwner->processIdentifier;
  throw WorkspaceContextError(WorkspaceContextError::Case::unableToDetectFrontmostApplication);
}

Async<WorkspaceContextRequestOutput> WorkspaceGetWorkspaceContextHandler::handle(IPCComponent /*source*/) {
  auto services = workspaceContextServices();
  auto asking = services.workspaceSummary();
  auto summary = co_await std::move(asking);
  co_return WorkspaceContextRequestOutput::make(summary, AppKit::NSWorkspace::shared());
}

Async<WorkspaceAppContextSummaryRequestOutput> WorkspaceGetFrontmostAppContextHandler::handle(Input input,
                                                                                              IPCComponent source) {
  auto resolving = contextProcess(std::move(input.excludedIdentifiers), source);
  std::int32_t pid = co_await std::move(resolving);
  // Loaded after the look-up has finished, so a set installed during that wait is the one asked
  // for the summary.
  auto services = workspaceContextServices();
  auto asking = services.appContextSummary(pid);
  auto summary = co_await std::move(asking);
  co_return WorkspaceAppContextSummaryRequestOutput::make(summary, pid, AppKit::NSWorkspace::shared());
}

Async<WorkspaceAppContextNodeDetailRequestOutput> WorkspaceGetFocusedElementContextHandler::handle(
    Input input, IPCComponent source) {
  auto resolving = contextProcess(std::move(input.excludedIdentifiers), source);
  std::int32_t pid = co_await std::move(resolving);
  auto services = workspaceContextServices();
  auto asking = services.focusedElementDetail(pid);
  auto detail = co_await std::move(asking);
  co_return WorkspaceAppContextNodeDetailRequestOutput::make(detail);
}

// Fills the three slots in place and returns the same object, so calls can be chained.
RequestHandlerSlots& replaceWorkspaceContextHandlers(RequestHandlerSlots& slots) {
  return slots.replace<WorkspaceGetWorkspaceContextHandler>()
      .replace<WorkspaceGetFrontmostAppContextHandler>()
      .replace<WorkspaceGetFocusedElementContextHandler>();
}

}  // namespace tolvane
