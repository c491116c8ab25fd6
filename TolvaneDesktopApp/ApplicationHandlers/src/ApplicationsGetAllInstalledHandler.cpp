#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllInstalledHandler.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "CoreServices/Metadata.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllFilesHandler.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllForPathHandler.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetDefaultSearchScopesHandler.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneKit/Text/ISO8601.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

// The system's own helpers; "/System/Applications" stays.
constexpr std::string_view kInstalledApplicationsSystemLibrary = "/System/Library/";

}  // namespace

namespace {

// The record of an opened bundle, with its name to show.
std::optional<ApplicationsGetAllInstalledHandler::InstalledApplication> installedRecord(
    const Foundation::Bundle& bundle, std::string localizedName, std::optional<std::string> lastUsedAt) {
  auto app = ApplicationsGetAllForPathHandler::app(bundle, std::move(localizedName));
  ApplicationsGetAllInstalledHandler::InstalledApplication record;
  record.tolvaneAppId = std::move(app.tolvaneAppId);
  record.path = std::move(app.path);
  record.name = std::move(app.name);
  record.localizedName = std::move(app.localizedName);
  record.bundleName = bundle.localizedStringForInfoDictionaryKey("CFBundleName");
  if (!record.bundleName) record.bundleName = bundle.stringForInfoDictionaryKey("CFBundleName");
  record.bundleId = std::move(app.bundleId);
  record.lastUsedAt = std::move(lastUsedAt);
  return record;
}

}  // namespace

std::optional<ApplicationsGetAllInstalledHandler::InstalledApplication>
ApplicationsGetAllInstalledHandler::InstalledApplication::make(const std::string& path, Foundation::Date lastUsed) {
  auto lastUsedAt = iso8601::format(lastUsed);
  if (!lastUsedAt) return std::nullopt;
  auto bundle = Foundation::Bundle::at(path);
  if (!bundle) return std::nullopt;
  return installedRecord(*bundle, Foundation::preferredDisplayName(*bundle), std::move(lastUsedAt));
}

std::optional<ApplicationsGetAllInstalledHandler::InstalledApplication>
ApplicationsGetAllInstalledHandler::installedApplication(const IndexedApplication& result) {
  auto lastUsedAt = iso8601::format(result.use.lastUsed);
  if (!lastUsedAt) return std::nullopt;
  auto bundle = Foundation::Bundle::at(result.use.path);
  if (!bundle) return std::nullopt;
  // The index knows the item by the listed path; a bundle whose own path
  // differs (a trailing "/", say) is asked about by its own.
  auto localizedName = bundle->bundlePath() == result.use.path
                           ? Foundation::preferredDisplayName(*bundle, result.displayName)
                           : Foundation::preferredDisplayName(*bundle);
  return installedRecord(*bundle, std::move(localizedName), std::move(lastUsedAt));
}

std::vector<ApplicationsGetAllInstalledHandler::IndexedApplication>
ApplicationsGetAllInstalledHandler::indexedApplications() {
  std::vector<IndexedApplication> results;
  auto query = CoreServices::MDQuery::create(kApplicationBundleQueryText);
  if (!query) return results;
  query->execute(CoreServices::kMDQuerySynchronous);
  for (std::size_t index = 0; index < query->resultCount(); ++index) {
    auto path = query->attribute(index, CoreServices::kMDItemPath);
    auto lastUsed = query->attribute(index, CoreServices::kMDItemLastUsedDate);
    const auto* pathText = path ? path->get<std::string>() : nullptr;
    const auto* date = lastUsed ? lastUsed->get<Foundation::Date>() : nullptr;
    // A date that is not finite has no text and no place in the order.
    if (!pathText || !date || !std::isfinite(date->timeIntervalSinceReferenceDate())) continue;
    auto displayName = query->attribute(index, CoreServices::kMDItemDisplayName);
    const auto* nameText = displayName ? displayName->get<std::string>() : nullptr;
    results.push_back({{*pathText, *date}, nameText ? std::optional<std::string>(*nameText) : std::nullopt});
  }
  std::stable_sort(results.begin(), results.end(), [](const IndexedApplication& a, const IndexedApplication& b) {
    return a.use.lastUsed > b.use.lastUsed;
  });
  std::erase_if(results, [](const IndexedApplication& result) {
    return result.use.path.starts_with(kInstalledApplicationsSystemLibrary);
  });
  return results;
}

std::vector<ApplicationsGetAllInstalledHandler::IndexedUse> ApplicationsGetAllInstalledHandler::indexedUses() {
  std::vector<IndexedUse> uses;
  for (auto& result : indexedApplications()) uses.push_back(std::move(result.use));
  return uses;
}

std::vector<ApplicationsGetAllInstalledHandler::InstalledApplication>
ApplicationsGetAllInstalledHandler::fetchInstalledApplications() {
  std::vector<InstalledApplication> records;
  for (const auto& result : indexedApplications()) {
    if (auto record = installedApplication(result)) records.push_back(std::move(*record));
  }
  return records;
}

Async<ApplicationsGetAllInstalledHandler::Output> ApplicationsGetAllInstalledHandler::handle(IPCComponent /*source*/) {
  auto task =
      startDetachedTask([]() -> Async<std::vector<InstalledApplication>> { co_return fetchInstalledApplications(); },
                        TaskOptions{std::nullopt, TaskPriority::utility, {}});
  // Awaited in a statement of its own: g++ 12 mishandles an await inside a
  // braced initialiser.
  auto applications = co_await task.value();
  Output output;
  output.applications = std::move(applications);
  co_return output;
}

RequestHandlerSlots& replaceApplicationCatalogHandlers(RequestHandlerSlots& slots) {
  return slots.replace<ApplicationsGetAllInstalledHandler>()
      .replace<ApplicationsGetAllForPathHandler>()
      .replace<ApplicationsGetDefaultSearchScopesHandler>()
      .replace<ApplicationsGetAllFilesHandler>();
}

}  // namespace tolvane::ApplicationHandlers
