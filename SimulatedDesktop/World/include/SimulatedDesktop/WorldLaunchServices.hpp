#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace SimulatedDesktop {

class World;

// The role an application declares for a document type (the bundle's
// "CFBundleTypeRole").
enum class DocumentRole : std::uint8_t { none, viewer, editor, shell };

// One document type a bundle declares ("CFBundleDocumentTypes"): the
// content types and file name extensions it opens, in one role.
struct DeclaredDocumentType {
  // Uniform type identifiers: "public.folder", "public.plain-text",
  // "public.data", "public.item" …
  std::vector<std::string> contentTypes;
  // Extensions without the dot, compared in lower case.
  std::vector<std::string> extensions;
  DocumentRole role = DocumentRole::viewer;
  bool operator==(const DeclaredDocumentType&) const = default;
};

// What a bundle declares to Launch Services: its document types and the URL
// schemes it opens ("CFBundleURLTypes").
struct LaunchServicesDeclaration {
  std::vector<DeclaredDocumentType> documentTypes;
  std::vector<std::string> urlSchemes;
  bool operator==(const LaunchServicesDeclaration&) const = default;
};

// What the metadata index holds of one bundle path besides the path.
struct MetadataIndexEntry {
  // When the application was last used; nothing: never used.
  std::optional<double> lastUsedSinceReferenceDate;
  // "kMDItemDisplayName"; nothing: the index has none.
  std::optional<std::string> displayName;
  bool operator==(const MetadataIndexEntry&) const = default;
};

// One item the metadata index answers: a bundle path with its entry.
struct MetadataIndexItem {
  std::string path;
  MetadataIndexEntry entry;
  bool operator==(const MetadataIndexItem&) const = default;
};

// The only query text the world's index understands.
inline constexpr std::string_view kApplicationBundleQuery = "kMDItemContentTypeTree == 'com.apple.application-bundle'";

// An item Launch Services is asked about: a file or folder (its extension
// and whether it is a folder, as the file system says) or a URL of another
// scheme.
struct LaunchServicesItem {
  // Lower case ("file", "https").
  std::string scheme;
  // For a file: its extension (any case), empty when it has none.
  std::string extension;
  bool isDirectory = false;
  bool operator==(const LaunchServicesItem&) const = default;
};

// Launch Services on the world: the bundles' declared types (by bundle
// identifier, in the order first declared), the default application per
// content type, and the look-ups that answer from them. An application is
// found only when the world knows its bundle path (installed or running).
// Part of the `World`, on its queue (checked); reached through
// `World::launchServices`.
//
// Matching: a folder has the content types "public.folder",
// "public.directory" and "public.item"; a file "public.data", "public.item"
// and those of its extension (a small table: text, Markdown, JSON, HTML,
// images, PDF); a type matches by a content type or by the extension. A
// URL of another scheme matches the bundles that declare the scheme. Roles:
// an editor also views; the mask of all roles takes every role.
class WorldLaunchServices {
 public:
  explicit WorldLaunchServices(World& world) : world_(world) {}
  WorldLaunchServices(const WorldLaunchServices&) = delete;
  WorldLaunchServices& operator=(const WorldLaunchServices&) = delete;

  // Declares (replaces) what the bundle with `bundleIdentifier` opens.
  void declare(std::string bundleIdentifier, LaunchServicesDeclaration declaration);
  const LaunchServicesDeclaration* declaration(std::string_view bundleIdentifier) const;
  // Makes the bundle the default application of a content type; nothing:
  // the content type has none.
  void setDefaultApplication(std::string contentType, std::optional<std::string> bundleIdentifier);

  // The bundle paths of the applications that open `item` in one of
  // `roles`, in declaration order, each once. Journaled
  // ("launchServicesLookup") with the scheme, the roles and the count,
  // never the item's path.
  std::vector<std::string> applicationsFor(const LaunchServicesItem& item, std::uint32_t roles);
  // The bundle path of the default application for `item` in `roles`: the
  // content type's default when it opens the item in those roles, else the
  // scheme's default application for a URL of another scheme, else the
  // first application that opens it; nothing when none does.
  std::optional<std::string> defaultApplicationFor(const LaunchServicesItem& item, std::uint32_t roles);

  // The metadata index (the search index's side of the bundles): an entry
  // per bundle path, set by seeds and tests.
  void setIndexEntry(std::string bundlePath, MetadataIndexEntry entry);
  // The bundles the world knows, for `kApplicationBundleQuery` only (any
  // other text answers nothing): the installed applications in install
  // order, then the running ones' bundle paths not listed yet, each with its
  // entry (empty when it has none).
  std::vector<MetadataIndexItem> indexItems(std::string_view queryText) const;
  // The item of a bundle path the world knows, or nothing.
  std::optional<MetadataIndexItem> indexItem(std::string_view path) const;

  // The content types of an item (see above), most specific first.
  static std::vector<std::string> contentTypes(const LaunchServicesItem& item);

 private:
  std::vector<std::string> matchingBundles(const LaunchServicesItem& item, std::uint32_t roles) const;

  World& world_;
  std::vector<std::pair<std::string, LaunchServicesDeclaration>> declarations_;
  std::map<std::string, std::string> contentTypeDefaults_;
  std::map<std::string, MetadataIndexEntry, std::less<>> indexEntries_;
};

}  // namespace SimulatedDesktop
