/*
 * Keeps one simulated desktop: its applications, installed bundles, screens, front-to-back window
 * list, alerts and a journal of what happened. Callers must be on the world's serial queue, which
 * takes the place of a lock. A change typically checks its caller and arguments, alters the lists,
 * appends a journal entry that goes on to the subscribers, and then tells the parts that watch
 * windows or activation. Visibility is not stored but worked out on demand from windows, screens
 * and hidden owners. When the front application ends, hides or is deactivated, a search of the
 * window list picks the next one to activate.
 */
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldHIDSystem.hpp"

#include <fmt/format.h>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <utility>

#include "Dispatch/RuntimeActivity.hpp"
#include "Foundation/FatalError.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/WindowServerRules.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldAudio.hpp"
#include "SimulatedDesktop/WorldBrowsers.hpp"
#include "SimulatedDesktop/WorldCalendars.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldCaptures.hpp"
#include "SimulatedDesktop/WorldContacts.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SimulatedDesktop/WorldDictionaries.hpp"
#include "SimulatedDesktop/WorldDistributedNotifications.hpp"
#include "SimulatedDesktop/WorldDock.hpp"
#include "SimulatedDesktop/WorldHotKeys.hpp"
#include "SimulatedDesktop/WorldInputSources.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldKeyFocus.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "SimulatedDesktop/WorldLaunchServices.hpp"
#include "SimulatedDesktop/WorldLocation.hpp"
#include "SimulatedDesktop/WorldMicrophones.hpp"
#include "SimulatedDesktop/WorldNotifications.hpp"
#include "SimulatedDesktop/WorldPasteboard.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "SimulatedDesktop/WorldScreens.hpp"
#include "SimulatedDesktop/WorldScriptHost.hpp"
#include "SimulatedDesktop/WorldSecureInput.hpp"
#include "SimulatedDesktop/WorldServiceManager.hpp"
#include "SimulatedDesktop/WorldShortcutsApp.hpp"
#include "SimulatedDesktop/WorldSpaces.hpp"
#include "SimulatedDesktop/WorldSymbolicHotKeys.hpp"
#include "SimulatedDesktop/WorldSystemChanges.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"

namespace SimulatedDesktop {

namespace {

std::string text(pid_t pid) { return std::to_string(pid); }

// The thread every world of the process runs its jobs on (each world a
// strand there). A job hands its results on (a tap's delivery, a query's
// answer, a subscriber's entries) and the next job follows on the same
// thread, where a strand on the shared pool woke one more pool thread for
// each job and each delivery. World jobs never wait for a client, so one
// world's jobs cannot hold up another's for long.
const Dispatch::DispatchQueue& worldsThread() {
  // Built on first use and kept until the process ends, so a world that outlives other statics
  // still finds its thread.
  static Foundation::NoDestructor<Dispatch::DispatchQueue> queue(
      Dispatch::DispatchQueue::withThreadOfItsOwn("tolvane.worlds"));
  return *queue;
}

// A 33-point menu bar at the top of a screen (the origin is at the top
// left, as the window list reports frames).
constexpr double kMenuBarHeight = 33;

// A tree is checked before anything changes; a bad one throws (the window
// indexes are checked when the element is asked, as windows come later).
void checkTree(const ApplicationDescription& description) {
  // A description without a tree passes; `addApplication` decides what such a process gets.
  if (!description.tree) return;
  if (auto fault = checkElementTree(*description.tree, std::numeric_limits<std::size_t>::max())) {
    // A bad tree is reported as an exception the caller can catch, unlike the fatal errors used
    // here for wrong pids. Callers run this check before they take a pid or touch the application
    // list, so a throw leaves the world as it was.
    throw std::invalid_argument(*fault);
  }
}

}  // namespace

std::shared_ptr<World> World::make(Clocks clocks, std::optional<std::filesystem::path> rootFolder) {
  return std::shared_ptr<World>(new World(std::move(clocks), std::move(rootFolder)));
}

// Each part receives a reference to a world that is still being built, and members are initialized
// in the order the class declares them, not the order written here. A part's constructor must
// therefore not reach for a part declared after it. The queue targets the shared worlds thread, so
// its jobs stay serial without a thread per world.
World::World(Clocks clocks, std::optional<std::filesystem::path> rootFolder)
    : clocks_(std::move(clocks)),
      rootFolder_(std::move(rootFolder)),
      queue_(std::string(kQueueLabel), Dispatch::DispatchQoS::unspecified,
             Dispatch::DispatchQueue::Attributes::serial(), Dispatch::DispatchQueue::AutoreleaseFrequency::inherit,
             worldsThread()),
      accessibility_(std::make_unique<WorldAccessibility>(*this)),
      keyboard_(std::make_unique<WorldKeyboard>(*this)),
      hotKeys_(std::make_unique<WorldHotKeys>(*this)),
      inputSources_(std::make_unique<WorldInputSources>(*this)),
      secureInput_(std::make_unique<WorldSecureInput>(*this)),
      symbolicHotKeys_(std::make_unique<WorldSymbolicHotKeys>(*this)),
      screenState_(std::make_unique<WorldScreens>(*this)),
      spaces_(std::make_unique<WorldSpaces>(*this)),
      launchServices_(std::make_unique<WorldLaunchServices>(*this)),
      dock_(std::make_unique<WorldDock>(*this)),
      pasteboard_(std::make_unique<WorldPasteboard>(*this)),
      callbacks_(std::make_shared<WorldCallbacks>()),
      defaultApplications_(std::make_unique<WorldDefaultApplications>(*this)),
      serviceManager_(std::make_unique<WorldServiceManager>(*this)),
      applicationLayer_(std::make_unique<WorldApplicationLayer>(*this)) {
  if (!clocks_.continuous || !clocks_.suspending) Foundation::fatalError("A world needs both clocks");
  // Comes last because the stages are installed on the keyboard, which has to exist by then.
  connectKeyboardStages();
}

World::~World() = default;

// The keyboard's routing reaches the hot keys and the symbolic hot keys
// through these; they live as long as the world, which owns all three.
void World::connectKeyboardStages() {
  // Installs the steps a keyboard event passes through. The hooks take the world as an argument
  // and capture nothing, so they hold no pointer that could outlive it.
  keyboard_->setHotKeyStage([](World& world, const ApplicationServices::CGEvent& event) {
    if (event.type() != ApplicationServices::kCGEventKeyDown && event.type() != ApplicationServices::kCGEventKeyUp) {
      return false;
    }
    auto code = event.getIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode);
    // The field is a wide signed integer, and a bare cast to 16 bits would wrap: 65536 would
    // become key 0 and -1 would become key 65535. Codes outside the range are turned away before
    // the cast.
    if (code < 0 || code > std::numeric_limits<std::uint16_t>::max()) return false;
    // The front application is read when the event arrives, so the same key can be routed
    // differently after an activation. Both presses and releases are passed on, told apart by the
    // last argument.
    return world.hotKeys().route(world.frontmost_, static_cast<std::uint16_t>(code), event.flags().rawValue,
                                 event.type() == ApplicationServices::kCGEventKeyDown);
  });
  // The window server runs a symbolic hot key when a key-down posted into
  // the event stream carries its combination; a key posted to one process
  // never reaches it.
  keyboard_->addPostHook([](World& world, const PostedEvent& posted) {
    if (!posted.entry.location || posted.event.type() != ApplicationServices::kCGEventKeyDown) return;
    auto code = posted.event.getIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode);
    if (code < 0 || code > std::numeric_limits<ApplicationServices::CGKeyCode>::max()) return;
    world.symbolicHotKeys().keyPosted(posted.poster, static_cast<ApplicationServices::CGKeyCode>(code),
                                      posted.event.flags());
  });
  // Dock swipes posted into the stream are decoded into their recorder.
  keyboard_->addPostHook([](World& world, const PostedEvent& posted) {
    if (posted.entry.location) world.spaces().eventPosted(posted.poster, posted.event);
  });
  // Mouse buttons posted at the stream's entry hold a window by its title bar.
  keyboard_->addPostHook([](World& world, const PostedEvent& posted) {
    // Stricter than the two hooks before it: an event posted at another tap location is passed
    // over, and so is one posted to a process, whose empty location equals no tap.
    if (posted.entry.location == ApplicationServices::kCGHIDEventTap) world.mouseButtonPosted(posted.event);
  });
}

// Run this after a change to anything that decides what shows: windows, their order, hidden
// applications, screens or current spaces. Callers finish the change and journal it first, so
// whoever recomputes visibility from here sees the new state.
void World::windowListChanged() { screenState_->windowListChanged(); }

// This accessor and the ones like it hand out a reference after checking the queue once. The check
// does not follow the reference, so use it within the same job and do not keep it for another
// thread.
WorldDefaultApplications& World::defaultApplications() {
  checkOnQueue();
  return *defaultApplications_;
}

const WorldDefaultApplications& World::defaultApplications() const {
  checkOnQueue();
  return *defaultApplications_;
}

WorldServiceManager& World::serviceManager() {
  checkOnQueue();
  return *serviceManager_;
}

const WorldServiceManager& World::serviceManager() const {
  checkOnQueue();
  return *serviceManager_;
}

WorldApplicationLayer& World::applicationLayer() {
  checkOnQueue();
  return *applicationLayer_;
}

const WorldApplicationLayer& World::applicationLayer() const {
  checkOnQueue();
  return *applicationLayer_;
}

WorldScreens& World::screenState() {
  checkOnQueue();
  return *screenState_;
}

const WorldScreens& World::screenState() const {
  checkOnQueue();
  return *screenState_;
}

WorldSpaces& World::spaces() {
  checkOnQueue();
  return *spaces_;
}

const WorldSpaces& World::spaces() const {
  checkOnQueue();
  return *spaces_;
}

// The lists have no lock of their own. They stay consistent because work on them runs one job at a
// time on the serial queue, so a new public method that touches them should start with this check.
void World::checkOnQueue() const { queue_.preconditionOnQueue(); }

WorldHotKeys& World::hotKeys() {
  checkOnQueue();
  return *hotKeys_;
}

const WorldHotKeys& World::hotKeys() const {
  checkOnQueue();
  return *hotKeys_;
}

WorldInputSources& World::inputSources() {
  checkOnQueue();
  return *inputSources_;
}

const WorldInputSources& World::inputSources() const {
  checkOnQueue();
  return *inputSources_;
}

// Appends one journal entry and passes a copy to each subscriber whose filter admits its kind.
// Debug builds first check that every field is listed for the kind, so a new field has to be added
// to the kind's list as well.
void World::record(pid_t pid, const JournalKind& kind, std::map<std::string, std::string> fields) {
#ifndef NDEBUG
  for (const auto& [key, value] : fields) {
    if (!kind.lists(key)) {
      Foundation::fatalError("The journal kind " + std::string(kind.name) + " does not list the field " + key);
    }
  }
#endif
  WorldEvent event;
  // Numbers start at 1 and have no gaps, because they follow from the journal's length: the entry
  // at index 4 has number 5. Removing entries from the journal would make numbers repeat.
  event.seq = journal_.size() + 1;
  event.time = clocks_.continuous->now().sinceOrigin.count();
  event.pid = pid;
  event.kind = std::string(kind.name);
  event.fields = std::move(fields);
  journal_.push_back(event);
  for (const auto& [id, subscriber] : subscribers_) {
    // A subscriber without a filter gets every kind.
    if (subscriber.kinds && !subscriber.kinds->contains(event.kind)) continue;
    // The delivery counts as runtime activity until it has run, whatever
    // executor the subscriber chose. Deferred: on the shared pool it runs on
    // this thread once the world's job is done, instead of waking another
    // thread for every line; it keeps its place among the executor's work.
    boost::asio::defer(subscriber.executor, [handler = subscriber.handler, event,
                                             activity = Dispatch::RuntimeActivity::Token()] { (*handler)(event); });
  }
}

// Also finds applications that have ended, since they stay in the list with `terminated` set;
// callers that need a live one must check that. The pointer goes into the list, so do not hold it
// across a call that may add an application.
RunningApplication* World::find(pid_t pid) {
  auto it = std::find_if(applications_.begin(), applications_.end(),
                         [pid](const RunningApplication& app) { return app.pid == pid; });
  return it == applications_.end() ? nullptr : &*it;
}

const RunningApplication* World::find(pid_t pid) const { return const_cast<World*>(this)->find(pid); }

// For operations that make no sense without a live process: an unknown or ended pid is treated as
// a programming error and stops the program. `activate` uses `find` instead, because there a
// refusal is an ordinary result.
RunningApplication& World::requireRunning(pid_t pid, std::string_view operation) {
  auto* app = find(pid);
  if (!app || app->terminated) {
    Foundation::fatalError(std::string(operation) + ": no running application has pid " + text(pid));
  }
  return *app;
}

// --- Processes and applications ---------------------------------------------

pid_t World::launch(const ApplicationDescription& description) {
  checkOnQueue();
  // Checked before the pid is taken, so a rejected description uses up no number.
  checkTree(description);
  pid_t pid = nextSimulatedPid_++;
  addApplication(pid, description, true);
  return pid;
}

void World::registerProcess(pid_t pid, const ApplicationDescription& description) {
  checkOnQueue();
  // Real processes are limited to 1 up to just below `kFirstSimulatedPid`, which keeps them apart
  // from the numbers `launch` gives out.
  if (pid <= 0 || pid >= kFirstSimulatedPid) Foundation::fatalError("Not a real process id: " + text(pid));
  checkTree(description);
  addApplication(pid, description, false);
}

void World::addApplication(pid_t pid, const ApplicationDescription& description, bool simulated) {
  // Ended applications count too, so a pid cannot be registered again after `terminate`. This
  // keeps lookups by pid unambiguous for the whole life of the world.
  if (find(pid)) Foundation::fatalError("A process is registered twice: " + text(pid));
  RunningApplication app;
  app.pid = pid;
  app.bundleIdentifier = description.bundleIdentifier;
  app.bundlePath = description.bundlePath;
  app.localizedName = description.localizedName;
  app.activationPolicy = description.activationPolicy;
  app.launchDate = clocks_.continuous->now();
  app.simulated = simulated;
  applications_.push_back(std::move(app));
  std::map<std::string, std::string> fields{{"activationPolicy", std::string(rawValue(description.activationPolicy))}};
  if (description.bundleIdentifier) fields.emplace("bundleIdentifier", *description.bundleIdentifier);
  // The launch is journaled before the tree is installed, so anything the installation records
  // comes after it.
  record(pid, simulated ? journal::kLaunchApplication : journal::kRegisterProcess, std::move(fields));
  if (description.tree) {
    accessibility_->installTree(pid, *description.tree);
  } else if (simulated) {
    // A simulated application without a tree still gets a root element that carries its name as
    // title. A registered process without one gets nothing installed.
    ElementDescription bare;
    bare.attributes.emplace(ax::kTitle, description.localizedName);
    accessibility_->installTree(pid, bare);
  }
}

void World::terminate(pid_t pid) {
  checkOnQueue();
  auto& app = requireRunning(pid, "terminate");
  // The application is marked, not removed: `application` can still report it, and
  // `openApplication` can start it again from its last identity. Its windows do leave the list, so
  // the search for a successor below cannot meet them.
  app.terminated = true;
  std::erase_if(windows_, [pid](const Window& window) { return window.owner == pid; });
  record(pid, journal::kTerminateApplication);
  windowListChanged();
  accessibility_->applicationEnded(pid);
  hotKeys_->processEnded(pid);
  secureInput_->processEnded(pid);
  pasteboard_->processEnded(pid);
  // Each role is given up only if this process held it; typing focus or the menu bar may belong to
  // another application, which keeps them.
  if (typingFocus_ == pid) typingFocus_.reset();
  if (menuBarOwner_ == pid) menuBarOwner_.reset();
  if (frontmost_ == pid) {
    // The front is emptied before the search, so when no other application qualifies the desktop
    // is left with no front application instead of an ended one.
    frontmost_.reset();
    bringForwardAfter(pid);
  }
  // Needed even though `activate` also reports, because the search may find no successor, and an
  // ended application that was not in front starts no search at all.
  applicationLayer_->noteActivation();
}

void World::bringForwardAfter(pid_t ended) {
  // Walks the windows from front to back and activates the owner of the first one that shows and
  // belongs to a regular application. With a visible accessory window in front of a visible
  // regular one, the accessory is passed over and the regular application comes forward. The ended
  // pid is excluded explicitly because `deactivate` leaves its windows on the screen, where they
  // could otherwise win at once.
  auto shown = shownWindows();
  for (std::size_t index = 0; index < windows_.size(); ++index) {
    const auto* owner = find(windows_[index].owner);
    if (owner && owner->pid != ended && !owner->terminated && !owner->hidden &&
        owner->activationPolicy == ActivationPolicy::regular && shown[index]) {
      activate(owner->pid);
      // Stops right after the activation, which may alter the state that `shown` was computed
      // from.
      return;
    }
  }
}

void World::setHidden(pid_t pid, bool hidden) {
  checkOnQueue();
  auto& app = requireRunning(pid, "setHidden");
  // Setting the same state twice leaves no trace: no journal entry and no notice to the other
  // parts.
  if (app.hidden == hidden) return;
  app.hidden = hidden;
  record(pid, hidden ? journal::kHideApplication : journal::kUnhideApplication);
  // The windows keep their place in the list while hidden; `hiddenOwners` is what takes them off
  // the screen. The flag is already set here, so the search below no longer counts them as shown.
  windowListChanged();
  if (hidden && frontmost_ == pid) {
    frontmost_.reset();
    bringForwardAfter(pid);
  }
  applicationLayer_->noteActivation();
}

bool World::activate(pid_t pid) {
  checkOnQueue();
  auto* app = find(pid);
  if (!app || app->terminated || app->activationPolicy == ActivationPolicy::prohibited) {
    // A refusal is journaled under the requested pid, even one the world does not know, and
    // nothing else changes.
    record(pid, journal::kActivationRefused);
    return false;
  }
  // Activation implies unhiding, done first so that the journal shows the application visible
  // before it becomes active.
  if (app->hidden) {
    app->hidden = false;
    record(pid, journal::kUnhideApplication);
    windowListChanged();
  }
  frontmost_ = pid;
  typingFocus_ = pid;
  // An accessory application takes the front and the typing focus but leaves the menu bar to its
  // previous owner. If regular A is in front and accessory B is activated, B is frontmost while A
  // still owns the menu bar.
  if (app->activationPolicy == ActivationPolicy::regular) menuBarOwner_ = pid;
  record(pid, journal::kActivateApplication);
  applicationLayer_->noteActivation();
  keyFocus().takenBy(pid);
  return true;
}

void World::setTypingFocus(std::optional<pid_t> pid) {
  checkOnQueue();
  // Moves the typing focus alone; the front application and the menu bar's owner stay as they are.
  // Clearing it is journaled under pid 0.
  typingFocus_ = pid;
  record(pid.value_or(0), journal::kSetTypingFocus);
}

std::optional<RunningApplication> World::application(pid_t pid) const {
  checkOnQueue();
  const auto* app = find(pid);
  if (!app) return std::nullopt;
  // Returns a copy, so the caller keeps the application as it was at this moment, whatever changes
  // later.
  return *app;
}

std::vector<RunningApplication> World::runningApplications() const {
  checkOnQueue();
  std::vector<RunningApplication> running;
  std::copy_if(applications_.begin(), applications_.end(), std::back_inserter(running),
               [](const RunningApplication& app) { return !app.terminated; });
  return running;
}

void World::install(const InstalledApplication& application) {
  checkOnQueue();
  // The bundle path is the identity here: installing at a known path replaces the old record and
  // moves it to the end. Two paths may share a bundle identifier, and then the order decides which
  // one `pathForBundleIdentifier` finds.
  std::erase_if(installed_,
                [&](const InstalledApplication& known) { return known.bundlePath == application.bundlePath; });
  installed_.push_back(application);
  record(0, journal::kInstallApplication, {{"bundleIdentifier", application.bundleIdentifier}});
}

const std::vector<InstalledApplication>& World::installedApplications() const {
  checkOnQueue();
  return installed_;
}

std::optional<std::string> World::pathForBundleIdentifier(std::string_view bundleIdentifier) const {
  checkOnQueue();
  // Installed applications come first, the earliest installed winning. Launched or registered ones
  // are asked after that, ended ones included, and those without a path are skipped.
  for (const auto& app : installed_) {
    if (app.bundleIdentifier == bundleIdentifier) return app.bundlePath;
  }
  for (const auto& app : applications_) {
    if (app.bundleIdentifier == bundleIdentifier && app.bundlePath) return app.bundlePath;
  }
  return std::nullopt;
}

std::optional<pid_t> World::openApplication(const std::string& bundlePath, bool activates) {
  checkOnQueue();
  // Looks for the path in a fixed order: a running application is reused, then an installed record
  // is launched, then the last simulated application that ended there is launched again. If none
  // matches, the failure is journaled and there is no pid.
  std::optional<pid_t> pid;
  for (const auto& app : applications_) {
    if (!app.terminated && app.bundlePath == bundlePath) {
      pid = app.pid;
      break;
    }
  }
  if (!pid) {
    auto it = std::find_if(installed_.begin(), installed_.end(),
                           [&](const InstalledApplication& app) { return app.bundlePath == bundlePath; });
    // A quit application's bundle is still where it was launched from: it
    // opens again as a new process of the same identity (the latest one).
    auto ended = std::find_if(applications_.rbegin(), applications_.rend(), [&](const RunningApplication& app) {
      return app.terminated && app.simulated && app.bundlePath == bundlePath;
    });
    if (it == installed_.end() && ended != applications_.rend()) {
      // The identity is copied out before `launch` appends to the list being searched. It is taken
      // as it stood at the end, so an activation policy changed during the earlier run carries
      // over. The empty tree means the new process gets the bare titled element.
      ApplicationDescription again{
          ended->bundleIdentifier, ended->bundlePath, ended->localizedName, ended->activationPolicy, {}};
      pid = launch(again);
    } else if (it == installed_.end()) {
      // The length as a seed writes it: below the root folder, the root's own
      // path (the test's or the run's) is left out.
      auto length = bundlePath.size();
      if (rootFolder_) {
        const auto& root = rootFolder_->native();
        // The slash test keeps a sibling folder from counting as inside the root. With the root
        // /tmp/run, the path /tmp/run/Applications/A.app is journaled as 27 - 8 = 19, while
        // /tmp/runner/A.app keeps its full 17.
        if (bundlePath.size() > root.size() && bundlePath.starts_with(root) && bundlePath[root.size()] == '/') {
          length -= root.size();
        }
      }
      record(0, journal::kOpenApplicationFailed, {{"pathLength", std::to_string(length)}});
      return std::nullopt;
    } else {
      pid = launch(
          ApplicationDescription{it->bundleIdentifier, it->bundlePath, it->localizedName, it->activationPolicy, {}});
    }
  }
  record(*pid, journal::kOpenApplication, {{"activates", activates ? "true" : "false"}});
  // The result of the activation does not affect the reply: an application that may not become
  // active is still opened, and its pid is returned.
  if (activates) activate(*pid);
  return pid;
}

// --- Screens and spaces -------------------------------------------------------

DisplayID World::addScreen(const ScreenDescription& description) {
  checkOnQueue();
  Screen screen;
  // Display and space numbers come from counters that only go up here, so a number is not reused
  // after its screen is removed.
  screen.display = nextDisplay_++;
  screen.frame = description.frame;
  // Without a given visible frame, the menu bar's strip is taken off the top: a 1440 by 900 frame
  // at the origin leaves 1440 by 867 starting at y 33. A screen lower than the bar gets height 0,
  // not a negative one.
  screen.visibleFrame = description.visibleFrame.value_or(Foundation::CGRect{
      {description.frame.origin.x, description.frame.origin.y + kMenuBarHeight},
      {description.frame.size.width, std::max(0.0, description.frame.size.height - kMenuBarHeight)}});
  screen.scale = description.scale;
  screen.safeAreaInsets = description.safeAreaInsets;
  screen.cameraHousing = description.cameraHousing;
  // Room for the 36 characters of a UUID and the terminating null. The last group is the display
  // number in hexadecimal, so the same order of screens gives the same identifiers in each run.
  char uuid[37];
  std::snprintf(uuid, sizeof uuid, "00000000-0000-4000-8000-%012X", screen.display);
  screen.uuid = uuid;
  screen.name = description.name.value_or("Display " + std::to_string(screen.display));
  screen.refreshRate = description.refreshRate;
  screen.desktopPicture = description.desktopPicture;
  // A screen has at least one space, even when the description asks for zero or fewer; `front()`
  // below relies on it.
  for (int index = 0; index < std::max(1, description.spaces); ++index) screen.spaces.push_back(nextSpace_++);
  screen.currentSpace = screen.spaces.front();
  screens_.push_back(screen);
  record(0, journal::kAddScreen,
         {{"display", std::to_string(screen.display)}, {"spaces", std::to_string(screen.spaces.size())}});
  screenState_->screensChanged();
  windowListChanged();
  return screen.display;
}

void World::removeScreen(DisplayID display) {
  checkOnQueue();
  auto removed = std::erase_if(screens_, [display](const Screen& screen) { return screen.display == display; });
  // Removing an unknown display changes nothing and leaves no journal entry.
  if (removed > 0) {
    record(0, journal::kRemoveScreen, {{"display", std::to_string(display)}});
    screenState_->screensChanged();
    windowListChanged();
  }
}

bool World::setScreenFrame(DisplayID display, Foundation::CGRect frame,
                           std::optional<Foundation::CGRect> visibleFrame) {
  checkOnQueue();
  for (auto& screen : screens_) {
    if (screen.display != display) continue;
    screen.frame = frame;
    // A visible frame left out is computed afresh from the new frame; the earlier one is not kept.
    screen.visibleFrame = visibleFrame.value_or(
        Foundation::CGRect{{frame.origin.x, frame.origin.y + kMenuBarHeight},
                           {frame.size.width, std::max(0.0, frame.size.height - kMenuBarHeight)}});
    record(0, journal::kSetScreenFrame, {{"display", std::to_string(display)}});
    screenState_->screensChanged();
    windowListChanged();
    return true;
  }
  return false;
}

// The space number alone identifies the screen, as no two screens share a space. Only that screen
// switches; the others keep their current space. An unknown number gives false and no journal
// entry.
bool World::setCurrentSpace(SpaceID space) {
  checkOnQueue();
  for (auto& screen : screens_) {
    if (std::find(screen.spaces.begin(), screen.spaces.end(), space) != screen.spaces.end()) {
      screen.currentSpace = space;
      record(0, journal::kSetCurrentSpace,
             {{"display", std::to_string(screen.display)}, {"space", std::to_string(space)}});
      windowListChanged();
      return true;
    }
  }
  return false;
}

const std::vector<Screen>& World::screens() const {
  checkOnQueue();
  return screens_;
}

// --- The window list --------------------------------------------------------------

std::optional<SpaceID> World::defaultSpace(const Foundation::CGRect& frame) const {
  // Tests the frame against one screen at a time with a probe window that is ordered in and bound
  // to no space, so only the geometry decides. With 1440-wide screens side by side, a frame from x
  // 1400 to 1500 belongs to the first one added, and one starting at 1440 to the second. A frame
  // off every screen falls back to the first screen's current space.
  for (const auto& screen : screens_) {
    std::vector<Window> probe{Window{0, 0, 0, frame, 1, true, "", true, std::nullopt, 0, std::nullopt, std::nullopt}};
    if (isWindowVisible(probe, 0, std::span<const Screen>(&screen, 1), {})) return screen.currentSpace;
  }
  if (!screens_.empty()) return screens_.front().currentSpace;
  return std::nullopt;
}

WindowNumber World::createWindow(const WindowDescription& description) {
  checkOnQueue();
  auto& owner = requireRunning(description.owner, "createWindow");
  Window window;
  window.number = nextWindow_++;
  window.owner = description.owner;
  window.level = description.level;
  window.frame = description.frame;
  window.alpha = description.alpha;
  window.opaque = description.opaque;
  window.title = description.title;
  // A window starts ordered out at the back of the list. If it should show, the `orderFront` call
  // at the end moves it into place, so creation and later ordering share one path and creation is
  // journaled first.
  window.orderedIn = false;
  window.minSize = description.minSize;
  window.maxSize = description.maxSize;
  if (description.allSpaces) {
    // Such a window gets no space number, which the visibility rules read as present on every
    // space.
    window.collectionBehavior = AppKit::NSWindowCollectionBehavior::canJoinAllSpaces().rawValue;
  } else {
    window.space = description.space ? description.space : defaultSpace(description.frame);
  }
  owner.windows.push_back(window.number);
  windows_.push_back(window);
  record(description.owner, journal::kCreateWindow,
         {{"window", std::to_string(window.number)},
          {"level", std::to_string(window.level)},
          {"titleLength", std::to_string(window.title.size())}});
  // A space the description names is the one it is ordered in on.
  if (description.orderedIn) orderFront(window.number, description.space.has_value());
  return window.number;
}

std::size_t World::indexOf(WindowNumber number) const {
  auto it = std::find_if(windows_.begin(), windows_.end(), [number](const Window& w) { return w.number == number; });
  // Operations that change a window treat an unknown number as a fatal error, while `window` and
  // `isVisible` answer it with none or false.
  if (it == windows_.end()) Foundation::fatalError("No window has number " + std::to_string(number));
  return static_cast<std::size_t>(it - windows_.begin());
}

void World::orderFront(WindowNumber number) { orderFront(number, false); }

void World::orderFront(WindowNumber number, bool keepSpace) {
  checkOnQueue();
  auto index = indexOf(number);
  // The window is copied and taken out before its new position is sought, so it cannot be compared
  // with itself. For levels 3, 0, 0, raising the last window leaves 3, 0; the first entry at level
  // 0 or below is at index 1, and the window goes in there, ahead of its equals but behind level
  // 3.
  Window window = windows_[index];
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(index));
  if (!keepSpace) {
    // Must come before `orderedIn` is set, because the rule depends on the old value: a window
    // that already shows keeps its space, while one coming back takes the space of the screen its
    // frame is on. The collection behavior overrides both.
    window.space = spaceWhenOrderedFront(window, window.orderedIn, spaces_->activeSpace(), defaultSpace(window.frame));
  }
  window.orderedIn = true;
  auto position = frontPosition(windows_, window.level);
  windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(position), window);
  record(window.owner, journal::kOrderWindowFront, {{"window", std::to_string(number)}});
  windowListChanged();
}

void World::orderOut(WindowNumber number) {
  checkOnQueue();
  auto& window = windows_[indexOf(number)];
  // The window stays in the list at its place and only stops showing; `closeWindow` is what
  // removes it.
  window.orderedIn = false;
  record(window.owner, journal::kOrderWindowOut, {{"window", std::to_string(number)}});
  windowListChanged();
}

void World::setFrame(WindowNumber number, Foundation::CGRect frame) {
  checkOnQueue();
  auto& window = windows_[indexOf(number)];
  // Moving a window does not reassign its space, even when it lands on another screen; the space
  // is next decided when it is ordered front.
  window.frame = frame;
  record(window.owner, journal::kSetWindowFrame, {{"window", std::to_string(number)}});
  windowListChanged();
}

void World::setCollectionBehavior(WindowNumber number, std::uint64_t behavior) {
  checkOnQueue();
  auto& window = windows_[indexOf(number)];
  window.collectionBehavior = behavior;
  if (window.orderedIn) {
    // Passing true keeps a showing window where it is unless the new behavior says otherwise:
    // joining all spaces clears its space, and moving to the active space takes it there. For a
    // window that is ordered out, the choice waits for `orderFront`.
    window.space = spaceWhenOrderedFront(window, true, spaces_->activeSpace(), defaultSpace(window.frame));
  }
  record(window.owner, journal::kSetWindowCollectionBehavior,
         {{"window", std::to_string(number)}, {"behavior", std::to_string(behavior)}});
  windowListChanged();
}

void World::closeWindow(WindowNumber number) {
  checkOnQueue();
  auto index = indexOf(number);
  // The owner is read first, since erasing the window invalidates its entry. The number is then
  // removed from the owner's own list too, so both lists agree.
  auto owner = windows_[index].owner;
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(index));
  if (auto* app = find(owner)) std::erase(app->windows, number);
  record(owner, journal::kCloseWindow, {{"window", std::to_string(number)}});
  windowListChanged();
}

void World::setWindowAlpha(WindowNumber number, double alpha) {
  checkOnQueue();
  auto& window = windows_[indexOf(number)];
  window.alpha = alpha;
  record(window.owner, journal::kSetWindowAlpha,
         {{"window", std::to_string(number)}, {"alpha", fmt::format("{}", alpha)}});
  windowListChanged();
}

void World::setWindowLevel(WindowNumber number, std::int32_t level) {
  checkOnQueue();
  auto index = indexOf(number);
  Window window = windows_[index];
  window.level = level;
  windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(index));
  // A window that shows takes its place among the windows of its new level;
  // one ordered out keeps its place in the list.
  auto position = window.orderedIn ? frontPosition(windows_, level) : index;
  // For a window that is ordered out, the old index is still valid after the erase, at most equal
  // to the list's new size, so the insertion restores its exact place.
  windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(position), window);
  record(window.owner, journal::kSetWindowLevel,
         {{"window", std::to_string(number)}, {"level", std::to_string(level)}});
  windowListChanged();
}

void World::setActivationPolicy(pid_t pid, ActivationPolicy policy) {
  checkOnQueue();
  auto& app = requireRunning(pid, "setActivationPolicy");
  // The policy is stored before the roles are reviewed, so a search for a successor already sees
  // the new one. An accessory loses the menu bar but may stay in front; a prohibited application
  // has to leave the front as well. Becoming regular does not claim the menu bar by itself; that
  // comes with an activation.
  app.activationPolicy = policy;
  record(pid, journal::kSetActivationPolicy, {{"activationPolicy", std::string(rawValue(policy))}});
  if (policy != ActivationPolicy::regular && menuBarOwner_ == pid) menuBarOwner_.reset();
  if (policy == ActivationPolicy::prohibited && frontmost_ == pid) deactivate(pid);
}

void World::deactivate(pid_t pid) {
  checkOnQueue();
  // Does nothing for an application that is not in front, so a late request cannot take the front
  // from another one.
  if (frontmost_ != pid) return;
  frontmost_.reset();
  if (typingFocus_ == pid) typingFocus_.reset();
  record(pid, journal::kDeactivateApplication);
  bringForwardAfter(pid);
  applicationLayer_->noteActivation();
}

const std::vector<Window>& World::windows() const {
  checkOnQueue();
  return windows_;
}

std::optional<Window> World::window(WindowNumber number) const {
  checkOnQueue();
  for (const auto& window : windows_) {
    if (window.number == number) return window;
  }
  return std::nullopt;
}

bool World::isVisible(WindowNumber number) const {
  checkOnQueue();
  for (std::size_t index = 0; index < windows_.size(); ++index) {
    if (windows_[index].number == number) return isWindowVisible(windows_, index, screens_, hiddenOwners());
  }
  return false;
}

std::vector<WindowListEntry> World::windowList(bool onScreenOnly) const {
  checkOnQueue();
  std::vector<WindowListEntry> list;
  // Visibility is computed once for the whole list, and `shown` runs parallel to `windows_`.
  // Asking `isVisible` for each window would repeat the walk over the windows in front of it every
  // time. The entries keep the front-to-back order.
  auto shown = shownWindows();
  for (std::size_t index = 0; index < windows_.size(); ++index) {
    const auto& window = windows_[index];
    bool visible = shown[index];
    if (onScreenOnly && !visible) continue;
    const auto* owner = find(window.owner);
    list.push_back(WindowListEntry{window.number, window.owner, owner ? owner->localizedName : std::string(),
                                   window.level, window.frame, window.alpha, window.title, visible});
  }
  return list;
}

std::set<pid_t> World::hiddenOwners() const {
  std::set<pid_t> hidden;
  for (const auto& app : applications_) {
    if (app.hidden && !app.terminated) hidden.insert(app.pid);
  }
  return hidden;
}

std::vector<bool> World::shownWindows() const { return visibleWindows(windows_, screens_, hiddenOwners()); }

// --- Accessibility ------------------------------------------------------------------

WorldKeyboard& World::keyboard() {
  checkOnQueue();
  return *keyboard_;
}

const WorldKeyboard& World::keyboard() const {
  checkOnQueue();
  return *keyboard_;
}

WorldAccessibility& World::accessibility() {
  checkOnQueue();
  return *accessibility_;
}

const WorldAccessibility& World::accessibility() const {
  checkOnQueue();
  return *accessibility_;
}

// --- Trust ------------------------------------------------------------------------

void World::setTrusted(pid_t pid, bool trusted) {
  checkOnQueue();
  // Trust is kept by pid whether or not the process is known, so it can be set before the process
  // is registered. A pid that was never set counts as not trusted.
  trust_[pid] = trusted;
  record(pid, journal::kSetTrust, {{"trusted", trusted ? "true" : "false"}});
}

bool World::isTrusted(pid_t pid) const {
  checkOnQueue();
  auto it = trust_.find(pid);
  return it != trust_.end() && it->second;
}

// --- Alerts -----------------------------------------------------------------------

void World::setAlertPolicy(AlertPolicy policy) {
  checkOnQueue();
  alertPolicy_ = policy;
}

void World::scriptAlertAnswer(std::int64_t response) {
  checkOnQueue();
  scriptedAnswers_.push_back(response);
}

std::optional<std::int64_t> World::presentAlert(const AlertRequest& alert) {
  checkOnQueue();
  record(alert.pid, journal::kPresentAlert,
         {{"messageLength", std::to_string(alert.messageText.size())},
          {"informativeLength", std::to_string(alert.informativeText.size())},
          {"buttons", std::to_string(alert.buttons.size())}});
  // The presenting application comes forward before the answer is chosen, so the journal shows
  // presentation, activation and answer in that order. An unknown or ended pid skips the
  // activation, but its alert is still recorded and answered.
  if (auto* app = find(alert.pid); app && !app->terminated) activate(alert.pid);
  std::optional<std::int64_t> answer;
  // Scripted answers are used up in the order they were added and go before the policy. With 1001
  // scripted once under the first-button policy, the first alert gets 1001 and the second 1000.
  // Without either, the alert is kept with no answer.
  if (!scriptedAnswers_.empty()) {
    answer = scriptedAnswers_.front();
    scriptedAnswers_.pop_front();
  } else if (alertPolicy_ == AlertPolicy::firstButton) {
    answer = 1000;  // the first button's return
  }
  alerts_.push_back(AlertRecord{alert, answer});
  if (answer) {
    record(alert.pid, journal::kAlertAnswered, {{"response", std::to_string(*answer)}});
  } else {
    record(alert.pid, journal::kAlertUnanswered);
  }
  return answer;
}

const std::vector<AlertRecord>& World::alerts() const {
  checkOnQueue();
  return alerts_;
}

// --- The journal ----------------------------------------------------------------

const std::vector<WorldEvent>& World::journal() const {
  checkOnQueue();
  return journal_;
}

std::uint64_t World::subscribe(boost::asio::any_io_executor executor, std::function<void(const WorldEvent&)> handler,
                               std::optional<JournalKindFilter> kinds) {
  checkOnQueue();
  // A subscriber gets entries recorded from now on; earlier ones have to be read from `journal`.
  // The handler sits behind a shared pointer so that pending deliveries share it instead of
  // copying it.
  auto id = nextSubscriber_++;
  subscribers_.emplace(
      id,
      Subscriber{std::move(executor),
                 std::make_shared<const std::function<void(const WorldEvent&)>>(std::move(handler)), std::move(kinds)});
  return id;
}

void World::unsubscribe(std::uint64_t id) {
  checkOnQueue();
  // Stops later entries only. Deliveries already deferred hold the handler themselves and still
  // run, so whatever the handler uses must outlive them. An unknown id is ignored.
  subscribers_.erase(id);
}

}  // namespace SimulatedDesktop

namespace SimulatedDesktop {

// --- Secure input and symbolic hot keys ---------------------------------------

bool World::secureInputEnabled() const {
  checkOnQueue();
  return secureInput_->enabled();
}

void World::secureInput(bool on, pid_t pid) { secureInput_->set(on, pid); }

WorldSecureInput& World::secureInputState() {
  checkOnQueue();
  return *secureInput_;
}

const WorldSecureInput& World::secureInputState() const {
  checkOnQueue();
  return *secureInput_;
}

WorldSymbolicHotKeys& World::symbolicHotKeys() {
  checkOnQueue();
  return *symbolicHotKeys_;
}

const WorldSymbolicHotKeys& World::symbolicHotKeys() const {
  checkOnQueue();
  return *symbolicHotKeys_;
}

// Gives direct access to the list: changes made through this reference write no journal entry and
// tell no other part.
std::vector<HIDKeyboardDescription>& World::hidKeyboards() {
  checkOnQueue();
  return hidKeyboards_;
}

const std::vector<HIDKeyboardDescription>& World::hidKeyboards() const {
  checkOnQueue();
  return hidKeyboards_;
}

}  // namespace SimulatedDesktop
