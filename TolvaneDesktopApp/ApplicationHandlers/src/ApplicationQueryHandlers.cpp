#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <utility>

#include "AppKit/NSWorkspace.hpp"
#include "CoreServices/LaunchServices.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationQueryHandlers.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllForPathHandler.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneLog/CommonError.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"
#include "TolvaneMacOSUtils/Workspace/NSWorkspace+Applications.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

struct ApplicationCategoryRow {
  ApplicationCategory category;
  std::string_view name;
  std::string_view type;
};
constexpr std::array<ApplicationCategoryRow, 40> kApplicationCategories{{
    {ApplicationCategory::business, "business", "public.app-category.business"},
    {ApplicationCategory::developerTools, "developerTools", "public.app-category.developer-tools"},
    {ApplicationCategory::education, "education", "public.app-category.education"},
    {ApplicationCategory::entertainment, "entertainment", "public.app-category.entertainment"},
    {ApplicationCategory::finance, "finance", "public.app-category.finance"},
    {ApplicationCategory::graphicsDesign, "graphicsDesign", "public.app-category.graphics-design"},
    {ApplicationCategory::healthFitness, "healthFitness", "public.app-category.healthcare-fitness"},
    {ApplicationCategory::lifestyle, "lifestyle", "public.app-category.lifestyle"},
    {ApplicationCategory::medical, "medical", "public.app-category.medical"},
    {ApplicationCategory::music, "music", "public.app-category.music"},
    {ApplicationCategory::news, "news", "public.app-category.news"},
    {ApplicationCategory::photography, "photography", "public.app-category.photography"},
    {ApplicationCategory::productivity, "productivity", "public.app-category.productivity"},
    {ApplicationCategory::reference, "reference", "public.app-category.reference"},
    {ApplicationCategory::socialNetworking, "socialNetworking", "public.app-category.social-networking"},
    {ApplicationCategory::sports, "sports", "public.app-category.sports"},
    {ApplicationCategory::travel, "travel", "public.app-category.travel"},
    {ApplicationCategory::utilities, "utilities", "public.app-category.utilities"},
    {ApplicationCategory::video, "video", "public.app-category.video"},
    {ApplicationCategory::weather, "weather", "public.app-category.weather"},
    {ApplicationCategory::games, "games", "public.app-category.games"},
    {ApplicationCategory::actionGames, "actionGames", "public.app-category.action-games"},
    {ApplicationCategory::adventureGames, "adventureGames", "public.app-category.adventure-games"},
    {ApplicationCategory::arcadeGames, "arcadeGames", "public.app-category.arcade-games"},
    {ApplicationCategory::boardGames, "boardGames", "public.app-category.board-games"},
    {ApplicationCategory::cardGames, "cardGames", "public.app-category.card-games"},
    {ApplicationCategory::casinoGames, "casinoGames", "public.app-category.casino-games"},
    {ApplicationCategory::diceGames, "diceGames", "public.app-category.dice-games"},
    {ApplicationCategory::educationalGames, "educationalGames", "public.app-category.educational-games"},
    {ApplicationCategory::familyGames, "familyGames", "public.app-category.family-games"},
    {ApplicationCategory::kidsGames, "kidsGames", "public.app-category.kids-games"},
    {ApplicationCategory::musicGames, "musicGames", "public.app-category.music-games"},
    {ApplicationCategory::puzzleGames, "puzzleGames", "public.app-category.puzzle-games"},
    {ApplicationCategory::racingGames, "racingGames", "public.app-category.racing-games"},
    {ApplicationCategory::rolePlayingGames, "rolePlayingGames", "public.app-category.role-playing-games"},
    {ApplicationCategory::simulationGames, "simulationGames", "public.app-category.simulation-games"},
    {ApplicationCategory::sportsGames, "sportsGames", "public.app-category.sports-games"},
    {ApplicationCategory::strategyGames, "strategyGames", "public.app-category.strategy-games"},
    {ApplicationCategory::triviaGames, "triviaGames", "public.app-category.trivia-games"},
    {ApplicationCategory::wordGames, "wordGames", "public.app-category.word-games"},
}};

// The tool families, each found at its first existing place.
struct DeveloperCliFamily {
  std::string_view name;
  std::array<std::string_view, 4> places;  // "~" ones in the home folder
};
constexpr std::array<DeveloperCliFamily, 3> kDeveloperCliFamilies{{
    {"git", {"/usr/bin/git", "/usr/local/bin/git", "/opt/homebrew/bin/git", ""}},
    {"homebrew", {"/opt/homebrew/bin/brew", "/usr/local/bin/brew", "", ""}},
    {"npm", {"/usr/local/bin/npm", "/opt/homebrew/bin/npm", "~/.npm", "~/.nvm"}},
}};

}  // namespace

std::string_view rawValue(ApplicationCategory category) {
  for (const auto& row : kApplicationCategories) {
    if (row.category == category) return row.name;
  }
  return {};
}

std::optional<ApplicationCategory> fromRawValue(Tag<ApplicationCategory>, std::string_view text) {
  for (const auto& row : kApplicationCategories) {
    if (row.name == text) return row.category;
  }
  return std::nullopt;
}

std::optional<ApplicationCategory> applicationCategory(std::string_view categoryType) {
  for (const auto& row : kApplicationCategories) {
    if (row.type == categoryType) return row.category;
  }
  return std::nullopt;
}

std::optional<Foundation::URL> ApplicationsGetCategoryHandler::applicationURL(std::string_view path) {
  auto expanded = expandingTilde(path);
  if (!expanded.starts_with('/')) {
    auto identifier = trimmingWhitespacesAndNewlines(expanded);
    return AppKit::NSWorkspace::shared().urlForApplication(identifier);
  }
  const auto start = Foundation::URL::fileURL(expanded, expanded.ends_with('/'));
  for (auto current = start;;) {
    if (current.pathExtension() == "app") return current;
    auto parent = current.deletingLastPathComponent();
    if (parent == current) return start;
    current = parent;
  }
}

std::optional<ApplicationCategory> ApplicationsGetCategoryHandler::category(std::string_view path) {
  auto url = applicationURL(path);
  if (!url) return std::nullopt;
  auto bundle = Foundation::Bundle::at(url->path());
  if (!bundle) return std::nullopt;
  auto type = bundle->stringForInfoDictionaryKey("LSApplicationCategoryType");
  if (!type) return std::nullopt;
  return applicationCategory(*type);
}

Async<ApplicationsGetCategoryHandler::Output> ApplicationsGetCategoryHandler::handle(Input input,
                                                                                   IPCComponent /*source*/) {
  co_return Output{category(input.path)};
}

Async<ApplicationsGetDefaultHandler::Output> ApplicationsGetDefaultHandler::handle(Input input,
                                                                                 IPCComponent /*source*/) {
  auto target = applicationTarget(input.path, true);
  if (!target) {
    throw CommonError(Log::Domains::App{}, "Unrecognized path", std::nullopt, Log::Message("Path: " + input.path));
  }
  auto found = NSWorkspace::applications(AppKit::NSWorkspace::shared(), *target, CoreServices::kLSRolesAll);
  if (!found.defaultApplication) co_return std::nullopt;
  auto bundle = Foundation::Bundle::at(found.defaultApplication->path());
  if (!bundle) co_return std::nullopt;
  DefaultApplication application;
  application.tolvaneAppId = Foundation::sanitizedPath(*bundle);
  application.path = application.tolvaneAppId;
  application.name = Foundation::canonicalName(*bundle);
  application.localizedName = Foundation::preferredDisplayName(*bundle);
  application.bundleId = bundle->bundleIdentifier();
  co_return application;
}

std::vector<std::string> ApplicationsGetDeveloperClisHandler::installedClis(std::string_view root) {
  std::vector<std::string> found;
  const std::filesystem::path base(root);
  for (const auto& family : kDeveloperCliFamilies) {
    for (auto place : family.places) {
      if (place.empty()) continue;
      auto path = place.starts_with('~') ? std::filesystem::path(expandingTilde(place))
                                         : base / std::filesystem::path(place).relative_path();
      std::error_code error;
      if (std::filesystem::exists(path, error)) {
        found.emplace_back(family.name);
        break;
      }
    }
  }
  return found;
}

Async<ApplicationsGetDeveloperClisHandler::Output> ApplicationsGetDeveloperClisHandler::handle(
    IPCComponent /*source*/) {
  co_return Output{installedClis()};
}

RequestHandlerSlots& replaceApplicationQueryHandlers(RequestHandlerSlots& slots) {
  return slots.replace<ApplicationsGetCategoryHandler>()
      .replace<ApplicationsGetDefaultHandler>()
      .replace<ApplicationsGetDeveloperClisHandler>();
}

}  // namespace tolvane::ApplicationHandlers
