/*
 * Checks the spaces and display functions against a simulated world, and the byte form of events
 * without one. The fixture seeds two displays and installs the spaces service, so that platform
 * calls can be compared with exact property lists. The event tests at the end write an event to
 * bytes, read it back, and then feed in damaged bytes that must be refused.
 */
#include "SimulatedDesktop/SimulatedSpaces.hpp"
#include "SimulatedDesktop/World.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ApplicationServices/CGEvent.hpp"
#include "ApplicationServices/CGSSpaces.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;

namespace {

namespace AS = ApplicationServices;
using CoreFoundation::Number;
using CoreFoundation::PropertyList;

class SimulatedSpacesTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  void SetUp() override {
    // The first display asks for two spaces and the second leaves the count out, which gives it
    // one. Numbers run on across displays: 1 and 2 on the first, 3 on the second.
    seed(R"({"screens": [
      {"frame": {"x": 0, "y": 0, "width": 1440, "height": 900}, "spaces": 2},
      {"frame": {"x": 1440, "y": 0, "width": 1920, "height": 1080}}
    ]})");
    AS::installSpacesService(std::make_shared<SimulatedSpaces>(sharedLink()));
  }
  // The service is installed for the whole process, so it is removed before another test can reach
  // it with this world gone.
  void TearDown() override { AS::installSpacesService(nullptr); }
};

// The expected form of one space. The same id stands under both keys, and the type is 0 as long as
// no test has set another.
PropertyList entry(std::int64_t id) {
  return PropertyList::Dictionary{
      {"id64", Number::int64(id)}, {"ManagedSpaceID", Number::int64(id)}, {"type", Number::uint32(0)}};
}

TEST_F(SimulatedSpacesTest, TheDisplaysAndTheirSpacesAreCoreFoundationValues) {
  auto connection = AS::CGSMainConnectionID();
  EXPECT_NE(connection, 0);
  auto answer = AS::CGSCopyManagedDisplaySpaces(connection);
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer, PropertyList(PropertyList::Array{
                         PropertyList::Dictionary{{"Display Identifier", "00000000-0000-4000-8000-000000000001"},
                                                  {"Current Space", entry(1)},
                                                  {"Spaces", PropertyList::Array{entry(1), entry(2)}}},
                         PropertyList::Dictionary{{"Display Identifier", "00000000-0000-4000-8000-000000000002"},
                                                  {"Current Space", entry(3)},
                                                  {"Spaces", PropertyList::Array{entry(3)}}},
                     }));
  // Each display has a current space, 1 and 3 here, but only one space is active: the first
  // display's.
  EXPECT_EQ(AS::CGSGetActiveSpace(connection), 1u);
  // Changed only after the full comparison above, which expects type 0 for every space.
  spaces().setType(2, 4);
  EXPECT_EQ(AS::CGSSpaceGetType(connection, 2), 4);
  EXPECT_EQ(AS::CGSCopyManagedDisplayForSpace(connection, 3), "00000000-0000-4000-8000-000000000002");
  // Space 9 does not exist, and the answer is then empty, not an empty string.
  EXPECT_EQ(AS::CGSCopyManagedDisplayForSpace(connection, 9), std::nullopt);
  auto uuid = AS::CGDisplayCreateUUIDFromDisplayID(2);
  ASSERT_TRUE(uuid);
  // The UUID, written as text, must equal the display identifier in the list above, so that
  // callers can match the two.
  EXPECT_EQ(AS::CFUUIDCreateString(*uuid), "00000000-0000-4000-8000-000000000002");
  EXPECT_EQ(AS::CGDisplayCreateUUIDFromDisplayID(7), std::nullopt);
  // The wrong connection is answered with nothing.
  EXPECT_EQ(AS::CGSCopyManagedDisplaySpaces(connection + 1), std::nullopt);
}

TEST_F(SimulatedSpacesTest, TheSpacesOfWindows) {
  // Both windows have the same frame on the first display, so any difference in their spaces comes
  // from the all-spaces setting alone.
  auto [shown, everywhere] = query("windows", [](World& world) {
    auto pid = world.launch(ApplicationDescription{.localizedName = "Editor"});
    auto shown = world.createWindow(WindowDescription{.owner = pid, .frame = {{10, 10}, {100, 100}}, .title = "a"});
    auto everywhere = world.createWindow(
        WindowDescription{.owner = pid, .frame = {{10, 10}, {100, 100}}, .title = "b", .allSpaces = true});
    return std::pair{shown, everywhere};
  });
  auto connection = AS::CGSMainConnectionID();
  EXPECT_EQ(AS::CGSCopySpacesForWindows(connection, 7, PropertyList::Array{PropertyList(Number::int64(shown))}),
            PropertyList(PropertyList::Array{PropertyList(Number::int64(1))}));
  // A window on all spaces is also on space 3, although that belongs to the second display and the
  // window's frame does not reach it.
  EXPECT_EQ(AS::CGSCopySpacesForWindows(connection, 7, PropertyList::Array{PropertyList(Number::int64(everywhere))}),
            PropertyList(PropertyList::Array{PropertyList(Number::int64(1)), PropertyList(Number::int64(2)),
                                             PropertyList(Number::int64(3))}));
  // Unknown windows and entries that are no window numbers name no space.
  EXPECT_EQ(AS::CGSCopySpacesForWindows(connection, 7,
                                        PropertyList::Array{PropertyList(Number::int64(99)), PropertyList("1"),
                                                            PropertyList(Number::int64(-1))}),
            PropertyList(PropertyList::Array{}));
}

// The values are picked to expose a lossy encoding: a negative fraction, a coordinate beyond the
// 32-bit integer range, an integer near the lower 32-bit limit, and a double as small as the
// smallest positive float.
TEST(CGEventDataTest, AnEventRoundTripsAndKeepsItsExtensionRecords) {
  auto event = AS::CGEventCreate(nullptr);
  event->setType(AS::kCGEventKeyDown);
  event->setFlags(AS::CGEventFlags::maskCommand());
  event->setLocation({-12.5, 3e10});
  event->setIntegerValueField(AS::kCGKeyboardEventKeycode, 36);
  event->setIntegerValueField(static_cast<AS::CGEventField>(135), -2147483647);
  event->setDoubleValueField(static_cast<AS::CGEventField>(124), -0.000016);
  event->setDoubleValueField(static_cast<AS::CGEventField>(139), 1.401298464324817e-45);
  auto data = AS::CGEventCreateData(event);
  ASSERT_TRUE(data);
  // The data opens with a four-letter tag and a version byte; the next test damages each of these
  // in turn.
  EXPECT_EQ(std::vector<std::uint8_t>(data->begin(), data->begin() + 5),
            (std::vector<std::uint8_t>{'T', 'C', 'G', 'E', 1}));
  auto rebuilt = AS::CGEventCreateFromData(*data);
  ASSERT_TRUE(rebuilt);
  EXPECT_EQ(*rebuilt, *event);
  // An appended record (length 3, key 4205 = 0x106D) is kept and written again.
  auto extended = *data;
  // Length and key are two bytes each, high byte first. The length counts only the payload, so it
  // says 3 although the whole record takes 7 bytes.
  extended.insert(extended.end(), {0x00, 0x03, 0x10, 0x6D, 7, 8, 9});
  auto withRecord = AS::CGEventCreateFromData(extended);
  ASSERT_TRUE(withRecord);
  EXPECT_EQ(withRecord->extensionRecords(), (std::vector<AS::CGEventExtensionRecord>{{4205, {7, 8, 9}}}));
  // Writing the event again must give the same bytes, with the unfamiliar record still at the end.
  EXPECT_EQ(AS::CGEventCreateData(withRecord), extended);
}

TEST(CGEventDataTest, BytesOfAnotherFormAreNoEvent) {
  // Apart from the empty input, each case starts from a valid event and breaks one thing, so a
  // refusal can be traced to that one check.
  auto data = *AS::CGEventCreateData(AS::CGEventCreate(nullptr));
  std::vector<std::vector<std::uint8_t>> bad;
  bad.push_back({});
  bad.push_back(std::vector<std::uint8_t>(data.begin(), data.end() - 1));  // body cut short
  auto wrongMagic = data;
  wrongMagic[0] = 'X';
  bad.push_back(wrongMagic);
  auto wrongVersion = data;
  // Index 4 is the version byte, right after the four letters of the tag.
  wrongVersion[4] = 2;
  bad.push_back(wrongVersion);
  auto longRecord = data;
  longRecord.insert(longRecord.end(), {0x00, 0x09, 0x10, 0x6D, 1});  // says 9 bytes, holds 1
  bad.push_back(longRecord);
  auto halfHeader = data;
  // A single trailing byte cannot hold the four bytes of length and key, so the reader must not
  // treat it as a record or pass over it.
  halfHeader.push_back(0x00);
  bad.push_back(halfHeader);
  for (const auto& bytes : bad) EXPECT_EQ(AS::CGEventCreateFromData(bytes), nullptr) << bytes.size();
  // The other direction has a failure of its own: without an event there is no data, as opposed to
  // empty data.
  EXPECT_EQ(AS::CGEventCreateData(nullptr), std::nullopt);
}

}  // namespace
