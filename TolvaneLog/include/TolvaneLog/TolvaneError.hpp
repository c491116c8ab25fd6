#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CoreFoundation/PropertyList.hpp"
#include "Foundation/Date.hpp"
#include "Foundation/Error.hpp"
#include "TolvaneLog/Domain.hpp"
#include "TolvaneLog/ErrorSubmission.hpp"
#include "TolvaneLog/Message.hpp"
#include "TolvaneLog/SourceCodeLocation.hpp"

namespace tolvane {

namespace Log {
class Attachment;
}

using Attachments = std::vector<std::shared_ptr<const Log::Attachment>>;

// Walks and reports never go deeper than this many levels of nesting below
// the error they start at. Errors are immutable, so none contains itself;
// the bound keeps a pathological nesting from exhausting the stack.
inline constexpr std::size_t kMaxErrorNestingDepth = 256;

// Returns the errors directly below an error: a `TolvaneError`'s underlying
// error, else the underlying errors of its platform form, in order.
std::vector<Foundation::AnyError> errorChildren(const Foundation::Error& error);

class LazyErrorChain;
class LazyErrorTree;

// The one protocol of the errors the program's own code throws. An error
// knows its domain, where and when it was raised, a failure reason written as
// a log message, optional help and recovery texts, an optional underlying
// error, crash-report attachments and a submission wish. From these it derives
// its platform form (domain "<bundle id>.<domain id>.error", the domain's base
// code, the description and underlying error in the user info), the walks over
// nested errors and its error report.
//
// `failureReasonMessage()`, `helpAnchorMessage()` and
// `recoverySuggestionMessage()` carry the suffix because `Foundation::Error`
// already uses the plain names for the platform's texts, which this protocol
// leaves empty (the failure reason reaches the platform only inside the
// description).
class TolvaneError : public Foundation::Error {
 public:
  virtual const Log::Domain& domain() const = 0;
  virtual const Log::SourceCodeLocation& location() const = 0;
  virtual Foundation::Date timestamp() const = 0;
  virtual std::optional<ErrorSubmission> submit() const { return std::nullopt; }
  virtual const Log::Message& failureReasonMessage() const = 0;
  virtual const std::optional<Log::Message>& helpAnchorMessage() const = 0;
  virtual const std::optional<Log::Message>& recoverySuggestionMessage() const = 0;
  virtual const Foundation::AnyError& underlyingError() const = 0;
  virtual const Attachments& attachments() const = 0;

  // The failure reason, then the help and the recovery texts, each after ". "
  // unless the text so far is empty or already ends with a full stop.
  std::optional<std::string> errorDescription() const override;
  std::optional<std::string> failureReason() const final { return std::nullopt; }
  std::optional<std::string> recoverySuggestion() const final { return std::nullopt; }
  std::optional<std::string> helpAnchor() const final { return std::nullopt; }

  // The bundle identifier, ".", the domain's id, "." and "error".
  std::string errorDomain() const override;
  // The domain's base code.
  std::int64_t errorCode() const override;
  // The description, the plain help and recovery texts when present, and
  // the underlying error in its platform form when present.
  Foundation::UserInfo errorUserInfo() const override;
  std::string debugDescription() const override;

  // The error report (see ErrorReports.hpp); never fails.
  CoreFoundation::PropertyList serializeForLogMetadata(bool redact) const;
  // Adds the error type's own rows to its report, after the common ones,
  // wherever the report is made (as a metadata value, nested or on its own).
  // None by default; it must not fail.
  virtual void appendReportRows(CoreFoundation::PropertyList::Dictionary& report, bool redact) const {
    (void)report;
    (void)redact;
  }

  // The chain of first children, starting at this error.
  LazyErrorChain errorChain() const;
  // Every error from this one down, depth first.
  LazyErrorTree errors() const;

  // Returns the first error below this one (never this one) for which the
  // predicate holds, searching each error's children first to last. An
  // error thrown by the predicate ends the search and propagates.
  Foundation::AnyError anyUnderlyingErrorSatisfy(
      const std::function<bool(const Foundation::AnyError&)>& predicate) const;
  // Returns the first error below this one that has type T.
  template <class T>
  std::shared_ptr<const T> anyUnderlyingError() const {
    return std::dynamic_pointer_cast<const T>(anyUnderlyingErrorSatisfy(
        [](const Foundation::AnyError& error) { return dynamic_cast<const T*>(error.get()) != nullptr; }));
  }
};

// What an error of the program keeps beside its domain, in one place.
struct StoredErrorFields {
  Log::Message failureReason;
  std::optional<Log::Message> helpAnchor;
  std::optional<Log::Message> recoverySuggestion;
  Foundation::AnyError underlyingError;
  Attachments attachments;
  Foundation::Date timestamp;
  Log::SourceCodeLocation location;
};

// The base of an error type that stores its fields: it answers every
// accessor of `TolvaneError` but the domain (and the type's own extras) from
// them. Derive as `class E final : public StoredError<E>`.
template <class Derived>
class StoredError : public Foundation::ErrorBase<Derived, TolvaneError> {
 public:
  const Log::SourceCodeLocation& location() const override { return fields_.location; }
  Foundation::Date timestamp() const override { return fields_.timestamp; }
  const Log::Message& failureReasonMessage() const override { return fields_.failureReason; }
  const std::optional<Log::Message>& helpAnchorMessage() const override { return fields_.helpAnchor; }
  const std::optional<Log::Message>& recoverySuggestionMessage() const override { return fields_.recoverySuggestion; }
  const Foundation::AnyError& underlyingError() const override { return fields_.underlyingError; }
  const Attachments& attachments() const override { return fields_.attachments; }

 protected:
  explicit StoredError(StoredErrorFields fields) : fields_(std::move(fields)) {}

 private:
  StoredErrorFields fields_;
};

// The chain of an error: the error, its first child, that one's first child…
class LazyErrorChain {
 public:
  class ChainIterator {
   public:
    using value_type = Foundation::AnyError;
    using difference_type = std::ptrdiff_t;
    ChainIterator() = default;
    explicit ChainIterator(Foundation::AnyError pivot) : pivot_(std::move(pivot)) {}
    const Foundation::AnyError& operator*() const { return pivot_; }
    ChainIterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return !pivot_; }

   private:
    Foundation::AnyError pivot_;
    std::size_t depth_ = 0;
  };

  explicit LazyErrorChain(Foundation::AnyError top) : top_(std::move(top)) {}
  ChainIterator begin() const { return ChainIterator(top_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  Foundation::AnyError top_;
};

// The tree of an error, depth first: an error, then its first child's whole
// chain; siblings wait on a stack and are visited last one first.
class LazyErrorTree {
 public:
  class TreeIterator {
   public:
    using value_type = Foundation::AnyError;
    using difference_type = std::ptrdiff_t;
    TreeIterator() = default;
    explicit TreeIterator(Foundation::AnyError error) : pivot_(std::move(error)) {}
    const Foundation::AnyError& operator*() const { return pivot_; }
    TreeIterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return !pivot_; }

   private:
    Foundation::AnyError pivot_;
    std::size_t depth_ = 0;
    std::vector<std::pair<Foundation::AnyError, std::size_t>> lingering_;
  };

  explicit LazyErrorTree(Foundation::AnyError top) : top_(std::move(top)) {}
  TreeIterator begin() const { return TreeIterator(top_); }
  std::default_sentinel_t end() const { return {}; }

 private:
  Foundation::AnyError top_;
};

}  // namespace tolvane
