/*
 * Checks the exact JSON of a submission envelope and the text drawn from different kinds of error.
 * Both tests walk a table of cases and share no state, so they can run in either order.
 */
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "TolvaneIPC/ErrorSubmissionEnvelope.hpp"
#include "TolvaneIPC/IPCErrorReason.hpp"
#include "TolvaneIPC/JSON.hpp"
#include "TolvaneIPC/Log+IPC.hpp"
#include "TolvaneIPC/UnderlyingError.hpp"
#include "TolvaneLog/CommonError.hpp"

namespace {

using namespace tolvane;
using IPCError = CommonError<Log::Domains::IPC>;

// An error of another module that gives no text of its own.
class SilentEnvelopeError : public Foundation::ErrorBase<SilentEnvelopeError> {
 public:
  // This name stands as the domain in the platform's default sentence, which the last case below
  // expects together with code 1.
  std::string typeName() const override { return "TolvaneIPCTests.SilentEnvelopeError"; }
};

// Comparing whole strings pins the key order and the escaping as well as the values: "/" is
// written as "\/", and an empty message still gets its key.
TEST(ErrorSubmissionEnvelopeTest, EncodesSubmitFirstUnderItsOwnKey) {
  struct Case {
    ErrorSubmission submit;
    std::string message;
    std::string bytes;
  };
  const Case cases[] = {
      {ErrorSubmission::oncePerDay, "abc", R"({"__tolvaneErrorSubmission":"once-per-day","message":"abc"})"},
      {ErrorSubmission::always, "a/b \"c\"", R"({"__tolvaneErrorSubmission":"always","message":"a\/b \"c\""})"},
      {ErrorSubmission::never, "", R"({"__tolvaneErrorSubmission":"never","message":""})"},
  };
  for (const auto& c : cases) EXPECT_EQ(JSON::encoder().encode(ErrorSubmissionEnvelope{c.submit, c.message}), c.bytes);
}

TEST(ErrorSubmissionEnvelopeTest, UnderlyingErrorTextPerKindOfError) {
  struct Case {
    const char* name;
    Foundation::AnyError error;
    // No value means that the error offers no text, which makes replyMessage fall back to the
    // reason's own description.
    std::optional<std::string> text;
  };
  // An empty text and a missing one differ: an empty description gives no value, while an absent
  // one gives the platform's default sentence. An empty failure reason also wins over its
  // submission setting, because underlyingErrorText tests for emptiness before it looks at the
  // setting.
  const Case cases[] = {
      {"none", nullptr, std::nullopt},
      {"own", std::make_shared<IPCError>(Log::Domains::IPC{}, "abc"), "abc"},
      {"own, submitted", std::make_shared<IPCError>(Log::Domains::IPC{}, "abc", ErrorSubmission::oncePerDay),
       R"({"__tolvaneErrorSubmission":"once-per-day","message":"abc"})"},
      {"own, empty", std::make_shared<IPCError>(Log::Domains::IPC{}, "", ErrorSubmission::always), std::nullopt},
      {"localized", std::make_shared<UnderlyingError<IPCErrorReason>>(IPCErrorReason::requestTimedOut()),
       "Request timed out"},
      {"platform, described",
       std::make_shared<Foundation::NSError>("D", 1,
                                             Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, "x"}}),
       "x"},
      {"platform, empty description",
       std::make_shared<Foundation::NSError>("D", 1, Foundation::UserInfo{{Foundation::NSLocalizedDescriptionKey, ""}}),
       std::nullopt},
      // An error without a text of its own shows the platform's
      // description, as a reply does.
      {"platform, undescribed", std::make_shared<Foundation::NSError>("D", 1),
       "The operation couldn\u2019t be completed. (D error 1.)"},
      {"platform, reason only",
       std::make_shared<Foundation::NSError>("D", 2,
                                             Foundation::UserInfo{{Foundation::NSLocalizedFailureReasonErrorKey, "r"}}),
       "The operation couldn\u2019t be completed. r"},
      {"other kind, silent", std::make_shared<SilentEnvelopeError>(),
       "The operation couldn\u2019t be completed. (TolvaneIPCTests.SilentEnvelopeError error 1.)"},
  };
  // The name is printed on failure, since the two compared texts alone may not tell which case
  // failed.
  for (const auto& c : cases) EXPECT_EQ(underlyingErrorText(c.error), c.text) << c.name;
}

}  // namespace
