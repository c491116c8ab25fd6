#pragma once

#include "Foundation/PrivateFolder.hpp"

// The module's private folders (the user's temporary folder, the script
// runner's): made and opened so that a link or another user's folder in
// their place is refused, never followed or written into.
namespace tolvane::FileSystem {

using OpenedFolder = Foundation::FolderDescriptor;
using Foundation::openPrivateFolder;
using Foundation::throwFileError;

}  // namespace tolvane::FileSystem
