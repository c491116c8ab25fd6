#pragma once

#include <optional>
#include <string_view>

#include "CoreFoundation/PropertyList.hpp"

namespace Foundation {

// The values stored for the current user in the defaults domain `name`
// (the platform's `-[NSUserDefaults persistentDomainForName:]`), as this
// platform keeps a program's own domain: "<name>/<name>.plist" in the
// defaults folder of `NSUserDefaults` ("$XDG_CONFIG_HOME", else
// "~/.config"). Only the file's own values: no global domain, no managed
// layer, nothing registered. Nothing when `name` is not one safe path
// component (empty, ".", "..", containing "/", "\" or NUL), when there is
// no such file (nothing is made), or when it is not a regular file of at
// most 16 MiB holding a dictionary; no link is followed, and a FIFO in the
// file's place holds nothing up. Any thread.
std::optional<CoreFoundation::PropertyList::Dictionary> persistentDomainForName(std::string_view name);

}  // namespace Foundation
