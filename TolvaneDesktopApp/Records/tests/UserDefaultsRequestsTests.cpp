#include <gtest/gtest.h>

#include <string>

#include "TolvaneDesktopApp/Records/UserDefaultsRequests.hpp"
#include "TolvaneIPC/JSON.hpp"

using namespace tolvane;

namespace {

using Value = UserDefaultsGetRequestOutput;

TEST(UserDefaultsRequestsTest, ValuesDeepDownBuildNoCodingPath) {
  // Each value below is tried as several kinds before the one that fits
  // (true after four); at depth 250 those failed tries must not build the
  // 250-key path.
  const std::string inner = R"([],true,1.5,"a",7,[[false]])";
  std::string text = std::string(250, '[') + inner + std::string(250, ']');
  const auto before = coding_detail::codingPathsBuiltOnThisThread();
  Value value = JSON::decoder().decode<Value>(text);
  EXPECT_EQ(coding_detail::codingPathsBuiltOnThisThread() - before, 0u);
  const Value* level = &value;
  for (int i = 0; i < 249; ++i) {
    const auto* elements = std::get_if<Value::Array>(&level->value);
    ASSERT_TRUE(elements != nullptr && elements->size() == 1) << i;
    level = &elements->front();
  }
  EXPECT_EQ(*level, JSON::decoder().decode<Value>("[" + inner + "]"));
}

}  // namespace
