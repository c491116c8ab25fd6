#pragma once

#include <optional>
#include <string>
#include <utility>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

// The error as which every IPC failure is thrown: a reason with a fixed text
// (`IPCErrorReason` for outgoing calls, `RequestHandlerErrorReason` for
// native handlers) and the error that caused it, if any. Its texts are the
// reason's; the underlying error does not change them. Immutable once built.
template <class Reason>
class UnderlyingError final : public Foundation::ErrorBase<UnderlyingError<Reason>> {
 public:
  explicit UnderlyingError(Reason reason, Foundation::AnyError underlying = nullptr)
      : reason_(std::move(reason)), underlying_(std::move(underlying)) {}

  const Reason& reason() const { return reason_; }
  const Foundation::AnyError& underlying() const { return underlying_; }

  // "TolvaneIPC.UnderlyingError<TolvaneIPC.IPCErrorReason>".
  std::string typeName() const override {
    return "TolvaneIPC.UnderlyingError<" + typeNameInfo<Reason>().qualifiedName + ">";
  }
  std::optional<std::string> errorDescription() const override { return reason_.errorDescription(); }
  std::optional<std::string> failureReason() const override { return reason_.failureReason(); }
  std::optional<std::string> helpAnchor() const override { return reason_.helpAnchor(); }
  // The underlying error travels in the platform form's user info, so that
  // logs and reports can show the cause.
  Foundation::UserInfo errorUserInfo() const override {
    Foundation::UserInfo info;
    if (underlying_) info.emplace(Foundation::NSUnderlyingErrorKey, underlying_);
    return info;
  }
  std::string debugDescription() const override {
    return "UnderlyingError<" + typeNameInfo<Reason>().name + ">(reason: " + reason_.debugDescription() +
           ", underlying: " + (underlying_ ? underlying_->debugDescription() : std::string("nil")) + ")";
  }

 private:
  Reason reason_;
  Foundation::AnyError underlying_;
};

}  // namespace tolvane
