#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "TolvaneIPC/WebViewLogger.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/MainActorLoop.hpp"

namespace {

using namespace tolvane;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

struct Record {
  FrontendIdentifier page;
  Log::Level level;
  std::string message;
  bool operator==(const Record&) const = default;
};
struct PerformanceEntry {
  std::string page;
  std::string message;
  std::optional<std::string> timestamp;
  bool operator==(const PerformanceEntry&) const = default;
};

// What one logger wrote. Touched on the main thread only, read by the test
// after its main-thread work has ended.
struct Written {
  std::vector<Record> records;
  std::vector<PerformanceEntry> performance;
};

class WebViewLoggerTest : public ::testing::Test {
 protected:
  // Runs `work` on the main thread and waits for it.
  template <class F>
  void onMain(F work) {
    tolvane::testing::runBlocking(
        [&work]() -> Async<void> {
          work();
          co_return;
        },
        loop_.executor());
  }

  std::unique_ptr<WebViewLogger> makeLogger(FrontendIdentifier page, bool metricsOn) {
    std::unique_ptr<WebViewLogger> logger;
    auto written = written_;
    onMain([&] {
      std::optional<WebViewLogger::PerformanceLogger> performance;
      if (metricsOn) {
        performance = [written](std::string_view id, const std::string& message,
                                const std::optional<std::string>& timestamp) {
          written->performance.push_back({std::string(id), message, timestamp});
        };
      }
      logger = std::make_unique<WebViewLogger>(
          page,
          [written](FrontendIdentifier id, Log::Level level, const std::string& message) {
            written->records.push_back({id, level, message});
          },
          std::move(performance));
    });
    return logger;
  }

  void post(WebViewLogger& logger, PropertyList body) {
    onMain([&] {
      WebKit::WKUserContentController controller;
      logger.userContentController(controller, WebKit::WKScriptMessage{"logger", std::move(body)});
    });
  }

  static PropertyList entry(PropertyList::Dictionary members) { return PropertyList(std::move(members)); }

  tolvane::testing::MainActorLoop loop_;
  std::shared_ptr<Written> written_ = std::make_shared<Written>();
};

TEST_F(WebViewLoggerTest, MapsLevelTextsToNativeLevels) {
  auto logger = makeLogger(FrontendIdentifier::settings, false);
  const std::pair<const char*, Log::Level> cases[] = {
      {"debug", Log::Level::debug}, {"info", Log::Level::info},   {"warning", Log::Level::warning},
      {"error", Log::Level::error}, {"fatal", Log::Level::fault}, {"Warning", Log::Level::error},
      {"trace", Log::Level::error}, {"", Log::Level::error},
  };
  for (const auto& [text, level] : cases) {
    post(*logger, entry({{"message", PropertyList(std::string("at ") + text)}, {"level", PropertyList(text)}}));
  }
  ASSERT_EQ(written_->records.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(written_->records[i],
              (Record{FrontendIdentifier::settings, cases[i].second, std::string("at ") + cases[i].first}))
        << cases[i].first;
  }
  EXPECT_TRUE(written_->performance.empty());
}

TEST_F(WebViewLoggerTest, MalformedEntriesBecomeOneErrorRecordNamingThePage) {
  auto logger = makeLogger(FrontendIdentifier::main, true);
  const PropertyList bodies[] = {
      entry({{"level", PropertyList("info")}}),
      entry({{"message", PropertyList("hi")}}),
      entry({{"message", PropertyList(Number::int64(3))}, {"level", PropertyList("info")}}),
      entry({{"message", PropertyList("hi")}, {"level", PropertyList(true)}}),
      entry({}),
      PropertyList("just text"),
      PropertyList(PropertyList::Array{PropertyList("hi")}),
      PropertyList(),
  };
  for (const auto& body : bodies) post(*logger, body);
  ASSERT_EQ(written_->records.size(), std::size(bodies));
  for (const auto& record : written_->records) {
    EXPECT_EQ(record, (Record{FrontendIdentifier::main, Log::Level::error, "Failed to parse log from main"}));
  }
}

TEST_F(WebViewLoggerTest, PerformanceEntriesGoToThePerformanceLogWithATextTimestampOnly) {
  auto logger = makeLogger(FrontendIdentifier::settings, true);
  post(*logger, entry({{"message", PropertyList("render")},
                       {"level", PropertyList("performance")},
                       {"timestamp", PropertyList("12:00:01.250")}}));
  post(*logger, entry({{"message", PropertyList("layout")},
                       {"level", PropertyList("performance")},
                       {"timestamp", PropertyList(Number::float64(1712.5))}}));
  post(*logger, entry({{"message", PropertyList("paint")}, {"level", PropertyList("performance")}}));
  std::vector<PerformanceEntry> expected{
      {"settings", "--- Initialization", std::nullopt},
      {"settings", "render", "12:00:01.250"},
      {"settings", "layout", std::nullopt},
      {"settings", "paint", std::nullopt},
  };
  EXPECT_EQ(written_->performance, expected);
  EXPECT_TRUE(written_->records.empty());
}

TEST_F(WebViewLoggerTest, WithoutPerformanceMetricsPerformanceEntriesProduceNothing) {
  auto logger = makeLogger(FrontendIdentifier::notes, false);
  post(*logger, entry({{"message", PropertyList("render")},
                       {"level", PropertyList("performance")},
                       {"timestamp", PropertyList("1")}}));
  EXPECT_TRUE(written_->performance.empty());
  EXPECT_TRUE(written_->records.empty());
  EXPECT_EQ(logger->webViewId(), FrontendIdentifier::notes);
}

TEST(WebViewLoggerDeathTest, RunsOnlyOnTheMainThread) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(WebViewLogger(
                   FrontendIdentifier::main, [](auto, auto, const auto&) {}, std::nullopt),
               "Incorrect actor executor assumption");
}

}  // namespace
