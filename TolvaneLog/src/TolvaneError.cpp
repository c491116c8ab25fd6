/*
 * Describes errors as text and user info, and walks the errors beneath them. errorChildren is the
 * shared step from one error to its direct causes: the chain follows the first child, while the
 * tree and the predicate search visit the others too. These walks stop at kMaxErrorNestingDepth,
 * so a cycle of causes cannot run forever.
 */
#include "TolvaneLog/TolvaneError.hpp"

#include <fmt/format.h>

#include "TolvaneLog/ErrorReports.hpp"
#include "TolvaneLog/ErrorSubmission.hpp"
#include "TolvaneLog/Log.hpp"
#include "TolvaneLog/LogError.hpp"

namespace tolvane {

// The project's own errors have at most one cause and are asked directly; other errors that are
// not already an NSError are first bridged with nsError().
std::vector<Foundation::AnyError> errorChildren(const Foundation::Error& error) {
  if (auto* own = dynamic_cast<const TolvaneError*>(&error)) {
    if (own->underlyingError()) return {own->underlyingError()};
    return {};
  }
  if (auto* platform = dynamic_cast<const Foundation::NSError*>(&error)) return platform->underlyingErrors();
  return error.nsError().underlyingErrors();
}

// Joins the reason, help and recovery texts, skipping absent ones: "Save failed" and "Free some
// space" give "Save failed. Free some space". formatted(false) leaves values unredacted.
std::optional<std::string> TolvaneError::errorDescription() const {
  std::string text = failureReasonMessage().formatted(false);
  auto append = [&text](const std::optional<Log::Message>& message) {
    if (!message) return;
    if (!text.empty() && text.back() != '.') text.append(". ");
    text.append(message->formatted(false));
  };
  append(helpAnchorMessage());
  append(recoverySuggestionMessage());
  return text;
}

std::string TolvaneError::errorDomain() const {
  // The bundle identifier is `ReverseDNS::current()`; joined as text, since a
  // domain id may hold characters that a name component refuses (the
  // runtime-issue domain's id is a module name) and this must never throw.
  return fmt::format("{}.{}.error", Log::currentBundleIdentifier(), domain().id());
}

std::int64_t TolvaneError::errorCode() const { return domain().baseCode(); }

// The texts here are unredacted too; a missing help, recovery or cause leaves its key out instead
// of storing an empty value.
Foundation::UserInfo TolvaneError::errorUserInfo() const {
  Foundation::UserInfo info;
  info.emplace(Foundation::NSLocalizedDescriptionKey, errorDescription().value_or(""));
  if (const auto& help = helpAnchorMessage()) info.emplace(Foundation::NSHelpAnchorErrorKey, help->formatted(false));
  if (const auto& recovery = recoverySuggestionMessage()) {
    info.emplace(Foundation::NSLocalizedRecoverySuggestionErrorKey, recovery->formatted(false));
  }
  if (const auto& underlying = underlyingError()) {
    info.emplace(Foundation::NSUnderlyingErrorKey,
                 Foundation::AnyError(std::make_shared<Foundation::NSError>(underlying->nsError())));
  }
  return info;
}

std::string TolvaneError::debugDescription() const {
  return fmt::format("{}({})", typeName(), errorDescription().value_or(""));
}

CoreFoundation::PropertyList TolvaneError::serializeForLogMetadata(bool redact) const {
  return CoreFoundation::PropertyList(Log::serializeForLogMetadata(*this, redact));
}

// The chain gets its own clone, so it does not depend on how long this error lives.
LazyErrorChain TolvaneError::errorChain() const { return LazyErrorChain(clone()); }

LazyErrorTree TolvaneError::errors() const { return LazyErrorTree(clone()); }

namespace {

Foundation::AnyError search(const Foundation::AnyError& error, std::size_t depth,
                            const std::function<bool(const Foundation::AnyError&)>& predicate) {
  // Null and too-deep errors end the branch. An error is tested before its children, so the match
  // returned is the first in depth-first order.
  if (!error || depth >= kMaxErrorNestingDepth) return nullptr;
  if (predicate(error)) return error;
  for (const auto& child : errorChildren(*error)) {
    if (auto found = search(child, depth + 1, predicate)) return found;
  }
  return nullptr;
}

}  // namespace

Foundation::AnyError TolvaneError::anyUnderlyingErrorSatisfy(
    const std::function<bool(const Foundation::AnyError&)>& predicate) const {
  // Starts at depth 1 because this error itself is level 0; it is not put to the predicate.
  return search(underlyingError(), 1, predicate);
}

LazyErrorChain::ChainIterator& LazyErrorChain::ChainIterator::operator++() {
  if (!pivot_) return *this;
  // The next step would reach the limit, so the chain ends: with a limit of 3, an iterator at
  // depth 2 goes no further.
  if (depth_ + 1 >= kMaxErrorNestingDepth) {
    pivot_.reset();
    return *this;
  }
  auto children = errorChildren(*pivot_);
  pivot_ = children.empty() ? nullptr : children.front();
  ++depth_;
  return *this;
}

// Goes down to the first child and keeps its siblings, with their depth, for later. Children A, B,
// C of one error are visited as A with its descendants, then C, then B, since the latest entry is
// taken first.
LazyErrorTree::TreeIterator& LazyErrorTree::TreeIterator::operator++() {
  if (!pivot_) return *this;
  std::vector<Foundation::AnyError> children;
  // At the depth limit an error is treated as a leaf; waiting siblings are still visited.
  if (depth_ + 1 < kMaxErrorNestingDepth) children = errorChildren(*pivot_);
  if (children.empty()) {
    pivot_.reset();
  } else {
    pivot_ = children.front();
    ++depth_;
    for (std::size_t i = 1; i < children.size(); ++i) lingering_.emplace_back(children[i], depth_);
  }
  if (!pivot_ && !lingering_.empty()) {
    std::tie(pivot_, depth_) = lingering_.back();
    lingering_.pop_back();
  }
  return *this;
}

std::string_view rawValue(ErrorSubmission submission) {
  switch (submission) {
    case ErrorSubmission::never:
      return "never";
    case ErrorSubmission::always:
      return "always";
    case ErrorSubmission::oncePerDay:
      return "once-per-day";
  }
  return "never";
}

// Compares with rawValue, so the spellings are kept in one place; the match is exact and unknown
// text gives nullopt.
std::optional<ErrorSubmission> errorSubmissionFromRawValue(std::string_view text) {
  for (auto submission : {ErrorSubmission::never, ErrorSubmission::always, ErrorSubmission::oncePerDay}) {
    if (rawValue(submission) == text) return submission;
  }
  return std::nullopt;
}

}  // namespace tolvane

namespace tolvane::Log {

const Domain& Error::domain() const {
  static const Domains::Logger logger;
  return logger;
}

}  // namespace tolvane::Log
