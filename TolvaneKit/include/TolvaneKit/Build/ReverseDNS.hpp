#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "Foundation/Error.hpp"

namespace tolvane {

// A validated dotted name such as the bundle identifier
// "com.tolvane-m.macos", from which service names, log subsystems, error
// domains, queue labels and folder names are derived by appending
// components. The name holds only ASCII letters, digits, "-" and "."; a
// hyphen or full stop is never first, never last and never follows a full
// stop. A plain value, safe to share between threads.
class ReverseDNS {
 public:
  // Thrown by `appending` for a component that breaks the character rule.
  // An enumeration with one case, `invalidComponent`, carrying the component
  // exactly as given.
  class Error : public Foundation::ErrorBase<Error> {
   public:
    enum class Kind { invalidComponent };

    static Error invalidComponent(std::string component) { return Error(std::move(component)); }

    Kind kind() const { return Kind::invalidComponent; }
    const std::string& component() const { return component_; }

    std::string typeName() const override { return "TolvaneKit.ReverseDNS.Error"; }
    std::int64_t errorCode() const override { return static_cast<std::int64_t>(kind()); }
    std::string debugDescription() const override;

    bool operator==(const Error& other) const { return component_ == other.component_; }

   private:
    explicit Error(std::string component) : component_(std::move(component)) {}
    std::string component_;
  };

  // Makes a name from a literal written in code; stops the process when the
  // literal breaks the character rule (a programming error). Use `from` for
  // text that comes from outside.
  explicit ReverseDNS(const char* literal);

  // Returns the name when `text` satisfies the character rule, else nothing.
  static std::optional<ReverseDNS> from(std::string_view text);

  // Returns the components joined by "." when each one satisfies the
  // character rule on its own, else nothing (an empty component included).
  static std::optional<ReverseDNS> fromComponents(std::initializer_list<std::string_view> components);

  // Returns whether `text` satisfies the character rule of names.
  static bool isValid(std::string_view text);

  // Returns this name with each component appended after a "."; an empty
  // component is skipped. Throws `Error::invalidComponent` for the first
  // component that breaks the character rule. A component may itself hold
  // full stops ("focus.websiteBlockedActivityEvent" appends two labels).
  template <class... Components>
  ReverseDNS appending(const Components&... components) const {
    const std::string_view texts[] = {std::string_view(components)...};
    return appendingComponents(texts);
  }
  ReverseDNS appendingComponents(std::span<const std::string_view> components) const;

  // The identifier of the running program, read once from the build.
  static const ReverseDNS& current();

  const std::string& rawValue() const { return rawValue_; }
  const std::string& description() const { return rawValue_; }

  // Joins two names by "."; both are valid, so the result is.
  friend ReverseDNS operator+(const ReverseDNS& lhs, const ReverseDNS& rhs);
  ReverseDNS& operator+=(const ReverseDNS& other);

  bool operator==(const ReverseDNS&) const = default;
  bool operator==(std::string_view text) const { return rawValue_ == text; }
  bool operator==(const char* text) const { return rawValue_ == text; }

 private:
  struct Unchecked {};
  ReverseDNS(Unchecked, std::string rawValue) : rawValue_(std::move(rawValue)) {}

  std::string rawValue_;
};

}  // namespace tolvane

template <>
struct std::hash<tolvane::ReverseDNS> {
  std::size_t operator()(const tolvane::ReverseDNS& name) const noexcept {
    return std::hash<std::string>{}(name.rawValue());
  }
};
