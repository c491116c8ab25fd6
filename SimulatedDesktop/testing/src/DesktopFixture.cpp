#include "SimulatedDesktopTesting/DesktopFixture.hpp"

#include <unistd.h>

#include <cstdio>
#include <thread>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSOpenPanel.hpp"
#include "AppKit/PrivateApi.hpp"
#include "ApplicationServices/AXUIElement.hpp"
#include "Dispatch/RuntimeActivity.hpp"
#include "QuartzCore/AnimationTimer.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"

namespace SimulatedDesktop::testing {

DesktopFixture::DesktopFixture()
    : world_(World::make(time_.clocks(), rootFolder_.path())),
      link_(std::make_shared<LocalWorldLink>(world_)),
      animations_(std::make_shared<SimulatedAnimationTimer>(time_.suspending())) {
  QuartzCore::installAnimationTimer(animations_);
  webContent_ = SimulatedWebContent::make({time_.suspending(), TOLVANE_FRONTEND_PAGES});
  WebKit::WebContentBackend::install(webContent_);
  AppKit::NSOpenPanel::installPresenter(openPanels_);
  addQuiescenceSource("page host", "unsettled frames", [content = webContent_] { return content->unsettledFrames(); });
  // Each test starts on a system with every private interface and no hook.
  AppKit::PrivateApi::shared().restoreDefaults();
}

DesktopFixture::~DesktopFixture() {
  // A page's script error is a fault of the test's pages unless the test
  // took it.
  for (const auto& error : webContent_->scriptErrors()) {
    ADD_FAILURE() << "Unexpected script error in page " << error.page << " (" << error.kind
                  << (error.index ? " " + std::to_string(*error.index) : std::string()) << error.file
                  << "): " << error.message << (error.line ? " at line " + std::to_string(*error.line) : std::string());
  }
  WebKit::WebContentBackend::install(nullptr);
  AppKit::NSOpenPanel::installPresenter(nullptr);
  webContent_.reset();
  // No peer reaches the world once the test is over.
  listener_.reset();
  // The shared application outlives the test: it must not keep this world
  // (its window server disconnects as it goes, before the tear-down below).
  AppKit::NSApplication::install(std::make_shared<AppKit::NullWindowServerConnection>());
  QuartzCore::installAnimationTimer(nullptr);
  // Every job handed to the world (held ones too) finishes while the main
  // loop is still there, so none posts to a loop that is gone; what they
  // post is dropped unrun with the loop.
  link_->releaseForTesting();
  link_->query("tear down", [](World&) {});
  AppKit::PrivateApi::shared().restoreDefaults();
}

PageControls DesktopFixture::page(WebKit::WKWebView& webView) {
  auto view = std::dynamic_pointer_cast<WebKit::WKWebView>(webView.sharedView());
  auto page = webContent_->pageOf(webView);
  if (!page) throw std::logic_error("the web view's page is not one of this test's pages");
  return PageControls(
      std::move(view), std::move(page), webContent_,
      [this](const std::function<bool()>& condition, tolvane::Duration limit) { return runUntil(condition, limit); });
}

pid_t DesktopFixture::selfPid() { return ::getpid(); }

std::string DesktopFixture::serveWorld(const std::vector<std::filesystem::path>& programFolders) {
  if (listener_) return listener_->socketPath();
  servingFolder_ = std::make_unique<tolvane::testing::TemporaryFolder>("tolvane-world");
  auto folders = programFolders;
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error) folders.push_back(program.parent_path());
  // The test is the application: the helpers it spawns act in its name.
  link_->query(AllowChildAgents{selfPid()});
  listener_ =
      std::make_unique<WorldListener>((*servingFolder_ / "world.sock").string(), folders, link_,
                                      [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  return listener_->socketPath();
}

std::shared_ptr<SimulatedWindowServer> DesktopFixture::installApplication() {
  // A test's tracking loop that finds no event stops the test: no control
  // queued one, and the test thread cannot queue one while it waits.
  auto server = std::make_shared<SimulatedWindowServer>(link_, time_.clocks(), selfPid(), false);
  AppKit::NSApplication::install(server);
  return server;
}

void DesktopFixture::seed(const WorldSeed& worldSeed) {
  SelfProcess self{selfPid(), std::string("com.tolvane.tests"), std::nullopt};
  link_->query("seed", [&worldSeed, &self](World& world) { applySeed(world, worldSeed, self); });
}

pid_t DesktopFixture::launch(const ApplicationDescription& application, const std::vector<WindowDescription>& windows) {
  return link_->query("launch", [&application, &windows](World& world) {
    auto pid = world.launch(application);
    for (auto window : windows) {
      window.owner = pid;
      world.createWindow(window);
    }
    return pid;
  });
}

pid_t DesktopFixture::launchFrontmostEditor(const std::string& bundleIdentifier, const std::string& localizedName) {
  ElementDescription root;
  ElementDescription field;
  field.behaviour = ElementBehaviour::textField;
  field.attributes[ax::kValue] = std::string();
  root.children.push_back(field);
  auto pid = launch(
      ApplicationDescription{.bundleIdentifier = bundleIdentifier, .localizedName = localizedName, .tree = root});
  link_->query("focus", [pid](World& world) {
    // The field is the tree's first element after the application's own.
    world.accessibility().setAttribute({pid, ApplicationServices::AXUIElementRef::kApplicationElement},
                                       ax::kFocusedUIElement, ApplicationServices::elementObject({pid, 1}));
    world.activate(pid);
  });
  return pid;
}

std::string DesktopFixture::editorText(pid_t editor) {
  return link_->query("editor text", [editor](World& world) {
    auto value = world.accessibility().copyAttributeValue({editor, 1}, ax::kValue);
    const auto* text = value.value ? value.value->get<std::string>() : nullptr;
    return text ? *text : std::string("<none>");
  });
}

void DesktopFixture::addQuiescenceSource(std::string name, std::string what, std::function<std::size_t()> pending) {
  sources_.push_back(Source{std::move(name), std::move(what), std::move(pending)});
}

bool DesktopFixture::quietOnce() {
  if (loop_.poll() > 0) return false;
  if (link_->queuedJobs() > 0) return false;
  if (Dispatch::RuntimeActivity::pending() > 0) return false;
  for (const auto& source : sources_) {
    if (source.pending() > 0) return false;
  }
  return true;
}

void DesktopFixture::runUntilIdle() {
  auto deadline = std::chrono::steady_clock::now() + idleBound_;
  int quietInARow = 0;
  while (quietInARow < 2) {
    if (quietOnce()) {
      ++quietInARow;
      continue;
    }
    quietInARow = 0;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "The desktop did not become idle; " << idleReport();
      return;
    }
    // Other threads (the world's queue, the pool) have work: let them run.
    std::this_thread::yield();
  }
}

std::string DesktopFixture::idleReport() const {
  std::vector<std::string> lines;
  auto queued = link_->queuedJobs();
  auto unanswered = link_->unansweredQueries();
  if (queued > 0 || !unanswered.empty()) {
    std::string line = "world: " + std::to_string(queued) + (queued == 1 ? " queued job" : " queued jobs");
    if (!unanswered.empty()) {
      line += ", " + std::to_string(unanswered.size()) +
              (unanswered.size() == 1 ? " unanswered query (" : " unanswered queries (");
      for (std::size_t index = 0; index < unanswered.size(); ++index) {
        line += (index > 0 ? ", " : "") + unanswered[index];
      }
      line += ")";
    }
    lines.push_back(line);
  }
  if (auto activity = Dispatch::RuntimeActivity::pending(); activity > 0) {
    lines.push_back("runtime: " + std::to_string(activity) + " posted-but-unfinished work items");
  }
  // Steps waiting for their time are not activity (time has to pass), but
  // a test that hangs may be waiting for them.
  for (const auto& waiting : world_->waitingSteps()) lines.push_back("world steps: " + waiting);
  for (const auto& source : sources_) {
    if (auto pending = source.pending(); pending > 0) {
      lines.push_back(source.name + ": " + std::to_string(pending) + " " + source.what);
    }
  }
  if (lines.empty()) return "idle";
  std::string report = "pending:";
  for (const auto& line : lines) report += "\n  " + line;
  return report;
}

void DesktopFixture::runFor(tolvane::Duration duration) {
  (void)runUntil([] { return false; }, duration);
}

bool DesktopFixture::runUntil(const std::function<bool()>& condition, tolvane::Duration limit) {
  auto target = time_.continuous()->now() + limit;
  for (;;) {
    runUntilIdle();
    if (condition()) return true;
    auto next = time_.untilNextDeadline();
    auto now = time_.continuous()->now();
    if (!next || now + *next > target) break;
    time_.advance(*next);
  }
  auto rest = target - time_.continuous()->now();
  if (rest > tolvane::Duration{0}) time_.advance(rest);
  runUntilIdle();
  return condition();
}

}  // namespace SimulatedDesktop::testing
