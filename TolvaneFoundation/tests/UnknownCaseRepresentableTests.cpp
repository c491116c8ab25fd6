#include <gtest/gtest.h>

#include <array>
#include <string_view>

#include "TolvaneFoundation/UnknownCaseRepresentable.hpp"
#include "TolvaneKit/Coding/JSONDecoder.hpp"

namespace sample {

enum class Key { a, b, unknown };

std::string_view rawValue(Key key) {
  switch (key) {
    case Key::a:
      return "a";
    case Key::b:
      return "b";
    case Key::unknown:
      return "c";
  }
  return "";
}
constexpr Key unknownCase(tolvane::Tag<Key>) { return Key::unknown; }
// Decoding never fails: an unknown raw value gives the unknown case.
inline std::optional<Key> fromRawValue(tolvane::Tag<Key>, std::string_view raw) {
  return tolvane::fromRawValueOrUnknown<Key>(raw);
}

}  // namespace sample

template <>
std::span<const sample::Key> tolvane::allCases<sample::Key>() {
  static constexpr std::array<sample::Key, 3> kCases = {sample::Key::a, sample::Key::b, sample::Key::unknown};
  return kCases;
}

namespace {

using sample::Key;

TEST(UnknownCaseRepresentableTest, UnknownRawValuesGiveTheUnknownCase) {
  static_assert(tolvane::UnknownCaseRepresentable<Key>);
  EXPECT_EQ(tolvane::fromRawValueOrUnknown<Key>(std::string_view("b")), Key::b);
  EXPECT_EQ(tolvane::fromRawValueOrUnknown<Key>(std::string_view("c")), Key::unknown);
  EXPECT_EQ(tolvane::fromRawValueOrUnknown<Key>(std::string_view("z")), Key::unknown);
  EXPECT_EQ(tolvane::JSONDecoder().decode<std::vector<Key>>(R"(["a","z"])"), (std::vector<Key>{Key::a, Key::unknown}));
}

}  // namespace
