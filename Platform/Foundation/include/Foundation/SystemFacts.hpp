#pragma once

#include <optional>
#include <string>

#include "Foundation/URL.hpp"

namespace Foundation {

// Facts about the user and the machine, read from Linux's own sources each
// time they are asked for (they are cheap and may change between reads).

// Returns the current user's home folder as a path without a trailing slash
// (the root stays "/"): $HOME when it is absolute, else the password
// database's entry, else "/".
std::string homeDirectoryForCurrentUser();

// Returns the user's caches folder as a directory URL: $XDG_CACHE_HOME when
// it is absolute (relative values are invalid there and ignored), else
// "<home>/.cache".
URL cachesDirectory();

// Returns the user's data folder (the place of Application Support) as a
// directory URL: $XDG_DATA_HOME when it is absolute, else
// "<home>/.local/share".
URL applicationSupportDirectory();

// Returns the text of a small file of the system (/proc, /sys, /etc),
// trimmed of white space and cut at the first NUL (device-tree texts end with
// one); nothing when it is missing, unreadable or blank.
std::optional<std::string> readSystemText(const std::string& path);

// Returns the machine's model name: the DMI product name (after its vendor
// when the product name does not start with it), else the device tree's
// model; nothing when neither is readable.
std::optional<std::string> hardwareModel();

}  // namespace Foundation
