#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"

namespace ApplicationServices {
class CGEvent;
}

namespace SimulatedDesktop {

// The world's parts, each in its own header.
class WorldAccessibility;
class WorldApplicationLayer;
class WorldAudio;
class WorldMicrophones;
class WorldBrowsers;
class WorldCallbacks;
class WorldContacts;
class WorldLocation;
class WorldDictionaries;
class WorldCalendars;
class WorldDefaultApplications;
class WorldDistributedNotifications;
class WorldDock;
class WorldSystemChanges;
class WorldCaptures;
class WorldHIDSystem;
class WorldHotKeys;
class WorldInputSources;
class WorldKeyboard;
class WorldKeyFocus;
class WorldLaunchServices;
class WorldPasteboard;
class WorldPermissions;
class WorldScreens;
class WorldScriptHost;
class WorldServiceManager;
class WorldSecureInput;
class WorldShortcutsApp;
class WorldSpaces;
class WorldSymbolicHotKeys;
class WorldUnifiedLog;
class WorldNotifications;
struct JournalKind;

// The simulated desktop's world: the other side of the platform (the window
// server, the workspace, other applications, trust, alerts), in one object
// with its parts (each a class of its own header, reached by its accessor
// below). Its state lives on its own serial queue ("com.tolvane.simulated-
// desktop.world"): every member below runs there only (checked), reached
// through a `WorldLink`. It never waits for a client. Made shared (`make`);
// the link and the simulated backends share it.
class World : public std::enable_shared_from_this<World> {
 public:
  static constexpr std::string_view kQueueLabel = "com.tolvane.simulated-desktop.world";

  // `rootFolder`: the folder that stands for the disk's root, where seeded
  // bundles become real folders (a seed's bundle paths are relative to
  // it); without one, bundle paths are taken as given and nothing is
  // written.
  static std::shared_ptr<World> make(Clocks clocks, std::optional<std::filesystem::path> rootFolder = std::nullopt);

  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World();

  // The world's queue; any thread.
  const Dispatch::DispatchQueue& queue() const { return queue_; }
  const Clocks& clocks() const { return clocks_; }
  // Fixed at making; any thread.
  const std::optional<std::filesystem::path>& rootFolder() const { return rootFolder_; }

  // --- Processes and applications -------------------------------------------

  // Starts a simulated application and returns its pid (5,000,000 up).
  pid_t launch(const ApplicationDescription& description);
  // Registers a real process of the system under its own pid (below the
  // simulated range, or the registration stops the process).
  void registerProcess(pid_t pid, const ApplicationDescription& description);
  // The application itself (the system's main program): a seed's "self",
  // or the desktop daemon's first connection; 0 while none is known. A step
  // naming "self" without a pid means it. Journaled "applicationItself".
  pid_t applicationItself() const;
  void setApplicationItself(pid_t pid);
  // Whether the child processes of `pid` (the helpers it spawned) may act
  // in its name on this world when it is served to other processes: the
  // process grants it itself (`AllowChildAgents`), and the grant lasts
  // while the process is connected (in process, for the world's life).
  void allowChildAgents(pid_t pid);
  void revokeChildAgents(pid_t pid);
  bool allowsChildAgents(pid_t pid) const;
  // Ends an application: its windows leave the window list, and when it was
  // frontmost the owner of the front-most shown window of a regular
  // application comes to the front.
  void terminate(pid_t pid);
  // Hides or shows an application: a hidden one's windows are off screen
  // (they neither show nor cover others) until it is shown again.
  void setHidden(pid_t pid, bool hidden);
  // Makes the application frontmost (the platform's activation): it takes
  // the typing focus, and the menu bar when it is a regular application; a
  // hidden one is shown. Returns false, changing nothing, for an unknown,
  // ended or prohibited application.
  bool activate(pid_t pid);
  // The application is no longer frontmost: the owner of the front-most
  // shown window of another regular application comes forward.
  void deactivate(pid_t pid);
  void setActivationPolicy(pid_t pid, ActivationPolicy policy);
  // Sets the typing-focus process directly (a control for tests).
  void setTypingFocus(std::optional<pid_t> pid);

  std::optional<RunningApplication> application(pid_t pid) const;
  // The applications that have not ended, in launch order.
  std::vector<RunningApplication> runningApplications() const;
  std::optional<pid_t> frontmost() const { return frontmost_; }
  std::optional<pid_t> menuBarOwner() const { return menuBarOwner_; }
  std::optional<pid_t> typingFocus() const { return typingFocus_; }

  void install(const InstalledApplication& application);
  // The installed applications, in the order installed.
  const std::vector<InstalledApplication>& installedApplications() const;
  // The bundle path registered for a bundle identifier: installed
  // applications first, then running ones.
  std::optional<std::string> pathForBundleIdentifier(std::string_view bundleIdentifier) const;
  // Opens the application at a bundle path: activates it when it runs
  // (and `activates`), else launches it when it is installed or a quit
  // simulated application was launched from that path (a new process of
  // the latest one's identity). Returns its pid, or nothing when nothing is
  // known at that path.
  std::optional<pid_t> openApplication(const std::string& bundlePath, bool activates);
  // Another process asks the application to quit, or (`force`) ends it
  // ("terminationRequested"): a simulated one ends at once, a real process
  // gets the quit Apple event and is never forced. False when nothing was
  // done (not running, not connected, forced on a real process).
  bool requestTermination(pid_t pid, bool force, pid_t sender);
  // A simulated application that ignores requests to quit (answered as
  // asked, it keeps running) until forced or ended; a control for tests.
  void setIgnoresQuitRequests(pid_t pid, bool ignores);

  // --- Screens, spaces and the window list ------------------------------------

  DisplayID addScreen(const ScreenDescription& description);
  void removeScreen(DisplayID display);
  // Makes `space` the current space of its display; false for an unknown space.
  bool setCurrentSpace(SpaceID space);
  const std::vector<Screen>& screens() const;
  // The accessibility display setting "reduce motion" (off until a step or
  // a test turns it on; WorldDisplayRequests.cpp).
  bool reduceMotion() const;
  void setReduceMotion(bool reduceMotion);
  // Changes a screen's frame (and visible frame, the frame less the menu
  // bar when nothing); false for an unknown display.
  bool setScreenFrame(DisplayID display, Foundation::CGRect frame, std::optional<Foundation::CGRect> visibleFrame);

  // Makes a window of a running application; returns its number.
  WindowNumber createWindow(const WindowDescription& description);
  // Orders a window to the front of its level (`frontPosition`).
  void orderFront(WindowNumber number);
  void orderOut(WindowNumber number);
  void setFrame(WindowNumber number, Foundation::CGRect frame);
  void setWindowLevel(WindowNumber number, std::int32_t level);
  // Sets the window's alpha (0 to 1): below 1 it covers nothing.
  void setWindowAlpha(WindowNumber number, double alpha);
  // Sets the window's collection behaviour (`Window::collectionBehavior`);
  // a window that shows takes its space by the new behaviour at once.
  void setCollectionBehavior(WindowNumber number, std::uint64_t behavior);
  // Takes a window of the list away for good (its application closed it).
  void closeWindow(WindowNumber number);
  // Every window, front to back, ordered in or not.
  const std::vector<Window>& windows() const;
  std::optional<Window> window(WindowNumber number) const;
  // Whether the window shows (`isWindowVisible`); false for an unknown one.
  bool isVisible(WindowNumber number) const;
  // The window list, front to back: every window, or only those that show.
  std::vector<WindowListEntry> windowList(bool onScreenOnly) const;

  // --- Full screen and windows held by the mouse (WorldSpacesFollowing.cpp) ---

  // Puts the window in full screen: a new full-screen space right after its
  // display's current one becomes current, and the window fills that
  // screen's frame on it. False when it is full screen already or lies on
  // no screen.
  bool enterFullScreen(WindowNumber number);
  // Takes it out: its frame and space come back, its full-screen space goes
  // and the display shows the window's space. False when it was not full
  // screen.
  bool exitFullScreen(WindowNumber number);
  bool isFullScreen(WindowNumber number) const;
  // A left-button press posted at the event stream's entry on a window's
  // title bar (its top 28 points) holds the window until the release: while
  // held it follows its display to the space the display steps to.
  void mouseButtonPosted(const ApplicationServices::CGEvent& event);
  std::optional<WindowNumber> heldWindow() const { return heldWindow_; }
  // The display stepped from one space to another: a held window on the
  // first moves along.
  void carryHeldWindow(SpaceID from, SpaceID to);

  // --- Trust, alerts, secure input, global defaults ---------------------------

  void setTrusted(pid_t pid, bool trusted);
  bool isTrusted(pid_t pid) const;

  void setAlertPolicy(AlertPolicy policy);
  // Answers the next alert with `response` (before the policy).
  void scriptAlertAnswer(std::int64_t response);
  // Shows an alert: the presenting application comes to the front, and the
  // answer is the next scripted one, else the policy's; nothing when there
  // is neither. Recorded either way.
  std::optional<std::int64_t> presentAlert(const AlertRequest& alert);
  const std::vector<AlertRecord>& alerts() const;

  // Whether some process has secure keyboard entry on.
  bool secureInputEnabled() const;
  // Turns secure input on or off for `pid` (a control), with its
  // notifications (`WorldSecureInput`).
  void secureInput(bool on, pid_t pid);
  // The keyboards the HID event system lists, in its order (none at first).
  std::vector<HIDKeyboardDescription>& hidKeyboards();
  const std::vector<HIDKeyboardDescription>& hidKeyboards() const;

  // The user's global defaults ("AppleInterfaceStyle", …) that the program's
  // global domain holds once the simulated desktop is installed for it.
  void setGlobalDefaults(CoreFoundation::PropertyList::Dictionary values) { globalDefaults_ = std::move(values); }
  const CoreFoundation::PropertyList::Dictionary& globalDefaults() const { return globalDefaults_; }
  // The application's own defaults, which its standard defaults hold once
  // the simulated desktop is installed for it, where it has no value yet.
  void setApplicationDefaults(CoreFoundation::PropertyList::Dictionary values) {
    applicationDefaults_ = std::move(values);
  }
  const CoreFoundation::PropertyList::Dictionary& applicationDefaults() const { return applicationDefaults_; }
  // The values management forces on the application, which its standard
  // defaults report as forced once the simulated desktop is installed for it.
  void setManagedDefaults(CoreFoundation::PropertyList::Dictionary values) { managedDefaults_ = std::move(values); }
  const CoreFoundation::PropertyList::Dictionary& managedDefaults() const { return managedDefaults_; }

  // --- The journal ------------------------------------------------------------

  const std::vector<WorldEvent>& journal() const;
  // Delivers every later journal entry to `handler` by a post to `executor`
  // (in order when the executor is serial); with `kinds`, only the entries
  // of those kinds, the others costing the subscriber nothing. Returns the
  // subscription's id.
  std::uint64_t subscribe(boost::asio::any_io_executor executor, std::function<void(const WorldEvent&)> handler,
                          std::optional<JournalKindFilter> kinds = std::nullopt);
  void unsubscribe(std::uint64_t id);
  // Journals that process `pid` exchanged the implementations of two
  // methods of the framework's private classes ("methodsExchanged", with
  // both methods as "-[Class selector]").
  void recordMethodsExchanged(pid_t pid, const std::string& method, const std::string& replacement);
  // Journals a peer the world's socket refused ("desktopPeerRefused" with
  // "reason"; src/WorldPeers.cpp).
  void recordPeerRefused(const std::string& reason);

  // --- The parts (each made with the world, or at its first use) ------------
  // Each part's header says what it holds.

  WorldAccessibility& accessibility();
  const WorldAccessibility& accessibility() const;
  WorldApplicationLayer& applicationLayer();
  const WorldApplicationLayer& applicationLayer() const;
  WorldKeyboard& keyboard();
  const WorldKeyboard& keyboard() const;
  WorldHotKeys& hotKeys();
  const WorldHotKeys& hotKeys() const;
  WorldInputSources& inputSources();
  const WorldInputSources& inputSources() const;
  WorldSecureInput& secureInputState();
  const WorldSecureInput& secureInputState() const;
  WorldSymbolicHotKeys& symbolicHotKeys();
  const WorldSymbolicHotKeys& symbolicHotKeys() const;
  WorldScreens& screenState();
  const WorldScreens& screenState() const;
  WorldSpaces& spaces();
  const WorldSpaces& spaces() const;
  WorldDefaultApplications& defaultApplications();
  const WorldDefaultApplications& defaultApplications() const;
  WorldServiceManager& serviceManager();
  const WorldServiceManager& serviceManager() const;
  WorldLaunchServices& launchServices();
  const WorldLaunchServices& launchServices() const;
  WorldDock& dock();
  const WorldDock& dock() const;
  // The network path and the stores' changes, made at first use.
  WorldSystemChanges& systemChanges();
  const WorldSystemChanges& systemChanges() const;
  WorldCaptures& captures();
  WorldPasteboard& pasteboard();
  const WorldPasteboard& pasteboard() const;
  WorldScriptHost& scriptHost();
  const WorldScriptHost& scriptHost() const;
  WorldBrowsers& browsers();
  WorldDistributedNotifications& distributedNotifications();
  WorldAudio& audio();
  const WorldAudio& audio() const;
  WorldMicrophones& microphones();
  WorldPermissions& permissions();
  const WorldPermissions& permissions() const;
  WorldUnifiedLog& unifiedLog();
  WorldShortcutsApp& shortcutsApp();
  WorldKeyFocus& keyFocus();
  const WorldKeyFocus& keyFocus() const;
  WorldContacts& contacts();
  const WorldContacts& contacts() const;
  WorldCalendars& calendars();
  const WorldCalendars& calendars() const;
  WorldHIDSystem& hidSystem();
  const WorldHIDSystem& hidSystem() const;
  // The user-notification centre (WorldNotifications.hpp).
  WorldNotifications& notifications();
  // The position and the gazetteer (WorldLocation.hpp).
  WorldLocation& location();
  // The dictionaries and the spell checker's words (WorldDictionaries.hpp).
  WorldDictionaries& dictionaries();
  // The callback addresses of processes: any thread.
  const std::shared_ptr<WorldCallbacks>& callbacks() const { return callbacks_; }

  // --- Timed steps (run by `runWorldSteps`, WorldStep.hpp) ------------------

  // One line per run of steps waiting for its time ("2 steps wait until
  // 2.000s, the next: activate"). Any thread, unlike the rest: a test's idle
  // report reads it while the world works.
  std::vector<std::string> waitingSteps() const;
  // The runner notes a run while it waits and forgets it when it goes on.
  std::uint64_t noteWaitingSteps(std::string description);
  void forgetWaitingSteps(std::uint64_t id);
  // Journals a step carried out ("worldStep") or refused at run time
  // ("worldStepFailed", with the faulty field): its source and kind only.
  void journalStep(std::string_view source, std::string_view kind, std::optional<std::string_view> failedField);

  // The parts' one way into the world's own state (src/WorldAccess.hpp,
  // which only the module's parts include).
  class Access;

 private:
  World(Clocks clocks, std::optional<std::filesystem::path> rootFolder);
  void connectKeyboardStages();
  void checkOnQueue() const;
  // Journals an entry of `kind` (WorldJournal.hpp); a debug build stops at a
  // field the kind does not list.
  void record(pid_t pid, const JournalKind& kind, std::map<std::string, std::string> fields = {});
  // Tells the screens part that the window list changed (occlusion).
  void windowListChanged();
  void orderFront(WindowNumber number, bool keepSpace);
  void addApplication(pid_t pid, const ApplicationDescription& description, bool simulated);
  RunningApplication* find(pid_t pid);
  const RunningApplication* find(pid_t pid) const;
  RunningApplication& requireRunning(pid_t pid, std::string_view operation);
  std::size_t indexOf(WindowNumber number) const;
  std::optional<SpaceID> defaultSpace(const Foundation::CGRect& frame) const;
  void bringForwardAfter(pid_t ended);
  // The hidden applications' pids, and whether each window shows, front to
  // back (`visibleWindows`).
  std::set<pid_t> hiddenOwners() const;
  std::vector<bool> shownWindows() const;

  struct Subscriber {
    boost::asio::any_io_executor executor;
    std::shared_ptr<const std::function<void(const WorldEvent&)>> handler;
    // Every kind when empty.
    std::optional<JournalKindFilter> kinds;
  };

  Clocks clocks_;
  const std::optional<std::filesystem::path> rootFolder_;
  Dispatch::DispatchQueue queue_;
  // Everything below: on `queue_`, except where said.
  std::vector<RunningApplication> applications_;  // launch order
  std::vector<InstalledApplication> installed_;
  pid_t nextSimulatedPid_ = kFirstSimulatedPid;
  pid_t applicationItself_ = 0;
  std::set<pid_t> childAgentGrants_;
  std::set<pid_t> ignoresQuitRequests_;
  std::optional<pid_t> frontmost_;
  std::optional<pid_t> menuBarOwner_;
  std::optional<pid_t> typingFocus_;
  std::vector<Screen> screens_;
  bool reduceMotion_ = false;
  DisplayID nextDisplay_ = 1;
  SpaceID nextSpace_ = 1;
  std::vector<Window> windows_;  // front to back
  WindowNumber nextWindow_ = 1;
  // What a full-screen window gives back: its frame, its space and the
  // full-screen space made for it.
  struct FullScreenWindow {
    Foundation::CGRect frame;
    std::optional<SpaceID> space;
    SpaceID fullScreenSpace = 0;
  };
  std::map<WindowNumber, FullScreenWindow> fullScreen_;
  std::optional<WindowNumber> heldWindow_;
  std::map<pid_t, bool> trust_;
  AlertPolicy alertPolicy_ = AlertPolicy::none;
  std::deque<std::int64_t> scriptedAnswers_;
  std::vector<AlertRecord> alerts_;
  std::vector<HIDKeyboardDescription> hidKeyboards_;
  CoreFoundation::PropertyList::Dictionary globalDefaults_;
  CoreFoundation::PropertyList::Dictionary applicationDefaults_;
  CoreFoundation::PropertyList::Dictionary managedDefaults_;
  std::vector<WorldEvent> journal_;
  std::map<std::uint64_t, Subscriber> subscribers_;
  std::uint64_t nextSubscriber_ = 1;
  // The parts made with the world.
  std::unique_ptr<WorldAccessibility> accessibility_;
  std::unique_ptr<WorldKeyboard> keyboard_;
  std::unique_ptr<WorldHotKeys> hotKeys_;
  std::unique_ptr<WorldInputSources> inputSources_;
  std::unique_ptr<WorldSecureInput> secureInput_;
  std::unique_ptr<WorldSymbolicHotKeys> symbolicHotKeys_;
  std::unique_ptr<WorldScreens> screenState_;
  std::unique_ptr<WorldSpaces> spaces_;
  std::unique_ptr<WorldLaunchServices> launchServices_;
  std::unique_ptr<WorldDock> dock_;
  std::unique_ptr<WorldPasteboard> pasteboard_;
  // Thread-safe on its own.
  std::shared_ptr<WorldCallbacks> callbacks_;
  std::unique_ptr<WorldDefaultApplications> defaultApplications_;
  std::unique_ptr<WorldServiceManager> serviceManager_;
  std::unique_ptr<WorldApplicationLayer> applicationLayer_;
  // The parts made by their accessors, at first use.
  mutable std::unique_ptr<WorldScriptHost> scriptHost_;
  std::unique_ptr<WorldBrowsers> browsers_;
  std::unique_ptr<WorldDistributedNotifications> distributedNotifications_;
  mutable std::unique_ptr<WorldAudio> audio_;
  std::unique_ptr<WorldMicrophones> microphones_;
  mutable std::unique_ptr<WorldPermissions> permissions_;
  std::unique_ptr<WorldUnifiedLog> unifiedLog_;
  std::unique_ptr<WorldShortcutsApp> shortcutsApp_;
  mutable std::unique_ptr<WorldKeyFocus> keyFocus_;
  mutable std::unique_ptr<WorldContacts> contacts_;
  std::unique_ptr<WorldLocation> location_;
  mutable std::unique_ptr<WorldCalendars> calendars_;
  std::unique_ptr<WorldCaptures> captures_;
  mutable std::unique_ptr<WorldSystemChanges> systemChanges_;
  mutable std::unique_ptr<WorldHIDSystem> hidSystem_;
  std::unique_ptr<WorldNotifications> notifications_;
  std::unique_ptr<WorldDictionaries> dictionaries_;
  // Runs of steps waiting for their time: any thread, under the mutex.
  mutable std::mutex waitingMutex_;
  std::map<std::uint64_t, std::string> waitingSteps_;
  std::uint64_t nextWaitingSteps_ = 1;
};

}  // namespace SimulatedDesktop
