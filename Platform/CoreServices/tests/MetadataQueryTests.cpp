// The metadata query over an installed index: created from its text,
// executed once, read by index and attribute name.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CoreServices/Metadata.hpp"

namespace {

using CoreFoundation::PropertyList;
using CoreServices::MDItemAttributes;
using CoreServices::MDQuery;

// Answers one query text with two items and counts how often it is asked.
class CountingIndex final : public CoreServices::MetadataIndexService {
 public:
  // Counting comes before the text check, so unknown texts are counted as well.
  std::vector<MDItemAttributes> items(std::string_view queryText) const override {
    ++asked;
    if (queryText != "known") return {};
    return {{{"kMDItemPath", PropertyList("/Applications/A.app")}},
            {{"kMDItemPath", PropertyList("/Applications/B.app")}, {"kMDItemDisplayName", PropertyList("B")}}};
  }
  // Answers for B.app alone and leaves out its path attribute, unlike items(), so a test can tell
  // which of the two calls supplied a value.
  std::optional<MDItemAttributes> item(std::string_view path) const override {
    if (path != "/Applications/B.app") return std::nullopt;
    return MDItemAttributes{{"kMDItemDisplayName", PropertyList("B")}};
  }
  mutable int asked = 0;
};

class MetadataQueryTest : public ::testing::Test {
 protected:
  MetadataQueryTest() { CoreServices::installMetadataIndexService(index_); }
  // The installed index is process-wide; clearing it keeps one test's index from reaching the
  // next.
  ~MetadataQueryTest() override { CoreServices::installMetadataIndexService(nullptr); }

  // Member initialisers run before the constructor body, so the index exists by the time it is
  // installed.
  std::shared_ptr<CountingIndex> index_ = std::make_shared<CountingIndex>();
};

TEST_F(MetadataQueryTest, AnExecutedQueryKeepsTheIndexAnswerInItsOrder) {
  auto query = MDQuery::create("known");
  ASSERT_TRUE(query);
  // Creating a query does not run it, so there are no results yet.
  EXPECT_EQ(query->resultCount(), 0U);
  EXPECT_TRUE(query->execute(CoreServices::kMDQuerySynchronous));
  EXPECT_FALSE(query->execute());
  // The refused second run must not reach the index again.
  EXPECT_EQ(index_->asked, 1);
  ASSERT_EQ(query->resultCount(), 2U);
  EXPECT_EQ(query->attribute(0, CoreServices::kMDItemPath), PropertyList("/Applications/A.app"));
  EXPECT_EQ(query->attribute(1, CoreServices::kMDItemDisplayName), PropertyList("B"));
  // The first item exists but has no display name; the next check goes past the last valid index,
  // 1. Both give nullopt.
  EXPECT_EQ(query->attribute(0, CoreServices::kMDItemDisplayName), std::nullopt);
  EXPECT_EQ(query->attribute(2, CoreServices::kMDItemPath), std::nullopt);
}

TEST_F(MetadataQueryTest, UnknownTextsEmptyTextsAndAMissingIndexAnswerNothing) {
  EXPECT_FALSE(MDQuery::create(""));
  auto other = MDQuery::create("other");
  ASSERT_TRUE(other);
  other->execute();
  EXPECT_EQ(other->resultCount(), 0U);
  // From here on there is no index: a query still runs but finds nothing, although "known" would
  // otherwise give two items. The fixture's destructor clears the index again, which is harmless.
  CoreServices::installMetadataIndexService(nullptr);
  auto known = MDQuery::create("known");
  ASSERT_TRUE(known);
  EXPECT_TRUE(known->execute());
  EXPECT_EQ(known->resultCount(), 0U);
  EXPECT_EQ(CoreServices::MDItemCopyAttribute("/Applications/B.app", CoreServices::kMDItemDisplayName), std::nullopt);
}

TEST_F(MetadataQueryTest, AnItemIsReadByItsPath) {
  EXPECT_EQ(CoreServices::MDItemCopyAttribute("/Applications/B.app", CoreServices::kMDItemDisplayName),
            PropertyList("B"));
  // The query results list a path for B.app, but the lookup by path reads item(), which has none.
  // A.app has no item at all there, so its lookup ends one step earlier.
  EXPECT_EQ(CoreServices::MDItemCopyAttribute("/Applications/B.app", CoreServices::kMDItemPath), std::nullopt);
  EXPECT_EQ(CoreServices::MDItemCopyAttribute("/Applications/A.app", CoreServices::kMDItemDisplayName), std::nullopt);
}

}  // namespace
