#include "TolvaneDesktopApp/ApplicationHandlers/ApplicationsGetAllFilesHandler.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <thread>
#include <utility>

#include "ApplicationHandlersSecondProduct.hpp"
#include "Foundation/SystemFacts.hpp"
#include "TolvaneDesktopApp/Records/Log+App.hpp"
#include "TolvaneFoundation/Bundle+Info.hpp"
#include "TolvaneKit/Concurrency/ThrowingTaskGroup.hpp"
#include "TolvaneKit/Text/String.hpp"
#include "TolvaneKit/Values/Collection.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace tolvane::ApplicationHandlers {

namespace {

constexpr std::array<std::string_view, 16> kRelatedLocalLibraryNames{"",
                                                                     "Apple/System/Library/Receipts",
                                                                     "Application Support",
                                                                     "Caches",
                                                                     "Extensions",
                                                                     "Frameworks",
                                                                     "Internet Plug-Ins",
                                                                     "LaunchAgents",
                                                                     "LaunchDaemons",
                                                                     "Logs",
                                                                     "Logs/DiagnosticReports",
                                                                     "PreferencePanes",
                                                                     "Preferences",
                                                                     "PrivilegedHelperTools",
                                                                     "Receipts",
                                                                     "StartupItems"};

// The user's Library roots: where each lives on this system. A variable
// counts only when it holds an absolute path; else its default below the
// home folder. Names without a place of their own stay in "~/Library".
struct RelatedUserRoot {
  std::string_view name;
  const char* variable;
  std::string_view fallback;  // below the home folder
  std::string_view below;     // appended to the variable's folder
};
constexpr std::array<RelatedUserRoot, 16> kRelatedUserRoots{{
    {"", nullptr, "", ""},
    {"Application Scripts", nullptr, "", ""},
    {"Application Support", "XDG_DATA_HOME", ".local/share", ""},
    {"Caches", "XDG_CACHE_HOME", ".cache", ""},
    {"Containers", nullptr, "", ""},
    {"Cookies", nullptr, "", ""},
    {"Group Containers", nullptr, "", ""},
    {"HTTPStorages", nullptr, "", ""},
    {"LaunchAgents", nullptr, "", ""},
    {"Logs", "XDG_STATE_HOME", ".local/state", "Logs"},
    {"Mobile Documents", nullptr, "", ""},
    {"Preferences", "XDG_CONFIG_HOME", ".config", ""},
    {"Preferences/ByHost", nullptr, "", ""},
    {"Saved Application State", nullptr, "", ""},
    {"Services", nullptr, "", ""},
    {"WebKit", nullptr, "", ""},
}};

constexpr std::array<std::string_view, 3> kRelatedFixedRoots{"/usr/local/bin", "/usr/local/share", "/var/db/receipts"};

// The program's own identifiers, whose other editions are not its files.
constexpr std::array<std::string_view, 2> kRelatedOwnIdentifiers{"com.tolvane-m.macos", "group.com.tolvane-m.macos"};

std::string relatedFolded(std::string_view text) { return lowercased(text); }

bool relatedBeginsWith(const std::string& foldedText, std::string_view prefix) {
  return foldedText.starts_with(relatedFolded(prefix));
}

bool relatedEqualsOrBeginsWithDot(const std::string& foldedText, const std::string& identifier) {
  auto folded = relatedFolded(identifier);
  return foldedText == folded || foldedText.starts_with(folded + ".");
}

// The entry names of a folder, hidden ones included; nothing when it
// cannot be read. Links are not followed into.
std::vector<std::string> relatedEntryNames(const std::string& folder) {
  std::vector<std::string> names;
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return names;
  DIR* directory = ::fdopendir(fd);
  if (!directory) {
    ::close(fd);
    return names;
  }
  while (auto* entry = ::readdir(directory)) {
    std::string_view name(entry->d_name);
    if (name == "." || name == "..") continue;
    names.emplace_back(name);
  }
  ::closedir(directory);
  return names;
}

}  // namespace

std::string ApplicationsGetAllFilesHandler::joinPath(std::string_view folder, std::string_view name) {
  const bool folderSlash = folder.ends_with('/');
  const bool nameSlash = name.starts_with('/');
  std::string joined(folder);
  if (folderSlash && nameSlash) {
    joined.append(name.substr(1));
  } else if (!folderSlash && !nameSlash) {
    joined.push_back('/');
    joined.append(name);
  } else {
    joined.append(name);
  }
  return joined;
}

std::vector<std::string> ApplicationsGetAllFilesHandler::relatedFileRoots() {
  std::vector<std::string> roots;
  for (auto name : kRelatedLocalLibraryNames) roots.push_back(joinPath("/Library", name));
  const auto home = Foundation::homeDirectoryForCurrentUser();
  const auto library = joinPath(home, "Library");
  for (const auto& root : kRelatedUserRoots) {
    const char* value = root.variable ? std::getenv(root.variable) : nullptr;
    if (!root.variable) {
      roots.push_back(joinPath(library, root.name));
    } else if (value && value[0] == '/') {
      roots.push_back(root.below.empty() ? std::string(value) : joinPath(value, root.below));
    } else {
      auto folder = joinPath(home, root.fallback);
      roots.push_back(root.below.empty() ? folder : joinPath(folder, root.below));
    }
  }
  roots.push_back(home);
  for (auto root : kRelatedFixedRoots) roots.emplace_back(root);
  return roots;
}

bool ApplicationsGetAllFilesHandler::matchesSecondProductIdentifier(std::string_view identifier,
                                                                    std::string_view fileName) {
  const std::string main(build_settings::kSecondProductIdentifier);
  const std::string internal(build_settings::kSecondProductInternalIdentifier);
  const std::string development(build_settings::kSecondProductDevelopmentIdentifier);
  auto folded = relatedFolded(fileName);
  if (folded.starts_with("group.")) folded.erase(0, 6);
  const auto id = relatedFolded(identifier);
  if (id == relatedFolded(internal)) return relatedEqualsOrBeginsWithDot(folded, internal);
  if (id == relatedFolded(development)) return relatedEqualsOrBeginsWithDot(folded, development);
  if (relatedEqualsOrBeginsWithDot(folded, internal) || relatedEqualsOrBeginsWithDot(folded, development)) {
    return false;
  }
  return relatedEqualsOrBeginsWithDot(folded, main);
}

bool ApplicationsGetAllFilesHandler::matchesBundleIdentifier(std::string_view identifier, std::string_view fileName) {
  const auto id = relatedFolded(identifier);
  for (auto second : {build_settings::kSecondProductIdentifier, build_settings::kSecondProductInternalIdentifier,
                      build_settings::kSecondProductDevelopmentIdentifier}) {
    if (id == relatedFolded(second)) return matchesSecondProductIdentifier(identifier, fileName);
  }
  const auto folded = relatedFolded(fileName);
  auto passes = [&folded](const std::string& prefix) {
    if (!relatedBeginsWith(folded, prefix)) return false;
    const auto foldedPrefix = relatedFolded(prefix);
    const bool own = std::any_of(kRelatedOwnIdentifiers.begin(), kRelatedOwnIdentifiers.end(),
                                 [&foldedPrefix](std::string_view own) { return relatedFolded(own) == foldedPrefix; });
    if (!own) return true;
    return !relatedBeginsWith(folded, prefix + ".internal") && !relatedBeginsWith(folded, prefix + ".development");
  };
  const std::string plain(identifier);
  return passes(plain) || passes("group." + plain);
}

bool ApplicationsGetAllFilesHandler::belongs(std::string_view entryName, const Foundation::Bundle& bundle) {
  const auto name = Foundation::bundleName(bundle);
  const auto identifier = bundle.bundleIdentifier();
  const auto folded = relatedFolded(entryName);
  if (!name.empty() && folded == relatedFolded(name)) return true;
  if (identifier && !identifier->empty() && matchesBundleIdentifier(*identifier, entryName)) return true;
  return folded.find(relatedFolded("." + name + ".")) != std::string::npos && entryName.ends_with("plist");
}

std::vector<Foundation::URL> ApplicationsGetAllFilesHandler::relatedFiles(const std::string& root,
                                                                          const Foundation::Bundle& bundle) {
  CurrentTask::checkCancellation();
  std::vector<Foundation::URL> found;
  for (const auto& name : relatedEntryNames(root)) {
    CurrentTask::checkCancellation();
    if (!belongs(name, bundle)) continue;
    auto path = joinPath(root, name);
    std::error_code error;
    found.push_back(Foundation::URL::fileURL(path, std::filesystem::is_directory(path, error)));
  }
  return found;
}

std::vector<Foundation::URL> ApplicationsGetAllFilesHandler::relatedFiles(const std::vector<std::string>& roots,
                                                                          const Foundation::Bundle& bundle) {
  std::vector<Foundation::URL> found;
  for (const auto& root : roots) {
    auto more = relatedFiles(root, bundle);
    found.insert(found.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return found;
}

Async<std::vector<Foundation::URL>> ApplicationsGetAllFilesHandler::findRelatedFiles(Foundation::Bundle bundle) {
  const auto roots = relatedFileRoots();
  const int cores = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  auto shared = std::make_shared<const Foundation::Bundle>(std::move(bundle));
  // The body is a named object handed over by value, and the group's task
  // awaited in a statement of its own: g++ 12 destroys a coroutine lambda
  // made inside a co_await expression twice.
  auto body = [&roots, cores,
               shared](ThrowingTaskGroup<std::vector<Foundation::URL>>& group) -> Async<std::vector<Foundation::URL>> {
    for (const auto& chunk : chunked(roots, cores)) {
      std::vector<std::string> part(chunk.begin(), chunk.end());
      group.addTask([part = std::move(part), shared]() -> Async<std::vector<Foundation::URL>> {
        co_return relatedFiles(part, *shared);
      });
    }
    std::vector<Foundation::URL> files{shared->bundleURL()};
    // Awaited in statements of their own: g++ 12 mishandles an await in a
    // loop's condition.
    for (;;) {
      auto next = co_await group.next();
      if (!next) break;
      files.insert(files.end(), std::make_move_iterator(next->begin()), std::make_move_iterator(next->end()));
    }
    co_return files;
  };
  auto finding = withThrowingTaskGroup<std::vector<Foundation::URL>>(std::move(body));
  auto files = co_await std::move(finding);
  co_return files;
}

Async<ApplicationsGetAllFilesHandler::Output> ApplicationsGetAllFilesHandler::handle(Input input,
                                                                                     IPCComponent /*source*/) {
  auto bundle = Foundation::Bundle::at(input.tolvaneAppId);
  if (!bundle) throw CommonError(Log::Domains::App{}, "Invalid application path");
  auto urls = co_await findRelatedFiles(std::move(*bundle));
  Output output;
  for (const auto& url : urls) output.files.push_back({url.path(), url.lastPathComponent()});
  co_return output;
}

}  // namespace tolvane::ApplicationHandlers
