#pragma once

#include "Foundation/Data.hpp"
#include "Foundation/URL.hpp"

// Reading what a page drags out as a URL, and writing it as the promised
// file a drop target asked for. Plain functions; any thread.
namespace tolvane::ClipboardAndFiles {

// The whole contents of a dragged URL: a "data:" URL's bytes (Base64 or
// percent-escaped), a file URL's regular file. Any other scheme is not read
// here (the platform's unsupported-URL error, "NSURLErrorDomain" -1002); a
// malformed data URL is the cannot-decode error (-1016); a file's failure
// is its POSIX error.
Foundation::Data readDraggedURLContents(const Foundation::URL& url);

// Writes `contents` as a new file at the file URL `destination`. Its name
// must be one component other than "", "." and ".." (else EINVAL); the
// folders on the way are opened without following a link (a link: ELOOP or
// ENOTDIR), and the file is made exclusively, never through a link
// (`O_CREAT|O_EXCL|O_NOFOLLOW`, 0600; a taken name: EEXIST). Throws the
// POSIX error; a failed write removes the partial file.
void writePromisedFile(const Foundation::Data& contents, const Foundation::URL& destination);

}  // namespace tolvane::ClipboardAndFiles
