#pragma once

#include <concepts>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolvane::Log {

// Whether and how a record is submitted to the crash-report service: `ids`
// none keeps only a breadcrumb; empty submits an event grouped by the
// service; non-empty submits an event with `ids` as its fingerprint.
struct Submission {
  std::optional<std::vector<std::string>> ids;

  // true submits without a fingerprint; false does not submit.
  template <class Flag>
  requires std::same_as<Flag, bool> Submission(Flag submit) {
    if (submit) ids.emplace();
  }
  // The non-empty texts in order; only empty texts give an empty fingerprint.
  Submission(std::initializer_list<std::string_view> texts) : Submission(std::vector<std::string_view>(texts)) {}
  template <class Sequence>
  requires requires(const Sequence& sequence) { std::string_view(*std::begin(sequence)); }
  explicit Submission(const Sequence& texts) {
    ids.emplace();
    for (const auto& text : texts) {
      if (!std::string_view(text).empty()) ids->emplace_back(text);
    }
  }

  // Returns the given submission, else one that submits without a
  // fingerprint when `submitErrorsByDefault` is set and does not otherwise.
  static Submission resolveErrorDefault(const std::optional<Submission>& submission, bool submitErrorsByDefault) {
    return submission ? *submission : Submission(submitErrorsByDefault);
  }

  Submission& operator+=(const Submission& other) {
    if (!other.ids) return *this;
    if (!ids) {
      ids = other.ids;
    } else {
      ids->insert(ids->end(), other.ids->begin(), other.ids->end());
    }
    return *this;
  }
  // Appends a non-empty text to the fingerprint (making one if there was none).
  Submission& operator+=(std::string_view text) {
    if (text.empty()) return *this;
    if (!ids) ids.emplace();
    ids->emplace_back(text);
    return *this;
  }
  Submission& operator+=(const char* text) { return *this += std::string_view(text); }
  friend Submission operator+(Submission left, const Submission& right) { return left += right; }
  friend Submission operator+(Submission left, std::string_view right) { return left += right; }
  friend Submission operator+(Submission left, const char* right) { return left += right; }

  bool operator==(const Submission&) const = default;
};

}  // namespace tolvane::Log
