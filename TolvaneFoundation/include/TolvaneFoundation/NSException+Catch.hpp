#pragma once

#include <exception>
#include <optional>
#include <type_traits>

#include "Foundation/Error.hpp"
#include "Foundation/NSException.hpp"
#include "TolvaneKit/Values/UniqueFunction.hpp"

namespace tolvane {

// The exception catcher of the platform's object runtime.
// NOLINTNEXTLINE(bugprone-reserved-identifier,readability-identifier-naming): the catcher's fixed name.
class _TOVException {
 public:
  // Runs `block`; returns true when it returned normally. When it raised an
  // `NSException` (or a subclass), stores the exception error in `error`
  // and returns false. Other exceptions pass through.
  static bool catchException(UniqueFunction<void()> block, std::optional<Foundation::NSError>& error);

  // The error made from a caught exception: domain the exception's name,
  // code 0, the exception itself under the underlying-error key, its reason
  // as description (left out when it has none) and its call-stack symbols
  // under "CallStackSymbols".
  static Foundation::NSError exceptionError(const Foundation::NSException& exception);
};

// Runs `perform` and returns its result; throws its own error unchanged, or
// the exception error when it raised an `NSException`.
template <class F>
auto catchingNSException(F perform) -> std::invoke_result_t<F&> {
  using T = std::invoke_result_t<F&>;
  using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
  std::optional<Stored> result;
  std::exception_ptr error;
  std::optional<Foundation::NSError> exceptionError;
  bool returned = _TOVException::catchException(
      [&] {
        try {
          if constexpr (std::is_void_v<T>) {
            perform();
            result.emplace(true);
          } else {
            result.emplace(perform());
          }
        } catch (const Foundation::NSException&) {
          throw;
        } catch (...) {
          error = std::current_exception();
        }
      },
      exceptionError);
  if (!returned) throw *exceptionError;
  if (error) std::rethrow_exception(error);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

}  // namespace tolvane
