#pragma once

#include <cstdint>
#include <string>

#include "Foundation/Error.hpp"

namespace XPC {

// The error of a session's transport: its platform code (1 interrupted, 3
// invalid, 5 reply invalid, 6 code-signing requirement failed), whether the
// same session may be used again, and a reason for logs. Bridges to the
// domain "XPC.XPCRichError" with the platform code.
class XPCRichError : public Foundation::ErrorBase<XPCRichError> {
 public:
  // The platform codes that this transport produces.
  static constexpr std::int64_t kConnectionInterrupted = 1;
  static constexpr std::int64_t kConnectionInvalid = 3;
  static constexpr std::int64_t kReplyInvalid = 5;
  static constexpr std::int64_t kCodeSigningRequirementFailed = 6;

  XPCRichError(std::int64_t platformCode, bool canRetry, std::string reason)
      : platformCode_(platformCode), canRetry_(canRetry), reason_(std::move(reason)) {}

  // The peer closed or died; the next send on the same session starts over.
  static XPCRichError interrupted(std::string reason) {
    return XPCRichError(kConnectionInterrupted, true, std::move(reason));
  }
  // The session can no longer be used: cancelled, refused, never reached.
  static XPCRichError invalid(std::string reason) { return XPCRichError(kConnectionInvalid, false, std::move(reason)); }

  std::int64_t platformCode() const { return platformCode_; }
  bool canRetry() const { return canRetry_; }
  const std::string& reason() const { return reason_; }

  std::string typeName() const override { return "XPC.XPCRichError"; }
  std::int64_t errorCode() const override { return platformCode_; }
  std::string debugDescription() const override {
    return "XPCRichError(code: " + std::to_string(platformCode_) + ", canRetry: " + (canRetry_ ? "true" : "false") +
           ", reason: " + reason_ + ")";
  }

 private:
  std::int64_t platformCode_;
  bool canRetry_;
  std::string reason_;
};

}  // namespace XPC
