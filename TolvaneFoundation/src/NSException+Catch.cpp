/*
 * Runs a block and turns an NSException thrown from it into an NSError; exceptions of other types
 * pass through to the caller.
 */
#include "TolvaneFoundation/NSException+Catch.hpp"

#include <memory>

namespace tolvane {

bool _TOVException::catchException(UniqueFunction<void()> block, std::optional<Foundation::NSError>& error) {
  try {
    block();
    // error is left untouched on success, so it may still hold an earlier value.
    return true;
  } catch (const Foundation::NSException& exception) {
    error.emplace(exceptionError(exception));
    return false;
  }
}

Foundation::NSError _TOVException::exceptionError(const Foundation::NSException& exception) {
  Foundation::UserInfo userInfo;
  // The error keeps its own copy, since the caught exception may be destroyed once the handler
  // ends.
  auto held = std::make_shared<const Foundation::NSException>(exception);
  userInfo.emplace(Foundation::NSUnderlyingErrorKey,
                   Foundation::OpaqueUserInfoObject{exception.name() + ": " + exception.reason().value_or(""), held});
  if (exception.reason()) userInfo.emplace(Foundation::NSLocalizedDescriptionKey, *exception.reason());
  Foundation::UserInfoArray symbols;
  for (const auto& symbol : exception.callStackSymbols()) symbols.emplace_back(symbol);
  userInfo.emplace("CallStackSymbols", std::move(symbols));
  return Foundation::NSError(exception.name(), 0, std::move(userInfo));
}

}  // namespace tolvane
