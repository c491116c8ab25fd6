#include "TolvaneIPC/ErrorSubmissionEnvelope.hpp"

#include "TolvaneIPC/JSON.hpp"
#include "TolvaneLog/TolvaneError.hpp"

namespace tolvane {

std::optional<std::string> underlyingErrorText(const Foundation::AnyError& error) {
  if (!error) return std::nullopt;
  const auto* own = dynamic_cast<const TolvaneError*>(error.get());
  if (own == nullptr) {
    // Another kind of error shows its platform description: its own text
    // when it has one, otherwise the platform's default rendering ("The
    // operation couldn’t be completed. (<domain> error <code>.)"). An empty
    // text of its own is no text.
    try {
      std::string text = error->localizedDescription();
      if (text.empty()) return std::nullopt;
      return text;
    } catch (...) {
      return std::nullopt;
    }
  }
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
