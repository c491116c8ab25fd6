#include <array>
#include <optional>
#include <string>

#include "AppKit/NSWorkspace.hpp"
#include "Foundation/Bundle.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationQueryHandlers.hpp"
#include "TolvaneFoundation/String+Helpers.hpp"
#include "TolvaneMacOSUtils/String+Tilde.hpp"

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

RequestHandlerSlots& replaceApplicationQueryHandlers(RequestHandlerSlots& slots) {
  return slots.replace<ApplicationsGetAllRunningHandler>()
      .replace<ApplicationsGetCategoryHandler>()
      .replace<ApplicationsGetDefaultHandler>()
      .replace<ApplicationsGetDeveloperClisHandler>();
}

}  // namespace tolvane::ApplicationHandlers
