#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "RecordTestSupport.hpp"
#include "TolvaneDesktopApp/Records/SystemRequests.hpp"

using namespace tolvane;
using tolvane::testing::expectGoldens;
using tolvane::testing::golden;

namespace {

TEST(SystemRecordsTest, RequestsToTheBackend) {
  using Status = SystemSessionStatusUpdateRequestInput::Status;
  expectGoldens({
      golden(SystemUpdateWindowClosedRequestInput{FrontendIdentifier::quickLook}, R"({"windowId":"quickLook"})"),
      golden(SystemUpdateWindowFocusRequestInput{FrontendIdentifier::notes, false},
             R"({"windowId":"notes","focused":false})"),
      golden(SystemUpdateWindowVisibilityRequestInput{FrontendIdentifier::ai, true},
             R"({"windowId":"ai","visible":true})"),
      golden(SystemSessionStatusUpdateRequestInput{Status::didWake}, R"({"status":"didWake"})"),
      golden(SystemSessionStatusUpdateRequestInput{Status::willSleep}, R"({"status":"willSleep"})"),
      golden(SystemSessionStatusUpdateRequestInput{Status::didResignActive}, R"({"status":"didResignActive"})"),
      golden(SystemSessionStatusUpdateRequestInput{Status::didBecomeActive}, R"({"status":"didBecomeActive"})"),
      golden(SystemHandleDeeplinkRequestInput{*Foundation::URL::fromString("tolvane-m://extensions/x?a=1%202")},
             R"({"url":"tolvane-m:\/\/extensions\/x?a=1%202"})"),
  });
}

TEST(SystemRecordsTest, QueryReplies) {
  using Displays = SystemGetDisplaysRequestOutput;
  using Rect = Displays::Rect;
  Displays::Display builtIn{"1",
                            "Built-in",
                            Rect{0, 0, 1512, 982},
                            Rect{0, 37, 1512, 945},
                            true,
                            std::vector<Displays::Chrome>{{Displays::ChromeName::menuBar, Rect{0, 0, 1512, 37}},
                                                          {Displays::ChromeName::dock, Rect{0, 900, 1512, 82}}}};
  Displays::Display external{"2",   "Studio",    Rect{1512, 0, 2560.5, 1440}, Rect{1512, 0, 2560.5, 1440},
                             false, std::nullopt};
  ProcessMemoryDetailOutput detail{1, 2, 3, 4, 5, 6, 7, {{"Heap", 1.5, 0, 2}}, {{"DefaultMallocZone", 8, 9}}};
  expectGoldens({
      golden(SystemGetAvailableInputSourcesRequestOutput{}, R"({"inputSources":[]})"),
      golden(SystemGetAvailableInputSourcesRequestOutput{{{"com.apple.keylayout.US", "U.S.", true}}},
             R"({"inputSources":[{"id":"com.apple.keylayout.US","localizedName":"U.S.","isExclusivelyLatin":true}]})"),
      golden(SystemGetComputerSystemInfoRequestOutput{"U-1", "C02", "Mac"},
             R"({"uuid":"U-1","identifyingNumber":"C02","name":"Mac"})"),
      golden(SystemGetManagedSignInPolicyRequestOutput{}, "{}"),
      golden(SystemGetManagedSignInPolicyRequestOutput{"example.com"}, R"({"requiredDomain":"example.com"})"),
      golden(SystemGetProcessMemoryUsageRequestOutput{12.5, {{"executable", 10}, {"backend", 2.5}}, std::nullopt},
             R"({"totalFootprint":12.5,"processes":[{"role":"executable","footprint":10},)"
             R"({"role":"backend","footprint":2.5}]})"),
      golden(SystemGetProcessMemoryUsageRequestOutput{10, {{"executable", 10}}, detail},
             R"({"totalFootprint":10,"processes":[{"role":"executable","footprint":10}],"detail":{"virtualSizeMB":1,)"
             R"("residentSizeMB":2,"residentPeakMB":3,"internalMB":4,"externalMB":5,"compressedMB":6,"purgeableMB":7,)"
             R"("vmRegions":[{"tag":"Heap","dirtyMB":1.5,"swappedMB":0,"residentMB":2}],)"
             R"("mallocZones":[{"name":"DefaultMallocZone","inUseMB":8,"allocatedMB":9}]}})"),
      golden(SystemReadClassicKeychainValueRequestOutput{}, "{}"),
      golden(SystemReadSharedKeychainValueRequestOutput{"v"}, R"({"value":"v"})"),
      golden(SystemReadClassicUserDefaultsRequestOutput{}, "{}"),
      golden(SystemReadClassicUserDefaultsRequestOutput{R"({"a":1})"}, R"({"json":"{\"a\":1}"})"),
      golden(Displays{}, R"({"displays":[]})"),
      golden(Displays{{builtIn, external}},
             R"({"displays":[{"id":"1","name":"Built-in","rect":{"x":0,"y":0,"width":1512,"height":982},)"
             R"("visibleRect":{"x":0,"y":37,"width":1512,"height":945},"isCurrent":true,)"
             R"("chrome":[{"name":"menu-bar","rect":{"x":0,"y":0,"width":1512,"height":37}},)"
             R"({"name":"dock","rect":{"x":0,"y":900,"width":1512,"height":82}}]},)"
             R"({"id":"2","name":"Studio","rect":{"x":1512,"y":0,"width":2560.5,"height":1440},)"
             R"("visibleRect":{"x":1512,"y":0,"width":2560.5,"height":1440},"isCurrent":false}]})"),
  });
  // The two replies that may be null.
  EXPECT_EQ(JSON::encoder().encode(std::optional<SystemGetComputerSystemInfoRequestOutput>()), "null");
  EXPECT_EQ(JSON::encoder().encode(std::optional<SystemGetProcessMemoryUsageRequestOutput>()), "null");
}

}  // namespace
