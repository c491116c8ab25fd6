/*
 * Drives the `fileSystem.dragStart` request on a simulated desktop, then checks the dragging
 * session, the drawn images and the files that result. A typical test sends a mouse-dragged event,
 * makes the request, inspects the live session and ends it with a drop, and that order matters
 * because the request takes its starting point from the event. What happened is read back from the
 * world's journal, from the session's items and from the drop folder on disk. The last two tests
 * need no desktop: they call the promise writer and the dragged-URL reader directly on real files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "AppKit/NSApplication.hpp"
#include "AppKit/NSDraggingSession.hpp"
#include "AppKit/NSView.hpp"
#include "AppKit/NSViewController.hpp"
#include "AppKit/NSWindow.hpp"
#include "FileSystemFixture.hpp"
#include "Foundation/Data.hpp"
#include "ImageIOTesting/TestImages.hpp"
#include "SimulatedDesktop/WorldKeyboard.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FilePromiseWriter.hpp"
#include "TolvaneDesktopApp/ClipboardAndFiles/FileSystemDragImages.hpp"
#include "TolvaneKitTesting/OutsideFiles.hpp"

namespace tolvane::testing {
namespace {

// Our program with a window, Preview taking files, texts and promised files
// into a folder under the world's root, and Notes taking nothing.
constexpr std::string_view kDragSeed = R"({
  "screens": [ { "frame": { "x": 0, "y": 0, "width": 1512, "height": 982 } } ],
  "applications": [
    { "self": true, "name": "Tolvane", "bundleIdentifier": "com.tolvane.tests" },
    { "name": "Preview", "bundleIdentifier": "com.apple.Preview", "bundlePath": "/Applications/Preview.app",
      "windows": [ { "title": "Preview", "frame": { "x": 800, "y": 100, "width": 400, "height": 300 } } ],
      "dropTarget": { "types": [ "public.file-url", "public.utf8-plain-text",
                                 "com.apple.pasteboard.promised-file-url" ],
                      "folder": "/Drops" } },
    { "name": "Notes", "bundleIdentifier": "com.apple.Notes", "bundlePath": "/Applications/Notes.app",
      "windows": [ { "title": "Notes", "frame": { "x": 800, "y": 500, "width": 400, "height": 300 } } ] }
  ]
})";

// The points follow the window frames in the seed: 1000, 250 lies within Preview (x 800 to 1200, y
// 100 to 400), 1000, 650 within Notes (y 500 to 800), and 300, 100 left of both. Moving a window
// in the seed means moving its point too.
constexpr Foundation::CGPoint kOverPreview{1000, 250};
constexpr Foundation::CGPoint kOverNotes{1000, 650};
constexpr Foundation::CGPoint kOverNothing{300, 100};
constexpr std::uint16_t kEscape = 53;

// Adds a key window and a drop folder to the base desktop. The window is the one the request hides
// during a drag, so most checks of visibility go through `window_`.
class FileSystemDragStartTest : public FileSystemFixture {
 protected:
  FileSystemDragStartTest() : FileSystemFixture(kDragSeed) {
    // The folder is made before any drop because promised files are written into it. The explicit
    // mode afterwards makes it 0700 whatever the umask is.
    std::filesystem::create_directories(drops_);
    ::chmod(drops_.c_str(), 0700);
    // Window objects are built on the main thread and handed back. The content view has the same
    // 400 by 300 size as the window and starts at 0, 0, so the event point 40, 60 falls inside it.
    window_ = onMain([] {
      auto window = std::make_shared<AppKit::NSWindow>(Foundation::CGRect{{100, 100}, {400, 300}}, "Page");
      auto controller = std::make_shared<AppKit::NSViewController>();
      controller->setView(std::make_shared<AppKit::NSView>(Foundation::CGRect{{0, 0}, {400, 300}}));
      window->setContentViewController(controller);
      window->makeKeyAndOrderFront();
      return window;
    });
    // Has to come after the base constructor, which installs its own services; this call changes a
    // copy of those and so keeps the recorder of opens.
    useKeyWindow(window_);
    runUntilIdle();
  }
  // Runs before the base destructor, so the window is closed while the simulated desktop and the
  // test's services are still in place.
  ~FileSystemDragStartTest() override {
    onMain([this] {
      window_->close();
      return true;
    });
  }

  // Reads the current services, changes two fields and sets them again, leaving the other hooks as
  // they were. A null window is allowed and stands for having no key window.
  void useKeyWindow(std::shared_ptr<AppKit::NSWindow> window) {
    auto services = ClipboardAndFiles::services();
    // The closure owns a reference to the window, so it lives at least until the services are
    // replaced.
    services.keyWindow = [window] { return window; };
    services.clock = time().continuous();
    ClipboardAndFiles::setServices(services);
  }

  // The page's window handles a drag of the mouse, with `flags` held: the
  // event the request reads.
  void mouseDragged(AppKit::NSEvent::ModifierFlags flags = {}) {
    onMain([this, flags] {
      AppKit::NSApplication::shared()->handle(AppKit::InputEventReceived{AppKit::NSEvent::mouseEvent(
          AppKit::NSEvent::EventType::leftMouseDragged, {40, 60}, window_->windowNumber(), 1, flags)});
      return true;
    });
  }

  // `items` is JSON text pasted in unchanged, so a test can send lists that are incomplete or that
  // fail to decode.
  Reply dragStart(const std::string& items) { return call("fileSystem.dragStart", R"({"items":)" + items + "}"); }

  // Asks on the main thread and returns shared pointers, so a session taken before a drop can
  // still be examined after it has ended.
  std::vector<std::shared_ptr<AppKit::NSDraggingSession>> sessions() {
    return onMain([] { return AppKit::NSDraggingSession::sessionsInProgress(); });
  }
  bool windowVisible() {
    return onMain([this] { return window_->isVisible(); });
  }

  // The pointer carries the session to `location` and lets go.
  void dropAt(Foundation::CGPoint location) {
    // The helper fails the test if the pointer cannot make the drag. Running until idle afterwards
    // lets the end of the session reach the journal before a test reads it.
    EXPECT_TRUE(pointer().drag({200, 700}, location, 3));
    runUntilIdle();
  }

  std::string lastField(const std::string& kind, const std::string& field) {
    auto events = journalOf(kind);
    return events.empty() ? "<none>" : events.back().fields.at(field);
  }

  // The key events of Escape posted to this process.
  std::size_t escapesPostedToSelf() {
    // Down and up events both count, so one whole posted press adds 2. The process filter leaves
    // out events posted to other processes.
    return query("posted escapes", [](SimulatedDesktop::World& world) {
      std::size_t count = 0;
      for (const auto& posted : world.keyboard().postedEvents()) {
        if (posted.entry.pid == selfPid() &&
            posted.event.getIntegerValueField(ApplicationServices::kCGKeyboardEventKeycode) == kEscape) {
          ++count;
        }
      }
      return count;
    });
  }

  // Returns false if the file has not appeared after five seconds, so callers assert on the result
  // before they read the file.
  bool waitForFile(const std::filesystem::path& path) {
    return runUntil([&] { return std::filesystem::exists(path); }, std::chrono::seconds(5));
  }

  // Binary mode keeps the bytes comparable with encoded images. A file that cannot be opened reads
  // as an empty string, not as an error.
  static std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  }

  // Puts a real picture into the URL itself, so an image item needs neither a file nor the
  // network.
  static std::string pngDataURL(std::size_t width, std::size_t height) {
    auto bytes = ImageIO::testing::encodePNG(ImageIO::testing::GreyPicture(width, height));
    return "data:image/png;base64," + Foundation::Data(bytes).base64EncodedString();
  }

  // Built from the base class's root folder, and must match the "/Drops" folder that the seed
  // gives Preview.
  std::filesystem::path drops_ = rootFolder() / "Drops";
  std::shared_ptr<AppKit::NSWindow> window_;
};

TEST_F(FileSystemDragStartTest, TwoFilesAndATextAreThreeItemsStackedAndTheWindowComesBackAfterTheDrop) {
  // Comes before the request in nearly every test here, since the session starts from this event.
  mouseDragged();
  auto reply = dragStart(R"([{"type":"file","path":"/tmp/a.txt"},{"type":"file","path":"file:///tmp/b%20c.txt"},
                             {"type":"text","content":"hello"}])");
  ASSERT_FALSE(reply.error) << *reply.error;
  EXPECT_EQ(reply.json, "<none>");

  auto live = sessions();
  ASSERT_EQ(live.size(), 1U);
  const auto& items = live[0]->draggingItems();
  ASSERT_EQ(items.size(), 3U);
  // The event's point in the content view: every item starts there.
  for (const auto& item : items) {
    // 40 and 60 are the coordinates `mouseDragged` puts in its event. All three frames share that
    // origin, and each is as wide as its own image.
    EXPECT_EQ(item.draggingFrame().origin.x, 40);
    EXPECT_EQ(item.draggingFrame().origin.y, 60);
    ASSERT_TRUE(item.contents());
    EXPECT_EQ(item.draggingFrame().size.width, item.contents()->size().width);
  }
  // `std::get` throws if the item holds another kind of writer, so this also proves that a plain
  // file is dragged as a pasteboard item and not as a promise.
  auto second = std::get<std::shared_ptr<AppKit::NSPasteboardItem>>(items[1].item());
  EXPECT_EQ(second->stringForType(AppKit::NSPasteboardTypeFileURL), "file:///tmp/b%20c.txt");
  auto text = std::get<std::shared_ptr<AppKit::NSPasteboardItem>>(items[2].item());
  EXPECT_EQ(text->stringForType(AppKit::NSPasteboardTypeString), "hello");
  // The window is already hidden once the reply has arrived, before the pointer has moved.
  EXPECT_FALSE(windowVisible());
  EXPECT_EQ(lastField("draggingSessionBegan", "items"), "3");

  dropAt(kOverPreview);
  EXPECT_EQ(lastField("draggingSessionReleased", "accepted"), "true");
  // An accepted drop gives operation 1; the refused and cancelled drags in later tests give 0.
  EXPECT_EQ(lastField("draggingSessionEnded", "operation"), "1");
  EXPECT_TRUE(windowVisible());
  EXPECT_TRUE(sessions().empty());
}

TEST_F(FileSystemDragStartTest, ADropWhereNothingTakesTheItemsIsNoOperation) {
  // Notes has a window but no drop target in the seed, while the other point is over neither
  // application. The second round also shows that a new drag can start after a refused one.
  for (auto target : {kOverNotes, kOverNothing}) {
    mouseDragged();
    ASSERT_FALSE(dragStart(R"([{"type":"text","content":"hello"}])").error);
    dropAt(target);
    EXPECT_EQ(lastField("draggingSessionEnded", "operation"), "0");
    EXPECT_TRUE(windowVisible());
  }
}

// The modifier is taken from the mouse event that starts the drag. The drop itself succeeds with
// operation 1, so the window staying hidden is due to Option and not to a failed drag.
TEST_F(FileSystemDragStartTest, WithOptionHeldTheWindowStaysHiddenAfterTheDrop) {
  mouseDragged(AppKit::NSEvent::ModifierFlags::option());
  ASSERT_FALSE(dragStart(R"([{"type":"file","path":"/tmp/a.txt"}])").error);
  EXPECT_FALSE(windowVisible());
  dropAt(kOverPreview);
  EXPECT_EQ(lastField("draggingSessionEnded", "operation"), "1");
  EXPECT_FALSE(windowVisible());
}

// The list mixes an image URL, which would be written as a promised file, with a plain text, so
// the cancel is checked against both kinds of item.
TEST_F(FileSystemDragStartTest, EscapeCancelsOnceAndNoTargetTakesTheDrag) {
  mouseDragged();
  ASSERT_FALSE(
      dragStart(R"([{"type":"url","url":")" + pngDataURL(4, 4) + R"("},{"type":"text","content":"x"}])").error);
  keyboard().press(kEscape);
  runUntilIdle();
  // One key-down and one key-up of Escape, to this process only; the
  // posted Escape and a second press change nothing.
  EXPECT_EQ(escapesPostedToSelf(), 2U);
  // Pressed again while the session is still live: a handler that posted on each press would bring
  // the count to 4.
  keyboard().press(kEscape);
  runUntilIdle();
  EXPECT_EQ(escapesPostedToSelf(), 2U);

  dropAt(kOverPreview);
  // The release over Preview is still journalled as accepted. The cancel shows in the ending
  // instead: operation 0, no promise asked for and an empty drop folder.
  EXPECT_EQ(lastField("draggingSessionReleased", "accepted"), "true");
  EXPECT_EQ(lastField("draggingSessionEnded", "operation"), "0");
  EXPECT_EQ(lastField("draggingSessionEnded", "promisesAsked"), "0");
  EXPECT_TRUE(windowVisible());
  EXPECT_TRUE(std::filesystem::is_empty(drops_));
}

TEST_F(FileSystemDragStartTest, TheKeyMonitorsLiveAsLongAsTheSession) {
  mouseDragged();
  ASSERT_FALSE(dragStart(R"([{"type":"text","content":"x"}])").error);
  // One matching global monitor exists while the session runs. It is counted in the world's
  // keyboard, so a monitor left behind would be seen there.
  EXPECT_EQ(query("mask",
                  [](SimulatedDesktop::World& world) {
                    return world.keyboard().globalMonitorsWatching(10, std::nullopt).size();
                  }),
            1U);
  dropAt(kOverPreview);
  // The same count after the drop has to be 0, otherwise later key presses would still reach the
  // ended session's handler.
  EXPECT_EQ(query("mask",
                  [](SimulatedDesktop::World& world) {
                    return world.keyboard().globalMonitorsWatching(10, std::nullopt).size();
                  }),
            0U);
  // Escape after the drop posts nothing.
  keyboard().press(kEscape);
  // No press came before the drop, so the expected total is 0 and any posted event would belong to
  // the ended session.
  runUntilIdle();
  EXPECT_EQ(escapesPostedToSelf(), 0U);
}

TEST_F(FileSystemDragStartTest, PromisedFilesAreWrittenIntoTheTargetsFolderUnderTheirNames) {
  // The stream below lives in a block of its own, so its bytes are flushed and the file closed
  // before a request reads it.
  auto photo = rootFolder() / "photo.jpg";
  { std::ofstream(photo, std::ios::binary) << "jpeg bytes"; }
  struct Case {
    std::string item;
    std::string written;
    std::string contents;
  };
  auto png = ImageIO::testing::encodePNG(ImageIO::testing::GreyPicture(4, 4));
  // First case: in "a/b:c" both separators become dashes and the source's extension is added,
  // giving "a-b-c.jpg". Second: a name of blanks counts as none, so the source's own "photo.jpg"
  // is used. Third: a data URL has no file name to offer, and a PNG becomes "image.png".
  std::vector<Case> cases{
      {R"({"type":"url","url":"file://)" + photo.string() + R"(","fileName":"a/b:c"})", "a-b-c.jpg", "jpeg bytes"},
      {R"({"type":"url","url":"file://)" + photo.string() + R"(","fileName":"   "})", "photo.jpg", "jpeg bytes"},
      {R"({"type":"url","url":")" + pngDataURL(4, 4) + R"("})", "image.png", std::string(png.begin(), png.end())},
  };
  // Each case runs a whole drag into the same folder. The three written names differ, which
  // matters because the writer refuses a name that already exists.
  for (const auto& entry : cases) {
    SCOPED_TRACE(entry.written);
    mouseDragged();
    ASSERT_FALSE(dragStart("[" + entry.item + "]").error);
    dropAt(kOverPreview);
    EXPECT_EQ(lastField("draggingSessionEnded", "promisesAsked"), "1");
    ASSERT_TRUE(waitForFile(drops_ / entry.written));
    EXPECT_EQ(readFile(drops_ / entry.written), entry.contents);
    struct stat facts {};
    ASSERT_EQ(::stat((drops_ / entry.written).c_str(), &facts), 0);
    // The mask drops the file-type bits that `st_mode` also carries. What remains is reading and
    // writing for the owner alone.
    EXPECT_EQ(facts.st_mode & 0777, 0600U);
  }
}

// The sample has 18 characters before the run of x: 8 for "line one", 1 for the newline and 9 for
// "line two " with its blank. With 62 more it is 80 long, well past the cut at 50.
TEST_F(FileSystemDragStartTest, ATextsImageShowsItsFirstFiftyCharactersOnOneLine) {
  std::string text = "line one\nline two " + std::string(62, 'x');
  ASSERT_EQ(text.size(), 80U);
  mouseDragged();
  // Inside the raw string the newline is the two-character JSON escape, which decoding turns into
  // a real line break. The `text` variable above holds the decoded form and serves to check the
  // length.
  ASSERT_FALSE(dragStart(R"([{"type":"text","content":"line one\nline two )" + std::string(62, 'x') + R"("}])").error);
  auto live = sessions();
  ASSERT_EQ(live.size(), 1U);
  auto image = live[0]->draggingItems()[0].contents();
  auto records = onMain([image] { return image->recordDrawing({{0, 0}, image->size()}); });
  ASSERT_EQ(records.size(), 2U);
  EXPECT_EQ(records[0].operation, "fillRoundedRect");
  EXPECT_EQ(records[1].operation, "drawText");
  auto label = records[1].argument<std::string>(0);
  // The newline has become a blank, which keeps the count at 18, so 32 of the 62 x characters fit:
  // 18 + 32 = 50.
  EXPECT_EQ(label, "line one line two " + std::string(32, 'x'));
  auto labelSize = ClipboardAndFiles::dragLabelSize(label);
  // The image is the measured label plus 16 in width and 8 in height. Both sides use the same
  // measuring function, so the check does not depend on the font's real metrics.
  EXPECT_DOUBLE_EQ(image->size().width, labelSize.width + 16);
  EXPECT_DOUBLE_EQ(image->size().height, labelSize.height + 8);
  // Ends the session, so that no drag is live and no window hidden when the fixture is torn down.
  dropAt(kOverNothing);
}

TEST_F(FileSystemDragStartTest, AnImagesPreviewFitsWithinItsBoundsAndIsNeverEnlarged) {
  struct Case {
    std::size_t width;
    std::size_t height;
    double shownWidth;
    double shownHeight;
  };
  // The smaller of 220 / width and 160 / height, capped at 1, gives the scale. 440 by 100 takes
  // 0.5 and shows as 220 by 50; 100 by 400 takes 0.4 and shows as 40 by 160; 20 by 10 would grow,
  // so it stays as it is.
  for (auto entry : std::vector<Case>{{440, 100, 220, 50}, {100, 400, 40, 160}, {20, 10, 20, 10}}) {
    SCOPED_TRACE(entry.width);
    mouseDragged();
    ASSERT_FALSE(dragStart(R"([{"type":"url","url":")" + pngDataURL(entry.width, entry.height) + R"("}])").error);
    // `at` throws when no session started, which fails the test cleanly. Index 0 is this round's
    // session because each round ends with a drop.
    auto image = sessions().at(0)->draggingItems()[0].contents();
    EXPECT_EQ(image->size().width, entry.shownWidth);
    EXPECT_EQ(image->size().height, entry.shownHeight);
    auto records = onMain([image] { return image->recordDrawing({{0, 0}, image->size()}); });
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].operation, "clipRoundedRect");
    EXPECT_EQ(records[0].argument<double>(1), 10);
    dropAt(kOverNothing);
  }
}

TEST_F(FileSystemDragStartTest, AURLThatCannotBeReadShowsTheLabelledIcon) {
  // Web addresses are not downloaded by the stand-in reader: the read fails.
  mouseDragged();
  // A failed read is no error for the request: the drag goes ahead with a substitute image, drawn
  // as an icon, a label background and the label's text.
  ASSERT_FALSE(dragStart(R"([{"type":"url","url":"https://example.org/cat"}])").error);
  auto image = sessions().at(0)->draggingItems()[0].contents();
  auto records = onMain([image] { return image->recordDrawing({{0, 0}, image->size()}); });
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].operation, "drawImage");
  EXPECT_EQ(records[0].argument<AppKit::NSCompositingOperation>(3), AppKit::NSCompositingOperation::copy);
  EXPECT_EQ(records[1].operation, "fillRoundedRect");
  // The label is the last part of the URL's path.
  EXPECT_EQ(records[2].argument<std::string>(0), "cat");
  auto label = ClipboardAndFiles::dragLabelSize("cat");
  // The width adds 32 and 20 to the label's own. The height is at least 32, so a label up to 28
  // high leaves it unchanged and a taller one makes it the label's height plus 4.
  EXPECT_DOUBLE_EQ(image->size().width, label.width + 32 + 20);
  EXPECT_DOUBLE_EQ(image->size().height, std::max(32.0, label.height + 4));
  dropAt(kOverNothing);
}

TEST_F(FileSystemDragStartTest, AURLReadStillRunningAfterTwoSecondsGivesTheLabelledIconAndIsLeftToEnd) {
  // Shared between the test and the reader's closure because the read is still going when the
  // request has finished. `ended` is atomic since it is set on another thread than the one that
  // checks it.
  struct Read {
    tolvane::testing::Event release;
    std::atomic<bool> ended = false;
  };
  auto read = std::make_shared<Read>();
  auto services = ClipboardAndFiles::services();
  // Stands in for a slow download: it blocks until the test notifies `release`, then returns
  // contents that come after the time limit.
  services.readURLContents = [read](const Foundation::URL&) {
    (void)read->release.wait();
    read->ended = true;
    return Foundation::Data::fromString("too late");
  };
  ClipboardAndFiles::setServices(services);
  mouseDragged();
  // Started without waiting, because the test has to move the clock itself before the request can
  // finish.
  auto task = start("fileSystem.dragStart", R"({"items":[{"type":"url","url":"https://example.org/slow"}]})");
  // The read holds a pool thread, so the desktop never becomes idle until it
  // ends: the main loop and the clock are driven by hand meanwhile.
  auto drive = [this](const std::function<bool()>& condition) {
    return tolvane::testing::waitUntil([&] {
      mainLoop().poll();
      return condition();
    });
  };
  // The timer has to exist before the clock moves. Advancing earlier would make the two seconds
  // count from the later time and spoil the exact check below.
  ASSERT_TRUE(drive([this] { return time().untilNextDeadline().has_value(); }));
  EXPECT_EQ(time().untilNextDeadline(), tolvane::Duration(std::chrono::seconds(2)));
  // Stops one millisecond short of the limit to show that the request is still waiting; the next
  // single millisecond completes it.
  time().advance(std::chrono::milliseconds(1999));
  mainLoop().poll();
  EXPECT_FALSE(task.isFinished());
  time().advance(std::chrono::milliseconds(1));
  ASSERT_TRUE(drive([&task] { return task.isFinished(); }));
  EXPECT_FALSE(read->ended) << "the request did not wait for the read";
  // Frees the blocked pool thread. It has to come before `runUntilIdle`, which could not become
  // idle while the read holds that thread.
  read->release.notify();
  runUntilIdle();
  EXPECT_TRUE(read->ended);
  // Examined after the late read has ended, so this also shows that its contents did not replace
  // the icon.
  auto image = sessions().at(0)->draggingItems()[0].contents();
  auto records = onMain([image] { return image->recordDrawing({{0, 0}, image->size()}); });
  ASSERT_EQ(records.size(), 3U);
  EXPECT_EQ(records[0].operation, "drawImage");
  EXPECT_EQ(records[2].argument<std::string>(0), "slow");
  dropAt(kOverNothing);
}

TEST_F(FileSystemDragStartTest, NothingToDragSucceedsWithoutADragAndTheWindowStays) {
  // The second list has a file without a path, a text without content and a URL item with just a
  // file name. Each decodes but offers nothing to drag, so the result equals that of the empty
  // list.
  for (std::string items : {R"([])", R"([{"type":"file"},{"type":"text"},{"type":"url","fileName":"x"}])"}) {
    mouseDragged();
    auto reply = dragStart(items);
    ASSERT_FALSE(reply.error) << *reply.error;
    EXPECT_TRUE(sessions().empty());
    EXPECT_TRUE(windowVisible());
  }
  EXPECT_TRUE(journalOf("draggingSessionBegan").empty());
}

TEST_F(FileSystemDragStartTest, WithoutAKeyWindowTheRequestFails) {
  // Replaces the window set by the constructor. `window_` itself stays open, so the failure comes
  // from the service's null answer and not from a closed window.
  useKeyWindow(nullptr);
  mouseDragged();
  auto reply = dragStart(R"([{"type":"text","content":"x"}])");
  EXPECT_EQ(reply.error, "Unable to find window for dragging session");
  EXPECT_TRUE(sessions().empty());
}

// One unknown type rejects the whole list: the valid text before it is not dragged alone, and the
// window is never hidden.
TEST_F(FileSystemDragStartTest, AnItemTypeOutsideTheTableFailsTheDecoding) {
  mouseDragged();
  auto reply = dragStart(R"([{"type":"text","content":"x"},{"type":"folder","path":"/tmp"}])");
  EXPECT_EQ(reply.error, "Failed to decode request");
  EXPECT_TRUE(sessions().empty());
  EXPECT_TRUE(windowVisible());
  // The same list with a known type drags.
  ASSERT_FALSE(dragStart(R"([{"type":"text","content":"x"},{"type":"file","path":"/tmp"}])").error);
  // No new mouse event was sent before this second request, so the rejected one did not use up the
  // first event.
  EXPECT_EQ(sessions().size(), 1U);
  dropAt(kOverNothing);
}

TEST(FilePromiseWriterTest, ThePromiseWriterRefusesNamesThatAreNoFileAndNeverFollowsALink) {
  // The process id keeps runs side by side out of each other's folder, and the removal clears what
  // a broken run with the same id may have left.
  auto folder = std::filesystem::temp_directory_path() / ("promises-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "real");
  // `link` leads to an existing folder. `planted` leads to a file that is never created, so it
  // dangles, and following it would create that file.
  std::filesystem::create_directory_symlink(folder / "real", folder / "link");
  std::filesystem::create_symlink(folder / "real" / "elsewhere", folder / "planted");
  auto contents = Foundation::Data::fromString("bytes");
  // Turns the thrown error into its number, with 0 for success, so that refusals and the one good
  // write fit in the same table.
  auto errorOf = [&](const std::string& path) -> int {
    try {
      ClipboardAndFiles::writePromisedFile(contents, Foundation::URL::fileURL(path));
      return 0;
    } catch (const Foundation::Error& error) {
      return static_cast<int>(error.errorCode());
    }
  };
  struct Case {
    std::string path;
    int error;
  };
  // The order of the last two matters: the first creates `written`, the second finds it there and
  // must not overwrite it. A link in the folder part gives ENOTDIR, while a link as the file's own
  // name gives EEXIST even though its target is missing.
  for (const auto& entry : std::vector<Case>{{(folder / ".").string(), EINVAL},
                                             {(folder / "..").string(), EINVAL},
                                             {folder.string() + "/", EINVAL},
                                             {(folder / "link" / "file").string(), ENOTDIR},
                                             // ".." in the folder is never walked.
                                             {(folder / "real" / ".." / "escaped").string(), EINVAL},
                                             {(folder / "planted").string(), EEXIST},
                                             {(folder / "written").string(), 0},
                                             {(folder / "written").string(), EEXIST}}) {
    SCOPED_TRACE(entry.path);
    EXPECT_EQ(errorOf(entry.path), entry.error);
  }
  // The error numbers alone would not show a write that happened before the refusal, so the three
  // places a followed path would have reached are checked too.
  EXPECT_FALSE(std::filesystem::exists(folder / "real" / "file"));
  EXPECT_FALSE(std::filesystem::exists(folder / "real" / "elsewhere"));
  EXPECT_FALSE(std::filesystem::exists(folder / "escaped"));
  std::filesystem::remove_all(folder);
}

// A dragged file: URL naming a device or a FIFO fails at once (the write
// task is not left waiting for a writer, nor filling memory); a regular
// file, or a link to one, gives its bytes.
TEST(FilePromiseWriterTest, ADraggedFileIsReadOnlyIfItIsARegularFileWithinTheLimit) {
  // 1 shifted left by 30 is 1,073,741,824 bytes, or 1 GiB.
  OutsideFiles files(std::size_t{1} << 30U);
  using Kind = OutsideFiles::Kind;
  for (const auto& file : files.cases()) {
    SCOPED_TRACE(file.name);
    int error = 0;
    std::string bytes;
    try {
      auto data = ClipboardAndFiles::readDraggedURLContents(Foundation::URL::fileURL(file.path.string()));
      bytes.assign(data.begin(), data.end());
    } catch (const Foundation::Error& failure) {
      error = static_cast<int>(failure.errorCode());
    }
    const bool readable = file.kind == Kind::regular || file.kind == Kind::linkToRegular;
    // Three outcomes: 0 for a regular file or a link to one, EFBIG for the too large one, and
    // EINVAL for every other kind, such as a FIFO.
    EXPECT_EQ(error, readable ? 0 : file.kind == Kind::tooLarge ? EFBIG : EINVAL);
    // After a failure `bytes` is still empty, because the throw skips the assignment.
    EXPECT_EQ(bytes, readable ? files.regularBytes() : "");
  }
}

}  // namespace
}  // namespace tolvane::testing
