#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ServiceManagement/ServiceManagementService.hpp"

namespace ServiceManagement {

// The service manager of this platform: a launch agent of the application
// becomes a user service unit of the user's service manager (`systemctl
// --user`). The agent is described by "<bundle>/Contents/Library/
// LaunchAgents/<plist name>", a property list with "Label" (the unit's
// name, one safe component) and "BundleProgram" (the program, relative to
// the bundle) or "Program" (an absolute path).
//
// Status: an agent without such a description or program, or without a
// service manager to ask, is not found; one without its unit file is not
// registered; a unit that the user disabled or masked requires approval;
// an enabled unit is enabled. Registering writes the unit file (0600,
// whole, in a folder made 0700 when missing), and a socket unit
// "<name>.socket" for each name of the description's "MachServices" (one
// safe component each, else the agent is not found): it listens where the
// named service's listener would ("<runtime folder>/tolvane-xpc/<name>",
// 0600 in a 0700 folder) and starts the agent's unit, which adopts it
// (`XPCListener`). Then it reloads the manager, enables the unit and
// enables and starts each socket unit; unregistering stops, disables and
// removes the socket units too. Every call of `systemctl` is bounded. Safe from any
// thread; calls block for at most their bounds.
class UserServiceUnitManagement final : public ServiceManagementService {
 public:
  // Runs `systemctl --user` with the arguments and returns its exit status;
  // nothing when it cannot run or has not ended within its bound.
  using Systemctl = std::function<std::optional<int>(const std::vector<std::string>& arguments)>;

  UserServiceUnitManagement(std::filesystem::path bundlePath, std::filesystem::path unitFolder,
                            Systemctl systemctl = runSystemctl,
                            std::filesystem::path autostartFolder = defaultAutostartFolder(),
                            std::optional<std::filesystem::path> runtimeFolder = std::nullopt);

  // "$XDG_CONFIG_HOME/systemd/user" when that is absolute, else
  // "<home>/.config/systemd/user".
  static std::filesystem::path defaultUnitFolder();
  // "$XDG_CONFIG_HOME/autostart" when that is absolute, else
  // "<home>/.config/autostart".
  static std::filesystem::path defaultAutostartFolder();
  // The real `systemctl --user`, its streams on /dev/null, ended (SIGKILL)
  // after 5 seconds.
  static std::optional<int> runSystemctl(const std::vector<std::string>& arguments);

  // The main application's login item is an XDG autostart entry,
  // "<autostart folder>/<bundle id>.desktop" (the bundle's
  // "CFBundleIdentifier", one safe component), running the bundle's
  // "Contents/MacOS/<CFBundleExecutable>": enabled while the entry is a
  // regular file, not registered otherwise (not found without a bundle
  // identifier or program). Registering writes it whole (0600, in a folder
  // made 0700 when missing; a link in the folder's or the entry's place is
  // refused, never followed); unregistering removes it. Daemons are not
  // found, and registering or unregistering them fails with "no such file"
  // (ENOENT). Unregistering an agent disables its unit,
  // removes the unit file and reloads the manager; its completion runs on
  // the calling thread before this returns. There are no login-item
  // settings to open.
  SMAppServiceStatus status(const SMAppServiceIdentity& service) override;
  void registerService(const SMAppServiceIdentity& service) override;
  void unregisterService(const SMAppServiceIdentity& service, SMAppServiceCompletion completion) override;
  void openLoginItemsSettings() override {}

  // The agent forms of `status` and `registerService`.
  SMAppServiceStatus status(const std::string& plistName) {
    return status(SMAppServiceIdentity{SMAppServiceKind::agent, plistName});
  }
  void registerAgent(const std::string& plistName) {
    registerService(SMAppServiceIdentity{SMAppServiceKind::agent, plistName});
  }

  // The text of the unit that runs `program`; nothing for a path that a
  // unit cannot carry (control characters).
  static std::optional<std::string> unitText(const std::string& label, const std::string& program);
  // The socket unit of the named service `name` at `socketPath` for the
  // unit `label`; nothing for a path that a unit cannot carry (control
  // characters) or a socket address cannot hold (108 bytes).
  static std::optional<std::string> socketUnitText(const std::string& name, const std::string& socketPath,
                                                   const std::string& label);
  // The autostart entry that runs `program`: its `Exec` one quoted path
  // (the desktop entry's quoting and escaping, "%" doubled); nothing for a
  // path that an entry cannot carry (control characters).
  static std::optional<std::string> desktopEntryText(const std::string& name, const std::string& program);

 private:
  struct Agent {
    std::string label;
    std::string unitName;
    std::string program;
    std::vector<std::string> machServices;
  };
  std::filesystem::path socketPath(const std::string& name) const;
  Foundation::AnyError removeSocketUnits(const Agent& agent) const;
  std::optional<Agent> agent(const std::string& plistName) const;
  struct LoginItem {
    std::filesystem::path entry;
    std::string name;
    std::string program;
  };
  std::optional<LoginItem> loginItem() const;
  SMAppServiceStatus loginItemStatus() const;
  void registerLoginItem() const;
  Foundation::AnyError unregisterLoginItem() const;

  std::filesystem::path bundlePath_;
  std::filesystem::path unitFolder_;
  Systemctl systemctl_;
  std::filesystem::path autostartFolder_;
  std::optional<std::filesystem::path> runtimeFolder_;  // the user's runtime folder when none
};

}  // namespace ServiceManagement
