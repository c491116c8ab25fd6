/*
 * Checks the world's pasteboard from both sides: processes that write, promise and read data, and
 * text fields that react to the paste and copy keys. Most tests put an editor in front, prepare
 * its field and the pasteboard, press a key and let the world run until it is idle before they
 * look at the field, the pasteboard or the journal. A field's conduct decides whether it reads or
 * copies at once, after a delay or not at all. Data promised by a provider makes a read wait until
 * the writer answers, runs out of time or ends. The last tests check the lines the pasteboard
 * writes to the unified log.
 */
#include "SimulatedDesktop/WorldPasteboard.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ApplicationServices/AXValue.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAccessibility.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "SimulatedDesktop/WorldUnifiedLog.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

using namespace SimulatedDesktop;
using namespace std::chrono_literals;
namespace AS = ApplicationServices;

namespace {

// Virtual key codes stand for keys and not for characters, so V is pressed by number and the
// modifiers are given separately.
constexpr AS::CGKeyCode kV = 9;
constexpr AS::CGKeyCode kC = 8;
constexpr AS::CGKeyCode kCommand = 55;
constexpr AS::CGKeyCode kShift = 56;
// A process id that no test launches; it merely owns what it writes. The expected log lines spell
// the number out, so they have to change with it.
constexpr pid_t kWriter = 4242;
const std::string kGeneral(kGeneralPasteboard);
const std::string kText(kPlainTextType);

// The selection attribute holds a CFRange wrapped in an accessibility value, so a bare range
// cannot be stored there.
CoreFoundation::PropertyList rangeValue(std::int64_t location, std::int64_t length) {
  Foundation::CFRange range{location, length};
  return *AS::AXValueCreate(AS::kAXValueTypeCFRange, &range);
}

class WorldPasteboardTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  // The frontmost editor's field holds `value` with the caret at `caret`.
  pid_t editorWith(const std::string& value, std::int64_t caret) {
    auto editor = launchFrontmostEditor();
    // The text field is element 1 of the editor's process, the same pair that setConduct and the
    // selection helper use. A length of 0 makes the selection a bare caret.
    query("set field", [&](World& world) {
      world.accessibility().setAttribute({editor, 1}, ax::kValue, value);
      world.accessibility().setAttribute({editor, 1}, ax::kSelectedTextRange, rangeValue(caret, 0));
    });
    return editor;
  }

  // Gives nothing when the attribute has no value or holds something other than a range.
  std::optional<Foundation::CFRange> selection(pid_t editor) {
    return query("selection", [editor](World& world) -> std::optional<Foundation::CFRange> {
      auto value = world.accessibility().copyAttributeValue({editor, 1}, ax::kSelectedTextRange);
      Foundation::CFRange range;
      if (!value.value || !AS::AXValueGetValue(*value.value, AS::kAXValueTypeCFRange, &range)) return std::nullopt;
      return range;
    });
  }

  // An item of `kWriter` whose plain text its provider gives.
  void writeLazyItem(bool withHost) {
    // An entry without data plus a provider token marks the text as promised. The flag sets
    // whether the writer has a host that can be asked for it. The clear has to come before the
    // write, because only the owner of the pasteboard may add items.
    query("lazy item", [withHost](World& world) {
      auto& pasteboard = world.pasteboard();
      pasteboard.setProviderHost(kWriter, withHost);
      pasteboard.clearContents(kWriter, kGeneral);
      PasteboardItemRecord item;
      item.entries.push_back({kText, std::nullopt});
      item.providerToken = 7;
      // A fatal assertion returns from its function without a value, so it needs a lambda that
      // returns nothing, as this one does.
      ASSERT_TRUE(pasteboard.writeItems(kWriter, kGeneral, {item}));
    });
  }

  // Matches the kind exactly and covers the whole journal so far. In tests that loop over cases,
  // the counts therefore add up over all of them.
  std::vector<WorldEvent> journalOf(const std::string& kind) {
    return query("journal", [&kind](World& world) {
      std::vector<WorldEvent> found;
      for (const auto& event : world.journal()) {
        if (event.kind == kind) found.push_back(event);
      }
      return found;
    });
  }

  // Only presses the keys. Callers must let the world run before they look at the field.
  void pressPaste() { keyboard().press(kV, {kCommand}); }
};

TEST_F(WorldPasteboardTest, ClearsCountAndOwnWritesOnlyTheOwnerMakes) {
  // Everything runs in one query, so nothing else in the world can come between two calls and move
  // the counts.
  query("board", [](World& world) {
    auto& pasteboard = world.pasteboard();
    EXPECT_EQ(pasteboard.changeCount(kGeneral), 0);
    // Clearing makes the caller the owner and returns the new change count.
    EXPECT_EQ(pasteboard.clearContents(kWriter, kGeneral), 1);
    PasteboardItemRecord item;
    item.entries.push_back({kText, Foundation::Data::fromString("one")});
    // Announces a type without its data; it is listed like the others and filled in further down.
    item.entries.push_back({"public.html", std::nullopt});
    // Another process must clear first: it does not own the pasteboard.
    EXPECT_FALSE(pasteboard.writeItems(kWriter + 1, kGeneral, {item}));
    EXPECT_TRUE(pasteboard.writeItems(kWriter, kGeneral, {item}));
    // A write adds items without a new count; only clears and declarations count.
    EXPECT_EQ(pasteboard.changeCount(kGeneral), 1);
    auto listing = pasteboard.listing(kGeneral);
    EXPECT_EQ(listing.changeCount, 1);
    ASSERT_EQ(listing.items.size(), 1U);
    EXPECT_EQ(listing.items[0], (std::vector<std::string>{kText, "public.html"}));
    // An entry without data and without a provider is filled by the owner.
    EXPECT_FALSE(pasteboard.setData(kWriter + 1, kGeneral, 1, 0, "public.html", Foundation::Data::fromString("<b>")));
    EXPECT_TRUE(pasteboard.setData(kWriter, kGeneral, 1, 0, "public.html", Foundation::Data::fromString("<b>")));
    // Even the owner can only fill a type that the item already lists; setting data does not add
    // one.
    EXPECT_FALSE(pasteboard.setData(kWriter, kGeneral, 1, 0, "public.rtf", Foundation::Data::fromString("x")));
    // Reading needs no ownership; the other process gets the data that the owner filled in.
    auto read = pasteboard.read(kWriter + 1, kGeneral, 1, 0, "public.html");
    EXPECT_TRUE(read.answered);
    EXPECT_EQ(read.data, Foundation::Data::fromString("<b>"));
    // A read as of an older count finds nothing.
    EXPECT_EQ(pasteboard.declareTypes(kWriter + 1, kGeneral, {kText}), 2);
    EXPECT_EQ(pasteboard.read(kWriter, kGeneral, 1, 0, kText).data, std::nullopt);
    // Named pasteboards are apart from the general one.
    EXPECT_EQ(pasteboard.changeCount("find"), 0);
    EXPECT_TRUE(pasteboard.listing("find").items.empty());
  });
}

TEST_F(WorldPasteboardTest, CommandVPastesThePlainTextAtTheSelectionAndMovesTheCaret) {
  auto editor = editorWith("ab", 1);
  pasteboard().copyText("héllo");
  pressPaste();
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "ahéllob");
  auto range = selection(editor);
  ASSERT_TRUE(range);
  // The caret was at 1 and five characters went in, so it ends at 6. The accented letter counts as
  // one, whereas UTF-8 bytes would have given 7.
  EXPECT_EQ(range->location, 6);
  EXPECT_EQ(range->length, 0);
  EXPECT_EQ(journalOf("pasted").size(), 1U);
}

TEST_F(WorldPasteboardTest, ShiftCommandVIsAnotherCommand) {
  auto editor = editorWith("", 0);
  pasteboard().copyText("x");
  // Command alone pastes. With Shift added the field stays empty and no paste is journaled.
  keyboard().press(kV, {kCommand, kShift});
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "");
  EXPECT_TRUE(journalOf("pasted").empty());
}

struct ConductCase {
  const char* name;
  TextFieldConduct conduct;
  // The field's value just after the paste and 300 ms later.
  const char* atOnce;
  // Together with the value before it this separates the conducts: a late field differs between
  // the two moments, a field that never reads stays empty at both.
  const char* later;
};

TEST_F(WorldPasteboardTest, AFieldReadsAtOnceLateOrNeverAsItsConductSays) {
  using PasteRead = TextFieldConduct::PasteRead;
  const std::vector<ConductCase> cases{
      {"at once", {PasteRead::atOnce, 0ms, TextFieldConduct::Writes::accepted}, "pasted", "pasted"},
      {"late", {PasteRead::late, 200ms, TextFieldConduct::Writes::accepted}, "", "pasted"},
      {"never", {PasteRead::never, 0ms, TextFieldConduct::Writes::accepted}, "", ""},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    // Each case gets its own editor and ends it again, so no conduct carries over to the next one.
    auto editor = editorWith("", 0);
    pasteboard().setConduct(editor, 1, testCase.conduct);
    pasteboard().copyText("pasted");
    pressPaste();
    // Idle does not mean that timed work is done: the late field's read, due after 200 ms, is
    // still outstanding afterwards, and the 300 ms below bring it in.
    runUntilIdle();
    EXPECT_EQ(editorText(editor), testCase.atOnce);
    runFor(300ms);
    EXPECT_EQ(editorText(editor), testCase.later);
    query("quit", [editor](World& world) { world.terminate(editor); });
  }
  // Counted over all three cases: just the field that never reads journals an ignored paste.
  EXPECT_EQ(journalOf("pasteIgnored").size(), 1U);
}

struct CopyConductCase {
  const char* name;
  TextFieldConduct::Copy copy;
  std::chrono::nanoseconds delay;
  // The pasteboard's plain text just after the ⌘C and 300 ms later.
  std::optional<std::string> atOnce;
  // Optional because a pasteboard may hold no plain text at all.
  std::optional<std::string> later;
};

TEST_F(WorldPasteboardTest, CommandCCopiesTheSelectionAtOnceLateOrNeverAsItsConductSays) {
  using Copy = TextFieldConduct::Copy;
  const std::vector<CopyConductCase> cases{
      {"at once", Copy::atOnce, 0ns, "ell", "ell"},
      {"late", Copy::late, 200ms, "before", "ell"},
      {"never", Copy::never, 0ns, "before", "before"},
  };
  for (const auto& testCase : cases) {
    SCOPED_TRACE(testCase.name);
    auto editor = editorWith("hello", 0);
    query("select", [editor](World& world) {
      // Position 1 and length 3 in "hello" select "ell".
      world.accessibility().setAttribute({editor, 1}, ax::kSelectedTextRange, rangeValue(1, 3));
    });
    TextFieldConduct conduct;
    conduct.copy = testCase.copy;
    conduct.copyDelay = testCase.delay;
    pasteboard().setConduct(editor, 1, conduct);
    // Known text on the pasteboard beforehand makes it visible when a copy is late or does not
    // happen.
    pasteboard().copyText("before");
    keyboard().press(kC, {kCommand});
    runUntilIdle();
    EXPECT_EQ(pasteboard().plainText(), testCase.atOnce);
    runFor(300ms);
    EXPECT_EQ(pasteboard().plainText(), testCase.later);
    query("quit", [editor](World& world) { world.terminate(editor); });
  }
  EXPECT_EQ(journalOf("copyIgnored").size(), 1U);
  // The immediate and the late copy are both journaled as copied; the third case counts as ignored
  // above.
  ASSERT_EQ(journalOf("copied").size(), 2U);
  EXPECT_EQ(journalOf("copied")[0].fields.at("length"), "3");
}

TEST_F(WorldPasteboardTest, ACopyWritesTheSeededTypesAsTheFieldsApplicationAndAnEmptySelectionCopiesNothing) {
  // The caret stands at 0 with nothing selected, which the first key press relies on.
  auto editor = editorWith("<b>", 0);
  TextFieldConduct conduct;
  // These types go onto the pasteboard in addition to the selected text, in the order given here.
  conduct.copyTypes = {{"public.html", Foundation::Data::fromString("<b>bold</b>")},
                       {"org.chromium.web-custom-data", Foundation::Data({1, 0, 0, 0})}};
  pasteboard().setConduct(editor, 1, conduct);
  // Comparing counts shows more than comparing contents: even a clear without a write would move
  // the count.
  auto before = pasteboard().changeCount();
  keyboard().press(kC, {kCommand});
  runUntilIdle();
  EXPECT_EQ(pasteboard().changeCount(), before) << "an empty selection copies nothing";
  EXPECT_EQ(journalOf("copyFoundNoSelection").size(), 1U);
  query("select", [editor](World& world) {
    world.accessibility().setAttribute({editor, 1}, ax::kSelectedTextRange, rangeValue(0, 3));
  });
  keyboard().press(kC, {kCommand});
  runUntilIdle();
  auto items = pasteboard().items();
  ASSERT_EQ(items.size(), 1U);
  // The copy belongs to the editor's process and not to the test that pressed the keys.
  EXPECT_EQ(items[0].owner, editor);
  // One entry for the plain text, which comes first, and two for the seeded types.
  ASSERT_EQ(items[0].entries.size(), 3U);
  EXPECT_EQ(items[0].entries[0], (PasteboardEntryRecord{kText, Foundation::Data::fromString("<b>")}));
  EXPECT_EQ(items[0].entries[1], (PasteboardEntryRecord{"public.html", Foundation::Data::fromString("<b>bold</b>")}));
  EXPECT_EQ(items[0].entries[2],
            (PasteboardEntryRecord{"org.chromium.web-custom-data", Foundation::Data({1, 0, 0, 0})}));
  EXPECT_EQ(journalOf("copied").at(0).fields.at("types"),
            "public.utf8-plain-text,public.html,org.chromium.web-custom-data");
}

TEST_F(WorldPasteboardTest, ASecureFieldAnswersNoValueNoSelectionAndCopiesNothing) {
  auto editor = editorWith("secret", 0);
  query("secure", [editor](World& world) {
    // This subrole is what makes the field secure. The selection below covers all six characters,
    // so the copy does not fail merely for want of a selection.
    world.accessibility().setAttribute({editor, 1}, ax::kSubrole, std::string("AXSecureTextField"));
    world.accessibility().setAttribute({editor, 1}, ax::kSelectedTextRange, rangeValue(0, 6));
  });
  auto errors = query("read", [editor](World& world) {
    std::vector<AS::AXError> found;
    for (const char* attribute : {ax::kValue, ax::kSelectedText, ax::kSelectedTextRange}) {
      found.push_back(world.accessibility().copyAttributeValue({editor, 1}, attribute).error);
    }
    return found;
  });
  // The value, the selected text and the range all answer with "no value", although the world
  // holds each of them.
  EXPECT_EQ(errors, (std::vector<AS::AXError>{AS::kAXErrorNoValue, AS::kAXErrorNoValue, AS::kAXErrorNoValue}));
  pasteboard().copyText("before");
  keyboard().press(kC, {kCommand});
  runUntilIdle();
  EXPECT_EQ(pasteboard().plainText(), std::optional<std::string>("before"));
}

TEST_F(WorldPasteboardTest, AFieldThatIgnoresOrFailsWritesStillTakesAPaste) {
  // An ignoring field reports success and changes nothing, while a failing one reports the
  // failure. A caller cannot tell from the result alone that a write was ignored.
  struct Case {
    TextFieldConduct::Writes writes;
    AS::AXError result;
  };
  for (auto [writes, result] : {Case{TextFieldConduct::Writes::ignored, AS::kAXErrorSuccess},
                                Case{TextFieldConduct::Writes::failed, AS::kAXErrorFailure}}) {
    SCOPED_TRACE(static_cast<int>(writes));
    auto editor = editorWith("abc", 3);
    pasteboard().setConduct(editor, 1, {TextFieldConduct::PasteRead::atOnce, 0ms, writes});
    auto written = query("write", [editor](World& world) {
      std::vector<AS::AXError> results;
      auto& accessibility = world.accessibility();
      // Uses setAttributeValue, whose result follows the field's conduct. The fixture prepares the
      // field with setAttribute before that conduct is set.
      results.push_back(accessibility.setAttributeValue({editor, 1}, ax::kSelectedTextRange, rangeValue(1, 0)));
      results.push_back(accessibility.setAttributeValue({editor, 1}, ax::kSelectedText, std::string("X")));
      results.push_back(accessibility.setAttributeValue({editor, 1}, ax::kValue, std::string("Y")));
      return results;
    });
    EXPECT_EQ(written, (std::vector<AS::AXError>{result, result, result}));
    EXPECT_EQ(editorText(editor), "abc");
    // The caret is still at the end, so the attempt to move it to 1 had no effect either.
    EXPECT_EQ(selection(editor)->location, 3);
    pasteboard().copyText("!");
    pressPaste();
    runUntilIdle();
    // The conduct for writes covers accessibility writes and not the paste command, so the text
    // goes in at the caret after "abc".
    EXPECT_EQ(editorText(editor), "abc!");
    query("quit", [editor](World& world) { world.terminate(editor); });
  }
}

TEST_F(WorldPasteboardTest, ALazyItemIsAskedOfItsWriterAndPastedWhenItAnswers) {
  auto editor = editorWith("", 0);
  writeLazyItem(true);
  pressPaste();
  runUntilIdle();
  // The paste is waiting for the writer, so the field stays empty for now.
  EXPECT_EQ(editorText(editor), "");
  auto requests = journalOf("pasteboardDataRequested");
  ASSERT_EQ(requests.size(), 1U);
  // The event carries the process that is asked, together with its token and the wanted type, so
  // that the writer knows which promise to keep.
  EXPECT_EQ(requests[0].pid, kWriter);
  EXPECT_EQ(requests[0].fields.at("token"), "7");
  EXPECT_EQ(requests[0].fields.at("type"), kText);
  // The number of this read; the answer has to quote it to be matched with the waiting paste.
  auto read = std::stoull(requests[0].fields.at("read"));
  query("answer", [read](World& world) {
    // Only the asked writer answers.
    world.pasteboard().provide(kWriter + 1, read, Foundation::Data::fromString("wrong"));
    world.pasteboard().provide(kWriter, read, Foundation::Data::fromString("lazy"));
  });
  // The answer arrives on the pasteboard, but the paste itself still has to run.
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "lazy");
}

TEST_F(WorldPasteboardTest, ALazyReadEndsEmptyWithoutAHostAfterTheTimeOutOrWhenTheWriterEnds) {
  auto editor = editorWith("", 0);
  writeLazyItem(false);
  pressPaste();
  runUntilIdle();
  // Without a host there is nobody to ask, so the read ends at once and the paste finds no text.
  EXPECT_TRUE(journalOf("pasteboardDataRequested").empty());
  EXPECT_EQ(journalOf("pasteFoundNoText").size(), 1U);

  writeLazyItem(true);
  pressPaste();
  // Stops one millisecond short of the limit, so the two runs together pin the time-out exactly.
  runFor(WorldPasteboard::kProviderTimeout - 1ms);
  EXPECT_TRUE(journalOf("pasteboardDataProvided").empty());
  runFor(1ms);
  // A read that timed out is journaled under the same kind as an answered one; the outcome field
  // tells them apart.
  auto ended = journalOf("pasteboardDataProvided");
  ASSERT_EQ(ended.size(), 1U);
  EXPECT_EQ(ended[0].fields.at("outcome"), "timedOut");
  EXPECT_EQ(editorText(editor), "");

  // A writer of the world that ends leaves its reads unanswered no longer.
  auto writer = launch(ApplicationDescription{.bundleIdentifier = "com.example.Writer", .localizedName = "Writer"});
  auto read = query("writer's item", [writer, editor](World& world) {
    auto& pasteboard = world.pasteboard();
    pasteboard.setProviderHost(writer, true);
    pasteboard.clearContents(writer, kGeneral);
    PasteboardItemRecord item;
    item.entries.push_back({kText, std::nullopt});
    item.providerToken = 1;
    pasteboard.writeItems(writer, kGeneral, {item});
    // Reads on the editor's behalf without a paste, so the test itself holds the number of the
    // pending read.
    return pasteboard.read(editor, kGeneral, pasteboard.changeCount(kGeneral), 0, kText);
  });
  EXPECT_FALSE(read.answered);
  query("quit", [writer](World& world) { world.terminate(writer); });
  ended = journalOf("pasteboardDataProvided");
  // The earlier time-out is still in the journal, so this read's event is the second.
  ASSERT_EQ(ended.size(), 2U);
  EXPECT_EQ(ended[1].fields.at("outcome"), "providerEnded");
  auto taken =
      query("take", [editor, read](World& world) { return world.pasteboard().takeRead(editor, read.pendingRead); });
  // The read has ended, but without data. The two checks together tell that from a read that is
  // still waiting.
  EXPECT_TRUE(taken.came);
  EXPECT_EQ(taken.data, std::nullopt);
}

TEST_F(WorldPasteboardTest, AnItemWithAProviderThatLeavesTellsItsWriter) {
  writeLazyItem(true);
  // Copying replaces the contents, so the promised item leaves without its data having been asked
  // for. Its writer gets the token back and can drop what it kept for it.
  pasteboard().copyText("next");
  auto finished = journalOf("pasteboardProviderFinished");
  ASSERT_EQ(finished.size(), 1U);
  EXPECT_EQ(finished[0].pid, kWriter);
  EXPECT_EQ(finished[0].fields.at("token"), "7");
  // Items with all their data tell nobody.
  pasteboard().copyText("again");
  // The text replaced here was complete, so the count stays at 1.
  EXPECT_EQ(journalOf("pasteboardProviderFinished").size(), 1U);
}

TEST_F(WorldPasteboardTest, TheJournalKeepsTypesCountsAndLengthsNeverContents) {
  auto editor = editorWith("", 0);
  pasteboard().copyText("secret words", {"com.apple.is-remote-clipboard"});
  pressPaste();
  runUntilIdle();
  // Fatal, because the search below proves nothing unless the text really passed through the
  // pasteboard and the field.
  ASSERT_EQ(editorText(editor), "secret words");
  auto written = journalOf("pasteboardWritten");
  ASSERT_EQ(written.size(), 1U);
  EXPECT_EQ(written[0].fields.at("types"), kText + ",com.apple.is-remote-clipboard");
  // "secret words" has 12 characters. The extra type adds to the list of types but not to this
  // length.
  EXPECT_EQ(written[0].fields.at("length"), "12");
  EXPECT_EQ(written[0].fields.at("items"), "1");
  // Goes through the events of every kind, the paste included, and not just the write checked
  // above.
  for (const auto& event : query("journal", [](World& world) { return world.journal(); })) {
    EXPECT_EQ(describe(event).find("secret"), std::string::npos) << describe(event);
  }
}

TEST_F(WorldPasteboardTest, TheCopyTextStepPutsItsTextOnTheGeneralPasteboard) {
  auto step = decodeWorldStep(R"({"step":"copyText","text":"from a step","types":["public.html"]})", "(t)");
  query("step", [&step](World& world) {
    applyWorldStep(world, step, SelfProcess{selfPid(), std::string("com.tolvane.tests"), std::nullopt}, "(t)");
  });
  EXPECT_EQ(pasteboard().plainText(), "from a step");
  auto items = pasteboard().items();
  ASSERT_EQ(items.size(), 1U);
  // The plain text and the extra type share one item, with the text first.
  ASSERT_EQ(items[0].entries.size(), 2U);
  EXPECT_EQ(items[0].entries[1].type, "public.html");
  // The whole step counts as one change, however many types it writes.
  EXPECT_EQ(pasteboard().changeCount(), 1);
}

TEST_F(WorldPasteboardTest, ASeededFieldKeepsItsConduct) {
  // The delay is given in seconds, so 0.25 has to arrive as 250 ms. The text field is the only
  // child in its application's tree and is looked up as element 1.
  seed(R"({
    "applications": [
      { "self": true, "name": "Tolvane" },
      { "bundleIdentifier": "com.example.Slow", "name": "Slow",
        "tree": { "children": [ { "behaviour": "textField", "pasteRead": "late", "pasteReadDelay": 0.25,
                                  "writes": "ignored" } ] } }
    ]
  })");
  auto conduct = query("conduct", [](World& world) {
    for (const auto& app : world.runningApplications()) {
      if (app.bundleIdentifier == "com.example.Slow") return world.accessibility().textFieldConduct({app.pid, 1});
    }
    // Spells out the optional type, because all returns of the lambda must have the same type.
    return std::optional<TextFieldConduct>{};
  });
  ASSERT_TRUE(conduct);
  EXPECT_EQ(*conduct, (TextFieldConduct{TextFieldConduct::PasteRead::late, 250ms, TextFieldConduct::Writes::ignored}));
}

}  // namespace

namespace {

// The pasteboard server's lines of the unified log, as "process/category: message".
std::vector<std::string> pasteboardLogLines(World& world) {
  // Other parts of the world may write to the same log, so just this subsystem's entries are kept,
  // in log order.
  std::vector<std::string> lines;
  for (const auto& entry : world.unifiedLog().entries()) {
    if (entry.subsystem == "com.apple.pasteboard")
      lines.push_back(entry.process + "/" + entry.category + ": " + entry.message);
  }
  return lines;
}

}  // namespace

TEST_F(WorldPasteboardTest, TheServerLogsEachGeneralGenerationAndTypeUpdateWithNumbersOnly) {
  auto lines = query("copy", [](World& world) {
    world.pasteboard().copyText(kWriter, "secret text");
    // The find pasteboard writes no lines and does not advance the general one, so the next
    // declaration is generation 2.
    world.pasteboard().declareTypes(kWriter, "Apple CFPasteboard find", {kText});
    world.pasteboard().declareTypes(kWriter, kGeneral, {kText});
    return pasteboardLogLines(world);
  });
  // Each change makes two lines, one from each logging process, and the copied text appears in
  // none of them.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "pboard/general: Apple CFPasteboard general has new generation 1, pid: 4242",
                       "useractivityd/pasteboard-server: [PBOARD CONTROLLER] Got type update from client, gen: 1",
                       "pboard/general: Apple CFPasteboard general has new generation 2, pid: 4242",
                       "useractivityd/pasteboard-server: [PBOARD CONTROLLER] Got type update from client, gen: 2",
                   }));
}

TEST_F(WorldPasteboardTest, ACopyFromAnotherDeviceLogsARemoteChangeThenItsResolvedPromise) {
  auto lines = query("copy", [](World& world) {
    // Written as process 0 with the remote clipboard type. The log then has neither a "new
    // generation" line nor a process id, but a remote change followed by a promise, both naming
    // generation 1.
    world.pasteboard().copyText(0, "from the phone", {std::string(kRemoteClipboardType)});
    return pasteboardLogLines(world);
  });
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "pboard/remote: Current generation after remote pasteboard change: 1",
                       "pboard/promise: Resolving promise for pboard 'Apple CFPasteboard general' generation:1",
                   }));
}

TEST_F(WorldPasteboardTest, AReaderWithAlternativesGetsTheEntriesThatMatchAnyOfThem) {
  auto got = query("read", [](World& world) {
    // Shared with the reader's callback, which may outlive this lambda.
    auto found = std::make_shared<std::vector<std::string>>();
    UnifiedLogFilter filter;
    // Within one alternative the fields must match and the message must contain the text; across
    // alternatives a single match is enough.
    filter.anyOf = {{{{"process", "pboard"}, {"category", "general"}}, std::string("has new generation")},
                    {{{"process", "pboard"}, {"category", "promise"}}, std::string("Resolving promise")}};
    world.unifiedLog().addReader(filter, [found](const UnifiedLogEntry& entry) { found->push_back(entry.message); });
    // The first and the fourth entry pass. The second has a category that no alternative names,
    // and the third has the right category but lacks the text.
    world.unifiedLog().write({"s", "pboard", "general", "Apple CFPasteboard general has new generation 3, pid: 1"});
    world.unifiedLog().write({"s", "pboard", "remote", "Current generation after remote pasteboard change: 4"});
    world.unifiedLog().write({"s", "pboard", "general", "something else"});
    world.unifiedLog().write({"s", "pboard", "promise", "Resolving promise for pboard 'x' generation:4"});
    // Read right after the writes, so the reader must have been called by then.
    return *found;
  });
  EXPECT_EQ(got, (std::vector<std::string>{"Apple CFPasteboard general has new generation 3, pid: 1",
                                           "Resolving promise for pboard 'x' generation:4"}));
}
