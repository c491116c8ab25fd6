/*
 * Gives each severity its lower-case name on the wire; a value outside the enumeration reads as
 * "none".
 */
#include "Sentry/Event.hpp"

namespace Sentry {

std::string_view levelName(SentryLevel level) {
  switch (level) {
    case SentryLevel::none:
      return "none";
    case SentryLevel::debug:
      return "debug";
    case SentryLevel::info:
      return "info";
    case SentryLevel::warning:
      return "warning";
    case SentryLevel::error:
      return "error";
    case SentryLevel::fatal:
      return "fatal";
  }
  return "none";
}

}  // namespace Sentry
