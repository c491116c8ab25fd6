#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "Foundation/Error.hpp"
#include "TolvaneKit/Coding/TypeName.hpp"

namespace tolvane {

// The shared shape of the IPC failure reasons: an enumeration whose cases
// are structs, each with its `kName` and its fixed `description()`, and
// `debugValues()` (the payload as the original language prints it, "" for
// none). Reasons are errors of their own: the description is never absent.
//
// The code of a case is its position. The original language numbers cases
// with payloads first, then the rest; every reason here declares its cases
// with payloads first, so both orders agree.
template <class Derived, class... Cases>
class ErrorReason : public Foundation::ErrorBase<Derived> {
 public:
  using Case = std::variant<Cases...>;

  // Made from one of its cases.
  template <class C>
  requires(std::is_same_v<C, Cases> || ...) ErrorReason(C value) : value_(std::move(value)) {}

  const Case& value() const { return value_; }
  template <class C>
  const C* as() const {
    return std::get_if<C>(&value_);
  }
  template <class C>
  bool is() const {
    return std::holds_alternative<C>(value_);
  }

  std::string typeName() const override { return typeNameInfo<Derived>().qualifiedName; }
  std::int64_t errorCode() const override { return static_cast<std::int64_t>(value_.index()); }
  std::optional<std::string> errorDescription() const override {
    return std::visit([](const auto& c) { return std::string(c.description()); }, value_);
  }
  // "TolvaneIPC.IPCErrorReason.serverError(message: \"abc\", code: 3)".
  std::string debugDescription() const override {
    return std::visit(
        [this](const auto& c) { return typeName() + "." + std::string(c.kName) + std::string(c.debugValues()); },
        value_);
  }

  bool operator==(const ErrorReason& other) const { return value_ == other.value_; }

 private:
  Case value_;
};

namespace error_reason_detail {
// A case without payload.
template <class Self>
struct Plain {
  std::string_view debugValues() const { return {}; }
  bool operator==(const Plain&) const = default;
};
// A case whose payload is one detail text, described after a fixed prefix.
template <class Self>
struct WithDetail {
  std::string detail;
  std::string description() const { return std::string(Self::kPrefix) + detail; }
  std::string debugValues() const;
  bool operator==(const WithDetail&) const = default;
};
// The text as the original language's debug printing quotes it.
std::string debugQuoted(std::string_view text);
template <class Self>
std::string WithDetail<Self>::debugValues() const {
  std::string text = "(";
  text += debugQuoted(detail);
  text += ")";
  return text;
}
}  // namespace error_reason_detail

}  // namespace tolvane
