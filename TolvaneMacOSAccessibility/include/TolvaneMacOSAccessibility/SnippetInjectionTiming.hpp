#pragma once

#include <chrono>
#include <cstdint>

#include "TolvaneKit/Concurrency/Clock.hpp"
#include "TolvaneMacOSUtils/XPC/XPC+Accessibility+SnippetInjection.hpp"

namespace tolvane::MacOSAccessibility {

// Every bound of one injection, chosen by the request's response time
// ("instant" 0 to "extended" 4): the longer the target may take, the
// longer each wait.
struct SnippetInjectionTiming {
  // The accessibility messaging time-out set on every element queried.
  double accessibilityTimeout = 0;
  // How long the target may take to fetch the pasted data.
  Duration pasteRequestTimeout{};
  // The bounds of every accessibility change wait.
  Duration changeWaitTimeout{};
  int changeWaitPollCount = 0;
  // The delay before the previous pasteboard contents come back.
  Duration restoreDelay{};
  // How long the cursor stage waits for a usable selection after the paste.
  Duration postPasteSelectionDeadline{};

  // The row of `responseTime`.
  static SnippetInjectionTiming of(XPC::SnippetResponseTime responseTime);
};

// The poll interval of the change wait and of the post-paste selection wait.
inline constexpr Duration kSnippetPollInterval = std::chrono::milliseconds(25);

}  // namespace tolvane::MacOSAccessibility
