/*
 * Checks how a typing context turns single input events into a buffer, a matched keyword and the
 * source the typing belongs to. The tests call it directly, with no actor or main loop, and change
 * the frontmost application and the clock between calls. Results depend on the events already
 * handled, so the order of calls inside a test matters. Global events arrive without a bundle
 * identifier, and the context supplies it from an activation or from the frontmost application.
 */
#include "TolvaneDesktopApp/Snippets/SnippetActor+TypingContext.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneLogTesting/RecordingSystemLog.hpp"

namespace tolvane {
namespace {

using SnippetActor::InputKey;
using SnippetActor::InputSource;
using SnippetActor::Monitor::InputEvent;
using SnippetActor::Monitor::Parser;
using SnippetActor::Monitor::TypingContext;

// A frontmost or activated application with this identifier is the local source, not a global one.
constexpr const char* kTypingLocal = "com.tolvane-m.macos";

class SnippetTypingContextTest : public ::testing::Test {
 protected:
  // The callback reads `frontmost_` whenever it is asked, so a test can change the answer after
  // the context is built. The frontmost application is adopted here, so a context has its source,
  // if there is one, before the first event.
  TypingContext make(std::unordered_set<InputSource> excluded = {}) {
    auto parser = Parser::make({"sig"}, true, false);
    TypingContext context(
        *parser, std::move(excluded), kTypingLocal, [this] { return frontmost_; }, clock_);
    context.adoptFrontmost();
    return context;
  }
  // `time` is the event's own timestamp in seconds. It is independent of `clock_`, which is what
  // the times of the last events are taken from.
  static InputEvent key(std::string text, InputSource source, double time = 1) {
    return InputEvent{time, std::move(source), InputKey{std::move(text), {}, 0}};
  }
  // An event without a key is how a click is expressed.
  static InputEvent click(InputSource source, double time) { return InputEvent{time, std::move(source), std::nullopt}; }
  // Sends one event for each char, so it suits ASCII text only; "a sig" becomes five events. The
  // results are dropped.
  void type(TypingContext& context, const std::string& text, const InputSource& source, double time = 1) {
    for (char c : text) context.handle(key(std::string(1, c), source, time));
  }

  testing::LoggingScope logging_;
  std::shared_ptr<testing::ManualClock> clock_ = std::make_shared<testing::ManualClock>();
  std::optional<std::string> frontmost_ = std::string("com.apple.TextEdit");
};

TEST_F(SnippetTypingContextTest, TheFrontmostApplicationIsTheFirstSource) {
  auto context = make();
  EXPECT_EQ(context.source(), InputSource::global("com.apple.TextEdit"));
  frontmost_ = kTypingLocal;
  auto local = make();
  EXPECT_EQ(local.source(), InputSource::local());
  // With no frontmost application the source stays empty instead of becoming an unknown global
  // one.
  frontmost_.reset();
  EXPECT_EQ(make().source(), std::nullopt);
}

TEST_F(SnippetTypingContextTest, GlobalKeysParseIntoTheFrontmostApplicationsBuffer) {
  auto context = make();
  context.handle(key("s", InputSource::global(std::nullopt)));
  context.handle(key("i", InputSource::global(std::nullopt)));
  auto result = context.handle(key("g", InputSource::global(std::nullopt)));
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(result->buffer, "sig");
  EXPECT_EQ(result->keyword, std::optional<std::string>("sig"));
  // The keys named no application, so the identifier was filled in from the source adopted at the
  // start.
  EXPECT_EQ(result->source, InputSource::global("com.apple.TextEdit"));
}

TEST_F(SnippetTypingContextTest, AnActivationResetsAndSwitchesTheSource) {
  auto context = make();
  type(context, "si", InputSource::global(std::nullopt));
  context.activate("com.apple.Notes");
  EXPECT_EQ(context.buffer(), "");
  EXPECT_EQ(context.source(), InputSource::global("com.apple.Notes"));
  auto result = context.handle(key("g", InputSource::global(std::nullopt)));
  // The "si" typed in TextEdit is gone, so this "g" does not complete "sig". Notes is taken from
  // the activation, although the frontmost callback still answers TextEdit.
  EXPECT_EQ(result->buffer, "g");
  EXPECT_EQ(result->source, InputSource::global("com.apple.Notes"));
  context.activate(kTypingLocal);
  EXPECT_EQ(context.source(), InputSource::local());
  // An empty identifier clears the source.
  context.activate("");
  EXPECT_EQ(context.source(), std::nullopt);
}

TEST_F(SnippetTypingContextTest, AKeyInOurWindowAfterTypingElsewhereResetsAndBackAgain) {
  auto context = make();
  type(context, "si", InputSource::global(std::nullopt));
  auto local = context.handle(key("x", InputSource::local()));
  // Not "six": the move from another application to our own window emptied the buffer.
  EXPECT_EQ(local->buffer, "x");
  EXPECT_EQ(local->source, InputSource::local());
  // Back in another application: which one is asked at the next event.
  auto back = context.handle(key("y", InputSource::global(std::nullopt)));
  // The way back empties the buffer too. The application is still unknown for this event; the next
  // one fills it in as TextEdit and keeps the "y", giving "yz".
  EXPECT_EQ(back->buffer, "y");
  EXPECT_EQ(back->source, InputSource::global(std::nullopt));
  auto again = context.handle(key("z", InputSource::global(std::nullopt)));
  EXPECT_EQ(again->buffer, "yz");
  EXPECT_EQ(again->source, InputSource::global("com.apple.TextEdit"));
}

TEST_F(SnippetTypingContextTest, AGlobalKeyWhileWeAreFrontmostCountsAsLocal) {
  frontmost_.reset();
  auto context = make();
  // The context began without a source, so it asks again at the key and finds our own application
  // in front. That outweighs the event having come through the global monitor.
  frontmost_ = kTypingLocal;
  auto result = context.handle(key("a", InputSource::global(std::nullopt)));
  EXPECT_EQ(result->source, InputSource::local());
}

TEST_F(SnippetTypingContextTest, AClickKeepsTheBufferOnlyForAKeyWithinFiftyMilliseconds) {
  // Times are in seconds. The limit is inclusive: a key 0.05 after the click completes "sig", one
  // 0.0500001 after it starts over with "g". A key stamped before the click, as in the last case,
  // starts over too.
  struct Case {
    double clickAt;
    double keyAt;
    std::string buffer;
  };
  for (const auto& c :
       {Case{0, 0.03, "sig"}, Case{0, 0.05, "sig"}, Case{0, 0.0500001, "g"}, Case{0, 0.2, "g"}, Case{0.2, 0, "g"}}) {
    auto context = make();
    type(context, "si", InputSource::global(std::nullopt), 0);
    // A click gives no result of its own; its effect shows only at the next key.
    EXPECT_FALSE(context.handle(click(InputSource::global(std::nullopt), c.clickAt)).has_value());
    auto result = context.handle(key("g", InputSource::global(std::nullopt), c.keyAt));
    EXPECT_EQ(result->buffer, c.buffer) << c.clickAt << " " << c.keyAt;
    // The click counts once.
    EXPECT_EQ(context.handle(key("x", InputSource::global(std::nullopt), 5))->buffer, c.buffer + "x");
  }
}

TEST_F(SnippetTypingContextTest, AnExcludedSourceGivesEmptyEventsAndKeepsTheBufferEmpty) {
  auto context = make({InputSource::global("com.apple.TextEdit")});
  // From an excluded source even the click gives a result, unlike an ordinary one. All three
  // events come back empty, and nothing typed there is kept for later.
  for (const auto& event : {key("s", InputSource::global(std::nullopt)), click(InputSource::global(std::nullopt), 2),
                            key("i", InputSource::global(std::nullopt))}) {
    auto result = context.handle(event);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->buffer, "");
    EXPECT_EQ(result->keyword, std::nullopt);
    EXPECT_FALSE(result->backspaced);
    EXPECT_EQ(context.buffer(), "");
  }
}

TEST_F(SnippetTypingContextTest, AGlobalKeyWithoutAFrontmostApplicationStaysInAnUnknownSource) {
  frontmost_.reset();
  auto context = make();
  auto result = context.handle(key("s", InputSource::global(std::nullopt)));
  ASSERT_TRUE(result.has_value());
  // The key is parsed although its application is unknown, so the "s" is in the buffer when the
  // application is learned.
  EXPECT_EQ(result->source, InputSource::global(std::nullopt));
  EXPECT_EQ(result->buffer, "s");
  frontmost_ = "com.apple.TextEdit";
  // Known now: the typing is taken to have been there, without a reset.
  EXPECT_EQ(context.handle(key("i", InputSource::global(std::nullopt)))->buffer, "si");
  EXPECT_EQ(context.source(), InputSource::global("com.apple.TextEdit"));
}

TEST_F(SnippetTypingContextTest, RecordingAnExpansionReplacesTheLastOccurrence) {
  auto context = make();
  type(context, "a sig", InputSource::global(std::nullopt));
  // Only the matched keyword is swapped, and the "a " before it stays.
  context.recordExpansion("sig", "Best regards", false);
  EXPECT_EQ(context.buffer(), "a Best regards");
  // "zzz" is not in the buffer, so there is nothing to swap and the expansion becomes the whole
  // buffer.
  context.recordExpansion("zzz", "Other", false);
  EXPECT_EQ(context.buffer(), "Other");
  // With the last argument true the buffer ends up empty, even though "Other" was there to be
  // replaced by "x".
  context.recordExpansion("Other", "x", true);
  EXPECT_EQ(context.buffer(), "");
}

TEST_F(SnippetTypingContextTest, EventsNoteWhenEachMonitorLastSawOne) {
  auto context = make();
  // Both times begin at the same instant, so `start` serves for the local monitor as well.
  auto start = context.lastGlobalEvent();
  clock_->advance(std::chrono::seconds(5));
  context.handle(key("a", InputSource::global(std::nullopt)));
  EXPECT_EQ(context.lastGlobalEvent() - start, std::chrono::seconds(5));
  // A global key leaves the local time alone. The local key comes at 5 + 1 = 6 s, measured on the
  // clock and not by the events' timestamps, which are both 1.
  EXPECT_EQ(context.lastLocalEvent(), start);
  clock_->advance(std::chrono::seconds(1));
  context.handle(key("a", InputSource::local()));
  EXPECT_EQ(context.lastLocalEvent() - start, std::chrono::seconds(6));
}

}  // namespace
}  // namespace tolvane
