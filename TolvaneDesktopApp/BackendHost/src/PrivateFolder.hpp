#pragma once

#include <filesystem>
#include <string>

#include "Foundation/PrivateFolder.hpp"

namespace tolvane {

using Foundation::FolderDescriptor;

// Makes one private folder, or checks the one there: a real folder (not a
// link) of this user, made 0700. Throws the file error otherwise.
void makePrivateFolder(const std::filesystem::path& folder);

// The same for the entry `name` of the open folder `parent` (or a path
// when `parent` is `AT_FDCWD`); returns the folder, opened without following
// a link.
FolderDescriptor openPrivateFolder(int parent, const std::string& name);

// Opens the existing folder `name` of `parent` without following a link;
// an invalid descriptor (errno set) when it is missing, a link or no folder.
FolderDescriptor openFolderNoFollow(int parent, const std::string& name);

}  // namespace tolvane
