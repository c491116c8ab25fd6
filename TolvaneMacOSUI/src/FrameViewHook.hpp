#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "TolvaneLog/Submission.hpp"

namespace tolvane::MacOSUI::detail {

// A failure record of an installation: its text and its crash-report
// submission (a fingerprint, or false for a breadcrumb only).
struct HookFailure {
  std::string text;
  Log::Submission submission;
};

// One frame-view hook: the class found by name, the private selector and
// the replacement selector added to views, and the record of each failure.
struct FrameViewHook {
  std::string_view installer;  // the once-only initialiser's name
  std::string_view className;
  std::string privateSelector;
  std::string_view replacementSelector;
  HookFailure classMissing;
  HookFailure methodMissing;
  HookFailure replacementMissing;
};

// Runs the installation of `hook` once per process (Algorithm of every
// hook): the class, the private method, the replacement method (defined on
// views by `defineReplacement` first), then the exchange. A missing piece is
// logged at debug level with its submission and stops it. Later calls do
// nothing.
void installOnce(const FrameViewHook& hook, const std::function<void()>& defineReplacement);

}  // namespace tolvane::MacOSUI::detail
