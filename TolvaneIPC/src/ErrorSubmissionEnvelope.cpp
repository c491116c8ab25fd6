#include "TolvaneIPC/ErrorSubmissionEnvelope.hpp"

#include "TolvaneIPC/JSON.hpp"
#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane {

namespace {

// The description of an error that is not one of the program's own. An
// error has a text of its own when its platform form carries a description
// (a localized error's description, or the one an `NSError` was made with);
// every error without one is rendered the same way by the caller.
std::optional<std::string> ownDescription(const Foundation::Error& error) {
  Foundation::NSError platform = error.nsError();
  auto it = platform.userInfo().find(Foundation::NSLocalizedDescriptionKey);
  if (it == platform.userInfo().end()) return std::nullopt;
  const std::string* text = it->second.text();
  if (text == nullptr || text->empty()) return std::nullopt;
  return *text;
}

}  // namespace

std::optional<std::string> underlyingErrorText(const Foundation::AnyError& error) {
  if (!error) return std::nullopt;
  const auto* own = dynamic_cast<const TolvaneError*>(error.get());
  if (own == nullptr) return ownDescription(*error);
  std::string text = own->failureReasonMessage().unredacted();
  if (text.empty()) return std::nullopt;
  auto submit = own->submit();
  if (!submit) return text;
  try {
    return encodeJSONString(ErrorSubmissionEnvelope{*submit, text},
                            [](const Foundation::Error& failure) { return failure.nsError(); });
  } catch (...) {
    return text;
  }
}

}  // namespace tolvane
