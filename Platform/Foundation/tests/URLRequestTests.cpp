#include <gtest/gtest.h>

#include "Foundation/URLRequest.hpp"

namespace Foundation {
namespace {

TEST(URLRequestTests, HeaderFieldsAreFoundWithoutLetterCase) {
  URLRequest request(*URL::fromString("ipc://image/x"));
  request.allHTTPHeaderFields.emplace("Content-Type", "image/png");
  EXPECT_EQ(request.value("content-type"), "image/png");
  EXPECT_EQ(request.value("CONTENT-TYPE"), "image/png");
  EXPECT_EQ(request.value("Content-Length"), std::nullopt);
  EXPECT_EQ(request.httpMethod, "GET");
  EXPECT_EQ(request.timeoutInterval, 60.0);
  EXPECT_EQ(request.cachePolicy, URLRequestCachePolicy::useProtocolCachePolicy);
}

}  // namespace
}  // namespace Foundation
