#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/AuthRequests.hpp"
#include "TolvaneDesktopApp/Records/ReleasesRequests.hpp"

using namespace tolvane;

namespace {

using CheckOutput = ReleasesCheckForUpdatesRequestOutput;
using Status = CheckOutput::Status;

TEST(AuthRecordsTest, ANullReplyIsNoUser) {
  using Reply = std::optional<AuthGetUserRequestOutput>;
  EXPECT_EQ(JSON::decoder().decode<Reply>("null"), std::nullopt);
  EXPECT_EQ(JSON::decoder().decode<Reply>(R"({"id":"u-1","email":"a@b.c","plan":"pro"})"),
            (AuthGetUserRequestOutput{"u-1", "a@b.c"}));
  for (const char* json : {R"({"id":"u-1"})", R"({"email":"a@b.c"})"}) {
    EXPECT_EQ(tolvane::testing::decodingFailure<Reply>(json).kind(), DecodingError::Kind::keyNotFound) << json;
  }
}

TEST(ReleasesRecordsTest, TheCheckReplyReadsSnakeCaseStatuses) {
  struct Case {
    const char* json;
    std::optional<CheckOutput> expected;
  };
  const std::vector<Case> cases{
      {R"({"status":"up_to_date"})", CheckOutput{Status::upToDate, std::nullopt}},
      {R"({"status":"downloaded","version":null})", CheckOutput{Status::downloaded, std::nullopt}},
      {R"({"status":"downloading","version":"1.2.3"})", CheckOutput{Status::downloading, "1.2.3"}},
      {R"({"status":"no_release_found"})", CheckOutput{Status::noReleaseFound, std::nullopt}},
      {R"({"status":"disabled_for_development"})", CheckOutput{Status::disabledForDevelopment, std::nullopt}},
      {R"({"status":"upToDate"})", std::nullopt},
      {R"({"status":"downloaded","version":2})", std::nullopt},
      {R"({"version":"1.2.3"})", std::nullopt},
  };
  for (const auto& c : cases) {
    if (c.expected) {
      EXPECT_EQ(JSON::decoder().decode<CheckOutput>(c.json), *c.expected) << c.json;
    } else {
      EXPECT_THROW((void)JSON::decoder().decode<CheckOutput>(c.json), DecodingError) << c.json;
    }
  }
  EXPECT_EQ(tolvane::testing::decodeFailure<CheckOutput>(R"({"status":"upToDate"})"),
            (tolvane::testing::Failure{"Cannot initialize Status from invalid String value upToDate", {"status"}}));
}

TEST(ReleasesRecordsTest, TheCheckRequestAndTheBackgroundItemsAreWritten) {
  using Output = ReleasesGetUpdaterBackgroundItemStatusRequestOutput;
  using SM = ServiceManagementStatus;
  tolvane::testing::expectGoldens({
      tolvane::testing::golden(ReleasesCheckForUpdatesRequestInput{true}, R"({"userInitiated":true})"),
      tolvane::testing::encodedOnly(
          Output{SM::enabled, SM::notRegistered, true},
          R"({"agentStatus":"enabled","daemonStatus":"notRegistered","bundleReplaceable":true})"),
      tolvane::testing::encodedOnly(
          Output{SM::requiresApproval, SM::notFound, false},
          R"({"agentStatus":"requiresApproval","daemonStatus":"notFound","bundleReplaceable":false})"),
  });
}

TEST(ReleasesRecordsTest, ServiceManagementStatusTexts) {
  struct Case {
    ServiceManagementStatus status;
    const char* text;
  };
  for (const auto& c : {Case{ServiceManagementStatus::notRegistered, "notRegistered"},
                        Case{ServiceManagementStatus::enabled, "enabled"},
                        Case{ServiceManagementStatus::requiresApproval, "requiresApproval"},
                        Case{ServiceManagementStatus::notFound, "notFound"},
                        // Values the platform may add later, and nonsense.
                        Case{static_cast<ServiceManagementStatus>(4), "notFound"},
                        Case{static_cast<ServiceManagementStatus>(-1), "notFound"}}) {
    EXPECT_EQ(statusText(c.status), c.text);
  }
}

}  // namespace
