#pragma once

#include <string>
#include <string_view>

namespace tolvane {

// The tilde form of paths in the user's home folder. The home folder is the
// current user's (`Foundation::homeDirectoryForCurrentUser`), without a
// trailing slash.

// Replaces the one "~" character at the start of the text, or right after a
// leading "file://", with the home folder's path; anything else stays as it
// is. Only that character is replaced: "~x" becomes the home path followed
// by "x" without a separator, and "~name" does not name another user's home.
void expandTilde(std::string& text);
std::string expandingTilde(std::string_view text);

// Removes a leading "file://" (for good), then replaces the home folder's
// path at the start with "~" when the text is exactly that path or goes on
// with "/" right after it ("/home/me/x" gives "~/x"; "/home/mello/x" stays).
void abbreviateWithTilde(std::string& text);
std::string abbreviatingWithTilde(std::string_view text);

}  // namespace tolvane
