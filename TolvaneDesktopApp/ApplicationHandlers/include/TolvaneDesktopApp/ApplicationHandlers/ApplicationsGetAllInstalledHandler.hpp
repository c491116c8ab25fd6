#pragma once

#include <boost/describe.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Date.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// The applications on the machine that the search index has seen used, most
// recently used first, as the backend builds its application list from them.
namespace tolvane::ApplicationHandlers {

// The query text of every application bundle in the index.
inline constexpr std::string_view kApplicationBundleQueryText =
    "kMDItemContentTypeTree == 'com.apple.application-bundle'";

// "applications.getAllInstalled": no input; the work runs in a detached
// task of utility priority, since the index query blocks while it runs.
struct ApplicationsGetAllInstalledHandler {
  struct InstalledApplication {
    // The bundle's plain path (`Foundation::sanitizedPath`).
    std::string tolvaneAppId;
    // The same as `tolvaneAppId`.
    std::string path;
    // The bundle folder's name without its extension.
    std::string name;
    // Always filled: the name to show.
    std::optional<std::string> localizedName;
    // "CFBundleName", its localised value first, when it is text.
    std::optional<std::string> bundleName;
    std::optional<std::string> bundleId;
    // Always filled: the last use, "2024-05-01T12:00:00Z".
    std::optional<std::string> lastUsedAt;
    bool operator==(const InstalledApplication&) const = default;

    // The record of the bundle at `path`; nothing when no bundle opens there
    // or the date has no text (outside the years 0000 to 9999).
    static std::optional<InstalledApplication> make(const std::string& path, Foundation::Date lastUsed);
  };
  struct Output {
    std::vector<InstalledApplication> applications;
    bool operator==(const Output&) const = default;
  };

  static constexpr std::string_view method = "applications.getAllInstalled";
  static Async<Output> handle(IPCComponent source);

  // The index's application bundles with a last use, newest first (equal
  // dates in the index's order), those under "/System/Library/" left out
  // before their bundle is read, those without a bundle dropped; one record
  // per result, duplicates kept. Blocks while the index answers.
  static std::vector<InstalledApplication> fetchInstalledApplications();

  // The index's results that become records, before their bundles are read:
  // path and last use, in the order above.
  struct IndexedUse {
    std::string path;
    Foundation::Date lastUsed;
    bool operator==(const IndexedUse&) const = default;
  };
  static std::vector<IndexedUse> indexedUses();

  // One such result with the index's display name of the path when the
  // index holds it as text: the query brings every result's attributes in
  // its one answer.
  struct IndexedApplication {
    IndexedUse use;
    std::optional<std::string> displayName;
    bool operator==(const IndexedApplication&) const = default;
  };
  static std::vector<IndexedApplication> indexedApplications();
  // `InstalledApplication::make` of one such result, its display name
  // standing for the index's answer about the bundle at that very path (no
  // query per bundle); a bundle found at another path asks the index.
  static std::optional<InstalledApplication> installedApplication(const IndexedApplication& result);
};

BOOST_DESCRIBE_STRUCT(ApplicationsGetAllInstalledHandler::InstalledApplication, (),
                      (tolvaneAppId, path, name, localizedName, bundleName, bundleId, lastUsedAt))
BOOST_DESCRIBE_STRUCT(ApplicationsGetAllInstalledHandler::Output, (), (applications))

// Puts the handlers of the applications on the machine into their slots:
// installed, for a path, the search scopes, running, category, default,
// developer tools and related files.
RequestHandlerSlots& replaceApplicationCatalogHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ApplicationHandlers
