/*
 * Decides whether a log record satisfies a predicate, reading the record's fields through a
 * callback so that it depends on no particular log store.
 */
#include <string>

#include "CoreServices/OSLog.hpp"

namespace CoreServices {

namespace {

bool osLogClauseMatches(const std::map<std::string, std::string>& fields,
                        const std::optional<std::string>& composedMessageContains, const OSLogRecordField& field,
                        const std::optional<std::string>& message) {
  for (const auto& [name, value] : fields) {
    auto found = field(name);
    if (!found || *found != value) return false;
  }
  // An absent message fails a text condition; without a text condition it does not matter.
  return !composedMessageContains || (message && message->find(*composedMessageContains) != std::string::npos);
}

}  // namespace

bool OSLogPredicate::matches(const OSLogRecordField& field, const std::optional<std::string>& message) const {
  // The common part is required even when an alternative would match by itself.
  if (!osLogClauseMatches(fields, composedMessageContains, field, message)) return false;
  if (anyOf.empty()) return true;
  for (const auto& clause : anyOf) {
    if (osLogClauseMatches(clause.fields, clause.composedMessageContains, field, message)) return true;
  }
  return false;
}

}  // namespace CoreServices
