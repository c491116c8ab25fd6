// The application program: it joins the shared simulated desktop its
// launcher names, or makes one of its own (printing the desktop's journal to
// standard error, and carrying out the world steps typed on its standard
// input), then runs the application with its delegate, which brings the
// launch up, starts the backend and harmonises the settings. SIGINT and SIGTERM quit the application as its
// Quit command does: the clean-up runs, the backend stops, and the program
// ends with status 0.
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSStatusItem.hpp"
#include "AppKit/NSWindow.hpp"
#include "ApplicationObjects.hpp"
#include "Demo.hpp"
#include "Desktop.hpp"
#include "Foundation/NSUserDefaults.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/Install.hpp"
#include "TolvaneDesktopApp/AppWindowHandlers/AppWindowHandlers+Services.hpp"
#include "TolvaneDesktopApp/RequestDispatch/ApplicationContext.hpp"
#include "TolvaneDesktopApp/RequestDispatch/WindowWebViewDispatcher.hpp"
#include "TolvaneDesktopApp/SettingsHandlers/SettingsHandlers+Services.hpp"
#include "TolvaneDesktopApp/Windows/PageWindowRegistry.hpp"
#include "TolvaneKit/Build/BuildURLScheme.hpp"
#include "TolvaneKit/Build/ReverseDNS.hpp"
#include "TolvaneKit/Concurrency/MainActor.hpp"
#include "TolvaneLog/Buffer.hpp"

namespace {

using namespace tolvane;

// Makes the application's objects, each kept for the life of the process,
// and sets the delegate. Main actor.
void setUpApplication(AppKit::NSApplication& application) {
  // Windows remember their frames in the application's standard defaults.
  AppKit::NSWindow::setFrameAutosaveDefaults(Foundation::NSUserDefaults::standard(ReverseDNS::current().rawValue()));
  // Status items keep their places there too ("NSStatusItem Preferred
  // Position <autosave name>").
  AppKit::NSStatusBar::system().setUserDefaults(Foundation::NSUserDefaults::standard(ReverseDNS::current().rawValue()));
  // The page windows the page dispatcher reaches; the window controller
  // keeps them there.
  auto windows = std::make_shared<PageWindowRegistry>();
  auto context = std::make_shared<ApplicationContext>(nullptr, std::make_shared<WindowWebViewDispatcher>(windows));
  ApplicationContext::setCurrent(context);
  setUpPages(context);
  auto services = makeServices(windows, context);
  auto coordinator = makeTerminationCoordinator(*services);
  // The application holds its delegate weakly; the process keeps it to the
  // end (no destructor runs at exit).
  static Foundation::NoDestructor<std::shared_ptr<ApplicationDelegate>> delegate(
      ApplicationDelegate::make(delegateDependencies(services, context, coordinator)));
  application.setDelegate(*delegate);
  // "tolvane.setAiChatWindowFloating" asks the delegate to come back
  // after the application resigns active.
  auto handlers = AppWindowHandlers::services();
  handlers.reactivateAfterResignActive = [weak = std::weak_ptr<ApplicationDelegate>(*delegate)] {
    if (auto held = weak.lock()) held->setReactivateAfterResignActive(true);
  };
  AppWindowHandlers::setServices(std::move(handlers));
  // "settings.windowCacheMode" makes and releases the delegate's cached
  // windows.
  auto settings = SettingsHandlers::services();
  settings.prewarmCachedWindows = [weak = std::weak_ptr<ApplicationDelegate>(*delegate)]() -> Async<void> {
    auto held = weak.lock();
    if (!held) co_return;
    auto prewarming = held->prewarmCachedWindows();
    co_await std::move(prewarming);
  };
  settings.releaseCachedWindows = [weak = std::weak_ptr<ApplicationDelegate>(*delegate)] {
    if (auto held = weak.lock()) held->releaseCachedWindows();
  };
  SettingsHandlers::setServices(std::move(settings));
}

// SIGINT and SIGTERM ask the application to terminate, as Quit does; a
// second one while the clean-up runs asks again (and is refused). The
// forwarder keeps itself while it waits.
class SignalForwarder final : public std::enable_shared_from_this<SignalForwarder> {
 public:
  explicit SignalForwarder(boost::asio::io_context& loop) : signals_(loop, SIGINT, SIGTERM) {}

  void wait() {
    signals_.async_wait([self = shared_from_this()](const boost::system::error_code& error, int) {
      if (error) return;
      AppKit::NSApplication::shared()->terminate();
      self->wait();
    });
  }

 private:
  boost::asio::signal_set signals_;
};

}  // namespace

int main() {
  // A peer that goes away must not end the process.
  std::signal(SIGPIPE, SIG_IGN);
  // Alerts, the workspace, trust, the window list and the service manager
  // come from the simulated desktop.
  auto desktop = startDesktop();

  // The main loop lives for the whole process: the core library's threads
  // may still resume work on it while the program exits.
  static Foundation::NoDestructor<boost::asio::io_context> mainLoop;
  auto& loop = *mainLoop;
  MainActor::bind(loop);
  // The application layer talks to the desktop's window server; the
  // desktop hands the application the links of its own scheme only.
  auto windowServer = SimulatedDesktop::installWindowServer(desktop.link, desktop.clocks, desktop.self);
  windowServer->declareURLSchemes({BuildURLScheme::tolvane().rawValue()});
  installWebContent(desktop.clocks, resourceBundle());
  watchPermissions();

  // Records reach the terminal as well as the system log.
  Log::registerSink([](const Log::Entry& entry) { std::fprintf(stderr, "%s\n", entry.message.c_str()); });

  std::make_shared<SignalForwarder>(loop)->wait();
  // The application's objects are made, the launch finishes and the
  // application runs on the main actor, inside the loop. The launch has a
  // handler of its own: the loop queues the work a handler starts for
  // itself (a task's start) only when that handler returns, and the
  // handler that runs the application returns only at the end.
  boost::asio::post(loop, [&loop] {
    auto application = AppKit::NSApplication::shared();
    setUpApplication(*application);
    application->finishLaunching();
    // Posted only now: a launch that turns the loop itself (the alert of a
    // second copy) must not start the run inside it.
    boost::asio::post(loop, [] {
      AppKit::NSApplication::shared()->run();
      // The library's threads may still call back while the process exits,
      // so no destructor of the process's objects may run under them.
      std::fflush(nullptr);
      std::_Exit(0);
    });
  });
  loop.run();
  // The loop ends only when the application's run has returned.
  std::fflush(nullptr);
  std::_Exit(0);
}
