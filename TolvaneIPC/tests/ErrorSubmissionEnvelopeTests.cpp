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
    std::optional<std::string> text;
  };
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
      {"platform, undescribed", std::make_shared<Foundation::NSError>("D", 1), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(underlyingErrorText(c.error), c.text) << c.name;
}

}  // namespace
