#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/ImageRequests.hpp"
#include "TolvaneDesktopApp/Records/IndexerRequests.hpp"

using namespace tolvane;
using tolvane::testing::expectGoldens;
using tolvane::testing::golden;
using Entry = IndexerUpdateRequestInput::UpdateIndexEntry;

namespace {

TEST(ImageRecordsTest, RenderRequestAndReply) {
  expectGoldens({
      golden(RenderImageRequestInput{R"({"source":"x"})", 16, 16, 2, "dark", std::nullopt},
             R"({"image":"{\"source\":\"x\"}","width":16,"height":16,"pixelRatio":2,"appearance":"dark"})"),
      golden(RenderImageRequestInput{"{}", 16, 16, 1.5, "light", "/ext/weather"},
             R"({"image":"{}","width":16,"height":16,"pixelRatio":1.5,"appearance":"light",)"
             R"("extensionPath":"\/ext\/weather"})"),
  });
  EXPECT_EQ(JSON::decoder().decode<RenderImageRequestOutput>(R"({"base64":null,"error":"no renderer"})"),
            (RenderImageRequestOutput{std::nullopt, "no renderer"}));
  EXPECT_EQ(JSON::decoder().decode<RenderImageRequestOutput>(R"({"base64":"data:image/png;base64,AA=="})"),
            (RenderImageRequestOutput{"data:image/png;base64,AA==", std::nullopt}));
  EXPECT_EQ(tolvane::testing::decodingFailure<RenderImageRequestOutput>(R"({"base64":7})").kind(),
            DecodingError::Kind::typeMismatch);
}

TEST(IndexerRecordsTest, EntriesWriteTheirKindAsAField0Object) {
  Entry application{"Safari", "/Applications/Safari.app", Entry::ContentType::application(), "Safari",
                    "Safari", "com.apple.Safari",         "/Applications/Safari.app"};
  Entry pane{"Displays",
             "/System/Library/PreferencePanes/Displays.prefPane",
             Entry::ContentType::settingsPane(),
             std::nullopt,
             std::nullopt,
             std::nullopt,
             std::nullopt};
  expectGoldens({
      golden(IndexerPrepopulateRequestInput{{application}},
             R"({"initialItems":[{"name":"Safari","path":"\/Applications\/Safari.app","contentType":{"field0":2},)"
             R"("localizedName":"Safari","bundleName":"Safari","applicationId":"com.apple.Safari",)"
             R"("tolvaneAppId":"\/Applications\/Safari.app"}]})"),
      golden(IndexerUpdateRequestInput{{pane}, std::nullopt},
             R"({"newEntries":[{"name":"Displays","path":"\/System\/Library\/PreferencePanes\/Displays.prefPane",)"
             R"("contentType":{"field0":4}}]})"),
      golden(IndexerUpdateRequestInput{{}, std::vector<std::string>{}},
             R"({"newEntries":[],"deletionTolvaneAppIds":[]})"),
      golden(IndexerUpdateRequestInput{{}, std::vector<std::string>{"/A.app"}},
             R"({"newEntries":[],"deletionTolvaneAppIds":["\/A.app"]})"),
      golden(IndexerPrepopulateRequestInput{}, R"({"initialItems":[]})"),
  });
  // The program never asks the backend to skip the hotkey sync.
  EXPECT_EQ(JSON::encoder().encode(IndexerUpdateRequestInput{}).find("skipHotkeySync"), std::string::npos);
}

}  // namespace
