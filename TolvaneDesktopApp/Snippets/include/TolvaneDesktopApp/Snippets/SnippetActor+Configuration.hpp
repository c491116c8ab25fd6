#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "TolvaneDesktopApp/Records/SettingsGetInternalExtensionSettingsRequestOutput.hpp"

namespace tolvane::SnippetActor {

// What the snippet engine is started with, made from the "e:t:snippets"
// extension's `meta`. A plain value.
struct Configuration {
  using Settings = SettingsGetInternalExtensionSettingsRequestOutput::Meta;
  using ResponseTime = Settings::ResponseTime;

  // When a typed keyword turns into its snippet.
  struct Expansion {
    enum class Kind : std::uint8_t { immediately, afterDelimiter };
    Kind kind = Kind::immediately;
    // Immediately: the wait before the snippet is typed, in seconds, and
    // whether the system's own text replacements give way.
    double delay = 0;
    bool supersedesSystemSnippets = false;
    // After a delimiter: whether the delimiter is typed after the snippet.
    bool keepsDelimiter = false;
    bool operator==(const Expansion&) const = default;
  };

  bool enabled = true;
  Expansion expansion;
  // A keyword expands only as a whole word.
  bool exactMatch = true;
  ResponseTime responseTime = ResponseTime::default_;
  // Applications in which nothing expands.
  std::set<std::string> excludedBundleIdentifiers;
  std::optional<std::string> completionSound;

  bool operator==(const Configuration&) const = default;

  // `init(settings:)`: never fails. Enabled unless "autoExpansionEnabled" is
  // false; "AfterDelimiterKeeping" and "AfterDelimiterDiscarding" expand
  // after a delimiter, "Immediately" or none at once after the delay of
  // "injectionDelay" (none 0, short 0.12, regular 0.25, long 0.4, extraLong
  // 0.65 seconds), superseding the system's snippets when
  // "overrideSystemSnippets" is true; exact match unless
  // "expandWithinWords" is true; the excluded identifiers are those of the
  // bundles at the paths of "disabledApplications" (a path whose bundle or
  // identifier cannot be read is skipped).
  static Configuration make(const Settings& settings);
};

}  // namespace tolvane::SnippetActor
