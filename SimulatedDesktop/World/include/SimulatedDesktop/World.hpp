#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

// The world's parts, each in its own header.
class WorldAccessibility;
class WorldAudio;
class WorldBrowsers;
class WorldCallbacks;
class WorldDistributedNotifications;
class WorldDock;
class WorldHotKeys;
class WorldInputSources;
class WorldKeyboard;
class WorldLaunchServices;
class WorldPasteboard;
class WorldPermissions;
class WorldScreens;
class WorldScriptHost;
class WorldSecureInput;
class WorldShortcutsApp;
class WorldSpaces;
class WorldSymbolicHotKeys;
class WorldUnifiedLog;

// The simulated desktop's world: the other side of the platform (the window
// server, the workspace, other applications, trust, alerts), in one object.
// Its state lives on its own serial queue ("com.tolvane.simulated-desktop.
// world"): every member below runs there only (checked), reached through a
// `WorldLink`. It never waits for a client. Made shared (`make`); the link
// and the simulated backends share it.
class World : public std::enable_shared_from_this<World> {
 public:
  static constexpr std::string_view kQueueLabel = "com.tolvane.simulated-desktop.world";

  static std::shared_ptr<World> make(Clocks clocks);

  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World();

  // The world's queue; any thread.
  const Dispatch::DispatchQueue& queue() const { return queue_; }
  const Clocks& clocks() const { return clocks_; }

  // --- Processes and applications -------------------------------------

  // Starts a simulated application and returns its pid (5,000,000 up).
  pid_t launch(const ApplicationDescription& description);
  // Registers a real process of the system under its own pid (below the
  // simulated range, or the registration stops the process).
  void registerProcess(pid_t pid, const ApplicationDescription& description);
  // The application itself (the system's main program): the pid a seed's
  // "self" was given, or the one the desktop daemon took for it when it
  // connected; 0 while none is known. A step that names "self" without a
  // pid of its own means it. Setting it is journaled "applicationItself"
  // with "pid" (src/WorldPeers.cpp).
  pid_t applicationItself() const;
  void setApplicationItself(pid_t pid);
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
  // Sets the typing-focus process directly (a control for tests).
  void setTypingFocus(std::optional<pid_t> pid);

  std::optional<RunningApplication> application(pid_t pid) const;
  // The applications that have not ended, in launch order.
  std::vector<RunningApplication> runningApplications() const;
  std::optional<pid_t> frontmost() const { return frontmost_; }
  std::optional<pid_t> menuBarOwner() const { return menuBarOwner_; }
  std::optional<pid_t> typingFocus() const { return typingFocus_; }

  void install(const InstalledApplication& application);
  // The bundle path registered for a bundle identifier: installed
  // applications first, then running ones.
  std::optional<std::string> pathForBundleIdentifier(std::string_view bundleIdentifier) const;
  // Opens the application at a bundle path: activates it when it runs
  // (and `activates`), else launches it when it is installed. Returns its
  // pid, or nothing when nothing is known at that path.
  std::optional<pid_t> openApplication(const std::string& bundlePath, bool activates);

  // --- Screens and spaces ----------------------------------------------

  DisplayID addScreen(const ScreenDescription& description);
  void removeScreen(DisplayID display);
  // Makes `space` the current space of its display; false for an unknown space.
  bool setCurrentSpace(SpaceID space);
  const std::vector<Screen>& screens() const;
  // Changes a screen's frame (and visible frame, the frame less the menu
  // bar when nothing); false for an unknown display.
  bool setScreenFrame(DisplayID display, Foundation::CGRect frame, std::optional<Foundation::CGRect> visibleFrame);
  // The pointer, the screens-changed event, occlusion notifications and
  // haptics (`WorldScreens`).
  WorldScreens& screenState();
  const WorldScreens& screenState() const;
  // The private spaces calls, display UUIDs, dock swipes and the platform
  // version (`WorldSpaces`).
  WorldSpaces& spaces();
  const WorldSpaces& spaces() const;

  // --- The window list ---------------------------------------------------

  // Makes a window of a running application; returns its number.
  WindowNumber createWindow(const WindowDescription& description);
  // Orders a window to the front of its level (`frontPosition`).
  void orderFront(WindowNumber number);
  void orderOut(WindowNumber number);
  void setFrame(WindowNumber number, Foundation::CGRect frame);
  // Sets the window's collection behaviour (`Window::collectionBehavior`);
  // a window that shows takes its space by the new behaviour at once.
  void setCollectionBehavior(WindowNumber number, std::uint64_t behavior);
  // Every window, front to back, ordered in or not.
  const std::vector<Window>& windows() const;
  std::optional<Window> window(WindowNumber number) const;
  // Whether the window shows (`isWindowVisible`); false for an unknown one.
  bool isVisible(WindowNumber number) const;
  // The window list, front to back: every window, or only those that show.
  std::vector<WindowListEntry> windowList(bool onScreenOnly) const;

  // --- Accessibility ---------------------------------------------------------

  // Per simulated application its element tree, observers, messaging
  // time-outs and injected errors; trust prompts (`WorldAccessibility`).
  WorldAccessibility& accessibility();
  const WorldAccessibility& accessibility() const;

  // --- Keyboard and events -------------------------------------------------

  // Taps, held keys, posting, the key routing and the keyboard controls
  // (`WorldKeyboard`).
  WorldKeyboard& keyboard();
  const WorldKeyboard& keyboard() const;
  // --- Keyboard ----------------------------------------------------------------

  // Global hot keys per process and the hot-key stage of key routing
  // (`WorldHotKeys`).
  WorldHotKeys& hotKeys();
  const WorldHotKeys& hotKeys() const;
  // Input sources, their layouts and the text a key types (`WorldInputSources`).
  WorldInputSources& inputSources();
  const WorldInputSources& inputSources() const;
  // --- Secure input and symbolic hot keys --------------------------------------

  // Whether some process has secure keyboard entry on.
  bool secureInputEnabled() const;
  // Turns secure input on or off for `pid` (a control), with its
  // notifications (`WorldSecureInput`).
  void secureInput(bool on, pid_t pid);
  WorldSecureInput& secureInputState();
  const WorldSecureInput& secureInputState() const;
  // The system's symbolic hot key table (`WorldSymbolicHotKeys`).
  WorldSymbolicHotKeys& symbolicHotKeys();
  const WorldSymbolicHotKeys& symbolicHotKeys() const;
  // The keyboards the HID event system lists, in its order (none at first).
  std::vector<HIDKeyboardDescription>& hidKeyboards();
  const std::vector<HIDKeyboardDescription>& hidKeyboards() const;

  // --- Trust ---------------------------------------------------------------

  void setTrusted(pid_t pid, bool trusted);
  bool isTrusted(pid_t pid) const;

  // --- Alerts ----------------------------------------------------------------

  void setAlertPolicy(AlertPolicy policy);
  // Answers the next alert with `response` (before the policy).
  void scriptAlertAnswer(std::int64_t response);
  // Shows an alert: the presenting application comes to the front, and the
  // answer is the next scripted one, else the policy's; nothing when there
  // is neither. Recorded either way.
  std::optional<std::int64_t> presentAlert(const AlertRequest& alert);
  const std::vector<AlertRecord>& alerts() const;

  // --- The journal and its subscribers ---------------------------------------

  const std::vector<WorldEvent>& journal() const;
  // Delivers every later journal entry to `handler` by a post to `executor`
  // (in order when the executor is serial). Returns the subscription's id.
  std::uint64_t subscribe(boost::asio::any_io_executor executor, std::function<void(const WorldEvent&)> handler);
  void unsubscribe(std::uint64_t id);

  // The callback addresses of processes (`WorldCallbacks`): any thread.
  const std::shared_ptr<WorldCallbacks>& callbacks() const { return callbacks_; }

  // --- Global defaults --------------------------------------------------------

  // The user's global defaults ("AppleInterfaceStyle", …) that the program's
  // global domain holds once the simulated desktop is installed for it.
  void setGlobalDefaults(CoreFoundation::PropertyList::Dictionary values) { globalDefaults_ = std::move(values); }
  const CoreFoundation::PropertyList::Dictionary& globalDefaults() const { return globalDefaults_; }

  // --- Default applications ---------------------------------------------------

  // Makes the application with the bundle identifier the default for URLs
  // of `scheme` (compared in lower case); nothing: the scheme has none.
  void setDefaultApplication(std::string scheme, std::optional<std::string> bundleIdentifier);
  std::optional<std::string> defaultApplication(std::string_view scheme) const;
  // Hands `url` to the default application of its scheme: the running
  // application with that bundle identifier takes it (the first launched)
  // and comes to the front when `activates`. Nothing is launched, here or
  // outside the world. Returns the pid that took it, or why none did.
  // Journaled with the scheme and the URL's length, never the URL.
  std::variant<pid_t, OpenURLFailure> openURL(const std::string& url, bool activates);
  // The URLs taken, in order.
  const std::vector<OpenedURL>& openedURLs() const;
  // Shows the file viewer with the items selected: recorded (their paths
  // here, their count in the journal).
  void revealInFileViewer(std::vector<std::string> paths);
  // Every list of items revealed, in order.
  const std::vector<std::vector<std::string>>& revealedFiles() const;

  // --- Launch Services, the Dock, ending applications -------------------------

  // The bundles' declared types and the look-ups over them
  // (`WorldLaunchServices`).
  WorldLaunchServices& launchServices();
  const WorldLaunchServices& launchServices() const;
  // The notifications the Dock was sent (`WorldDock`).
  WorldDock& dock();
  const WorldDock& dock() const;
  // The pasteboards (`WorldPasteboard`).
  WorldPasteboard& pasteboard();
  const WorldPasteboard& pasteboard() const;
  // Another process asks the application to quit, or (`force`) ends it
  // (WorldDock.cpp): journaled "terminationRequested" with the
  // flag. A simulated application ends at once; a real process of the
  // system gets the quit Apple event when asked politely and is never
  // ended by force. False when nothing was done (not running, not
  // connected, forced on a real process).
  bool requestTermination(pid_t pid, bool force, pid_t sender);

  // --- Service manager --------------------------------------------------------

  // Declares an agent or daemon of a process: its description is in the
  // bundle, so it is found (not registered) from now on.
  void declareService(pid_t owner, ServiceItemKind kind, std::string name);
  // Holds the item at `status` (declaring it).
  void setServiceStatus(pid_t owner, ServiceItemKind kind, std::string name, std::int64_t status);
  // The next reads of the item's status give these, in order, then the held
  // status again.
  void scriptServiceStatuses(pid_t owner, ServiceItemKind kind, std::string name, std::vector<std::int64_t> statuses);
  // A registration of the item leaves it at `status` (enabled unless set;
  // requires approval for an item the user must approve).
  void setServiceStatusAfterRegistration(pid_t owner, ServiceItemKind kind, std::string name, std::int64_t status);
  // The next call of `operation` on the item fails with the service
  // manager's error `code` and changes nothing.
  void failNextServiceCall(pid_t owner, ServiceItemKind kind, std::string name, ServiceOperation operation,
                           std::int64_t code);
  // The item's status: a scripted one first, else the held one; an
  // undeclared agent or daemon is not found, an unknown main application
  // not registered.
  std::int64_t serviceStatus(pid_t owner, ServiceItemKind kind, const std::string& name);
  // Registers the item: it takes its status after registration. Returns
  // the error code, or nothing on success. An undeclared agent or daemon
  // fails with `kServiceErrorJobPlistNotFound`.
  std::optional<std::int64_t> registerService(pid_t owner, ServiceItemKind kind, const std::string& name);
  // Unregisters the item: it is not registered afterwards. Returns the
  // error code, or nothing on success; an item that is not registered
  // fails with `kServiceErrorJobNotFound`.
  std::optional<std::int64_t> unregisterService(pid_t owner, ServiceItemKind kind, const std::string& name);
  // Records that a process showed the login-item settings.
  void openLoginItemsSettings(pid_t requester);
  // Every item the world knows, by owner, kind and name.
  std::vector<ServiceItem> serviceItems() const;

  // --- Application layer / window server -------------------------------------
  // The window server's side of the application layer (`AppKit::
  // WindowServerConnection`): each process that runs an application object
  // connects once; its messages become world changes and the world's
  // events for it (activation, chosen menu items, quit, reopen, opened
  // URLs) go to its executor. Controls for tests act as a user or another
  // application would.

  // Connects process `pid` under the client's id `connection`: `sink` gets
  // its events by posts to `executor`, in order. The current activation
  // state is sent at once. A later call replaces the connection; the
  // application's end removes it, with its menus and status items.
  void connectApplication(pid_t pid, std::uint64_t connection, boost::asio::any_io_executor executor,
                          std::function<void(const AppKit::WindowServerEvent&)> sink);
  // Removes the connection `connection` of `pid`; one that a newer
  // connection has replaced is gone already, and the newer one stays.
  void disconnectApplication(pid_t pid, std::uint64_t connection);
  bool isConnected(pid_t pid) const;
  // Carries out a message of process `pid`. A message naming a window that
  // is not the process's own changes nothing (journaled
  // "windowServerMessageRefused").
  void applyWindowServerMessage(pid_t pid, const AppKit::WindowServerMessage& message);
  // Journals that process `pid` exchanged the implementations of two
  // methods of the framework's private classes ("methodsExchanged", with
  // both methods as "-[Class selector]").
  void recordMethodsExchanged(pid_t pid, const std::string& method, const std::string& replacement);
  // Journals a peer the world's socket refused ("desktopPeerRefused" with
  // "reason"; defined in src/WorldPeers.cpp).
  void recordPeerRefused(const std::string& reason);

  // Takes a window of the list away for good (its application closed it).
  void closeWindow(WindowNumber number);
  void setWindowLevel(WindowNumber number, std::int32_t level);
  void setActivationPolicy(pid_t pid, ActivationPolicy policy);
  // The application's own request to switch its activation policy (the
  // platform's `setActivationPolicy`, which reports whether it was set):
  // false, changing nothing, for a process that is not running or whose
  // switches the world refuses (journaled "activationPolicyRefused").
  bool requestActivationPolicy(pid_t pid, ActivationPolicy policy);
  // The application is no longer frontmost: the owner of the front-most
  // shown window of another regular application comes forward.
  void deactivate(pid_t pid);

  // The URL schemes an application declares; only URLs of these reach it.
  void declareURLSchemes(pid_t pid, std::vector<std::string> schemes);
  std::vector<std::string> declaredURLSchemes(pid_t pid) const;
  void setSystemAppearance(std::string name);

  // Controls: what a user or another application does. Each returns whether
  // the event reached the application (a connected, running one).
  // The quit Apple event from process `sender` (the Dock, another
  // application) to `pid`.
  bool requestQuit(pid_t pid, pid_t sender);
  bool requestReopen(pid_t pid);
  // Makes the window server refuse (true) or carry out again (false) the
  // activation-policy switches `pid` asks for.
  void setRefusesActivationPolicy(pid_t pid, bool refuses);
  // Opens `urls` in `pid`: only those of a scheme it declares reach it, in
  // order, in one event; returns how many did.
  std::size_t openURLs(pid_t pid, const std::vector<Foundation::URL>& urls);
  // Chooses a menu item with the pointer, by its titles from the top: of
  // the main menu, or of the status item `statusItem`; with a mouse-down as
  // the current event or with none. False when the world does not know
  // such an item.
  bool chooseMenuItem(pid_t pid, std::optional<std::uint64_t> statusItem, std::vector<std::string> titlePath,
                      bool withMouseEvent = true);
  // Presses a key equivalent (a key with Command and the like) while `pid`
  // is frontmost; false when it is not.
  bool pressKeyEquivalent(pid_t pid, std::string characters, AppKit::NSEvent::ModifierFlags flags);

  // What the window server holds of each process.
  std::optional<AppKit::MenuSnapshot> mainMenu(pid_t pid) const;
  std::vector<StatusItemRecord> statusItems(pid_t pid) const;
  std::size_t beeps(pid_t pid) const;

  // --- AppleScript --------------------------------------------------------------

  // Scripted answers to script runs and the record of the runs
  // (`WorldScriptHost`; made at first use).
  WorldScriptHost& scriptHost();
  const WorldScriptHost& scriptHost() const;

  // --- Web browsers and distributed notifications ----------------------------

  // Browsers' tabs and address bars (`WorldBrowsers`; made at first use).
  WorldBrowsers& browsers();
  // Notifications posted between processes (`WorldDistributedNotifications`;
  // made at first use).
  WorldDistributedNotifications& distributedNotifications();

  // --- Audio and sounds ----------------------------------------------------------

  // Output devices, volume and mute, named sounds and the sounds played
  // (`WorldAudio`; made at first use).
  WorldAudio& audio();
  const WorldAudio& audio() const;

  // --- Privacy, the unified log, the Shortcuts application ------------------

  // Permissions per process and kind, prompts and changes
  // (`WorldPermissions`, WorldPermissions.cpp; made at first use).
  WorldPermissions& permissions();
  const WorldPermissions& permissions() const;
  // The simulated processes' unified log (`WorldUnifiedLog`).
  WorldUnifiedLog& unifiedLog();
  // The simulated Shortcuts Events application (`WorldShortcutsApp`).
  WorldShortcutsApp& shortcutsApp();

  // --- Timed steps (run by `runWorldSteps`, WorldStep.hpp) -------------------

  // One line per run of steps waiting for its time ("2 steps wait until
  // 2.000s, the next: activate"). Any thread, unlike the rest: a test's idle
  // report reads it while the world works.
  std::vector<std::string> waitingSteps() const;
  // The runner notes a run while it waits and forgets it when it goes on.
  std::uint64_t noteWaitingSteps(std::string description);
  void forgetWaitingSteps(std::uint64_t id);
  // Journals a step carried out ("worldStep") or refused at run time
  // ("worldStepFailed", naming the faulty field): its source ("steps[2]",
  // "line 3") and kind, never its texts.
  void journalStep(std::string_view source, std::string_view kind, std::optional<std::string_view> failedField);

 private:
  friend class WorldAccessibility;
  friend class WorldKeyboard;
  friend class WorldHotKeys;
  friend class WorldInputSources;
  friend class WorldSecureInput;
  friend class WorldSymbolicHotKeys;
  friend class WorldScreens;
  friend class WorldSpaces;
  friend class WorldLaunchServices;
  friend class WorldDock;
  friend class WorldPasteboard;
  friend class WorldScriptHost;
  friend class WorldBrowsers;
  friend class WorldDistributedNotifications;
  friend class WorldAudio;
  friend class WorldPermissions;
  friend class WorldShortcutsApp;

  explicit World(Clocks clocks);
  // Tells the screens part that the window list changed (occlusion).
  void windowListChanged();
  void orderFront(WindowNumber number, bool keepSpace);

  void checkOnQueue() const;
  void connectKeyboardStages();
  void record(pid_t pid, std::string kind, std::map<std::string, std::string> fields = {});
  void addApplication(pid_t pid, const ApplicationDescription& description, bool simulated);
  RunningApplication* find(pid_t pid);
  const RunningApplication* find(pid_t pid) const;
  RunningApplication& requireRunning(pid_t pid, std::string_view operation);
  std::size_t indexOf(WindowNumber number) const;
  std::optional<SpaceID> defaultSpace(const Foundation::CGRect& frame) const;
  void bringForwardAfter(pid_t ended);
  // The pids of the hidden applications, whose windows are off screen.
  std::set<pid_t> hiddenOwners() const;
  // Whether each window of the list shows, front to back (`visibleWindows`).
  std::vector<bool> shownWindows() const;

  // --- Application layer / window server (private) ---
  struct ApplicationConnection {
    std::uint64_t id = 0;
    boost::asio::any_io_executor executor;
    std::shared_ptr<const std::function<void(const AppKit::WindowServerEvent&)>> sink;
    // The activation state last sent.
    bool active = false;
  };
  // Posts `event` to the connection of `pid`; false when it has none.
  bool deliver(pid_t pid, AppKit::WindowServerEvent event);
  // Tells each connected application whose activation changed.
  void noteActivation();
  bool ownsWindow(pid_t pid, WindowNumber number) const;

  struct Subscriber {
    boost::asio::any_io_executor executor;
    std::shared_ptr<const std::function<void(const WorldEvent&)>> handler;
  };

  Clocks clocks_;
  Dispatch::DispatchQueue queue_;
  // Everything below: on `queue_`.
  std::vector<RunningApplication> applications_;  // launch order
  std::vector<InstalledApplication> installed_;
  pid_t nextSimulatedPid_ = kFirstSimulatedPid;
  pid_t applicationItself_ = 0;
  std::optional<pid_t> frontmost_;
  std::optional<pid_t> menuBarOwner_;
  std::optional<pid_t> typingFocus_;
  std::vector<Screen> screens_;
  DisplayID nextDisplay_ = 1;
  SpaceID nextSpace_ = 1;
  std::vector<Window> windows_;  // front to back
  WindowNumber nextWindow_ = 1;
  std::map<pid_t, bool> trust_;
  AlertPolicy alertPolicy_ = AlertPolicy::none;
  std::deque<std::int64_t> scriptedAnswers_;
  std::vector<AlertRecord> alerts_;
  std::vector<WorldEvent> journal_;
  std::unique_ptr<WorldAccessibility> accessibility_;
  std::unique_ptr<WorldKeyboard> keyboard_;
  std::unique_ptr<WorldHotKeys> hotKeys_;
  std::unique_ptr<WorldInputSources> inputSources_;
  std::unique_ptr<WorldSecureInput> secureInput_;
  std::unique_ptr<WorldSymbolicHotKeys> symbolicHotKeys_;
  std::vector<HIDKeyboardDescription> hidKeyboards_;
  std::unique_ptr<WorldScreens> screenState_;
  std::unique_ptr<WorldSpaces> spaces_;
  std::unique_ptr<WorldLaunchServices> launchServices_;
  std::unique_ptr<WorldDock> dock_;
  std::unique_ptr<WorldPasteboard> pasteboard_;
  std::map<std::uint64_t, Subscriber> subscribers_;
  std::uint64_t nextSubscriber_ = 1;
  // Thread-safe on its own.
  std::shared_ptr<WorldCallbacks> callbacks_;
  // --- Application layer / window server (fields, on `queue_`) ---
  std::map<pid_t, ApplicationConnection> connections_;
  std::map<pid_t, std::vector<std::string>> urlSchemes_;
  std::map<pid_t, AppKit::MenuSnapshot> mainMenus_;
  std::map<pid_t, std::vector<StatusItemRecord>> statusItems_;
  std::map<pid_t, std::size_t> beeps_;
  std::set<pid_t> refusedActivationPolicy_;
  std::string systemAppearance_{"NSAppearanceNameAqua"};
  // Runs of steps waiting for their time: any thread, under the mutex.
  mutable std::mutex waitingMutex_;
  std::map<std::uint64_t, std::string> waitingSteps_;
  std::uint64_t nextWaitingSteps_ = 1;

  // --- Global defaults (on `queue_`) ---
  CoreFoundation::PropertyList::Dictionary globalDefaults_;

  // --- Default applications (on `queue_`) ---
  std::map<std::string, std::string> defaultApplications_;  // lower-case scheme → bundle identifier
  std::vector<OpenedURL> openedURLs_;
  std::vector<std::vector<std::string>> revealedFiles_;

  // --- Service manager (on `queue_`) ---
  struct ServiceKey {
    pid_t owner = 0;
    ServiceItemKind kind = ServiceItemKind::agent;
    std::string name;
    auto operator<=>(const ServiceKey&) const = default;
  };
  struct ServiceState {
    ServiceItem item;
    std::deque<std::int64_t> scripted;
    std::int64_t afterRegistration = kServiceEnabled;
    std::map<ServiceOperation, std::deque<std::int64_t>> failures;
  };
  ServiceState& serviceState(pid_t owner, ServiceItemKind kind, const std::string& name);
  std::map<ServiceKey, ServiceState> services_;

  // --- AppleScript (on `queue_`; made by `scriptHost()`) ---
  mutable std::unique_ptr<WorldScriptHost> scriptHost_;
  // On `queue_`; made by their accessors.
  std::unique_ptr<WorldBrowsers> browsers_;
  std::unique_ptr<WorldDistributedNotifications> distributedNotifications_;

  // --- Audio (on `queue_`; made by `audio()`) ---
  mutable std::unique_ptr<WorldAudio> audio_;

  // --- Privacy, unified log, Shortcuts (on `queue_`; made at first use) ---
  mutable std::unique_ptr<WorldPermissions> permissions_;
  std::unique_ptr<WorldUnifiedLog> unifiedLog_;
  std::unique_ptr<WorldShortcutsApp> shortcutsApp_;
};

}  // namespace SimulatedDesktop
