#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ApplicationServices/CGGeometry.hpp"
#include "ApplicationServicesTesting/FakeWindowListService.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneLog/TolvaneError.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"
#include "TolvaneMacOSUtils/Accessibility/CGWindow.hpp"

using namespace tolvane;
using namespace ApplicationServices;
using ApplicationServices::testing::FakeWindowListService;
using ApplicationServices::testing::WindowEntry;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

namespace {

class CGWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Log::setSystemLogs(Log::SystemSettings(false, false));
    installWindowListService(list_);
  }
  void TearDown() override { installWindowListService(nullptr); }

  std::vector<CGWindow> windows() {
    std::vector<CGWindow> result;
    for (const auto& window : CGWindow::allWindows()) result.push_back(window);
    return result;
  }

  std::shared_ptr<FakeWindowListService> list_ = std::make_shared<FakeWindowListService>();
  tolvane::testing::LoggingScope logging_;
};

bool logged(const tolvane::testing::LoggingScope& logging, const std::string& text) {
  auto texts = logging.systemLog().texts();
  return std::any_of(texts.begin(), texts.end(), [&](const std::string& line) { return line.find(text) != line.npos; });
}

}  // namespace

TEST_F(CGWindowTest, EntriesThatMakeNoRecordAreSkipped) {
  list_->addEntry(PropertyList("not a dictionary"), true);
  list_->addEntry(PropertyList::Dictionary{}, true);
  list_->addEntry(PropertyList::Dictionary{{kCGWindowName, "no number"}}, true);
  list_->addEntry(PropertyList::Dictionary{{kCGWindowNumber, "12"}}, true);
  list_->addWindow({7, 42, 0, Foundation::CGRect{{1, 2}, {3, 4}}, "kept"}, true);
  auto listed = windows();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, 7u);
  EXPECT_EQ(listed[0].processIdentifier(), 42);
  EXPECT_EQ(listed[0].bounds(), (Foundation::CGRect{{1, 2}, {3, 4}}));
  EXPECT_EQ(listed[0].name(), "kept");
  // The sequence walks its snapshot again.
  auto sequence = CGWindow::allWindows();
  EXPECT_EQ(std::distance(sequence.begin(), sequence.end()), 1);
  EXPECT_EQ(std::distance(sequence.begin(), sequence.end()), 1);
}

TEST_F(CGWindowTest, AMissingLayerLogsItsWarningAndAMissingNameLogsNothing) {
  list_->addWindow({7, 42, std::nullopt, std::nullopt, std::nullopt}, true);
  auto listed = windows();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_FALSE(listed[0].name());
  EXPECT_FALSE(logged(logging_, "CGWindow info dictionary"));
  EXPECT_FALSE(listed[0].layer());
  EXPECT_TRUE(logged(logging_, "CGWindow info dictionary contains no kCGWindowLayer"));
  // A warning of the shared utilities' domain.
  auto records = logging_.systemLog().records();
  auto warning = std::find_if(records.begin(), records.end(), [](const auto& record) {
    return record.text.find("contains no kCGWindowLayer") != std::string::npos;
  });
  ASSERT_NE(warning, records.end());
  EXPECT_EQ(warning->type, tolvane::Log::SystemLogType::default_);
  EXPECT_EQ(warning->logger.category, "macos-utils");
  EXPECT_FALSE(listed[0].bounds());
  EXPECT_TRUE(logged(logging_, "CGWindow info dictionary contains no kCGWindowBounds"));
}

TEST_F(CGWindowTest, OnScreenAndVideoMemoryAcceptBooleansAndNumbers) {
  struct Row {
    PropertyList value;
    std::optional<bool> expected;
  };
  const std::vector<Row> rows{
      {true, true}, {false, false}, {Number::int32(1), true}, {Number::int32(0), false}, {"yes", std::nullopt}};
  for (const auto& row : rows) {
    list_->addEntry(PropertyList::Dictionary{{kCGWindowNumber, Number::int32(1)},
                                             {kCGWindowIsOnscreen, row.value},
                                             {kCGWindowBackingLocationVideoMemory, row.value}},
                    true);
  }
  auto listed = windows();
  ASSERT_EQ(listed.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(listed[i].isOnScreen(), rows[i].expected) << i;
    EXPECT_EQ(listed[i].isOnVideoMemory(), rows[i].expected) << i;
  }
}

TEST_F(CGWindowTest, WithoutAWindowServerBothListingsFail) {
  list_->setAvailable(false);
  for (auto list : {&CGWindow::allWindows, &CGWindow::onScreenWindows}) {
    try {
      list();
      ADD_FAILURE() << "no failure";
    } catch (const TolvaneError& error) {
      EXPECT_EQ(error.errorDescription().value_or(""), "No GUI security session or no window server running");
    }
  }
}

TEST_F(CGWindowTest, OnScreenWindowsAsksForTheOnScreenList) {
  list_->addWindow({1, 10, 0, std::nullopt, std::nullopt}, false);
  list_->addWindow({2, 10, 0, std::nullopt, std::nullopt}, true);
  std::vector<CGWindowID> shown;
  for (const auto& window : CGWindow::onScreenWindows()) shown.push_back(window.id);
  EXPECT_EQ(shown, (std::vector<CGWindowID>{2}));
}
