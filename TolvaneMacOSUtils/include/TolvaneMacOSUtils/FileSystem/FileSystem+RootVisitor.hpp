#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Bundle.hpp"
#include "Foundation/URL.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"
#include "TolvaneKit/Concurrency/AsyncStream.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"

// Discovering applications, application extensions and preference panes
// under root folders: each pass over `RootEntries` walks every root
// concurrently, follows links to folders elsewhere as further roots,
// searches the applications folders inside applications, and reports each
// bundle path once.
namespace tolvane::FileSystem {

// The kinds of bundle, by the path extension that marks them.
enum class RootEntry : std::uint8_t { application, applicationExtension, preferencePane };
std::string_view rawValue(RootEntry entry);  // "app", "appex", "prefPane"
std::optional<RootEntry> fromRawValue(Tag<RootEntry>, std::string_view text);
const std::vector<RootEntry>& allRootEntries();

// One root to visit. Equal when the URLs are equal.
struct RootScope {
  Foundation::URL url;
  // How many levels below the root are searched (0 or less behaves as 1).
  std::int64_t maxDepth = 1;
  std::set<RootEntry> entries;
  // Called from several threads at once; none accepts every bundle.
  std::function<bool(const Foundation::Bundle&)> filter;

  RootScope(Foundation::URL url, std::int64_t depth, std::set<RootEntry> entries,
            std::function<bool(const Foundation::Bundle&)> filter = {});
  // A root from a path text: a leading "~" expanded and links resolved.
  static RootScope fromPath(std::string_view path, Foundation::URL::DirectoryHint hint, std::int64_t depth,
                            std::set<RootEntry> entries, std::function<bool(const Foundation::Bundle&)> filter = {});

  bool operator==(const RootScope& other) const { return url == other.url; }
};

// One discovered bundle. Equal when the paths are equal.
struct RootElement {
  Foundation::Bundle bundle;
  // Where it was found (a link's own URL for a bundle reached through it).
  Foundation::URL url;
  std::string path;
  RootEntry kind;

  bool operator==(const RootElement& other) const { return path == other.path; }
};

// What the walk asks of each item beyond what the directory itself says:
// whether it is a cloud item not downloaded, and what an alias file points
// to. On Linux nothing is a cloud item or an alias; tests script both.
class RootItemFacts {
 public:
  virtual ~RootItemFacts() = default;
  struct Ubiquity {
    bool isUbiquitous = false;
    bool isNotDownloaded = false;
  };
  // Nothing when the values cannot be read.
  virtual std::optional<Ubiquity> ubiquity(const std::string& path) const;
  // Nothing when the values cannot be read.
  virtual std::optional<bool> isAliasFile(const std::string& path) const;
  // The alias's target path; nothing when it cannot be resolved.
  virtual std::optional<std::string> resolveAlias(const std::string& path) const;
};

// The discovery runs over a set of roots. Each `makeAsyncIterator()` starts
// a run against the file system as it is then; stopping the iteration
// cancels the run.
struct RootEntries {
  // Of scopes with equal URLs the first one counts.
  std::vector<RootScope> scopes;
  std::optional<TaskPriority> priority;
  std::shared_ptr<const RootItemFacts> facts;

  AsyncStream<RootElement> makeAsyncIterator() const;
};

RootEntries rootEntries(const std::vector<RootScope>& scopes, std::optional<TaskPriority> priority = std::nullopt);

}  // namespace tolvane::FileSystem
