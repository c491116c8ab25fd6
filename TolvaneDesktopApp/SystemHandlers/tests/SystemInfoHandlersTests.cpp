// The questions about the machine: the input sources through the world's
// keyboard, the identity, the displays' geometry (a table of Dock and
// menu-bar cases, then the world's screens) and the memory figures from
// fixture /proc texts.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "SystemHandlersFixture.hpp"
#include "TolvaneDesktopApp/SystemHandlers/SystemInfoHandlers.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace tolvane::testing {
namespace {

using SystemHandlers::DockPosition;
using Rect = SystemGetDisplaysRequestOutput::Rect;
using ChromeName = SystemGetDisplaysRequestOutput::ChromeName;

// Each source is here for one case of the listing: two plain Latin ones, two that are not ASCII
// capable, one with no languages and one that cannot be selected. French and Japanese carry no
// "layout", so a source without that key must still be listed.
constexpr std::string_view kInputSourcesSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" } ],
  "keyboard": { "inputSources": [
    { "id": "com.apple.keylayout.US", "name": "U.S.", "layout": "U.S.", "asciiCapable": true, "languages": ["en"] },
    { "id": "com.apple.keylayout.French", "name": "French", "asciiCapable": true, "languages": ["en", "fr"] },
    { "id": "com.apple.keylayout.Russian", "name": "Russian", "layout": "Russian", "asciiCapable": false,
      "languages": ["en", "ru"] },
    { "id": "com.apple.inputmethod.Kotoeri", "name": "Japanese", "asciiCapable": false, "languages": ["ja"] },
    { "id": "com.example.NoLanguages", "name": "None", "asciiCapable": true, "languages": [] },
    { "id": "com.example.Unselectable", "name": "Hidden", "asciiCapable": true, "selectCapable": false,
      "languages": ["en"] }
  ], "selected": "com.apple.keylayout.US", "keyboardType": 40 }
})";

class SystemInputSourcesTest : public SystemHandlersFixture {
 protected:
  // The seed goes to the base constructor because the world is seeded and installed there, before
  // any test body can run.
  SystemInputSourcesTest() : SystemHandlersFixture(kInputSourcesSeed) {}
};

// The whole reply is compared as text, so the order of the sources, the order of the keys and the
// absence of the other three are all checked at once. "None" shows that the two properties are
// independent: it is ASCII capable and therefore listed, yet with an empty language list it is not
// exclusively Latin.
TEST_F(SystemInputSourcesTest, AbsentNullAndTrueListTheSameAsciiCapableSources) {
  const std::string asciiOnly =
      R"({"inputSources":[{"id":"com.apple.keylayout.US","localizedName":"U.S.","isExclusivelyLatin":true},)"
      R"({"id":"com.apple.keylayout.French","localizedName":"French","isExclusivelyLatin":true},)"
      R"({"id":"com.example.NoLanguages","localizedName":"None","isExclusivelyLatin":false}]})";
  // A missing key, an explicit null and true must all mean ASCII only; false alone widens the
  // list.
  for (const std::string input : {"{}", R"({"asciiOnly":null})", R"({"asciiOnly":true})"}) {
    SCOPED_TRACE(input);
    EXPECT_EQ(call("system.getAvailableInputSources", input), success(asciiOnly));
  }
}

TEST_F(SystemInputSourcesTest, FalseAddsTheSourcesThatAreNotAsciiCapable) {
  auto reply = call("system.getAvailableInputSources", R"({"asciiOnly":false})");
  ASSERT_TRUE(reply.json);
  for (const std::string id :
       {"com.apple.keylayout.Russian", "com.apple.inputmethod.Kotoeri", "com.apple.keylayout.US"}) {
    EXPECT_NE(reply.json->find(id), std::string::npos) << id;
  }
  // This source is ASCII capable and has a Latin language, so only its "selectCapable": false can
  // keep it out, and the asciiOnly flag must not bring it back.
  EXPECT_EQ(reply.json->find("com.example.Unselectable"), std::string::npos);
  // Russian lists "en" beside "ru"; one language in another script is enough to make the whole
  // source not exclusively Latin.
  EXPECT_NE(reply.json->find(R"("localizedName":"Russian","isExclusivelyLatin":false)"), std::string::npos);
}

TEST_F(SystemInputSourcesTest, AWrongTypeIsADecodingError) {
  EXPECT_EQ(call("system.getAvailableInputSources", R"({"asciiOnly":"yes"})").error, "Failed to decode request");
}

// The rule is that every language of a list that is not empty must be written in Latin script. A
// script subtag decides over the language's usual script: "sr" alone is not Latin, "sr-Latn" is.
// The last case is built with an explicit length of 3, since a plain literal would end at the NUL
// and leave just "e"; with the NUL kept it must be no language at all.
TEST(SystemInputSourceScriptTest, OnlyListsWholeInTheLatinScriptAreExclusivelyLatin) {
  struct Case {
    std::vector<std::string> languages;
    bool latin;
  };
  const std::vector<Case> cases = {
      {{"en", "fr"}, true},  {{"en"}, true},
      {{"sr-Latn"}, true},   {{"en", "ru"}, false},
      {{"ja"}, false},       {{}, false},
      {{"zh-Hant"}, false},  {{"sr"}, false},
      {{"de", "ar"}, false}, {{std::string("e\0n", 3)}, false},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(::testing::PrintToString(each.languages));
    EXPECT_EQ(SystemHandlers::isExclusivelyLatin(each.languages), each.latin);
  }
}

class SystemIdentityTest : public SystemHandlersFixture {};

TEST_F(SystemIdentityTest, TheIdentifiersAndTheNameOrNullWithoutThem) {
  SystemHandlers::Services services;
  std::optional<HardwareIdentifiers> identifiers = HardwareIdentifiers{"UUID-1", "SERIAL-1"};
  // The lambda holds a reference to the local optional, so the reset further down changes what the
  // second request sees without installing the services again.
  services.hardwareIdentifiers = [&identifiers] { return identifiers; };
  // The quotes in the name check that the reply escapes them, as \" in the expected JSON.
  services.computerName = [] { return std::string("Desk \"A\""); };
  useServices(services);
  EXPECT_EQ(call("system.getComputerSystemInfo"),
            success(R"({"uuid":"UUID-1","identifyingNumber":"SERIAL-1","name":"Desk \"A\""})"));
  // The name is known, the identifiers are not.
  identifiers.reset();
  // The reply is null as a whole: a known computer name is not sent alone with empty identifiers.
  EXPECT_EQ(call("system.getComputerSystemInfo"), success("null"));
}

// The three input rectangles have their origin at the bottom left with y growing upwards, while
// the expected chrome is measured from the top left. A Dock at y 0 with height 70 on an 800 point
// screen is therefore expected at y 800 - 70 = 730.
struct DisplayCase {
  std::string name;
  Foundation::CGRect frame;
  Foundation::CGRect visible;
  Foundation::CGRect dock;
  DockPosition position;
  std::vector<SystemGetDisplaysRequestOutput::Chrome> chrome;
};

// The menu bar is one point lower than the gap above the visible area. With the Dock at the bottom
// the visible area ends at 70 + 705 = 775, the gap is 800 - 775 = 25 and the bar is 24 high. A gap
// of 1 would give a height of 0 and is dropped, a gap of 2 gives 1. With the Dock outside the
// frame the gap is 800 - 705 = 95, so the bar is 94 high and the Dock's 70 points are not taken
// off.
TEST(SystemDisplayGeometryTest, TheDockAndTheMenuBarOfEachPlacement) {
  const Foundation::CGRect frame{{0, 0}, {1000, 800}};
  const std::vector<DisplayCase> cases = {
      {"dock at the bottom",
       frame,
       {{0, 70}, {1000, 705}},
       {{0, 0}, {1000, 70}},
       DockPosition::bottom,
       {{ChromeName::dock, {0, 730, 1000, 70}}, {ChromeName::menuBar, {0, 0, 1000, 24}}}},
      {"dock on the left",
       frame,
       {{60, 0}, {940, 775}},
       {{0, 0}, {60, 800}},
       DockPosition::left,
       {{ChromeName::dock, {0, 0, 60, 800}}, {ChromeName::menuBar, {0, 0, 1000, 24}}}},
      {"dock on the right",
       frame,
       {{0, 0}, {940, 775}},
       {{940, 0}, {60, 800}},
       DockPosition::right,
       {{ChromeName::dock, {940, 0, 60, 800}}, {ChromeName::menuBar, {0, 0, 1000, 24}}}},
      {"no dock", frame, {{0, 0}, {1000, 775}}, {}, DockPosition::none, {{ChromeName::menuBar, {0, 0, 1000, 24}}}},
      // Outside the frame: still listed, but its height is not the menu bar's.
      {"dock outside the frame",
       frame,
       {{0, 0}, {1000, 705}},
       {{2000, 0}, {1000, 70}},
       DockPosition::none,
       {{ChromeName::dock, {2000, 730, 1000, 70}}, {ChromeName::menuBar, {0, 0, 1000, 94}}}},
      // A difference of one point leaves no menu bar.
      {"one point", frame, {{0, 0}, {1000, 799}}, {}, DockPosition::none, {}},
      {"two points", frame, {{0, 0}, {1000, 798}}, {}, DockPosition::none, {{ChromeName::menuBar, {0, 0, 1000, 1}}}},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    EXPECT_EQ(SystemHandlers::dockPosition(each.frame, each.visible, each.dock), each.position);
    // The 800 is the height of the primary screen, against which every y is flipped; here the
    // tested screen is the primary one's size, so both heights agree. The last argument becomes
    // isCurrent.
    auto entry = SystemHandlers::displayEntry("Screen", each.frame, each.visible, each.dock, 800, false);
    EXPECT_EQ(entry.chrome, each.chrome);
    // The name serves as the id too, so a display has no identifier apart from its name.
    EXPECT_EQ(entry.id, entry.name);
  }
}

// The flip is primary height - (y + height). The primary's visible area gives 800 - 775 = 25, just
// below the menu bar. The screen above starts at y 800 and is 600 high, which gives 800 - 1400 =
// -600; using its own height of 600 instead of the primary's would give -800.
TEST(SystemDisplayGeometryTest, AScreenAboveThePrimaryHasANegativeY) {
  auto primary = SystemHandlers::displayEntry("A", {{0, 0}, {1000, 800}}, {{0, 0}, {1000, 775}}, {}, 800, true);
  EXPECT_EQ(primary.rect, (Rect{0, 0, 1000, 800}));
  EXPECT_EQ(primary.visibleRect, (Rect{0, 25, 1000, 775}));
  auto above = SystemHandlers::displayEntry("B", {{100, 800}, {1200, 600}}, {{100, 800}, {1200, 600}}, {}, 800, false);
  EXPECT_EQ(above.rect, (Rect{100, -600, 1200, 600}));
  EXPECT_FALSE(above.isCurrent);
  // The visible area equals the frame and there is no Dock, so the chrome is an empty list.
  EXPECT_EQ(above.chrome, std::vector<SystemGetDisplaysRequestOutput::Chrome>{});
}

constexpr std::string_view kTwoScreensSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 }, "name": "Built-in Retina Display" },
               { "frame": { "x": 1512, "y": 0, "width": 1920, "height": 1080 }, "name": "Studio Display" } ],
  "applications": [ { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" } ]
})";

class SystemDisplaysTest : public SystemHandlersFixture {
 protected:
  SystemDisplaysTest() : SystemHandlersFixture(kTwoScreensSeed) {}
};

// The reply is parsed instead of compared as text, so the test depends on the order of the screens
// and a few fields, not on the full geometry.
TEST_F(SystemDisplaysTest, EveryScreenInOrderTheMainOneCurrent) {
  auto reply = call("system.getDisplays");
  ASSERT_TRUE(reply.json) << reply.error.value_or("");
  auto decoded = boost::json::parse(*reply.json);
  const auto& displays = decoded.at("displays").as_array();
  ASSERT_EQ(displays.size(), 2u);
  EXPECT_EQ(displays[0].at("id"), displays[0].at("name"));
  EXPECT_EQ(displays[0].at("name").as_string(), "Built-in Retina Display");
  EXPECT_TRUE(displays[0].at("isCurrent").as_bool());
  EXPECT_FALSE(displays[1].at("isCurrent").as_bool());
  // to_number accepts an integer as well as a floating point value, so the check holds however the
  // encoder writes a zero.
  EXPECT_EQ(displays[0].at("rect").at("y").to_number<double>(), 0);
  // The field must be an array even where a screen has nothing to list.
  EXPECT_TRUE(displays[1].at("chrome").is_array());
}

// --- Memory ------------------------------------------------------------------

constexpr std::string_view kStatus =
    "Name:\ttolvane\nVmPeak:\t  900000 kB\nVmSize:\t  819200 kB\nVmHWM:\t  204800 kB\nVmRSS:\t  102400 kB\n"
    "RssAnon:\t   51200 kB\nRssFile:\t   40960 kB\nRssShmem:\t   10240 kB\nVmSwap:\t    1024 kB\nThreads:\t12\n";

// Six mappings cover the ways a region gets its category: the executable's path, [heap], an
// anonymous mapping with no name at all, a shared library, [stack] and [vdso]. The VmFlags line
// has no kB figure and must not upset the parsing of the lines round it.
constexpr std::string_view kSmaps =
    "5581a000-5581b000 r--p 00000000 08:01 131 /opt/tolvane/bin/tolvane\n"
    "Rss:                 512 kB\nShared_Dirty:          0 kB\nPrivate_Dirty:       128 kB\nSwap:                  0 "
    "kB\n"
    "VmFlags: rd mr mw me\n"
    "55820000-55900000 rw-p 00000000 00:00 0                          [heap]\n"
    "Rss:                2048 kB\nShared_Dirty:          0 kB\nPrivate_Dirty:      2048 kB\nSwap:                 64 "
    "kB\n"
    "7f000000-7f100000 rw-p 00000000 00:00 0 \n"
    "Rss:                1024 kB\nShared_Dirty:          0 kB\nPrivate_Dirty:      1024 kB\nSwap:                  0 "
    "kB\n"
    "7f200000-7f300000 r-xp 00000000 08:01 77 /usr/lib/x86_64-linux-gnu/libc.so.6\n"
    "Rss:                 768 kB\nShared_Dirty:        256 kB\nPrivate_Dirty:         0 kB\nSwap:                  0 "
    "kB\n"
    "7ffc0000-7ffe0000 rw-p 00000000 00:00 0                          [stack]\n"
    "Rss:                 132 kB\nShared_Dirty:          0 kB\nPrivate_Dirty:       132 kB\nSwap:                  0 "
    "kB\n"
    "7fff0000-7fff2000 r-xp 00000000 00:00 0                          [vdso]\n"
    "Rss:                   8 kB\nShared_Dirty:          0 kB\nPrivate_Dirty:         0 kB\nSwap:                  0 "
    "kB\n";

// 131072 bytes are exactly 0.125 MiB, a true half at two decimals, which must become 0.13;
// rounding halves to even would give 0.12. 130000 bytes are about 0.12398 and go down to 0.12.
TEST(SystemMemoryFiguresTest, MebibytesRoundHalvesAwayFromZero) {
  EXPECT_EQ(SystemHandlers::mebibytes(131072), 0.13);
  EXPECT_EQ(SystemHandlers::mebibytes(130000), 0.12);
  EXPECT_EQ(SystemHandlers::mebibytes(0), 0);
  EXPECT_EQ(SystemHandlers::mebibytes(std::uint64_t{1} << 20), 1);
}

// Two steps are checked apart: the number of a tag to its category, then the name of a mapping to
// its tag. The regions in the memory detail depend on both.
TEST(SystemMemoryFiguresTest, TheUserTagTable) {
  struct Case {
    std::int64_t tag;
    std::string_view category;
  };
  for (const auto& each : std::vector<Case>{{1, "Heap"},
                                            {7, "Heap"},
                                            {8, "Other"},
                                            {11, "Stack"},
                                            {30, "Stack"},
                                            {33, "Frameworks"},
                                            {63, "Frameworks"},
                                            {42, "Images"},
                                            {65, "Images"},
                                            {51, "IOKit"},
                                            {80, "JavaScript"},
                                            {244, "Graphics"},
                                            {73, "Network"},
                                            {0, "Other"},
                                            {241, "Other"}}) {
    EXPECT_EQ(SystemHandlers::vmRegionCategory(each.tag), each.category) << each.tag;
  }
  // A mapping without a name counts as heap, tag 1. A library is known by ".so" at the end or
  // before a version, and other files fall to 42, which is "Images"; "/opt/sonic/app" checks that
  // the letters "so" inside a path are not taken for the suffix. A bracketed name that is not
  // known gets 0, which is "Other".
  EXPECT_EQ(SystemHandlers::mappingUserTag(""), 1);
  EXPECT_EQ(SystemHandlers::mappingUserTag("[heap]"), 1);
  EXPECT_EQ(SystemHandlers::mappingUserTag("[stack]"), 30);
  EXPECT_EQ(SystemHandlers::mappingUserTag("/usr/lib/libz.so"), 33);
  EXPECT_EQ(SystemHandlers::mappingUserTag("/usr/lib/libc.so.6"), 33);
  EXPECT_EQ(SystemHandlers::mappingUserTag("/usr/share/fonts/a.ttf"), 42);
  EXPECT_EQ(SystemHandlers::mappingUserTag("/opt/sonic/app"), 42);
  EXPECT_EQ(SystemHandlers::mappingUserTag("[vdso]"), 0);
}

// The status figures are kB divided by 1024, as in 819200 / 1024 = 800. RssFile and RssShmem
// together make externalMB: 40960 + 10240 = 51200 kB, or 50. VmSwap takes the place of the
// compressed figure.
TEST(SystemMemoryFiguresTest, TheStatusAndSmapsFigures) {
  auto detail = SystemHandlers::taskMemoryDetail(kStatus, kSmaps);
  ASSERT_TRUE(detail);
  EXPECT_EQ(detail->virtualSizeMB, 800);
  EXPECT_EQ(detail->residentSizeMB, 100);
  EXPECT_EQ(detail->residentPeakMB, 200);
  EXPECT_EQ(detail->internalMB, 50);
  EXPECT_EQ(detail->externalMB, 50);
  EXPECT_EQ(detail->compressedMB, 1);
  EXPECT_EQ(detail->purgeableMB, 0);
  // The footprint is RssAnon plus VmSwap, 51200 + 1024 = 52224 kB, returned in bytes and not
  // rounded.
  EXPECT_EQ(SystemHandlers::statusFootprint(kStatus), std::uint64_t{52224} * 1024);
  // Largest dirty first (equal ones as they came): the heap and the
  // anonymous mapping together.
  EXPECT_EQ(detail->vmRegions, (std::vector<VMRegionOutput>{{"Heap", 3, 0.06, 3},
                                                            {"Frameworks", 0.25, 0, 0.75},
                                                            {"Images", 0.13, 0, 0.5},
                                                            {"Stack", 0.13, 0, 0.13},
                                                            {"Other", 0, 0, 0.01}}));
}

TEST(SystemMemoryFiguresTest, AStatusWithoutItsFiguresIsNone) {
  EXPECT_FALSE(SystemHandlers::taskMemoryDetail("Name:\tkthreadd\nState:\tS (sleeping)\n", ""));
  EXPECT_FALSE(SystemHandlers::taskMemoryDetail("", ""));
  // One figure that is not a number spoils the whole detail, even though the other two can be
  // read.
  EXPECT_FALSE(SystemHandlers::taskMemoryDetail("VmSize:\tlots kB\nVmRSS:\t1 kB\nRssAnon:\t1 kB\n", ""));
}

// Letter case is ignored, and a folder named for WebKit counts as much as the file's own name.
// Node is tested before WebKit, so "/opt/webkit-node" is a backend. Without a path the role falls
// back to "executable".
TEST(SystemMemoryFiguresTest, RolesByTheExecutablesPath) {
  EXPECT_EQ(SystemHandlers::processRole("/usr/bin/Node"), "backend");
  EXPECT_EQ(SystemHandlers::processRole("/opt/x/com.apple.WebKit.WebContent"), "webview");
  EXPECT_EQ(SystemHandlers::processRole("/usr/lib/WEBKIT/helper"), "webview");
  EXPECT_EQ(SystemHandlers::processRole("/opt/webkit-node"), "backend");
  EXPECT_EQ(SystemHandlers::processRole("/usr/bin/python3"), "executable");
  EXPECT_EQ(SystemHandlers::processRole(std::nullopt), "executable");
}

// A /proc of the test's own: the process, its task's children and theirs.
class ProcFixture {
 public:
  // The task folder 100 is made without a "children" file, so a fresh fixture is a process with no
  // children until a test writes that file.
  ProcFixture() {
    write("self/status", kStatus);
    write("self/smaps", kSmaps);
    std::filesystem::create_directories(proc() / "self" / "task" / "100");
  }
  std::filesystem::path proc() const { return folder_.path(); }
  // Missing folders are made first because the stream does not create them. The stream is a
  // temporary, so it is closed and its text is on disk when the call returns; writing the same
  // name again replaces the text.
  void write(const std::string& relative, std::string_view text) {
    auto path = proc() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path) << text;
  }
  // Without an executable no "exe" link is made, which stands for a process whose path cannot be
  // read. The link's target need not exist, as the role comes from the path the link holds.
  void child(const std::string& pid, std::string_view status, std::optional<std::string> executable) {
    write(pid + "/status", status);
    if (executable) std::filesystem::create_symlink(*executable, proc() / pid / "exe");
  }

 private:
  TemporaryFolder folder_;
};

// The status gives 52224 kB, and 52224 / 1024 = 51. With a single process the total is the same
// number.
TEST(SystemMemoryUsageTest, WithoutChildrenTheTotalIsTheExecutablesFootprint) {
  ProcFixture proc;
  auto usage = SystemHandlers::processMemoryUsage(proc.proc());
  ASSERT_TRUE(usage);
  ASSERT_EQ(usage->processes.size(), 1u);
  EXPECT_EQ(usage->processes[0], (ProcessMemoryUsageEntryOutput{"executable", 51}));
  EXPECT_EQ(usage->totalFootprint, 51);
  ASSERT_TRUE(usage->detail);
  EXPECT_EQ(usage->detail->residentSizeMB, 100);
}

// Child 201 has 1024 + 1024 kB, or 2; child 202 has no VmSwap line, which counts as 0, so 512 kB
// is 0.5; child 203 has 128 kB, 0.125 rounded to 0.13, and no path, so its role is "executable".
// Child 204 is listed but has no folder, and is skipped without failing the request. The total is
// 51 + 2 + 0.5 + 0.125 = 53.625, shown as 53.63.
TEST(SystemMemoryUsageTest, ChildrenInTheKernelsOrderWithTheirRoles) {
  ProcFixture proc;
  proc.write("self/task/100/children", "201 202 203 204 ");
  proc.child("201", "RssAnon:\t 1024 kB\nVmSwap:\t 1024 kB\n", "/usr/bin/node");
  proc.child("202", "RssAnon:\t 512 kB\n", "/usr/lib/webkit/WebKitWebProcess");
  proc.child("203", "RssAnon:\t 128 kB\n", std::nullopt);
  // Ended before it was read: left out.
  auto usage = SystemHandlers::processMemoryUsage(proc.proc());
  ASSERT_TRUE(usage);
  EXPECT_EQ(usage->processes, (std::vector<ProcessMemoryUsageEntryOutput>{
                                  {"executable", 51}, {"backend", 2}, {"webview", 0.5}, {"executable", 0.13}}));
  EXPECT_EQ(usage->totalFootprint, 53.63);
}

TEST(SystemMemoryUsageTest, AnUnreadableStatusIsNull) {
  ProcFixture proc;
  std::filesystem::remove(proc.proc() / "self" / "status");
  EXPECT_FALSE(SystemHandlers::processMemoryUsage(proc.proc()));
  // A folder in the file's place is no file.
  std::filesystem::create_directories(proc.proc() / "self" / "status");
  // On Linux a folder can be opened for reading and fails only when it is read, so a successful
  // open is not enough to accept the file.
  EXPECT_FALSE(SystemHandlers::processMemoryUsage(proc.proc()));
}

class SystemMemoryHandlerTest : public SystemHandlersFixture {};

TEST_F(SystemMemoryHandlerTest, TheRequestReadsTheServicesProcOrRepliesNull) {
  ProcFixture proc;
  SystemHandlers::Services services;
  services.procFolder = proc.proc();
  useServices(services);
  auto reply = call("system.getProcessMemoryUsage");
  ASSERT_TRUE(reply.json);
  // Just the beginning is compared, the part that the fixture's texts fix; the detail that follows
  // is not pinned here.
  EXPECT_TRUE(reply.json->starts_with(R"({"totalFootprint":51,"processes":[{"role":"executable","footprint":51}])"))
      << *reply.json;
  // The services stay installed, so the null reply also shows that the files are read again for
  // each request.
  std::filesystem::remove(proc.proc() / "self" / "status");
  EXPECT_EQ(call("system.getProcessMemoryUsage"), success("null"));
}

// No services are replaced here, so the figures are those of the running test process. They differ
// from run to run, and the test asks only that they are present and above zero.
TEST_F(SystemMemoryHandlerTest, TheProcessItselfHasFigures) {
  auto reply = call("system.getProcessMemoryUsage");
  ASSERT_TRUE(reply.json);
  auto decoded = boost::json::parse(*reply.json);
  EXPECT_GT(decoded.at("totalFootprint").to_number<double>(), 0);
  EXPECT_FALSE(decoded.at("detail").at("vmRegions").as_array().empty());
  const auto& zones = decoded.at("detail").at("mallocZones").as_array();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // The sanitizer's allocator replaces glibc's, whose figures are then all 0:
  // no zone is reported.
  EXPECT_TRUE(zones.empty());
#else
  ASSERT_EQ(zones.size(), 1U);
  EXPECT_EQ(zones.at(0).at("name").as_string(), "DefaultMallocZone");
#endif
}

}  // namespace
}  // namespace tolvane::testing
