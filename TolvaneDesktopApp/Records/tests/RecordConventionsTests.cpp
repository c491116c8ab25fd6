#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "RecordTestSupport.hpp"
#include "TolvaneKit/Coding/Codable.hpp"

namespace sample {

// A small record with one field of each kind the presence and typing rules
// speak of.
struct Record {
  std::string name;
  std::optional<std::string> note;
  long count = 0;
  std::int32_t small = 0;
  bool flag = false;
  bool operator==(const Record&) const = default;
};
BOOST_DESCRIBE_STRUCT(Record, (), (name, note, count, small, flag))

}  // namespace sample

namespace {

using namespace tolvane;
using sample::Record;
using Kind = DecodingError::Kind;

TEST(RecordConventionsTest, WritesKeysInDeclaredOrderAndLeavesAnAbsentOptionalOut) {
  tolvane::testing::expectGoldens({
      tolvane::testing::golden(Record{"a", std::nullopt, 3, -4, true},
                               R"({"name":"a","count":3,"small":-4,"flag":true})"),
      tolvane::testing::golden(Record{"a", "n", 0, 0, false},
                               R"({"name":"a","note":"n","count":0,"small":0,"flag":false})"),
  });
}

TEST(RecordConventionsTest, ReadsByThePresenceAndTypingRules) {
  struct Case {
    const char* json;
    std::optional<Record> expected;  // nothing: decoding fails
    std::optional<Kind> failure;
  };
  const Record base{"a", std::nullopt, 3, 4, true};
  Record withNote = base;
  withNote.note = "n";
  const std::vector<Case> cases{
      {R"({"name":"a","count":3,"small":4,"flag":true})", base, {}},
      // A null optional is absent; an unknown key is ignored.
      {R"({"name":"a","note":null,"count":3,"small":4,"flag":true})", base, {}},
      {R"({"name":"a","note":"n","count":3,"small":4,"flag":true,"extra":[1]})", withNote, {}},
      // A whole number with a fraction of zero is an integer.
      {R"({"name":"a","count":3.0,"small":4,"flag":true})", base, {}},
      // A missing or null required key fails the record.
      {R"({"count":3,"small":4,"flag":true})", std::nullopt, Kind::keyNotFound},
      {R"({"name":null,"count":3,"small":4,"flag":true})", std::nullopt, Kind::valueNotFound},
      // Wrong kinds and numbers that do not fit.
      {R"({"name":"a","count":3.5,"small":4,"flag":true})", std::nullopt, Kind::dataCorrupted},
      {R"({"name":"a","count":3,"small":2147483648,"flag":true})", std::nullopt, Kind::dataCorrupted},
      {R"({"name":"a","count":3,"small":-2147483649,"flag":true})", std::nullopt, Kind::dataCorrupted},
      {R"({"name":"a","count":3,"small":4,"flag":1})", std::nullopt, Kind::typeMismatch},
      {R"({"name":"a","count":"3","small":4,"flag":true})", std::nullopt, Kind::typeMismatch},
      {R"({"name":"a","note":7,"count":3,"small":4,"flag":true})", std::nullopt, Kind::typeMismatch},
  };
  for (const auto& c : cases) {
    if (c.expected) {
      EXPECT_EQ(JSON::decoder().decode<Record>(c.json), *c.expected) << c.json;
    } else {
      EXPECT_EQ(tolvane::testing::decodingFailure<Record>(c.json).kind(), *c.failure) << c.json;
    }
  }
  // The limits of a 32-bit field are themselves accepted.
  EXPECT_EQ(JSON::decoder().decode<Record>(R"({"name":"a","count":3,"small":-2147483648,"flag":true})").small,
            INT32_MIN);
}

}  // namespace
