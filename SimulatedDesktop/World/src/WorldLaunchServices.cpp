/*
 * Works out which application bundles can open a file or URL, and which bundles a metadata query
 * lists. Declarations, defaults by content type and index entries are kept here, while bundle
 * paths and the installed and running applications come from the world. A look-up derives the
 * item's content types, filters the declarations by role and by type or scheme, and then turns the
 * remaining identifiers into paths. The order of declaration is kept throughout, because it
 * settles which bundle wins when no default applies.
 */
#include "SimulatedDesktop/WorldLaunchServices.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <set>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldDefaultApplications.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

std::string lowercasedIdentifier(std::string_view text) {
  std::string lower(text);
  // The parameter is unsigned char because std::tolower is undefined for negative values, which
  // bytes above 127 are where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower;
}

// The content types of the extensions the simulated bundles declare, each
// with the types it conforms to, most specific first.
struct ExtensionTypes {
  std::string_view extension;
  std::array<std::string_view, 2> types;
};
constexpr std::array<ExtensionTypes, 10> kExtensionTypes{{
    {"txt", {"public.plain-text", "public.text"}},
    {"text", {"public.plain-text", "public.text"}},
    {"md", {"net.daringfireball.markdown", "public.text"}},
    {"json", {"public.json", "public.text"}},
    {"html", {"public.html", "public.text"}},
    {"htm", {"public.html", "public.text"}},
    {"png", {"public.png", "public.image"}},
    {"jpg", {"public.jpeg", "public.image"}},
    {"jpeg", {"public.jpeg", "public.image"}},
    {"pdf", {"com.adobe.pdf", "public.composite-content"}},
}};

// The mask may carry several bits, and one shared bit is enough; a mask of 0 matches no role.
bool roleMatches(DocumentRole role, std::uint32_t roles) {
  // The platform's mask bits: none 1, viewer 2, editor 4, shell 8.
  switch (role) {
    case DocumentRole::none:
      return (roles & 0x1U) != 0;
    case DocumentRole::viewer:
      return (roles & 0x2U) != 0;
    case DocumentRole::editor:
      // An editor can also view, so roles 2 finds viewers and editors, while roles 4 finds editors
      // only.
      return (roles & (0x2U | 0x4U)) != 0;
    case DocumentRole::shell:
      return (roles & 0x8U) != 0;
  }
  return false;
}

// The comparison is exact, so the scheme has to arrive in lower case.
bool isFile(const LaunchServicesItem& item) { return item.scheme == "file"; }

// Content types are tried before extensions. A file with extension "md" has public.text among its
// types, so a declaration of public.text matches it without naming "md". An extension missing from
// the table still matches a bundle that declares that extension itself.
bool typeMatches(const DeclaredDocumentType& type, const LaunchServicesItem& item,
                 const std::vector<std::string>& itemTypes) {
  for (const auto& contentType : type.contentTypes) {
    if (std::find(itemTypes.begin(), itemTypes.end(), contentType) != itemTypes.end()) return true;
  }
  // Directories match by content type alone, even when their name carries an extension, and a file
  // without an extension cannot match an empty declared one.
  if (item.isDirectory || item.extension.empty()) return false;
  auto extension = lowercasedIdentifier(item.extension);
  return std::any_of(type.extensions.begin(), type.extensions.end(),
                     [&extension](const std::string& declared) { return lowercasedIdentifier(declared) == extension; });
}

bool opens(const LaunchServicesDeclaration& declaration, const LaunchServicesItem& item,
           const std::vector<std::string>& itemTypes, std::uint32_t roles) {
  if (!isFile(item)) {
    // A URL scheme is opened in the viewer role.
    if (!roleMatches(DocumentRole::viewer, roles)) return false;
    // Only the declared scheme is lowered here; the item's scheme is compared as it came.
    return std::any_of(declaration.urlSchemes.begin(), declaration.urlSchemes.end(),
                       [&item](const std::string& scheme) { return lowercasedIdentifier(scheme) == item.scheme; });
  }
  return std::any_of(declaration.documentTypes.begin(), declaration.documentTypes.end(),
                     [&](const DeclaredDocumentType& type) {
                       // Role and type must be met by the same document type: a bundle that views
                       // PDF and edits text is not an editor of PDF.
                       return roleMatches(type.role, roles) && typeMatches(type, item, itemTypes);
                     });
}

}  // namespace

// Returns the types from most to least specific, an order defaultApplicationFor depends on. The
// extension "TXT" gives public.plain-text, public.text, public.data, public.item; an unknown one
// gives just the last two. URLs get an empty list, so defaults by content type have no effect on
// them.
std::vector<std::string> WorldLaunchServices::contentTypes(const LaunchServicesItem& item) {
  if (!isFile(item)) return {};
  if (item.isDirectory) return {"public.folder", "public.directory", "public.item"};
  std::vector<std::string> types;
  auto extension = lowercasedIdentifier(item.extension);
  for (const auto& known : kExtensionTypes) {
    if (known.extension == extension) types.assign(known.types.begin(), known.types.end());
  }
  types.emplace_back("public.data");
  types.emplace_back("public.item");
  return types;
}

void WorldLaunchServices::declare(std::string bundleIdentifier, LaunchServicesDeclaration declaration) {
  World::Access(world_).checkOnQueue();
  auto it = std::find_if(declarations_.begin(), declarations_.end(),
                         [&bundleIdentifier](const auto& entry) { return entry.first == bundleIdentifier; });
  // Recorded before the identifier is moved into the list below, which would leave nothing
  // reliable to record.
  World::Access(world_).record(0, journal::kDeclareLaunchServicesTypes, {{"bundleIdentifier", bundleIdentifier}});
  if (it != declarations_.end()) {
    // Replacing in place keeps the bundle's position, and with it its rank in the fallback of
    // defaultApplicationFor.
    it->second = std::move(declaration);
    return;
  }
  declarations_.emplace_back(std::move(bundleIdentifier), std::move(declaration));
}

// The pointer leads into declarations_, so a later declare for the same bundle changes what it
// shows; copy whatever must outlast that.
const LaunchServicesDeclaration* WorldLaunchServices::declaration(std::string_view bundleIdentifier) const {
  World::Access(world_).checkOnQueue();
  for (const auto& [identifier, declaration] : declarations_) {
    if (identifier == bundleIdentifier) return &declaration;
  }
  return nullptr;
}

// Passing no bundle removes the default. Whether the bundle can open the type is not checked here
// but at each look-up, so a default may be set before its bundle is declared.
void WorldLaunchServices::setDefaultApplication(std::string contentType, std::optional<std::string> bundleIdentifier) {
  World::Access(world_).checkOnQueue();
  if (!bundleIdentifier) {
    contentTypeDefaults_.erase(contentType);
    return;
  }
  contentTypeDefaults_.insert_or_assign(std::move(contentType), std::move(*bundleIdentifier));
}

// Leaves the queue check to its callers and returns identifiers in the order of declaration.
std::vector<std::string> WorldLaunchServices::matchingBundles(const LaunchServicesItem& item,
                                                              std::uint32_t roles) const {
  auto itemTypes = contentTypes(item);
  std::vector<std::string> bundles;
  for (const auto& [identifier, declaration] : declarations_) {
    if (opens(declaration, item, itemTypes, roles)) bundles.push_back(identifier);
  }
  return bundles;
}

std::vector<std::string> WorldLaunchServices::applicationsFor(const LaunchServicesItem& item, std::uint32_t roles) {
  World::Access(world_).checkOnQueue();
  std::vector<std::string> paths;
  for (const auto& identifier : matchingBundles(item, roles)) {
    auto path = world_.pathForBundleIdentifier(identifier);
    // Identifiers without a path are dropped and a path shared by two identifiers is listed once,
    // so the recorded count can be lower than the number of matching bundles.
    if (path && std::find(paths.begin(), paths.end(), *path) == paths.end()) paths.push_back(*path);
  }
  World::Access(world_).record(
      0, journal::kLaunchServicesLookup,
      {{"scheme", item.scheme}, {"roles", std::to_string(roles)}, {"count", std::to_string(paths.size())}});
  return paths;
}

// Tries three sources in turn: the defaults by content type, then for URLs the world's default for
// the scheme, then the first matching bundle that has a path.
std::optional<std::string> WorldLaunchServices::defaultApplicationFor(const LaunchServicesItem& item,
                                                                      std::uint32_t roles) {
  World::Access(world_).checkOnQueue();
  auto bundles = matchingBundles(item, roles);
  auto opensItem = [&bundles](const std::string& identifier) {
    return std::find(bundles.begin(), bundles.end(), identifier) != bundles.end();
  };
  for (const auto& contentType : contentTypes(item)) {
    auto it = contentTypeDefaults_.find(contentType);
    // A default counts only if its bundle opens this item in the requested roles. With roles 4, a
    // public.plain-text default that merely views text is passed over, and the default for
    // public.text is tried next.
    if (it == contentTypeDefaults_.end() || !opensItem(it->second)) continue;
    if (auto path = world_.pathForBundleIdentifier(it->second)) return path;
  }
  if (!isFile(item)) {
    // This default is taken without the opensItem test, so it goes ahead of the bundles that
    // declare the scheme.
    if (auto identifier = world_.defaultApplications().defaultApplication(item.scheme)) {
      if (auto path = world_.pathForBundleIdentifier(*identifier)) return path;
    }
  }
  for (const auto& identifier : bundles) {
    if (auto path = world_.pathForBundleIdentifier(identifier)) return path;
  }
  return std::nullopt;
}

// An entry may be stored for any path, but it shows up in a query only while that bundle is
// installed or running.
void WorldLaunchServices::setIndexEntry(std::string bundlePath, MetadataIndexEntry entry) {
  World::Access(world_).checkOnQueue();
  indexEntries_.insert_or_assign(std::move(bundlePath), std::move(entry));
}

std::vector<MetadataIndexItem> WorldLaunchServices::indexItems(std::string_view queryText) const {
  World::Access(world_).checkOnQueue();
  std::vector<MetadataIndexItem> items;
  // Just this one query text is understood; any other yields an empty list.
  if (queryText != kApplicationBundleQuery) return items;
  // Each bundle once, in the order first seen; a set keeps the look-up
  // linear in the number of bundles.
  std::set<std::string, std::less<>> seen;
  auto add = [this, &items, &seen](const std::string& path) {
    if (!seen.insert(path).second) return;
    auto found = indexEntries_.find(path);
    // A bundle without a stored entry is still listed, with a default-constructed one.
    items.push_back({path, found == indexEntries_.end() ? MetadataIndexEntry{} : found->second});
  };
  // Installed applications come first: with A and B installed and B and C running, the list is A,
  // B, C.
  for (const auto& app : world_.installedApplications()) add(app.bundlePath);
  for (const auto& app : world_.runningApplications()) {
    if (app.bundlePath) add(*app.bundlePath);
  }
  return items;
}

std::optional<MetadataIndexItem> WorldLaunchServices::indexItem(std::string_view path) const {
  World::Access(world_).checkOnQueue();
  // The item the whole query would list for the path, without listing all.
  bool indexed = std::any_of(world_.installedApplications().begin(), world_.installedApplications().end(),
                             [path](const InstalledApplication& app) { return app.bundlePath == path; });
  if (!indexed) {
    // Held in a local so that begin and end belong to the same list. An application without a
    // bundle path never equals the path asked for.
    auto running = world_.runningApplications();
    indexed = std::any_of(running.begin(), running.end(),
                          [path](const RunningApplication& app) { return app.bundlePath == path; });
  }
  if (!indexed) return std::nullopt;
  // Falls back to an empty entry just as indexItems does; the two must stay in step.
  auto found = indexEntries_.find(path);
  return MetadataIndexItem{std::string(path), found == indexEntries_.end() ? MetadataIndexEntry{} : found->second};
}

}  // namespace SimulatedDesktop
