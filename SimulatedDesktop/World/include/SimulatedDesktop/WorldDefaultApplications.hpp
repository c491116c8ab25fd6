#pragma once

#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "SimulatedDesktop/WorldRecords.hpp"

namespace SimulatedDesktop {

class World;

// The world's default applications per URL scheme, the URLs they took, the
// items revealed in the file viewer and the system services performed. A part of the world
// (`World::defaultApplications()`), on its queue only (checked).
class WorldDefaultApplications {
 public:
  explicit WorldDefaultApplications(World& world) : world_(world) {}
  WorldDefaultApplications(const WorldDefaultApplications&) = delete;
  WorldDefaultApplications& operator=(const WorldDefaultApplications&) = delete;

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
  // Hands `urls` to the application at `bundlePath`: the running one, else
  // the installed one launched (`World::openApplication`, which activates
  // it when `activates`). Returns its pid, or nothing when nothing is known
  // there. Journaled by count, never the URLs.
  std::optional<pid_t> openURLsWithApplication(const std::vector<std::string>& urls, const std::string& bundlePath,
                                               bool activates);
  // The URLs taken, in order.
  const std::vector<OpenedURL>& openedURLs() const;
  // Shows the file viewer with the items selected: recorded (their paths
  // here, their count in the journal).
  void revealInFileViewer(std::vector<std::string> paths);
  // Every list of items revealed, in order.
  const std::vector<std::vector<std::string>>& revealedFiles() const;
  // Performs the system service named `name` ("Finder/Show Info") with the
  // text of its pasteboard: whether a service of that name exists (the
  // Finder's "Show Info" and those added with `addService`). Recorded
  // (name and text here; name and text length in the journal).
  bool performService(const std::string& name, const std::optional<std::string>& text);
  void addService(std::string name);
  const std::vector<PerformedService>& performedServices() const;

 private:
  World& world_;
  std::map<std::string, std::string> defaultApplications_;  // lower-case scheme → bundle identifier
  std::vector<OpenedURL> openedURLs_;
  std::vector<std::vector<std::string>> revealedFiles_;
  std::vector<std::string> services_{"Finder/Show Info"};
  std::vector<PerformedService> performedServices_;
};

}  // namespace SimulatedDesktop
