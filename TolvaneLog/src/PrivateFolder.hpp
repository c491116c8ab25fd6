#pragma once

#include <string>

namespace tolvane::Log {

// Opens the folder `path` and returns its descriptor (the caller closes
// it), creating it and its missing parents (0700). The last `ownedLevels`
// folders are the logging module's own: each is opened without following a
// link, relative to the one above, must belong to the user and is made 0700.
// Throws the POSIX error of what cannot be made so.
int openPrivateFolder(const std::string& path, int ownedLevels);

// The user's state folder: $XDG_STATE_HOME when it is absolute, else
// ~/.local/state.
std::string stateHomeFolder();

}  // namespace tolvane::Log
