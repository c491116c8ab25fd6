#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CoreServices/OSLog.hpp"
#include "Foundation/UUID.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneLog/SystemLog.hpp"
#include "TolvaneMacOSUtils/OSLog/OSLogStream.hpp"

using namespace tolvane;
namespace kit = tolvane::testing;
using CoreServices::OSLogPredicate;

namespace {

// A live stream that records what it is told and lets a test feed it.
class FedLiveStream final : public CoreServices::OSLogEventLiveStream {
 public:
  void setFilterPredicate(OSLogPredicate predicate) override { predicates.push_back(std::move(predicate)); }
  void setEventHandler(std::function<void(const CoreServices::OSLogEventObject&)> handler) override {
    handler_ = std::move(handler);
  }
  void setValue(CoreFoundation::PropertyList value, const std::string& key) override { values[key] = value; }
  void activate() override { ++activations; }
  void invalidate() override { ++invalidations; }

  void feed(const CoreServices::OSLogEventObject& object) { handler_(object); }

  std::vector<OSLogPredicate> predicates;
  std::map<std::string, CoreFoundation::PropertyList> values;
  int activations = 0;
  std::atomic<int> invalidations{0};

 private:
  std::function<void(const CoreServices::OSLogEventObject&)> handler_;
};

// A log source whose every step can be made to fail.
class FedLoggingSupport final : public CoreServices::LoggingSupport {
 public:
  std::string path() const override { return "/fed/log"; }
  bool exists() const override { return present; }
  bool load() override { return loads; }
  bool hasClass(const std::string& name) const override { return name != missingClass; }
  bool respondsTo(const std::string&, const std::string& selector) const override {
    return selector != missingSelector;
  }
  std::shared_ptr<CoreServices::OSLogEventLiveStream> allocateLiveStream() override {
    if (!allocates) return nullptr;
    stream = std::make_shared<FedLiveStream>();
    return stream;
  }
  bool initWithLiveSource(const std::shared_ptr<CoreServices::OSLogEventLiveStream>&) override { return casts; }

  bool present = true;
  bool loads = true;
  std::string missingClass;
  std::string missingSelector;
  bool allocates = true;
  bool casts = true;
  std::shared_ptr<FedLiveStream> stream;
};

TEST(OSLogStreamTest, WithoutAPredicateNoFilterIsSet) {
  auto support = std::make_shared<FedLoggingSupport>();
  OSLogStream stream(std::nullopt, {OSLogStream::Level::info}, {}, support);
  EXPECT_TRUE(support->stream->predicates.empty());
  EXPECT_EQ(support->stream->activations, 1);
  OSLogStream filtered(OSLogPredicate{{{"subsystem", "com.example"}}}, {OSLogStream::Level::info}, {}, support);
  EXPECT_EQ(support->stream->predicates, (std::vector<OSLogPredicate>{{{{"subsystem", "com.example"}}}}));
}

TEST(OSLogStreamTest, TheLevelIsTheStreamsFlags) {
  auto support = std::make_shared<FedLoggingSupport>();
  OSLogStream stream(std::nullopt, {OSLogStream::Level::all}, {}, support);
  EXPECT_EQ(support->stream->values.at("flags"), CoreFoundation::PropertyList(CoreFoundation::Number::uint64(0x1F3)));
  EXPECT_EQ(OSLogStream::Level::all, OSLogStream::Level::info | OSLogStream::Level::debug | OSLogStream::Level::loss |
                                         OSLogStream::Level::signpost | OSLogStream::Level::activity |
                                         OSLogStream::Level::trace | OSLogStream::Level::fault);
}

TEST(OSLogStreamTest, RecordsBecomeEventsAndOtherObjectsAreDropped) {
  auto support = std::make_shared<FedLoggingSupport>();
  OSLogStream stream(std::nullopt, {OSLogStream::Level::info}, {}, support);
  support->stream->feed(CoreServices::OSLogEventProxy{"first"});
  support->stream->feed(std::monostate{});
  support->stream->feed(CoreServices::OSLogEventProxy{""});
  support->stream->feed(CoreServices::OSLogEventProxy{std::nullopt});
  auto iterator = stream.makeAsyncIterator();
  auto received = kit::runBlocking([iterator]() -> Async<std::vector<OSLogStream::Event>> {
    std::vector<OSLogStream::Event> events;
    for (int index = 0; index < 3; ++index) events.push_back(*co_await iterator.next());
    co_return events;
  });
  EXPECT_EQ(received, (std::vector<OSLogStream::Event>{{"first"}, {std::nullopt}, {std::nullopt}}));
}

TEST(OSLogStreamTest, EndingTheIterationInvalidatesOnce) {
  auto support = std::make_shared<FedLoggingSupport>();
  {
    OSLogStream stream(std::nullopt, {OSLogStream::Level::info}, {}, support);
    auto copy = stream;
    EXPECT_EQ(support->stream->invalidations.load(), 0);
  }
  EXPECT_EQ(support->stream->invalidations.load(), 1);

  // A cancelled consumer ends it too, once.
  OSLogStream stream(std::nullopt, {OSLogStream::Level::info}, {}, support);
  auto iterator = stream.makeAsyncIterator();
  auto task =
      startTask([iterator]() -> Async<std::optional<OSLogStream::Event>> { co_return co_await iterator.next(); });
  task.cancel();
  EXPECT_FALSE(kit::waitForValue(task));
  EXPECT_EQ(support->stream->invalidations.load(), 1);
}

TEST(OSLogStreamTest, EachFailingStepHasItsError) {
  struct Case {
    std::function<void(FedLoggingSupport&)> breakIt;
    OSLogStream::Error::Case error;
    std::string description;
  };
  const std::vector<Case> cases{
      {[](auto& s) { s.present = false; }, OSLogStream::Error::Case::frameworkNotFound,
       "Failed to find LoggingSupport framework at path: /fed/log"},
      {[](auto& s) { s.loads = false; }, OSLogStream::Error::Case::frameworkLoadFailed,
       "Failed to load LoggingSupport framework"},
      {[](auto& s) { s.missingClass = "OSLogEventLiveSource"; }, OSLogStream::Error::Case::classNotFound,
       "Failed to load OSLogEventLiveSource class"},
      {[](auto& s) { s.missingClass = "OSLogEventProxy"; }, OSLogStream::Error::Case::classNotFound,
       "Failed to load OSLogEventProxy class"},
      {[](auto& s) { s.missingSelector = "alloc"; }, OSLogStream::Error::Case::selectorNotSupported,
       "OSLogEventLiveStream does not respond to 'alloc'"},
      {[](auto& s) { s.allocates = false; }, OSLogStream::Error::Case::allocationFailed,
       "Failed to allocate OSLogEventLiveStream"},
      {[](auto& s) { s.missingSelector = "initWithLiveSource:"; }, OSLogStream::Error::Case::selectorNotSupported,
       "OSLogEventLiveStream does not respond to 'initWithLiveSource:'"},
      {[](auto& s) { s.casts = false; }, OSLogStream::Error::Case::castFailed,
       "Failed to cast to OSLogEventLiveStream"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.description);
    auto support = std::make_shared<FedLoggingSupport>();
    test.breakIt(*support);
    try {
      OSLogStream stream(std::nullopt, {OSLogStream::Level::info}, {}, support);
      ADD_FAILURE() << "the stream was made";
    } catch (const OSLogStream::Error& error) {
      EXPECT_EQ(error.value, test.error);
      EXPECT_EQ(error.errorDescription(), test.description);
    }
  }
  EXPECT_EQ(OSLogStream::Error(OSLogStream::Error::Case::initializationFailed, "X").errorDescription(),
            "Failed to initialize X");
}

// Whether a journal listens on its socket (a left-over socket file of a
// stopped journal refuses the connection).
bool journalIsRunning() {
  int descriptor = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, "/run/systemd/journal/socket", sizeof address.sun_path - 1);
  bool connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(descriptor);
  return connected;
}

TEST(OSLogStreamTest, ReadsBackALineWrittenToTheJournal) {
  if (!journalIsRunning()) {
    GTEST_SKIP() << "no journal is running here (nothing listens on /run/systemd/journal/socket)";
  }
  auto subsystem = "com.tolvane.test." + Foundation::UUID().uuidString();
  OSLogStream stream(OSLogPredicate{{{"subsystem", subsystem}}}, {OSLogStream::Level::info});
  auto iterator = stream.makeAsyncIterator();
  auto reader =
      startTask([iterator]() -> Async<std::optional<OSLogStream::Event>> { co_return co_await iterator.next(); });
  Log::JournalSystemLog journal;
  Log::SystemLogger logger{subsystem, "smoke"};
  // The reader starts at the journal's end once it runs: the line is
  // written again until one arrives.
  bool read = false;
  for (int attempt = 0; attempt < 50 && !read; ++attempt) {
    journal.write(logger, Log::SystemLogType::info, "journal smoke line");
    read = kit::waitUntil([&] { return reader.isFinished(); }, std::chrono::milliseconds(400));
  }
  ASSERT_TRUE(read);
  auto event = kit::waitForValue(reader);
  ASSERT_TRUE(event);
  EXPECT_EQ(event->message, "journal smoke line");
}

}  // namespace
