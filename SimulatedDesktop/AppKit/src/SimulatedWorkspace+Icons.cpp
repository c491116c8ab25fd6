/*
 * Finds the image file that serves as the icon of a file or a content type. A file is first
 * reduced to a type identifier, unless it is a bundle that names its own icon; the identifier and
 * then its supertypes are looked up as PNG files in a catalogue folder. That folder is one setting
 * for the whole process, guarded by a mutex, and until it is set type lookups find nothing.
 */
#include <sys/stat.h>

#include <memory>
#include <mutex>

#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/SimulatedWorkspace.hpp"
#include "UniformTypeIdentifiers/UTType.hpp"

namespace SimulatedDesktop {

namespace {

struct WorkspaceIconCatalogue {
  std::mutex mutex;
  std::string folder;
};

WorkspaceIconCatalogue& workspaceIconCatalogue() {
  // Never destroyed: jobs on pool threads may ask while the process exits.
  static Foundation::NoDestructor<WorkspaceIconCatalogue> catalogue;
  return *catalogue;
}

// Follows symbolic links, so a link counts as what it points to. A path that cannot be examined is
// neither a file nor a directory.
bool workspaceIconIsFile(const std::string& path, bool directory = false) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;
  return directory ? S_ISDIR(info.st_mode) : S_ISREG(info.st_mode);
}

// Only the last path component counts: "/a.d/notes.tar.gz" gives "gz", while "/a.d/notes",
// ".profile" and "notes." give an empty extension.
std::string workspaceIconExtension(const std::string& path) {
  auto slash = path.find_last_of('/');
  auto name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot == std::string::npos || dot == 0) return {};
  return name.substr(dot + 1);
}

}  // namespace

// Applies to all workspace objects in the process, and to lookups that copy the folder after this
// call.
void SimulatedWorkspace::setTypeIconCatalogue(std::string folder) {
  auto& catalogue = workspaceIconCatalogue();
  std::lock_guard lock(catalogue.mutex);
  catalogue.folder = std::move(folder);
}

// Returns one file at most: the first match, trying the type itself before its supertypes.
std::vector<std::string> SimulatedWorkspace::iconFilesForContentType(const std::string& typeIdentifier) const {
  std::string folder;
  {
    auto& catalogue = workspaceIconCatalogue();
    std::lock_guard lock(catalogue.mutex);
    // Copied under the lock so that the file checks below run without it.
    folder = catalogue.folder;
  }
  if (folder.empty()) return {};
  using UniformTypeIdentifiers::UTType;
  // An identifier the type table doesn't know is still tried by itself, just without supertypes.
  std::vector<std::string> identifiers{typeIdentifier};
  if (auto type = UTType::withIdentifier(typeIdentifier)) {
    for (const auto& supertype : type->supertypes()) identifiers.push_back(supertype.identifier());
  }
  for (const auto& identifier : identifiers) {
    // Identifiers of the table hold no "/"; others are not looked up.
    if (identifier.find('/') != std::string::npos || identifier.empty() || identifier.front() == '.') continue;
    // With the folder "/icons", the identifier "public.data" is looked up as
    // "/icons/public.data.png".
    auto file = folder + "/" + identifier + ".png";
    if (workspaceIconIsFile(file)) return {file};
  }
  return {};
}

// Directories are tried as bundles first, then by extension. Regular files go by extension alone,
// and whatever is neither, a missing path included, gets the icon of plain data.
std::vector<std::string> SimulatedWorkspace::iconFilesForFile(const std::string& path) const {
  using UniformTypeIdentifiers::UTType;
  if (workspaceIconIsFile(path, true)) {
    if (auto bundle = Foundation::Bundle::at(path)) {
      if (auto name = bundle->stringForInfoDictionaryKey("CFBundleIconFile")) {
        auto extension = workspaceIconExtension(*name);
        // The key may name the icon with or without its extension: "App" is searched for as a PNG,
        // "App.icns" exactly as written.
        auto resource = extension.empty() ? bundle->pathForResource(*name, "png") : bundle->pathForResource(*name, "");
        if (resource) return {*resource};
      }
    }
    // Also reached by a bundle that names no icon or whose icon resource can't be found.
    auto extension = workspaceIconExtension(path);
    // The second argument asks for a directory type, so a directory's extension is not taken for
    // that of an ordinary file. If no type fits, the folder type is used.
    auto type = UTType::withFilenameExtension(extension, UTType::directory());
    return iconFilesForContentType(type ? type->identifier() : UTType::folder().identifier());
  }
  if (!workspaceIconIsFile(path)) return iconFilesForContentType(UTType::data().identifier());
  auto type = UTType::withFilenameExtension(workspaceIconExtension(path), UTType::data());
  return iconFilesForContentType(type ? type->identifier() : UTType::data().identifier());
}

}  // namespace SimulatedDesktop
