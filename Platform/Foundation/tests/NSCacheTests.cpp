/*
 * Checks that the cache holds its count limit, drops the entry unused for longest and stays within
 * the limit when four threads share it.
 */
#include "Foundation/NSCache.hpp"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace Foundation {
namespace {

TEST(NSCacheTest, KeepsAtMostItsCountEvictingTheLeastRecentlyUsed) {
  NSCache<std::string, int> cache(2);
  cache.setObject(1, "a");
  cache.setObject(2, "b");
  EXPECT_EQ(cache.objectForKey("a"), 1);  // "b" is now the least recently used
  cache.setObject(3, "c");
  EXPECT_EQ(cache.objectForKey("b"), std::nullopt);
  EXPECT_EQ(cache.objectForKey("a"), 1);
  EXPECT_EQ(cache.objectForKey("c"), 3);
  // Writing an existing key replaces its value and adds no entry, so the count stays 2.
  cache.setObject(4, "a");
  EXPECT_EQ(cache.objectForKey("a"), 4);
  EXPECT_EQ(cache.countForTesting(), 2U);
  cache.removeAllObjects();
  EXPECT_EQ(cache.objectForKey("a"), std::nullopt);
}

TEST(NSCacheTest, ThreadsReadAndWriteItAtOnce) {
  NSCache<int, int> cache(64);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&cache, t] {
      for (int i = 0; i < 1000; ++i) {
        // The 100 keys exceed the limit of 64, so entries are evicted while other threads read.
        // Values run from 0 to 2997, never negative.
        cache.setObject(i * t, i % 100);
        if (auto value = cache.objectForKey(i % 100)) {
          EXPECT_GE(*value, 0);
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_LE(cache.countForTesting(), 64U);
}

}  // namespace
}  // namespace Foundation
