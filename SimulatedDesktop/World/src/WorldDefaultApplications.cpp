// The world's default applications per URL scheme, the URLs they took and
// the items revealed in the file viewer (`WorldDefaultApplications`).
#include <algorithm>
#include <cctype>
#include <utility>

#include "Foundation/URL.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// Works byte by byte, so a scheme stored as "HTTP" is found under "http". The lambda takes an
// unsigned char because std::tolower is undefined for negative values, which bytes above 0x7F can
// be as plain char.
std::string defaultApplicationsLowercased(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
  return lower;
}

}  // namespace

std::string_view rawValue(OpenURLFailure failure) {
  switch (failure) {
    case OpenURLFailure::noDefaultApplication:
      return "noDefaultApplication";
    case OpenURLFailure::notRunning:
      return "notRunning";
  }
  // Reached only by a value outside the enumerators handled above.
  return "noDefaultApplication";
}

// A missing identifier removes the scheme's default; a present one adds or replaces it. The
// journal entry has a "bundleIdentifier" field only in the second case, which is how a reader
// tells the two apart.
void WorldDefaultApplications::setDefaultApplication(std::string scheme, std::optional<std::string> bundleIdentifier) {
  World::Access(world_).checkOnQueue();
  auto key = defaultApplicationsLowercased(scheme);
  std::map<std::string, std::string> fields{{"scheme", key}};
  if (bundleIdentifier) {
    // The copy for the journal comes before the move on the next line; the other way round the
    // entry would carry a moved-from string.
    fields.emplace("bundleIdentifier", *bundleIdentifier);
    defaultApplications_.insert_or_assign(key, std::move(*bundleIdentifier));
  } else {
    defaultApplications_.erase(key);
  }
  World::Access(world_).record(0, journal::kSetDefaultApplication, std::move(fields));
}

std::optional<std::string> WorldDefaultApplications::defaultApplication(std::string_view scheme) const {
  World::Access(world_).checkOnQueue();
  auto found = defaultApplications_.find(defaultApplicationsLowercased(scheme));
  if (found == defaultApplications_.end()) return std::nullopt;
  return found->second;
}

// Looks up the scheme's default application, then takes the first application not terminated that
// has this bundle identifier. It launches nothing: without such an application the result is
// notRunning. Success and failure are both journaled, with the length of the URL in place of its
// text, so "mailto:a" appears as urlLength 8.
std::variant<pid_t, OpenURLFailure> WorldDefaultApplications::openURL(const std::string& url, bool activates) {
  World::Access(world_).checkOnQueue();
  auto parsed = Foundation::URL::fromString(url);
  // A URL that does not parse gets an empty scheme. The look-up below is then skipped and the call
  // ends as noDefaultApplication, even if a default was set for an empty scheme.
  auto scheme = defaultApplicationsLowercased(parsed ? parsed->scheme() : std::string());
  auto fail = [&](OpenURLFailure failure) {
    World::Access(world_).record(
        0, journal::kOpenURLFailed,
        {{"scheme", scheme}, {"urlLength", std::to_string(url.size())}, {"reason", std::string(rawValue(failure))}});
    return failure;
  };
  auto identifier = scheme.empty() ? std::nullopt : defaultApplication(scheme);
  if (!identifier) return fail(OpenURLFailure::noDefaultApplication);
  const RunningApplication* taker = nullptr;
  for (const auto& application : World::Access(world_).applications()) {
    if (!application.terminated && application.bundleIdentifier == identifier) {
      taker = &application;
      break;
    }
  }
  if (taker == nullptr) return fail(OpenURLFailure::notRunning);
  // The pid is copied out here so that nothing below reads the pointer into the world's
  // application list, whatever journaling or activation does to that list.
  pid_t pid = taker->pid;
  // Stored before the journal entry, so that an observer of the entry already finds the URL.
  openedURLs_.push_back(OpenedURL{url, pid});
  World::Access(world_).record(
      pid, journal::kOpenURL,
      {{"scheme", scheme}, {"urlLength", std::to_string(url.size())}, {"activates", activates ? "true" : "false"}});
  if (activates) world_.activate(pid);
  return pid;
}

// The application is opened first; if that fails, no URL is kept and nothing is journaled here.
// One entry covers the whole list, and an empty list still opens the application and journals a
// count of 0.
std::optional<pid_t> WorldDefaultApplications::openURLsWithApplication(const std::vector<std::string>& urls,
                                                                       const std::string& bundlePath, bool activates) {
  World::Access(world_).checkOnQueue();
  auto pid = world_.openApplication(bundlePath, activates);
  if (!pid) return std::nullopt;
  for (const auto& url : urls) openedURLs_.push_back(OpenedURL{url, *pid});
  World::Access(world_).record(*pid, journal::kOpenURLsWithApplication, {{"count", std::to_string(urls.size())}});
  return pid;
}

// Refers to the live list: later openings show through it and can invalidate iterators taken from
// it.
const std::vector<OpenedURL>& WorldDefaultApplications::openedURLs() const {
  World::Access(world_).checkOnQueue();
  return openedURLs_;
}

void WorldDefaultApplications::revealInFileViewer(std::vector<std::string> paths) {
  World::Access(world_).checkOnQueue();
  // Counted before the move, which leaves the vector empty.
  auto count = paths.size();
  revealedFiles_.push_back(std::move(paths));
  World::Access(world_).record(0, journal::kRevealInFileViewer, {{"count", std::to_string(count)}});
}

// A request for an unknown name is kept and journaled too, marked as not performed. Missing text
// and empty text both journal a textLength of 0; only the stored PerformedService keeps them
// apart.
bool WorldDefaultApplications::performService(const std::string& name, const std::optional<std::string>& text) {
  World::Access(world_).checkOnQueue();
  bool known = std::find(services_.begin(), services_.end(), name) != services_.end();
  performedServices_.push_back(PerformedService{name, text, known});
  World::Access(world_).record(0, journal::kPerformService,
                               {{"name", name},
                                {"performed", known ? "true" : "false"},
                                {"textLength", std::to_string(text ? text->size() : 0)}});
  return known;
}

// Adding a name twice changes nothing for performService, which only asks whether the exact name
// is present.
void WorldDefaultApplications::addService(std::string name) {
  World::Access(world_).checkOnQueue();
  services_.push_back(std::move(name));
}

const std::vector<PerformedService>& WorldDefaultApplications::performedServices() const {
  World::Access(world_).checkOnQueue();
  return performedServices_;
}

const std::vector<std::vector<std::string>>& WorldDefaultApplications::revealedFiles() const {
  World::Access(world_).checkOnQueue();
  return revealedFiles_;
}

}  // namespace SimulatedDesktop
