#pragma once

#include <filesystem>

namespace tolvane {

// Makes one private folder, or checks the one there: a real folder (not a
// link) of this user, made 0700. Throws the POSIX error otherwise.
void makePrivateFolder(const std::filesystem::path& folder);

}  // namespace tolvane
