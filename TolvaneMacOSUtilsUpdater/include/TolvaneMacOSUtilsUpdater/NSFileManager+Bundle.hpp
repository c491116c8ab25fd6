#pragma once

// Whether this process may put a new application bundle in the place of an
// old one, and the replacement itself. Every program asks the same question
// the same way before an update.

#include "Foundation/URL.hpp"

namespace tolvane::NSFileManager {

// Returns whether this process may replace the bundle at `bundle`: its
// folder is writable and either nothing is there yet or the item there is
// deletable (the folder's sticky bit counted). A failed query is a no. A
// symbolic link at `bundle` is the item itself, never what it points to.
bool isBundleReplaceable(const Foundation::URL& bundle);

// Returns whether this process may create and remove entries in the folder
// that holds `bundle`. A failed query is a no.
bool isBundleInstallDirectoryWritable(const Foundation::URL& bundle);

// Puts the bundle at `source` at `target`. When an item is at `target`, the
// two are exchanged in one step (so the target holds either the old or the
// new bundle whole, never neither) and the old one is then removed; the
// source's location is empty afterwards. When nothing is at `target`, the
// source is copied into a temporary entry of the target's folder and renamed
// into place; the source stays. Links inside the bundle are copied as
// links, never followed; folders nested deeper than 256 levels are refused.
// A source that is the target itself is refused (`EINVAL`): replacing it
// would remove it. A source that is a symbolic link is refused (`ELOOP`)
// before anything moves: the link would be swapped in and the bundle it
// names removed. Throws the platform's POSIX error; nothing is retried. A failure while
// removing the exchanged old bundle is thrown too, with the new bundle
// already in place.
void replaceBundle(const Foundation::URL& source, const Foundation::URL& target);

}  // namespace tolvane::NSFileManager
