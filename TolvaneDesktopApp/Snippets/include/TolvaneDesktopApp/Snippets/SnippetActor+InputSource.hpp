#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include "TolvaneDesktopApp/Snippets/SnippetActor+Parser.hpp"

namespace tolvane::SnippetActor {

// Where a key event was typed: another application (its bundle identifier
// maybe unknown) or this one. A plain value.
class InputSource {
 public:
  static InputSource local() { return InputSource(true, std::nullopt); }
  static InputSource global(std::optional<std::string> bundleIdentifier) {
    return InputSource(false, std::move(bundleIdentifier));
  }

  bool isLocal() const { return local_; }
  // The other application's identifier; nothing for `local` or an unknown one.
  const std::optional<std::string>& bundleIdentifier() const { return bundleIdentifier_; }
  // Global with a non-empty identifier.
  bool isKnownGlobal() const { return !local_ && bundleIdentifier_ && !bundleIdentifier_->empty(); }
  // "Tolvane" for `local`, the identifier of a known global source, else "".
  std::string description() const;

  bool operator==(const InputSource&) const = default;

 private:
  InputSource(bool local, std::optional<std::string> bundleIdentifier)
      : local_(local), bundleIdentifier_(std::move(bundleIdentifier)) {}
  bool local_;
  std::optional<std::string> bundleIdentifier_;
};

namespace Monitor {

// One event as the runtime receives it: a key press, or a click (no key).
struct InputEvent {
  // Seconds of system uptime.
  double timestamp = 0;
  InputSource source = InputSource::global(std::nullopt);
  std::optional<InputKey> key;
};

// One parsed key press, handed on to the monitor.
struct ProcessedEvent {
  double timestamp = 0;
  InputSource source = InputSource::global(std::nullopt);
  std::string buffer;
  std::optional<std::string> keyword;
  bool backspaced = false;
  bool operator==(const ProcessedEvent&) const = default;
};

}  // namespace Monitor
}  // namespace tolvane::SnippetActor

template <>
struct std::hash<tolvane::SnippetActor::InputSource> {
  std::size_t operator()(const tolvane::SnippetActor::InputSource& source) const noexcept {
    return std::hash<std::string>{}(source.bundleIdentifier().value_or("")) ^ (source.isLocal() ? 0x9e3779b9U : 0U) ^
           (source.bundleIdentifier() ? 0x85ebca6bU : 0U);
  }
};
