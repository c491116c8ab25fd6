/*
 * Tests the pasteboard interface on top of a simulated world, from plain items and URLs to data
 * that a provider gives only when someone reads it. The test class installs a pasteboard over the
 * in-process link, and the tests then work through the public pasteboard calls. The world's own
 * pasteboard plays the other process: it copies text to take ownership away and shows what others
 * would read. Work that the world hands back, such as telling a provider that it is finished,
 * needs runUntilIdle() before it is checked. The last test repeats the lazy case over a socket.
 */
#include "SimulatedDesktop/SimulatedPasteboard.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <any>
#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AppKit/NSPasteboard.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"

namespace SimulatedDesktop {
namespace {

using AppKit::NSPasteboard;
using AppKit::NSPasteboardItem;
using AppKit::NSPasteboardType;
using AppKit::NSPasteboardTypeHTML;
using AppKit::NSPasteboardTypeString;

// Virtual key codes of V and Command, pressed together to make the editor paste.
constexpr ApplicationServices::CGKeyCode kV = 9;
constexpr ApplicationServices::CGKeyCode kCommand = 55;

// Gives its text for every type asked, and notes each request and whether
// it ran on the main thread.
class RecordingProvider final : public AppKit::NSPasteboardItemDataProvider {
 public:
  explicit RecordingProvider(std::string text) : text_(std::move(text)) {}

  void pasteboard(NSPasteboard& /*pasteboard*/, NSPasteboardItem& item, const NSPasteboardType& type) override {
    {
      // The lock covers only the list, which the test may read while a request arrives on another
      // thread. It is released before the item is filled.
      std::lock_guard lock(mutex_);
      requested_.push_back(type.rawValue);
    }
    // The flag is set and never cleared, so a single request on the main thread is enough to show
    // up.
    if (Dispatch::DispatchQueue::isMainThread()) onMainThread_ = true;
    item.setString(text_, type);
  }
  void pasteboardFinishedWithDataProvider(NSPasteboard& /*pasteboard*/) override { ++finished_; }

  // Returns a copy taken under the lock, so the caller can compare it while further requests come
  // in.
  std::vector<std::string> requested() {
    std::lock_guard lock(mutex_);
    return requested_;
  }
  bool ranOnMainThread() const { return onMainThread_; }
  int finished() const { return finished_; }

 private:
  std::string text_;
  std::mutex mutex_;
  std::vector<std::string> requested_;
  // These two are read without the mutex, hence atomic.
  std::atomic<bool> onMainThread_{false};
  std::atomic<int> finished_{0};
};

class SimulatedPasteboardTest : public testing::DesktopFixture {
 protected:
  SimulatedPasteboardTest() { NSPasteboard::install(std::make_shared<SimulatedPasteboard>(sharedLink(), selfPid())); }
  // The installed pasteboard is global to the process, so it is removed here; otherwise it would
  // outlive this test's world.
  ~SimulatedPasteboardTest() override { NSPasteboard::install(nullptr); }

  // Writes one item whose plain text `provider` gives.
  static void writeLazy(const std::shared_ptr<RecordingProvider>& provider) {
    auto item = NSPasteboardItem::make();
    ASSERT_TRUE(item->setDataProvider(provider, {NSPasteboardTypeString}));
    auto board = NSPasteboard::general();
    // Clearing makes this process the owner, which a write needs once another process has copied
    // something.
    board->clearContents();
    // A failed assertion returns from this helper only; the calling test goes on with the failure
    // recorded.
    ASSERT_TRUE(board->writeObjects({item}));
  }
};

TEST_F(SimulatedPasteboardTest, ItemsWrittenAreReadBackWithTheirTypesAndData) {
  auto board = NSPasteboard::general();
  auto count = board->clearContents();
  // clearContents() returns the count after the change, and the writes below do not raise it
  // again.
  EXPECT_EQ(count, board->changeCount());
  auto first = NSPasteboardItem::make();
  first->setString("plain", NSPasteboardTypeString);
  first->setString("<i>rich</i>", NSPasteboardTypeHTML);
  auto second = NSPasteboardItem::make();
  // The byte 0xFF never occurs in UTF-8, so these two bytes can be read back as data but not as a
  // string.
  second->setData(Foundation::Data{0xFF, 0x00}, NSPasteboardType("com.example.bytes"));
  ASSERT_TRUE(board->writeObjects({first, second}));

  auto items = board->pasteboardItems();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 2U);
  EXPECT_EQ((*items)[0]->types(), (std::vector<NSPasteboardType>{NSPasteboardTypeString, NSPasteboardTypeHTML}));
  EXPECT_EQ((*items)[0]->stringForType(NSPasteboardTypeHTML), "<i>rich</i>");
  EXPECT_EQ((*items)[1]->dataForType(NSPasteboardType("com.example.bytes")), (Foundation::Data{0xFF, 0x00}));
  // Bytes that are no UTF-8 are no text.
  EXPECT_EQ((*items)[1]->stringForType(NSPasteboardType("com.example.bytes")), std::nullopt);
  // Asked for a type directly, the board answers from the first item, and its list of types is
  // that item's too.
  EXPECT_EQ(board->stringForType(NSPasteboardTypeString), "plain");
  EXPECT_EQ(board->types(), (std::vector<NSPasteboardType>{NSPasteboardTypeString, NSPasteboardTypeHTML}));
  EXPECT_EQ(pasteboard().plainText(), "plain");

  // The count is readable on any thread.
  std::int64_t elsewhere = -1;
  std::thread reader([&] { elsewhere = NSPasteboard::general()->changeCount(); });
  reader.join();
  EXPECT_EQ(elsewhere, count);

  // Once the pasteboard changes, items read before answer nothing.
  pasteboard().copyText("someone else's");
  // One copy by someone else raises the count by exactly one, which is how a reader can notice
  // that its items are stale.
  EXPECT_EQ(board->changeCount(), count + 1);
  EXPECT_EQ((*items)[0]->stringForType(NSPasteboardTypeString), std::nullopt);
  EXPECT_FALSE((*items)[0]->setString("late", NSPasteboardTypeString));
  // Another process owns it now: writing without clearing is refused.
  auto late = NSPasteboardItem::make();
  late->setString("mine", NSPasteboardTypeString);
  EXPECT_FALSE(board->writeObjects({late}));
  EXPECT_EQ(board->stringForType(NSPasteboardTypeString), "someone else's");
}

TEST_F(SimulatedPasteboardTest, URLObjectsAreWrittenUnderTheirTypeAndReadBackFileURLsOnlyWhenAsked) {
  auto board = NSPasteboard::general();
  board->clearContents();
  // Marked as a directory, the path gets a closing slash in its URL, and the space becomes %20 as
  // expected below.
  auto file = Foundation::URL::fileURL("/Applications/Text Edit.app", true);
  auto web = *Foundation::URL::fromString("https://example.com/a?b=c");
  ASSERT_TRUE(board->writeURLObjects({file, web}));
  auto other = NSPasteboardItem::make();
  other->setString("no URL here", NSPasteboardTypeString);
  // This second write adds to the first without clearing, so the board holds three items, the last
  // of which is no URL.
  ASSERT_TRUE(board->writeObjects({other}));

  auto items = board->pasteboardItems();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 3U);
  EXPECT_EQ((*items)[0]->types(), (std::vector<NSPasteboardType>{AppKit::NSPasteboardTypeFileURL}));
  EXPECT_EQ((*items)[0]->stringForType(AppKit::NSPasteboardTypeFileURL), "file:///Applications/Text%20Edit.app/");
  EXPECT_EQ((*items)[1]->types(), (std::vector<NSPasteboardType>{AppKit::NSPasteboardTypeURL}));

  // Treats "nothing readable" as an empty list. Each object has to hold a URL, since any_cast
  // throws on another type.
  auto urlsOf = [](const std::optional<std::vector<std::any>>& objects) {
    std::vector<std::string> texts;
    for (const auto& object : objects.value_or(std::vector<std::any>{})) {
      texts.push_back(std::any_cast<Foundation::URL>(object).absoluteString());
    }
    return texts;
  };
  EXPECT_EQ(urlsOf(board->readURLObjects({.fileURLsOnly = true})),
            (std::vector<std::string>{"file:///Applications/Text%20Edit.app/"}));
  EXPECT_EQ(urlsOf(board->readURLObjects({.fileURLsOnly = false})),
            (std::vector<std::string>{"file:///Applications/Text%20Edit.app/", "https://example.com/a?b=c"}));
  board->clearContents();
  // On an empty board the result is nullopt, not an empty list; urlsOf would hide that difference,
  // so the optional itself is tested.
  EXPECT_FALSE(board->readURLObjects({.fileURLsOnly = true}).has_value());
}

TEST_F(SimulatedPasteboardTest, DeclaredTypesAreFilledByTheirOwner) {
  auto board = NSPasteboard::withName("Apple CFPasteboard find");
  // Declaring types counts as the first change of this board and takes ownership without giving
  // data, so the read below finds nothing until setString() fills the type.
  auto count = board->declareTypes({NSPasteboardTypeString});
  EXPECT_EQ(count, 1);
  EXPECT_EQ(board->stringForType(NSPasteboardTypeString), std::nullopt);
  EXPECT_TRUE(board->setString("needle", NSPasteboardTypeString));
  EXPECT_EQ(board->stringForType(NSPasteboardTypeString), "needle");
  // HTML was not among the declared types, so setting it is refused.
  EXPECT_FALSE(board->setString("x", NSPasteboardTypeHTML));
  // Named boards count their changes separately; the general one has seen none.
  EXPECT_EQ(NSPasteboard::general()->changeCount(), 0);
}

TEST_F(SimulatedPasteboardTest, ALazyItemIsProvidedOffTheMainThreadWhenAFieldPastesIt) {
  auto editor = launchFrontmostEditor();
  auto provider = std::make_shared<RecordingProvider>("from the provider");
  writeLazy(provider);
  // Writing a lazy item does not ask its provider, and looking at the world's plain text does not
  // either: that shows nullopt as long as the text is only promised.
  EXPECT_TRUE(provider->requested().empty());
  EXPECT_EQ(pasteboard().plainText(), std::nullopt);
  keyboard().press(kV, {kCommand});
  // The key press, the request to the provider and its answer all have to run before the editor
  // holds the text.
  runUntilIdle();
  EXPECT_EQ(editorText(editor), "from the provider");
  EXPECT_EQ(provider->requested(), (std::vector<std::string>{NSPasteboardTypeString.rawValue}));
  EXPECT_FALSE(provider->ranOnMainThread());
  // The item leaves when another copies: its provider is done.
  pasteboard().copyText("next");
  runUntilIdle();
  // The provider is told that it is finished only when its item leaves the board, not after the
  // text was delivered.
  EXPECT_EQ(provider->finished(), 1);
}

TEST_F(SimulatedPasteboardTest, SeveralTypesOfAnItemAreReadAtOnceTheLazyOneFromItsProvider) {
  auto provider = std::make_shared<RecordingProvider>("lazy");
  auto item = NSPasteboardItem::make();
  item->setString("plain", NSPasteboardTypeString);
  // One item mixes a value set at once with a type that its provider fills later.
  ASSERT_TRUE(item->setDataProvider(provider, {NSPasteboardTypeHTML}));
  auto board = NSPasteboard::general();
  board->clearContents();
  ASSERT_TRUE(board->writeObjects({item}));
  auto read = board->pasteboardItems()->front();
  const NSPasteboardType absent("com.example.absent");
  // Answers come in the order of the types asked, here HTML before plain text, with nullopt in the
  // place of a type the item lacks.
  EXPECT_EQ(read->dataForTypes({NSPasteboardTypeHTML, NSPasteboardTypeString, absent}),
            (std::vector<std::optional<Foundation::Data>>{Foundation::Data::fromString("lazy"),
                                                          Foundation::Data::fromString("plain"), std::nullopt}));
  // The provider was asked for its own type and only once; the plain text came from the stored
  // value.
  EXPECT_EQ(provider->requested(), (std::vector<std::string>{NSPasteboardTypeHTML.rawValue}));
  EXPECT_TRUE(read->dataForTypes({}).empty());
  // A writer's own item answers what was set, the provided type what its
  // provider set when it was asked.
  EXPECT_EQ(item->dataForTypes({NSPasteboardTypeString, NSPasteboardTypeHTML, absent}),
            (std::vector<std::optional<Foundation::Data>>{Foundation::Data::fromString("plain"),
                                                          Foundation::Data::fromString("lazy"), std::nullopt}));
  // Once the pasteboard changed, the item read before answers nothing.
  pasteboard().copyText("next");
  EXPECT_EQ(read->dataForTypes({NSPasteboardTypeString}), (std::vector<std::optional<Foundation::Data>>{std::nullopt}));
}

TEST_F(SimulatedPasteboardTest, ThisProcessReadsItsOwnLazyItem) {
  auto provider = std::make_shared<RecordingProvider>("own");
  writeLazy(provider);
  EXPECT_EQ(NSPasteboard::general()->stringForType(NSPasteboardTypeString), "own");
  // Each read asks again.
  EXPECT_EQ(NSPasteboard::general()->stringForType(NSPasteboardTypeString), "own");
  // Two reads make two requests: the answer of a provider is not kept for the next reader.
  EXPECT_EQ(provider->requested().size(), 2U);
}

TEST_F(SimulatedPasteboardTest, AProviderOfSeveralTypesOfOneItemIsToldOnceWhenThePasteboardIsCleared) {
  auto provider = std::make_shared<RecordingProvider>("both");
  auto item = NSPasteboardItem::make();
  // The provider is registered for two types, yet the count of finished calls below has to be one,
  // not two.
  ASSERT_TRUE(item->setDataProvider(provider, {NSPasteboardTypeString, NSPasteboardTypeHTML}));
  auto board = NSPasteboard::general();
  board->clearContents();
  ASSERT_TRUE(board->writeObjects({item}));
  EXPECT_EQ(board->stringForType(NSPasteboardTypeHTML), "both");
  // Reading one of the types does not finish the provider, since its item is still on the board.
  EXPECT_EQ(provider->finished(), 0);
  board->clearContents();
  runUntilIdle();
  EXPECT_EQ(provider->finished(), 1);
}

// The same traffic over a link to a world in another process: every call
// is a coded request, and the provider is asked through the journal.
TEST_F(SimulatedPasteboardTest, ALazyItemIsProvidedOverALinkToAnotherProcess) {
  // Each line the server reports is turned into a test failure, so a broken exchange does not pass
  // unnoticed.
  WorldServer server(sharedLink(), [](const std::string& line) { ADD_FAILURE() << line; });
  std::array<int, 2> ends{-1, -1};
  // The two connected sockets stand for two processes: the server answers on the first and the
  // remote link talks through the second.
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends.data()), 0);
  server.serve(ends[0]);
  auto remote = std::make_shared<RemoteWorldLink>(ends[1]);
  // The fixture's pasteboard gives its provider host back as it goes, over
  // the in-process link; that must reach the world before this process's
  // new host does over the socket, or it would take the new one back too.
  NSPasteboard::install(nullptr);
  runUntilIdle();
  NSPasteboard::install(std::make_shared<SimulatedPasteboard>(remote, selfPid()));

  auto provider = std::make_shared<RecordingProvider>("across");
  writeLazy(provider);
  // This reads the count in the world itself, which shows that the write made it across the
  // socket.
  EXPECT_EQ(pasteboard().changeCount(), 1);
  // The read waits for the provider's answer, which comes back through the
  // world: the request as a journal entry, the answer as a coded post.
  EXPECT_EQ(NSPasteboard::general()->stringForType(NSPasteboardTypeString), "across");
  EXPECT_EQ(provider->requested(), (std::vector<std::string>{NSPasteboardTypeString.rawValue}));
  auto items = NSPasteboard::general()->pasteboardItems();
  ASSERT_TRUE(items);
  EXPECT_EQ((*items)[0]->types(), (std::vector<NSPasteboardType>{NSPasteboardTypeString}));
  // Removes the pasteboard while the server still runs. Left to the fixture's destructor, this
  // would happen after the server, a local of this test, is gone.
  NSPasteboard::install(nullptr);
}

}  // namespace
}  // namespace SimulatedDesktop
