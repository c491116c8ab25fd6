#pragma once

#include <sys/types.h>

#include <boost/asio/any_io_executor.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "AppKit/WindowServerConnection.hpp"
#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

class World;

// The window server's side of the application layer (`AppKit::
// WindowServerConnection`): each process that runs an application object
// connects once; its messages become world changes and the world's events
// for it (activation, chosen menu items, quit, reopen, opened URLs) go to
// its executor. Controls for tests act as a user or another application
// would. A part of the world (`World::applicationLayer()`), on its queue
// only (checked).
class WorldApplicationLayer {
 public:
  explicit WorldApplicationLayer(World& world) : world_(world) {}
  WorldApplicationLayer(const WorldApplicationLayer&) = delete;
  WorldApplicationLayer& operator=(const WorldApplicationLayer&) = delete;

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
  // The id of the connection of `pid`, when it has one.
  std::optional<std::uint64_t> connectionOf(pid_t pid) const;
  // The connected processes, by pid.
  std::vector<pid_t> connectedProcesses() const;
  // Carries out a message of process `pid`, one handler per kind of
  // message. A message naming a window that is not the process's own
  // changes nothing (journaled "windowServerMessageRefused").
  void applyWindowServerMessage(pid_t pid, const AppKit::WindowServerMessage& message);

  // The application's own request to switch its activation policy (the
  // platform's `setActivationPolicy`, which reports whether it was set):
  // false, changing nothing, for a process that is not running or whose
  // switches the world refuses (journaled "activationPolicyRefused").
  bool requestActivationPolicy(pid_t pid, ActivationPolicy policy);
  // Makes the window server refuse (true) or carry out again (false) the
  // activation-policy switches `pid` asks for.
  void setRefusesActivationPolicy(pid_t pid, bool refuses);

  // The URL schemes an application declares; only URLs of these reach it.
  void declareURLSchemes(pid_t pid, std::vector<std::string> schemes);
  std::vector<std::string> declaredURLSchemes(pid_t pid) const;
  // The system's appearance name; every connected application hears a new
  // one (journaled "setSystemAppearance").
  void setSystemAppearance(std::string name);
  std::string systemAppearance() const;
  // The icon and widget appearance the user chose, as the window server's
  // raw setting (1, the default, at first); nothing while the setting
  // cannot be read. Each change is journaled "setIconAppearance" with its
  // "raw" value (empty when unreadable), which the window server's
  // observers hear (`ObserveIconAppearance`), equal values included.
  void setIconAppearance(std::optional<std::int64_t> raw);
  std::optional<std::int64_t> iconAppearance() const;
  // The sharing services the system offers, in its order: a service is
  // proposed for items when it takes the kind of each ("url", "text",
  // "image"). A service is known by its name, else its title. A share of a
  // service the system offers is journaled "shareItems" with that "service"
  // and the item "count", and kept; a shown picker is journaled
  // "sharingPickerShown" with its item "count", "edge" and "rect".
  void setSharingServices(std::vector<SharingServiceRecord> services);
  std::vector<SharingServiceRecord> proposedSharingServices(const std::vector<std::string>& kinds) const;
  std::optional<SharingServiceRecord> sharingServiceNamed(const std::string& name) const;
  bool share(pid_t pid, const std::string& service, std::size_t count);
  void sharingPickerShown(pid_t pid, std::size_t count, const std::string& edge, const std::string& rect);
  const std::vector<SharingServiceRecord>& shares() const { return shares_; }

  // Controls: what a user or another application does. Each returns whether
  // the event reached the application (a connected, running one).
  // The quit Apple event from process `sender` (the Dock, another
  // application) to `pid`.
  bool requestQuit(pid_t pid, pid_t sender);
  bool requestReopen(pid_t pid);
  // Opens `urls` in `pid`: only those of a scheme it declares reach it, in
  // order, in one event; returns how many did.
  std::size_t openURLs(pid_t pid, const std::vector<Foundation::URL>& urls);
  // Chooses a menu item with the pointer, by its titles from the top: of
  // the main menu, or of the status item `statusItem`; with a mouse-down as
  // the current event or with none. False when the world does not know
  // such an item.
  bool chooseMenuItem(pid_t pid, std::optional<std::uint64_t> statusItem, std::vector<std::string> titlePath,
                      bool withMouseEvent = true);
  // The user's click on the visible status item `statusItem` of `pid` with
  // mouse button `button` and modifier flags `modifiers`: the application
  // opens its menu or sends its action. False when the world knows no such
  // visible item.
  bool clickStatusItem(pid_t pid, std::uint64_t statusItem, std::int64_t button, std::uint64_t modifiers);
  // The user's Command-drag of the status item out of the status bar: an
  // item whose behaviour allows removal becomes invisible and the
  // application hears of it. False when the world knows no such visible
  // item or it may not be removed.
  bool removeStatusItemByUser(pid_t pid, std::uint64_t statusItem);
  // The context menu `pid` popped up last and that shows still; none.
  std::optional<AppKit::PopUpMenu> popUpMenu(pid_t pid) const;
  // A process that shows a popped-up menu (the lowest pid); none.
  std::optional<pid_t> popUpMenuProcess() const;
  // Chooses the item at `titlePath` in that menu (none: dismisses it, as
  // Escape or a click elsewhere does) and closes it. False when `pid` shows
  // no popped-up menu, or the path names no visible, enabled item without a
  // submenu there.
  bool closePopUpMenu(pid_t pid, std::optional<std::vector<std::string>> titlePath);
  // Presses a key equivalent (a key with Command and the like) while `pid`
  // is frontmost; false when it is not.
  bool pressKeyEquivalent(pid_t pid, std::string characters, AppKit::NSEvent::ModifierFlags flags);

  // What the window server holds of each process.
  std::optional<AppKit::MenuSnapshot> mainMenu(pid_t pid) const;
  std::vector<StatusItemRecord> statusItems(pid_t pid) const;
  // Where the status bar lays out the visible status item `statusItem` of
  // `pid` now (world coordinates); none when it shows nowhere. The visible
  // items of every process sit side by side leftwards from the right edge of
  // the first screen, in the order of their saved positions (those without
  // one further left, in the order they came), at the top of the screen,
  // `kStatusBarThickness` high (WorldStatusBar.cpp).
  std::optional<Foundation::CGRect> statusItemFrame(pid_t pid, std::uint64_t statusItem) const;
  static constexpr double kStatusBarThickness = 22;
  std::size_t beeps(pid_t pid) const;

  // For the world and its parts: posts `event` to the connection of `pid`
  // (false when it has none), and tells each connected application whose
  // activation changed (ended ones leave with their menus and items).
  bool deliver(pid_t pid, AppKit::WindowServerEvent event);
  void noteActivation();

 private:
  struct Connection {
    std::uint64_t id = 0;
    boost::asio::any_io_executor executor;
    std::shared_ptr<const std::function<void(const AppKit::WindowServerEvent&)>> sink;
    // The activation state last sent.
    bool active = false;
  };

  // One handler per kind of message (`applyWindowServerMessage` visits
  // them, so a kind without its handler does not compile). A handler
  // returns false to refuse the message.
  bool handle(pid_t pid, const AppKit::OrderWindow& message);
  bool handle(pid_t pid, const AppKit::SetWindowFrame& message);
  bool handle(pid_t pid, const AppKit::SetWindowLevel& message);
  bool handle(pid_t pid, const AppKit::CloseWindow& message);
  bool handle(pid_t pid, const AppKit::ActivateApplication& message);
  bool handle(pid_t pid, const AppKit::YieldActivation& message);
  bool handle(pid_t pid, const AppKit::SetActivationPolicy& message);
  bool handle(pid_t pid, const AppKit::Beep& message);
  bool handle(pid_t pid, const AppKit::SetMainMenu& message);
  bool handle(pid_t pid, const AppKit::SetStatusItem& message);
  bool handle(pid_t pid, const AppKit::RemoveStatusItem& message);
  bool handle(pid_t pid, const AppKit::SetGlobalEventMask& message);
  bool handle(pid_t pid, const AppKit::SetWindowCollectionBehavior& message);
  bool handle(pid_t pid, const AppKit::PerformHapticFeedback& message);
  bool handle(pid_t pid, const AppKit::SetWindowAlpha& message);
  bool handle(pid_t pid, const AppKit::SetKeyWindow& message);
  bool handle(pid_t pid, const AppKit::BeginDraggingSession& message);
  bool handle(pid_t pid, const AppKit::EndDraggingSession& message);
  bool handle(pid_t pid, const AppKit::PopUpMenu& message);
  // The window a message names, when it is the process's own (window
  // numbers come from the application and are never taken on trust).
  std::optional<WindowNumber> ownWindow(pid_t pid, AppKit::NSWindowNumber number) const;

  World& world_;
  std::map<pid_t, Connection> connections_;
  std::map<pid_t, std::vector<std::string>> urlSchemes_;
  std::map<pid_t, AppKit::MenuSnapshot> mainMenus_;
  std::map<pid_t, std::vector<StatusItemRecord>> statusItems_;
  // The popped-up menu each process shows (one at a time: a newer replaces
  // it).
  std::map<pid_t, AppKit::PopUpMenu> popUpMenus_;
  std::map<pid_t, std::size_t> beeps_;
  std::set<pid_t> refusedActivationPolicy_;
  std::string systemAppearance_{"NSAppearanceNameAqua"};
  std::optional<std::int64_t> iconAppearance_{1};
  std::vector<SharingServiceRecord> sharingServices_;
  // The shares made, each as the service's title and the number of items
  // (in `kinds`, one empty entry per item).
  std::vector<SharingServiceRecord> shares_;
};

}  // namespace SimulatedDesktop
