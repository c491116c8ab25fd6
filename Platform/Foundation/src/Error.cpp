/*
 * Gives errors a common value form and turns caught exceptions into shared error objects.
 * Error::nsError gathers domain, code and texts into an NSError, and localizedDescription and what
 * take their text from there. NSError chooses its description from the user info, with domain and
 * code as the last resort.
 */
#include "Foundation/Error.hpp"

#include <fmt/format.h>

namespace Foundation {

// Errors are equal when they are the same object or when their NSError forms are equal; a null
// error equals only another null.
bool UserInfoValue::operator==(const UserInfoValue& other) const {
  if (value.index() != other.value.index()) return false;
  if (auto* lhs = std::get_if<AnyError>(&value)) {
    auto* rhs = std::get_if<AnyError>(&other.value);
    if (*lhs == *rhs) return true;
    if (!*lhs || !*rhs) return false;
    return (*lhs)->nsError() == (*rhs)->nsError();
  }
  return value == other.value;
}

std::string Error::debugDescription() const { return typeName(); }

NSError Error::nsError() const {
  UserInfo info = errorUserInfo();
  auto put = [&info](const char* key, const std::optional<std::string>& text) {
    // Entries from errorUserInfo() win: a text is added only where its key is still free.
    if (text && !info.contains(key)) info.emplace(key, *text);
  };
  put(NSLocalizedDescriptionKey, errorDescription());
  put(NSLocalizedFailureReasonErrorKey, failureReason());
  put(NSLocalizedRecoverySuggestionErrorKey, recoverySuggestion());
  put(NSHelpAnchorErrorKey, helpAnchor());
  return NSError(errorDomain(), errorCode(), std::move(info));
}

std::string Error::localizedDescription() const { return nsError().description(); }

const char* Error::what() const noexcept {
  // The text is built once and kept in what_, so the returned pointer outlives this call. The lock
  // keeps two threads from filling it at once.
  std::lock_guard lock(whatMutex_);
  if (!what_) {
    try {
      what_ = localizedDescription();
    } catch (...) {
      // An exception must not leave a noexcept function. what_ stays empty, so the next call tries
      // again.
      return "error";
    }
  }
  return what_->c_str();
}

std::vector<AnyError> NSError::underlyingErrors() const {
  std::vector<AnyError> errors;
  if (auto it = userInfo_.find(NSUnderlyingErrorKey); it != userInfo_.end()) {
    // Null errors and values of another kind are skipped, so callers can dereference each result.
    if (auto* error = it->second.error(); error && *error) errors.push_back(*error);
  }
  if (auto it = userInfo_.find(NSMultipleUnderlyingErrorsKey); it != userInfo_.end()) {
    if (auto* array = it->second.array()) {
      for (const auto& element : *array) {
        if (auto* error = element.error(); error && *error) errors.push_back(*error);
      }
    }
  }
  return errors;
}

std::string NSError::description() const {
  // A value that is not text falls through to the failure reason, then to domain and code.
  if (auto it = userInfo_.find(NSLocalizedDescriptionKey); it != userInfo_.end()) {
    if (auto* text = it->second.text()) return *text;
  }
  if (auto it = userInfo_.find(NSLocalizedFailureReasonErrorKey); it != userInfo_.end()) {
    if (auto* text = it->second.text()) return fmt::format("The operation couldn\u2019t be completed. {}", *text);
  }
  return fmt::format("The operation couldn\u2019t be completed. ({} error {}.)", domain_, code_);
}

std::string NSError::debugDescription() const {
  return fmt::format("Error Domain={} Code={} \"{}\"", domain_, code_, description());
}

namespace {

class UnknownException : public ErrorBase<UnknownException> {
 public:
  explicit UnknownException(std::string text) : text_(std::move(text)) {}
  std::string typeName() const override { return "Foundation.UnknownException"; }
  std::optional<std::string> errorDescription() const override { return text_; }
  std::string debugDescription() const override { return text_; }

 private:
  std::string text_;
};

}  // namespace

AnyError currentError() { return errorFrom(std::current_exception()); }

// Error is caught first so that clone() keeps its concrete type; other exceptions keep only their
// text. A null pointer, which currentError passes when no exception is being handled, gives a null
// error.
AnyError errorFrom(std::exception_ptr pointer) {
  if (!pointer) return nullptr;
  try {
    std::rethrow_exception(pointer);
  } catch (const Error& error) {
    return error.clone();
  } catch (const std::exception& exception) {
    return std::make_shared<UnknownException>(exception.what());
  } catch (...) {
    return std::make_shared<UnknownException>("unknown exception");
  }
}

}  // namespace Foundation
