#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "TolvaneKit/Coding/JSONDecoder.hpp"

namespace sample {

// A value read as the first kind that fits, as a free-form value reads: a
// Boolean, a number, a text, an object (whose "n" is tried as a number, then
// as a text), else an array of such values. Every failed try is an error
// thrown and dropped.
struct Probed {
  std::vector<Probed> elements;
};
inline Probed decode(tolvane::Decoder& decoder, tolvane::Tag<Probed>) {
  using tolvane::DecodingError;
  auto& single = decoder.singleValueContainer();
  try {
    (void)single.decode<bool>();
    return {};
  } catch (const DecodingError&) {
  }
  try {
    (void)single.decode<double>();
    return {};
  } catch (const DecodingError&) {
  }
  try {
    (void)single.decode<std::string>();
    return {};
  } catch (const DecodingError&) {
  }
  try {
    auto container = decoder.container();
    try {
      (void)container.decode<long>("n");
    } catch (const DecodingError&) {
      (void)container.decode<std::string>("n");
    }
    return {};
  } catch (const DecodingError&) {
  }
  Probed result;
  auto container = decoder.unkeyedContainer();
  while (!container.isAtEnd()) result.elements.push_back(container.decode<Probed>());
  try {
    (void)container.decode<long>();  // past the end
  } catch (const DecodingError&) {
  }
  return result;
}

// Keeps the error of a member that does not read, and reads on.
struct Lenient {
  std::vector<long> numbers;
  Foundation::AnyError dropped;
};
inline Lenient decode(tolvane::Decoder& decoder, tolvane::Tag<Lenient>) {
  Lenient result;
  auto container = decoder.unkeyedContainer();
  while (!container.isAtEnd()) {
    auto item = container.nestedContainer();
    try {
      result.numbers.push_back(item.decode<long>("n"));
    } catch (const tolvane::DecodingError&) {
      result.dropped = Foundation::currentError();
    }
  }
  return result;
}

// `depth` arrays around `inner`.
std::string nested(int depth, const std::string& inner) {
  return std::string(static_cast<std::size_t>(depth), '[') + inner + std::string(static_cast<std::size_t>(depth), ']');
}

}  // namespace sample

namespace {

using tolvane::DecodingError;
using tolvane::JSONDecoder;
using tolvane::coding_detail::codingPathsBuiltOnThisThread;

TEST(CodingPathTests, AFailedReadWhoseErrorIsDroppedBuildsNoCodingPath) {
  // Tried at depth 250, every kind but the one that fits fails; none of
  // those errors is read, so no path is built, whatever the depth.
  std::string text = sample::nested(250, R"([],true,1.5,"a",{"n":"x"},[[]])");
  const auto before = codingPathsBuiltOnThisThread();
  auto value = JSONDecoder().decode<sample::Probed>(text);
  EXPECT_EQ(codingPathsBuiltOnThisThread() - before, 0u);
  const sample::Probed* level = &value;
  for (int i = 0; i < 249; ++i) {
    ASSERT_EQ(level->elements.size(), 1u);
    level = &level->elements.front();
  }
  EXPECT_EQ(level->elements.size(), 6u);

  // An error that reaches the caller still names its place.
  try {
    (void)JSONDecoder().decode<sample::Probed>(sample::nested(3, "[null]"));
    FAIL() << "null read";
  } catch (const DecodingError& error) {
    EXPECT_EQ(error.kind(), DecodingError::Kind::valueNotFound);
    EXPECT_EQ(tolvane::describeCodingPath(error.codingPath()), "Index 0, Index 0, Index 0, Index 0");
    EXPECT_EQ(codingPathsBuiltOnThisThread() - before, 1u);
  }
}

TEST(CodingPathTests, AnErrorKeepsItsPathAfterTheDecodingEnds) {
  auto lenient = JSONDecoder().decode<sample::Lenient>(R"([{"n":1},{"n":"two"},{"n":3}])");
  EXPECT_EQ(lenient.numbers, (std::vector<long>{1, 3}));
  ASSERT_NE(lenient.dropped, nullptr);
  const auto* error = dynamic_cast<const DecodingError*>(lenient.dropped.get());
  ASSERT_NE(error, nullptr);
  ASSERT_EQ(error->codingPath().size(), 2u);
  EXPECT_EQ(error->codingPath()[0], tolvane::CodingKey("Index 1", 1, "_CodingKey"));
  EXPECT_EQ(error->codingPath()[1], tolvane::CodingKey("n"));
  EXPECT_EQ(error->debugDescription(),
            "typeMismatch(Swift.Int, Swift.DecodingError.Context(codingPath: [_CodingKey(stringValue: \"Index 1\", "
            "intValue: 1), CodingKeys(stringValue: \"n\", intValue: nil)], debugDescription: \"Expected to decode "
            "Int but found a string instead.\", underlyingError: nil))");
}

TEST(CodingPathTests, AnUnbuiltPathReadsTheSameFromSeveralThreads) {
  auto lenient = JSONDecoder().decode<sample::Lenient>(sample::nested(1, R"({"n":"x"})"));
  ASSERT_NE(lenient.dropped, nullptr);
  const auto* error = dynamic_cast<const DecodingError*>(lenient.dropped.get());
  ASSERT_NE(error, nullptr);
  std::vector<std::string> seen(4);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&, i] { seen[i] = tolvane::describeCodingPath(error->codingPath()); });
  }
  for (auto& thread : threads) thread.join();
  for (const auto& text : seen) EXPECT_EQ(text, "Index 0, n");
}

}  // namespace
