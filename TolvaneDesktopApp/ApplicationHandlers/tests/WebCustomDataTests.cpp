#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "Foundation/Data.hpp"
#include "TolvaneDesktopApp/ApplicationHandlers/SyntheticCopy.hpp"

namespace {

using tolvane::ApplicationHandlers::parseWebCustomData;
using Entries = std::map<std::string, std::string>;

// Builds a pickle as Chromium writes one: a payload-size header (not
// checked), the count, then each string as its UTF-16 unit count, the
// units little-endian and padding to 4 bytes.
class Pickle {
 public:
  Pickle() { putUInt32(0); }
  Pickle& putUInt32(std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    return *this;
  }
  Pickle& putUnits(const std::u16string& units, bool pad = true) {
    putUInt32(static_cast<std::uint32_t>(units.size()));
    for (char16_t unit : units) {
      bytes_.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      bytes_.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    while (pad && bytes_.size() % 4 != 0) bytes_.push_back(0xEE);
    return *this;
  }
  Pickle& truncate(std::size_t bytes) {
    bytes_.resize(bytes_.size() - bytes);
    return *this;
  }
  Foundation::Data data() const { return Foundation::Data(bytes_); }

 private:
  std::vector<std::uint8_t> bytes_;
};

Pickle withEntries(const std::vector<std::pair<std::u16string, std::u16string>>& entries) {
  Pickle pickle;
  pickle.putUInt32(static_cast<std::uint32_t>(entries.size()));
  for (const auto& [key, value] : entries) pickle.putUnits(key).putUnits(value);
  return pickle;
}

struct CustomDataCase {
  const char* name;
  Foundation::Data data;
  std::optional<Entries> expected;
};

TEST(WebCustomDataTest, ReadsWhatIsWellFormedAndNothingOfWhatIsNot) {
  std::vector<std::pair<std::u16string, std::u16string>> sixtyFour;
  Entries sixtyFourExpected;
  for (int index = 0; index < 64; ++index) {
    auto text = std::to_string(index);
    sixtyFour.emplace_back(u"type/" + std::u16string(text.begin(), text.end()), u"v");
    sixtyFourExpected["type/" + text] = "v";
  }
  auto sixtyFive = sixtyFour;
  sixtyFive.emplace_back(u"type/64", u"v");

  const std::vector<CustomDataCase> cases = {
      {"fewer than 4 bytes", Foundation::Data({0x00, 0x00, 0x00}), std::nullopt},
      {"a header without a count", Pickle().data(), std::nullopt},
      {"a count of 0", Pickle().putUInt32(0).data(), std::nullopt},
      {"a count of 65", withEntries(sixtyFive).data(), std::nullopt},
      {"64 entries", withEntries(sixtyFour).data(), sixtyFourExpected},
      {"one entry", withEntries({{u"text/x-a", u"b"}}).data(), Entries{{"text/x-a", "b"}}},
      // "abc" is 6 bytes: two bytes of padding come before the value's length.
      {"an odd-length string padded to 4 bytes", withEntries({{u"abc", u"defgh"}}).data(), Entries{{"abc", "defgh"}}},
      {"padding not skipped is misread", Pickle().putUInt32(1).putUnits(u"abc", false).putUnits(u"d").data(),
       std::nullopt},
      {"a repeated key keeps the last value", withEntries({{u"k", u"first"}, {u"k", u"second"}}).data(),
       Entries{{"k", "second"}}},
      {"a surrogate pair", withEntries({{u"k", u"\U0001F600"}}).data(), Entries{{"k", "\xF0\x9F\x98\x80"}}},
      {"a string cut short", withEntries({{u"key", u"value"}}).truncate(5).data(), std::nullopt},
      {"a missing value", Pickle().putUInt32(1).putUnits(u"key").data(), std::nullopt},
      {"a count larger than the entries", Pickle().putUInt32(2).putUnits(u"k").putUnits(u"v").data(), std::nullopt},
      {"an unpaired high surrogate", withEntries({{u"k", std::u16string(1, char16_t(0xD800))}}).data(), std::nullopt},
      {"an unpaired low surrogate", withEntries({{std::u16string(1, char16_t(0xDC00)), u"v"}}).data(), std::nullopt},
      {"a length of 0xFFFFFFFF", Pickle().putUInt32(1).putUInt32(0xFFFFFFFF).putUInt32(0).data(), std::nullopt},
      {"a length of 0x80000000", Pickle().putUInt32(1).putUInt32(0x80000000).putUInt32(0).data(), std::nullopt},
      {"a count of 0xFFFFFFFF", Pickle().putUInt32(0xFFFFFFFF).data(), std::nullopt},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    EXPECT_EQ(parseWebCustomData(testCase.data), testCase.expected);
  }
}

TEST(WebCustomDataTest, EmptyStringsAreEntriesToo) {
  auto parsed = parseWebCustomData(withEntries({{u"", u""}, {u"k", u""}}).data());
  ASSERT_TRUE(parsed);
  EXPECT_EQ(*parsed, (Entries{{"", ""}, {"k", ""}}));
}

}  // namespace
