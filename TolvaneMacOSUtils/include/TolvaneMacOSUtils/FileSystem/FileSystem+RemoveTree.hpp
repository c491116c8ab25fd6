#pragma once

#include <string>

namespace tolvane::FileSystem {

// Removes the entry `name` of the open folder `parent` and, for a folder,
// everything in it, never following a link: every folder on the way is
// opened with `O_NOFOLLOW` and its entries removed relative to it. Folders
// nested more than 256 levels below `name` are refused (`ELOOP`): what is
// removed may come from outside (an archive, a downloaded bundle). Returns 0
// (also when nothing is there) or the first error number.
int removeTreeAt(int parent, const std::string& name);

}  // namespace tolvane::FileSystem
