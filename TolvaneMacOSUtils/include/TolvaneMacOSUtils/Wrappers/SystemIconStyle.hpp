#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "TolvaneKit/Concurrency/AsyncStream.hpp"

namespace tolvane {

// The icon and widget appearance the user chose in the system's settings
// (default, dark, clear or tinted icons) and each later change of it, as a
// sequence of themes. The setting and its change notification live in the
// window server's private framework, reached by name at run time; when any
// piece is missing the sequence ends at once without elements, after one
// error record.
//
// Each value owns one stream, fed by a producer that runs once on the main
// actor: it yields the current theme (when it can be read), then one theme
// per change notification, read on the main actor (equal themes again).
// The stream's end removes the observer and closes the framework's handle.
// Consumers may iterate on any executor; the stream is the only hand-over.
class SystemIconStyle {
 public:
  struct Theme {
    enum class DarkMode { always, auto_ };
    enum class VariantMode { light, dark, auto_ };
    struct Dark {
      DarkMode mode = DarkMode::auto_;
      bool operator==(const Dark&) const = default;
    };
    struct Clear {
      VariantMode variant = VariantMode::auto_;
      bool operator==(const Clear&) const = default;
    };
    struct Tinted {
      VariantMode variant = VariantMode::auto_;
      bool operator==(const Tinted&) const = default;
    };
    // A raw setting the table does not know.
    struct Unknown {
      std::int64_t raw = 0;
      bool operator==(const Unknown&) const = default;
    };
    struct Default {
      bool operator==(const Default&) const = default;
    };
    using Value = std::variant<Dark, Clear, Tinted, Unknown, Default>;
    Value value;

    // The theme of the window server's raw setting: 0 to 8 by the table,
    // any other value (negative ones included) `Unknown`.
    static Theme fromRawValue(std::int64_t raw);
    // "Dark (Always)", "Clear (Light)", "Tinted (Auto)", "Unknown (-1)", "Default".
    std::string description() const;
    bool operator==(const Theme&) const = default;
  };
  using Element = Theme;

  explicit SystemIconStyle(AsyncStreamBufferingPolicy bufferingPolicy);

  // The process's instance, made on first use (on the main thread), whose
  // stream keeps only the newest unread theme. Never destroyed.
  static SystemIconStyle& shared();

  AsyncStream<Theme> makeAsyncIterator() const { return stream_; }

  // Where the window server's framework is opened from; the system's path
  // until set, and again for nothing. Any thread.
  static void setFrameworkPath(std::optional<std::string> path);

 private:
  struct ObservationContext;

  // Makes the stream and starts its producer.
  static AsyncStream<Theme> startProducer(AsyncStreamBufferingPolicy bufferingPolicy);

  AsyncStream<Theme> stream_;
};

std::string description(SystemIconStyle::Theme::DarkMode mode);
std::string description(SystemIconStyle::Theme::VariantMode variant);

}  // namespace tolvane

template <>
struct std::hash<tolvane::SystemIconStyle::Theme> {
  std::size_t operator()(const tolvane::SystemIconStyle::Theme& theme) const noexcept;
};
