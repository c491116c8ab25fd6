#pragma once

#include <boost/describe.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/URL.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllForPathHandler.hpp"
#include "TolvaneDesktopApp/ApplicationObservers/NSWorkspace+RunningApplications.hpp"
#include "TolvaneDesktopApp/Records/ApplicationsGetAllRunningHandler+RunningApplication.hpp"
#include "TolvaneIPC/IPCComponent.hpp"
#include "TolvaneIPC/RequestHandlerRegistry.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Small questions about applications: which ones run, the store category one declares, the
// application that opens an item by default, which developer tool families
// are installed.
namespace tolvane::ApplicationHandlers {

// The 40 store categories, by the case name; each stands for one declared
// category type ("public.app-category.games" …).
enum class ApplicationCategory : std::uint8_t {
  business,
  developerTools,
  education,
  entertainment,
  finance,
  graphicsDesign,
  healthFitness,
  lifestyle,
  medical,
  music,
  news,
  photography,
  productivity,
  reference,
  socialNetworking,
  sports,
  travel,
  utilities,
  video,
  weather,
  games,
  actionGames,
  adventureGames,
  arcadeGames,
  boardGames,
  cardGames,
  casinoGames,
  diceGames,
  educationalGames,
  familyGames,
  kidsGames,
  musicGames,
  puzzleGames,
  racingGames,
  rolePlayingGames,
  simulationGames,
  sportsGames,
  strategyGames,
  triviaGames,
  wordGames
};
std::string_view rawValue(ApplicationCategory category);
std::optional<ApplicationCategory> fromRawValue(Tag<ApplicationCategory>, std::string_view text);
// The case whose category type is `type` exactly (case matters); nothing
// for any other text.
std::optional<ApplicationCategory> applicationCategory(std::string_view categoryType);
constexpr TypeNameDeclaration codingTypeName(Tag<ApplicationCategory>) {
  return {"TolvaneDesktopApp", "ApplicationCategory"};
}

// "applications.getAllRunning": the running applications as the shared
// running-applications model holds them (in its order, which means
// nothing), and whether the Dock shows its indicator lights. Traced
// ("get-all-running-apps"); it cannot fail. Runs on the caller's executor.
struct ApplicationsGetAllRunningHandler : ::tolvane::ApplicationsGetAllRunningHandler {
  struct Output {
    std::vector<RunningApplication> applications;
    bool showIndicators = true;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "applications.getAllRunning";
  static Async<Output> handle(IPCComponent source);

  // The answer from the shared model, and from a given one.
  static Output currentApplications();
  static Output currentApplications(const NSWorkspace::RunningApplications& model);
  // "show-process-indicators" of the "com.apple.dock" suite; true when the
  // suite cannot be opened or the key is absent or not a Boolean.
  static bool showsIndicators();
};

// "applications.getCategory": the category the application declares
// ("LSApplicationCategoryType"); the key is left out without one.
struct ApplicationsGetCategoryHandler {
  struct Input {
    std::string path;
  };
  struct Output {
    std::optional<ApplicationCategory> category;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "applications.getCategory";
  static Async<Output> handle(Input input, IPCComponent source);

  // The application a path (a leading "~" expanded) or a bundle
  // identifier names: for a path, the nearest enclosing ".app" folder, else
  // the path itself; for an identifier (text not beginning with "/", white
  // space trimmed), the workspace's application for it.
  static std::optional<Foundation::URL> applicationURL(std::string_view path);
  static std::optional<ApplicationCategory> category(std::string_view path);
};

// "applications.getDefault": the application that opens the item by
// default (in any role), or null. Throws `CommonError` "Unrecognized path"
// (help anchor "Path: " and the input) for text that is neither the remote
// marker, an existing path, nor a URL with a scheme.
struct ApplicationsGetDefaultHandler {
  struct Input {
    std::string path;
  };
  // The record "applications.getAllForPath" lists, field for field.
  using DefaultApplication = ApplicationsGetAllForPathHandler::App;
  using Output = std::optional<DefaultApplication>;
  static constexpr std::string_view method = "applications.getDefault";
  static Async<Output> handle(Input input, IPCComponent source);
};

// "applications.getDeveloperClis": which of "git", "homebrew" and "npm" are
// installed, in that order.
struct ApplicationsGetDeveloperClisHandler {
  struct Output {
    std::vector<std::string> clis;
    bool operator==(const Output&) const = default;
  };
  static constexpr std::string_view method = "applications.getDeveloperClis";
  static Async<Output> handle(IPCComponent source);

  // The families found: absolute places below `root` ("/" on the machine),
  // "~/.npm" and "~/.nvm" in the home folder.
  static std::vector<std::string> installedClis(std::string_view root = "/");
};

BOOST_DESCRIBE_STRUCT(ApplicationsGetAllRunningHandler::Output, (), (applications, showIndicators))
BOOST_DESCRIBE_STRUCT(ApplicationsGetCategoryHandler::Input, (), (path))
BOOST_DESCRIBE_STRUCT(ApplicationsGetCategoryHandler::Output, (), (category))
BOOST_DESCRIBE_STRUCT(ApplicationsGetDefaultHandler::Input, (), (path))
BOOST_DESCRIBE_STRUCT(ApplicationsGetDeveloperClisHandler::Output, (), (clis))

// Puts the four handlers into their slots.
RequestHandlerSlots& replaceApplicationQueryHandlers(RequestHandlerSlots& slots);

}  // namespace tolvane::ApplicationHandlers
