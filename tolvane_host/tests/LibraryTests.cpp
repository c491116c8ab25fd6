// Buffers, futures, the logger, the library's own handlers and its
// crash-report client, through the C interface.
#include <gtest/gtest.h>

#include "HostHarness.hpp"

namespace {

using namespace host_testing;
using tolvane_host::ByteReader;
using tolvane_host::ByteWriter;

// Checks after each test that nothing the library made is still alive.
class LibraryTest : public ::testing::Test {
 protected:
  // The idle wait comes first so that the counts are read after pending work has settled. A test
  // that leaves an error buffer untaken or a handle unfreed fails here, even when its own
  // expectations all pass.
  void TearDown() override {
    EXPECT_EQ(tolvane_host_testing_wait_idle(60), 1);
    EXPECT_EQ(tolvane_host_testing_live_buffers(), 0u);
    EXPECT_EQ(tolvane_host_testing_live_handles(), 0u);
    EXPECT_EQ(tolvane_host_testing_live_futures(), 0u);
    EXPECT_EQ(liveApplicationHandles(), 0u);
  }

  // Reads back what one of the library's recording objects has noted, as text. The handle stays
  // valid afterwards, so callers still have to free it.
  static std::string record(std::uint64_t handle) {
    TolvaneHostCallStatus status{};
    auto text = textOf(take(tolvane_host_testing_record(handle, &status)));
    EXPECT_EQ(status.code, 0);
    return text;
  }
};

TEST_F(LibraryTest, BuffersCopyTheirBytesAndAreCounted) {
  Bytes bytes{1, 2, 3};
  auto made = buffer(bytes);
  // Changing the source after the buffer is made tells a copy from a borrowed view: a view would
  // give back 9, 2, 3.
  bytes[0] = 9;
  EXPECT_EQ(tolvane_host_testing_live_buffers(), 1u);
  EXPECT_EQ(take(made), (Bytes{1, 2, 3}));

  TolvaneHostCallStatus status{};
  // A negative length is refused with code 2, whose error buffer holds plain message text. The
  // buffer belongs to the caller and has to be taken, or TearDown counts it as live.
  tolvane_host_buffer_from_bytes(TolvaneHostByteView{-1, nullptr}, &status);
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(textOf(take(status.errorBuf)), "Invalid byte view");
}

TEST_F(LibraryTest, ContractValuesMatchTheHeader) {
  EXPECT_EQ(tolvane_host_contract_version(), TOLVANE_HOST_CONTRACT_VERSION);
  EXPECT_EQ(tolvane_host_checksum_coordinator_send(), TOLVANE_HOST_CHECKSUM_COORDINATOR_SEND);
  EXPECT_EQ(tolvane_host_checksum_sentry_client_new(), TOLVANE_HOST_CHECKSUM_SENTRY_CLIENT_NEW);
}

TEST_F(LibraryTest, AFutureCallsEachContinuationOnceAndCompletesOnce) {
  TolvaneHostCallStatus status{};
  auto handler = tolvane_host_testing_recording_event_handler_new(&status);
  ByteWriter data;
  data.bytes("{}", 2);
  // The call takes over the handler's handle, so the test never frees it. The reply to "echo" is
  // the request data with its length in front: four bytes, high byte first, here 0 0 0 2, then the
  // two bytes of "{}".
  auto future = tolvane_host_event_handler_on_request(handler, buffer("u-1"), buffer("echo"), buffer(tagCoding(2)),
                                                      buffer(data.data()));
  // Continuations already counted by now are skipped in the loop below, so only those first called
  // while this future is awaited must have a count of exactly one.
  auto before = continuationCalls();
  auto result = awaitBuffer(future);
  EXPECT_EQ(result.code, 0);
  EXPECT_EQ(result.value, (Bytes{0, 0, 0, 2, '{', '}'}));
  for (const auto& [handle, count] : continuationCalls()) {
    if (!before.count(handle)) {
      EXPECT_EQ(count, 1) << "continuation " << handle;
    }
  }
  // The handler's handle was consumed by the call.
  EXPECT_EQ(tolvane_host_testing_live_handles(), 0u);
}

TEST_F(LibraryTest, CompletingAnUnknownFutureReportsAnUnexpectedError) {
  TolvaneHostCallStatus status{};
  tolvane_host_future_complete_void(987654321, &status);
  EXPECT_EQ(status.code, 2);
  EXPECT_EQ(textOf(take(status.errorBuf)), "Unknown future");
}

TEST_F(LibraryTest, AMethodOnAStaleHandleFailsItsFuture) {
  // The call has no status parameter, so a bad handle cannot be reported at once. It still returns
  // a future, and the error appears when that future is awaited.
  auto result = awaitBuffer(tolvane_host_coordinator_get_state(4242));
  EXPECT_EQ(result.code, 2);
  EXPECT_EQ(textOf(result.error), "Unknown coordinator handle");
}

TEST_F(LibraryTest, TheLibrarysEventHandlerRecordsEveryEntry) {
  TolvaneHostCallStatus status{};
  auto handler = tolvane_host_testing_recording_event_handler_new(&status);
  // Each entry uses up the handle it is given, so it gets a fresh clone. The original stays alive
  // for reading the record at the end.
  auto call = [&](auto entry) {
    TolvaneHostCallStatus callStatus{};
    TolvaneHostCallStatus cloneStatus{};
    entry(tolvane_host_event_handler_clone(handler, &cloneStatus), &callStatus);
    EXPECT_EQ(callStatus.code, 0);
  };
  call([&](std::uint64_t h, TolvaneHostCallStatus* s) {
    tolvane_host_event_handler_on_backend_log(h, buffer(tagCoding(3)), buffer("hi"), s);
  });
  call([&](std::uint64_t h, TolvaneHostCallStatus* s) {
    // The single zero byte encodes an absent optional value, which the record shows as "-".
    tolvane_host_event_handler_on_backend_performance_log(h, buffer("line"), buffer(Bytes{0}), s);
  });
  call([&](std::uint64_t h, TolvaneHostCallStatus* s) { tolvane_host_event_handler_on_failure(h, s); });
  ByteWriter data;
  data.bytes("1", 1);
  // A list is written as its count followed by its items, so this is one destination, "backend".
  ByteWriter destinations;
  destinations.count(1);
  destinations.text("backend");
  call([&](std::uint64_t h, TolvaneHostCallStatus* s) {
    tolvane_host_event_handler_on_notification(h, buffer("n.m"), buffer(data.data()), buffer(destinations.data()), s);
  });
  // An unknown method fails with code 1, which carries an encoded error value, unlike the plain
  // text of code 2. The request is still recorded, as the last line expected below shows.
  auto missing = awaitBuffer(tolvane_host_event_handler_on_request(tolvane_host_event_handler_clone(handler, &status),
                                                                   buffer("u-2"), buffer("x"), buffer(tagCoding(2)),
                                                                   buffer(data.data())));
  EXPECT_EQ(missing.code, 1);
  EXPECT_EQ(missing.error, methodNotImplemented("x", 2));

  EXPECT_EQ(record(handler),
            "onBackendLog info hi\n"
            "onBackendPerformanceLog line -\n"
            "onFailure\n"
            "onNotification n.m 1 backend\n"
            "onRequest u-2 x host 1\n");

  // A level tag outside the enumeration is refused.
  TolvaneHostCallStatus bad{};
  // Even a refused call uses up its clone. Only the original is freed below, and TearDown still
  // expects no live handles.
  tolvane_host_event_handler_on_backend_log(tolvane_host_event_handler_clone(handler, &status), buffer(tagCoding(7)),
                                            buffer("x"), &bad);
  EXPECT_EQ(bad.code, 2);
  take(bad.errorBuf);
  tolvane_host_event_handler_free(handler, &status);
  EXPECT_EQ(status.code, 0);
}

TEST_F(LibraryTest, TheLoggerTakesOneHandlerAndGivesTheSecondBack) {
  auto first = std::make_shared<Recording>();
  auto second = std::make_shared<Recording>();
  TolvaneHostCallStatus status{};
  // The result is 1 when the handler is installed and 0 when another is already in place. The
  // library takes over the handle in both cases, so the refused second handler is freed without
  // any action by the test.
  EXPECT_EQ(tolvane_host_init_logger(lowerLogHandler(first), 0, &status), 1);
  EXPECT_EQ(tolvane_host_init_logger(lowerLogHandler(second), 0, &status), 0);
  EXPECT_TRUE(second->waitUntil([&] { return second->freed == 1; }));

  // A panic inside the library reaches the installed handler.
  TolvaneHostCallStatus panic{};
  // The same failure is reported twice: to the caller through the status, and to the installed
  // handler as a log entry prefixed with "panic: ".
  tolvane_host_coordinator_free(4242, &panic);
  EXPECT_EQ(panic.code, 2);
  EXPECT_EQ(textOf(take(panic.errorBuf)), "Unknown coordinator handle");
  EXPECT_TRUE(first->waitUntil(
      [&] { return !first->logs.empty() && first->logs.back().second == "panic: Unknown coordinator handle"; }));

  // Shutting down releases the installed handler. Without it, a later test in the same process
  // would get 0 from its own attempt to install one.
  tolvane_host_shutdown_logger(&status);
  EXPECT_TRUE(first->waitUntil([&] { return first->freed == 1; }));
}

TEST_F(LibraryTest, TheLoggerAcceptsTheLibrarysOwnHandler) {
  TolvaneHostCallStatus status{};
  auto handler = tolvane_host_testing_recording_log_handler_new(&status);
  // The logger gets the clone, which leaves the original handle for reading the record after the
  // panic.
  auto installed = tolvane_host_log_handler_clone(handler, &status);
  EXPECT_EQ(tolvane_host_init_logger(installed, 1, &status), 1);
  TolvaneHostCallStatus panic{};
  tolvane_host_sentry_client_free(4242, &panic);
  take(panic.errorBuf);
  // The record is read only once the library is idle, so a report still on its way to the handler
  // is not missed.
  EXPECT_EQ(tolvane_host_testing_wait_idle(60), 1);
  EXPECT_EQ(record(handler), "onPanic Unknown crash-report client handle\n");
  tolvane_host_shutdown_logger(&status);
  tolvane_host_log_handler_free(handler, &status);
}

// The name becomes the last part of the test's name, so it must be unique and use only letters,
// digits and underscores.
struct DsnCase {
  const char* name;
  const char* dsn;
  const char* problem;  // empty: accepted
};

// Inherits the fixture's TearDown, so the checks for leftover objects run after every address,
// accepted or refused.
class SentryDsnTest : public LibraryTest, public ::testing::WithParamInterface<DsnCase> {};

TEST_P(SentryDsnTest, ValidatesTheServiceAddress) {
  ByteWriter redactions;
  redactions.count(0);
  TolvaneHostCallStatus status{};
  auto handle = tolvane_host_sentry_client_new(buffer(GetParam().dsn), buffer("1.0"), buffer("test"), 0, 0, 1.0, 0.5,
                                               buffer(redactions.data()), &status);
  if (std::string(GetParam().problem).empty()) {
    EXPECT_EQ(status.code, 0);
    tolvane_host_sentry_client_free(handle, &status);
    EXPECT_EQ(status.code, 0);
  } else {
    EXPECT_EQ(status.code, 1);
    // A refused address yields an encoded error: tag 1, then the problem as text. No client exists
    // in this case, so there is nothing to free.
    ByteWriter expected;
    expected.tag(1);
    expected.text(GetParam().problem);
    EXPECT_EQ(take(status.errorBuf), expected.data());
  }
}

// The last path segment has to be a number: "/path/7" is accepted with its leading segment, while
// "/abc" and a bare "/" both count as a missing project id.
INSTANTIATE_TEST_SUITE_P(Cases, SentryDsnTest,
                         ::testing::Values(DsnCase{"Plain", "https://abc123@o1.ingest.example.com/42", ""},
                                           DsnCase{"PortAndPath", "http://key@localhost:9000/path/7", ""},
                                           DsnCase{"NotAURL", "not a url", "not an absolute URL"},
                                           DsnCase{"OtherScheme", "ftp://key@host/1", "unsupported scheme"},
                                           DsnCase{"NoKey", "https://host.example.com/1", "missing public key"},
                                           DsnCase{"NoProject", "https://key@host.example.com/", "missing project id"},
                                           DsnCase{"TextProject", "https://key@host.example.com/abc",
                                                   "missing project id"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(LibraryTest, TheCrashReportClientKeepsRedactedBreadcrumbsLocally) {
  ByteWriter redactions;
  // The count is of pairs, not of strings: one redaction is the text to find followed by its
  // replacement, so "hello alice" is kept as "hello <user>".
  redactions.count(1);
  redactions.text("alice");
  redactions.text("<user>");
  TolvaneHostCallStatus status{};
  auto client = tolvane_host_sentry_client_new(buffer("https://k@h.example.com/1"), buffer("1.0"), buffer("test"), 0, 0,
                                               1.0, 0.5, buffer(redactions.data()), &status);
  ASSERT_EQ(status.code, 0);
  // The nanoseconds extend the seconds away from zero. Thus 1 and 250,000,000 is recorded as
  // 1.250, and -1 and 500,000,000 as -1.500, not -0.500.
  auto breadcrumb = [&](std::string_view message, std::int64_t seconds, std::uint32_t nanos) {
    ByteWriter timestamp;
    timestamp.i64(seconds);
    timestamp.u32(nanos);
    tolvane_host_sentry_client_add_breadcrumb(tolvane_host_sentry_client_clone(client, &status), buffer(message),
                                              buffer(tagCoding(4)), buffer(timestamp.data()), buffer("macos-app"),
                                              &status);
    EXPECT_EQ(status.code, 0);
  };
  breadcrumb("hello alice", 1, 250'000'000);
  breadcrumb("before", -1, 500'000'000);
  tolvane_host_sentry_client_set_user_id(tolvane_host_sentry_client_clone(client, &status), buffer("u-1"), &status);
  tolvane_host_sentry_client_test_error(tolvane_host_sentry_client_clone(client, &status), &status);
  EXPECT_EQ(status.code, 0);
  TolvaneHostCallStatus panic{};
  // The panic comes back as a status with code 2 instead of ending the process, and it is also
  // kept as an event in the client's record.
  tolvane_host_sentry_client_test_panic(tolvane_host_sentry_client_clone(client, &status), &panic);
  EXPECT_EQ(panic.code, 2);
  EXPECT_EQ(textOf(take(panic.errorBuf)), "Test panic");

  EXPECT_EQ(record(client),
            "breadcrumb warning macos-app 1.250 hello <user>\n"
            "breadcrumb warning macos-app -1.500 before\n"
            "user u-1\n"
            "event error Test error\n"
            "event panic Test panic\n");
  tolvane_host_sentry_client_free(client, &status);
}

using LibraryDeathTest = LibraryTest;

TEST_F(LibraryDeathTest, TestCrashEndsTheProcess) {
  // This style runs the test binary anew for the child process, so the outcome does not depend on
  // forking a process that already has threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ByteWriter redactions;
  redactions.count(0);
  TolvaneHostCallStatus status{};
  auto client = tolvane_host_sentry_client_new(buffer("https://k@h.example.com/1"), buffer("1.0"), buffer("test"), 0, 0,
                                               1.0, 0.5, buffer(redactions.data()), &status);
  // The statement runs only in the child, including the clone, so the parent has just its own
  // handle to free. The text is matched against what the child writes to standard error.
  EXPECT_DEATH(tolvane_host_sentry_client_test_crash(tolvane_host_sentry_client_clone(client, &status), &status),
               "test crash requested");
  tolvane_host_sentry_client_free(client, &status);
}

}  // namespace
