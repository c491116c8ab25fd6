#pragma once

#include <string>

namespace Foundation {

// The user's runtime folder, the one every program of ours (the desktop
// daemon, the application, its helpers) keeps its sockets and runtime files
// in: "$XDG_RUNTIME_DIR" when it names an absolute folder, else
// "/tmp/tolvane-runtime-<uid>" (a container, `su` or a plain CI shell has no
// runtime folder), made 0700 when missing and refused when it is a link or
// another user's (an existing one of ours open to others is made 0700).
// The first fallback of a process writes one warning line to standard
// error. Throws the file error of the step that fails.
std::string userRuntimeFolder();

// The fallback above inside `temporaryFolder` instead of "/tmp", without
// the warning: for the tests of the check.
std::string fallbackRuntimeFolderIn(const std::string& temporaryFolder);

}  // namespace Foundation
