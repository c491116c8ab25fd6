// The coordinator against the real stand-in backend, through the C interface.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "BackendConfig.hpp"
#include "HostHarness.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using namespace host_testing;
using tolvane_host::BackendConfig;
using tolvane_host::ByteReader;
using tolvane_host::ByteWriter;
namespace json = boost::json;

constexpr const char* kDatabaseKey = "test-database-key";
// Belongs to kDatabaseKey: the secrets test compares it with the digest the backend reports, so
// the two constants have to change together.
constexpr const char* kDatabaseKeySha256 = "399ac15d8ed87bdbb5362311b7a6e77fe7587dec44ea63a331e3966be5b19799";
// Holds 64 characters, the length the secrets test expects the backend to report.
constexpr const char* kSignatureSecret = "0f127bcda41f749f943309c5f64d9593e4b8d41b2fbdb90ca53778b9ed9bdbaa";

// Error tags.
constexpr std::int32_t kSendTimeout = 1, kSendProcessTerminated = 2, kSendInvalidJsonData = 5, kSendRequestError = 6;
// Tags are numbered separately for each kind of error, so 1 means "already running" after a start
// but "not running" after a stop. A tag says something only together with the call that failed.
constexpr std::int32_t kStartAlreadyRunning = 1, kStartFailed = 3;
constexpr std::int32_t kStopNotRunning = 1, kStopAlreadyStopping = 2;
constexpr std::int32_t kStateStopped = 1, kStateRunning = 2, kStateError = 3;

// Reads until the stream ends instead of asking for the file's size, because files under /proc
// report a size of 0. A file that can't be opened gives an empty string, so callers that look for
// the absence of a text must first check that something was read.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A decoded send result. The coding carries two timing maps, but only the second is kept here;
// without timings the map stays empty and hasTimings is false.
struct SendReply {
  std::string data;
  bool hasTimings = false;
  std::map<std::string, double> coordinatorTimings;
};

// Decodes in the order of the coding: the data as counted bytes, a marker for the timings and, if
// it is set, two maps of text to double, each led by its count. expectEnd makes left-over bytes an
// error, so an added field is noticed.
SendReply readReply(const Bytes& value) {
  ByteReader reader(value.data(), value.size());
  SendReply reply;
  reply.data = textOf(reader.bytes());
  reply.hasTimings = reader.optionalMarker();
  if (reply.hasTimings) {
    // The reader only moves forward, so the entries of the first map must be read even though they
    // are dropped; otherwise the second map would be decoded from the wrong place.
    for (int map = 0; map < 2; ++map) {
      std::size_t count = reader.count();
      for (std::size_t i = 0; i < count; ++i) {
        std::string key = reader.text();
        double value = reader.f64();
        if (map == 1) reply.coordinatorTimings[key] = value;
      }
    }
  }
  reader.expectEnd();
  return reply;
}

// Fixture for tests that drive one coordinator with a real backend process. make registers the
// handle for TearDown, the static helpers wrap the asynchronous calls into blocking ones, and
// TearDown checks that nothing the test created is still alive.
class CoordinatorTest : public ::testing::Test {
 protected:
  // Each test gets its own handler, so the counts and log lines in its recording start from
  // nothing.
  void SetUp() override { handler_ = std::make_shared<TestEventHandler>(); }

  void TearDown() override {
    // Only the handles from make are freed here. The clones given to the calls must have been
    // released by the library, or the handle count below is not 0. The wait for freed to reach 1
    // fits one make per test, since every make lowers the handler again.
    for (auto handle : coordinators_) {
      TolvaneHostCallStatus status{};
      tolvane_host_coordinator_free(handle, &status);
      EXPECT_EQ(status.code, 0);
    }
    // Dropping the coordinator ends its backend and gives the handler back.
    EXPECT_TRUE(handler_->recording->waitUntil([&] { return handler_->recording->freed == 1; }));
    // Has to come before the counts: callbacks still queued and coordinators still being torn down
    // may hold buffers, handles or futures, and would show up as leaks.
    EXPECT_EQ(tolvane_host_testing_wait_idle(60), 1);
    EXPECT_EQ(tolvane_host_testing_live_buffers(), 0u);
    EXPECT_EQ(tolvane_host_testing_live_handles(), 0u);
    EXPECT_EQ(tolvane_host_testing_live_futures(), 0u);
    EXPECT_EQ(liveApplicationHandles(), 0u);
  }

  // The settings that tests start from and then change. The time limits are far above what a
  // normal run takes, so a test that wants to see one expire must shorten it, as the shutdown and
  // startup tests do.
  BackendConfig config() {
    BackendConfig config;
    config.executablePath = TOLVANE_NODE_EXECUTABLE;
    config.scriptPath = TOLVANE_BACKEND_SCRIPT;
    // The secrets test looks for the marker in the backend's real environment, which shows that
    // these variables are what the process was started with.
    config.envVars = {{"PATH", "/usr/bin:/bin"}, {"TOLVANE_TEST_MARKER", "backend-environment"}};
    config.pidFilePath = (folder_ / "node" / "backend.pid").string();
    config.databaseKey = kDatabaseKey;
    config.signatureSecret = kSignatureSecret;
    config.startupTimeout = 120;
    config.requestTimeout = 120;
    config.shutdownTimeout = 60;
    config.startupTimeoutExtension = 5;
    config.maxRestartAttempt = 3;
    config.maxRestartAttemptDuration = 600;
    return config;
  }

  // Passes the config in its coded form, and with it the ownership of the buffer and of the
  // lowered handler. The handle stays with the fixture until TearDown, so tests must not free it
  // themselves.
  std::uint64_t make(const BackendConfig& config) {
    ByteWriter writer;
    config.write(writer);
    TolvaneHostCallStatus status{};
    auto handle = tolvane_host_coordinator_new(buffer(writer.data()), lowerEventHandler(handler_), &status);
    EXPECT_EQ(status.code, 0);
    coordinators_.push_back(handle);
    return handle;
  }

  // Makes a further handle to the same coordinator. Each asynchronous call uses up the handle it
  // is given, so the helpers pass a clone and the original stays usable for the next call.
  static std::uint64_t clone(std::uint64_t handle) {
    TolvaneHostCallStatus status{};
    auto cloned = tolvane_host_coordinator_clone(handle, &status);
    EXPECT_EQ(status.code, 0);
    return cloned;
  }

  // A start has no result and is awaited as a void future; a stop resolves with a coded exit
  // outcome and needs the buffer variant.
  static FutureResult start(std::uint64_t handle) { return awaitVoid(tolvane_host_coordinator_start(clone(handle))); }
  static FutureResult stop(std::uint64_t handle) { return awaitBuffer(tolvane_host_coordinator_stop(clone(handle))); }

  // The state is coded as a single 32-bit tag with nothing behind it; the result is one of the
  // kState constants.
  static std::int32_t state(std::uint64_t handle) {
    auto result = awaitBuffer(tolvane_host_coordinator_get_state(clone(handle)));
    EXPECT_EQ(result.code, 0);
    ByteReader reader(result.value.data(), result.value.size());
    auto tag = reader.i32();
    reader.expectEnd();
    return tag;
  }

  // Starts a request and returns its future without waiting, so that a test can poll or free it
  // while it is pending. The caller has to free the future.
  static TolvaneHostFuture sendFuture(std::uint64_t handle, std::string_view method, std::string_view data,
                                      std::optional<double> timeout = std::nullopt) {
    // An optional value is coded as a marker followed by the value if there is one. The target is
    // absent and therefore just a false marker, while the trace is present with two texts.
    ByteWriter target;
    target.boolean(false);
    ByteWriter payload;
    // The payload is coded with its length in front, unlike the method name, which is handed over
    // as plain text.
    payload.bytes(data.data(), data.size());
    ByteWriter time;
    time.boolean(timeout.has_value());
    if (timeout) time.duration(*timeout);
    ByteWriter trace;
    trace.boolean(true);
    trace.text("trace-id");
    trace.text("baggage");
    return tolvane_host_coordinator_send(clone(handle), buffer(target.data()), buffer(method), buffer(payload.data()),
                                         buffer(time.data()), buffer(trace.data()));
  }

  static FutureResult send(std::uint64_t handle, std::string_view method, std::string_view data,
                           std::optional<double> timeout = std::nullopt) {
    return awaitBuffer(sendFuture(handle, method, data, timeout));
  }

  // Sends a request that is expected to succeed and returns the parsed reply. On failure it
  // records the error text and returns JSON null, so that an error coding is never decoded as a
  // reply; the comparison in the test then fails as well, unless it expects null.
  static json::value sendOk(std::uint64_t handle, std::string_view method, std::string_view data) {
    auto result = send(handle, method, data);
    EXPECT_EQ(result.code, 0) << textOf(result.error);
    if (result.code != 0) return nullptr;
    return json::parse(readReply(result.value).data);
  }

  static TolvaneHostCallStatus noStatus() { return TolvaneHostCallStatus{}; }

  // Gives nothing when the file is missing or does not begin with a number, so a test can tell "no
  // backend recorded" from a process id.
  std::optional<pid_t> pidFromFile() {
    std::ifstream in(folder_ / "node" / "backend.pid");
    long pid = 0;
    if (!(in >> pid)) return std::nullopt;
    return static_cast<pid_t>(pid);
  }

  // Takes the recording's lock itself. Predicates given to waitUntil already run under that lock,
  // which is why the restart test repeats this count inline instead of calling this method.
  int backendStartCount() {
    std::lock_guard lock(handler_->recording->mutex);
    return static_cast<int>(std::count_if(handler_->recording->logs.begin(), handler_->recording->logs.end(),
                                          [](const auto& log) { return log.second.starts_with("Backend started"); }));
  }

  tolvane::testing::TemporaryFolder folder_{"tolvane-host-test"};
  std::shared_ptr<TestEventHandler> handler_;
  // Handles returned by make, freed in TearDown.
  std::vector<std::uint64_t> coordinators_;
};

TEST_F(CoordinatorTest, StartsRunsARequestAndStopsGracefully) {
  auto coordinator = make(config());
  EXPECT_EQ(state(coordinator), kStateStopped);

  auto started = start(coordinator);
  ASSERT_EQ(started.code, 0) << textOf(started.error);
  EXPECT_EQ(state(coordinator), kStateRunning);
  // Read while the backend runs, because the file is expected to be gone after the stop and the id
  // is needed for the last check.
  auto pid = pidFromFile();
  ASSERT_TRUE(pid.has_value());

  // Compares parsed values, so spacing in the reply does not matter. The accented letter checks
  // that text outside ASCII survives the way to the backend and back.
  EXPECT_EQ(sendOk(coordinator, "echo", R"({"text":"héllo","list":[1,2,3]})"),
            json::parse(R"({"text":"héllo","list":[1,2,3]})"));

  // The outcome is an optional 32-bit exit code and a graceful flag. The six bytes expected below
  // are the marker 1, the code 0 in four bytes and the flag 1.
  auto stopped = stop(coordinator);
  ASSERT_EQ(stopped.code, 0);
  // Exit code 0, graceful.
  EXPECT_EQ(stopped.value, (Bytes{1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(state(coordinator), kStateStopped);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "node" / "backend.pid"));
  // Signal 0 delivers nothing and only asks whether the process exists. An exited child that
  // nobody has waited for still exists, so this also shows that the backend was reaped.
  EXPECT_NE(kill(*pid, 0), 0) << "the backend process is gone";
}

TEST_F(CoordinatorTest, StartingTwiceAndStoppingTwiceFail) {
  auto coordinator = make(config());
  // Code 1 marks a declared error whose coding is the bare tag; code 2 would mean an unexpected
  // error with a message.
  auto stoppedEarly = stop(coordinator);
  EXPECT_EQ(stoppedEarly.code, 1);
  EXPECT_EQ(stoppedEarly.error, tagCoding(kStopNotRunning));

  ASSERT_EQ(start(coordinator).code, 0);
  auto second = start(coordinator);
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.error, tagCoding(kStartAlreadyRunning));

  ASSERT_EQ(stop(coordinator).code, 0);
  // Once the first stop has completed, the answer is "not running" again and not "already
  // stopping", which is kept for a stop still in progress.
  auto again = stop(coordinator);
  EXPECT_EQ(again.code, 1);
  EXPECT_EQ(again.error, tagCoding(kStopNotRunning));

  // A stopped coordinator starts again.
  ASSERT_EQ(start(coordinator).code, 0);
  EXPECT_EQ(state(coordinator), kStateRunning);
}

TEST_F(CoordinatorTest, StopWhileStoppingFailsAndABackendThatIgnoresShutdownIsSignalled) {
  auto settings = config();
  settings.envVars["TOLVANE_BACKEND_SCENARIO"] = "ignore-shutdown";
  // The backend ignores the request to shut down, so the stop has to run into this limit. Half a
  // second replaces the usual 60 and still leaves time for the second stop to arrive.
  settings.shutdownTimeout = 0.5;
  auto coordinator = make(settings);
  ASSERT_EQ(start(coordinator).code, 0);

  // Not awaited yet: the second stop has to reach the coordinator while this one is still waiting
  // for the backend to exit.
  auto first = tolvane_host_coordinator_stop(clone(coordinator));
  auto second = stop(coordinator);
  EXPECT_EQ(second.code, 1);
  EXPECT_EQ(second.error, tagCoding(kStopAlreadyStopping));

  // The rejected second stop must not disturb the first, which still resolves. Its outcome is two
  // bytes: a marker 0 for the absent exit code and a graceful flag of 0.
  auto outcome = awaitBuffer(first);
  ASSERT_EQ(outcome.code, 0);
  // Ended by SIGTERM: no exit code, not graceful.
  EXPECT_EQ(outcome.value, (Bytes{0, 0}));
}

TEST_F(CoordinatorTest, SendFailuresCarryTheirReasons) {
  auto coordinator = make(config());
  // Before any start there is no process to send to, which is reported with the same tag as a
  // process that ended during a request.
  auto early = send(coordinator, "echo", "{}");
  EXPECT_EQ(early.code, 1);
  EXPECT_EQ(early.error, tagCoding(kSendProcessTerminated));

  ASSERT_EQ(start(coordinator).code, 0);

  // The object is cut off after its first key, so the text can't be parsed and the request fails
  // for its data.
  auto invalid = send(coordinator, "echo", "{\"open\":");
  EXPECT_EQ(invalid.code, 1);
  EXPECT_EQ(invalid.error, tagCoding(kSendInvalidJsonData));

  // The backend is asked to take 600000 ms, ten minutes, against a limit of 0.2 seconds, so the
  // reply can't win the race.
  auto timedOut = send(coordinator, "slow", R"({"ms":600000})", 0.2);
  EXPECT_EQ(timedOut.code, 1);
  EXPECT_EQ(timedOut.error, tagCoding(kSendTimeout));

  auto failed = send(coordinator, "fail", R"({"message":"it \"broke\""})");
  EXPECT_EQ(failed.code, 1);
  // A request error is the only failure here whose full coding is compared with a message in it:
  // first the tag, then the text. The message carries plain quotes again, no longer the
  // backslashes from the JSON.
  Bytes expected = tagCoding(kSendRequestError);
  auto text = textCoding("it \"broke\"");
  expected.insert(expected.end(), text.begin(), text.end());
  EXPECT_EQ(failed.error, expected);

  auto unknown = send(coordinator, "nope", "null");
  EXPECT_EQ(unknown.code, 1);
  // Skips the 4 bytes of the tag and the 4 bytes of the text's length, which leaves the message
  // itself.
  EXPECT_EQ(textOf(unknown.error).substr(4 + 4), "Unknown method: nope");

  // The channel still works after all of that.
  EXPECT_EQ(sendOk(coordinator, "echo", "[true]"), json::parse("[true]"));
}

TEST_F(CoordinatorTest, RepliesCarryTimingsOnlyWithPerformanceMetrics) {
  auto settings = config();
  settings.enablePerformanceMetrics = true;
  auto coordinator = make(settings);
  ASSERT_EQ(start(coordinator).code, 0);
  // The data may be any JSON value, here a bare number, and comes back as the same text.
  auto result = send(coordinator, "echo", "1");
  ASSERT_EQ(result.code, 0);
  auto reply = readReply(result.value);
  EXPECT_EQ(reply.data, "1");
  EXPECT_TRUE(reply.hasTimings);
  // Durations differ from run to run, so only the presence of the "total" entry is checked.
  EXPECT_EQ(reply.coordinatorTimings.count("total"), 1u);
}

TEST_F(CoordinatorTest, FreeingAPendingRequestDropsIt) {
  auto coordinator = make(config());
  ASSERT_EQ(start(coordinator).code, 0);
  auto pending = sendFuture(coordinator, "slow", R"({"ms":600000})");
  // Handed back to the callback unchanged. The callback ignores both of its arguments, so it does
  // not matter whether it is called when the future is freed.
  std::uint64_t continuation = 1'000'000'007;
  tolvane_host_future_poll_buffer(
      pending, [](std::uint64_t, std::int8_t) {}, continuation);
  // Freed with a poll outstanding and without being completed. The count must be 0 at once, with
  // no wait for the backend, which is still busy with the ten-minute request.
  tolvane_host_future_free_buffer(pending);
  EXPECT_EQ(tolvane_host_testing_live_futures(), 0u);
  // A new request gets through although the dropped one was never answered.
  EXPECT_EQ(sendOk(coordinator, "echo", "2"), json::parse("2"));
}

TEST_F(CoordinatorTest, ASecretNeverAppearsInTheBackendsArgumentsOrEnvironment) {
  auto coordinator = make(config());
  ASSERT_EQ(start(coordinator).code, 0);
  // The backend describes what it was given: a digest of the database key, the length of the
  // signature secret and its own process id.
  auto reply = sendOk(coordinator, "config", "null");
  // The backend received both secrets, through the channel.
  EXPECT_EQ(reply.at("databaseKeySha256"), kDatabaseKeySha256);
  EXPECT_EQ(reply.at("signatureSecretLength"), 64);

  auto pid = reply.at("pid").to_number<pid_t>();
  auto procFolder = std::filesystem::path("/proc") / std::to_string(pid);
  // Both files separate their entries with zero bytes. The strings keep those bytes, and find
  // searches past them.
  auto commandLine = readFile(procFolder / "cmdline");
  auto environment = readFile(procFolder / "environ");
  // An unreadable file comes back empty, and the searches for the secrets would then succeed
  // without having looked at anything. This check and the two positive searches below rule that
  // out.
  ASSERT_FALSE(commandLine.empty());
  EXPECT_NE(commandLine.find(TOLVANE_BACKEND_SCRIPT), std::string::npos);
  EXPECT_NE(environment.find("TOLVANE_TEST_MARKER=backend-environment"), std::string::npos);
  for (const std::string secret : {kDatabaseKey, kSignatureSecret}) {
    EXPECT_EQ(commandLine.find(secret), std::string::npos);
    EXPECT_EQ(environment.find(secret), std::string::npos);
  }
  // Exactly the configured environment, nothing inherited.
  EXPECT_EQ(environment.find("HOME="), std::string::npos);
}

TEST_F(CoordinatorTest, AnUnexpectedExitRestartsTheBackendUntilTheLimit) {
  // Separate from the handler's recording: this one collects the library's own log lines, while
  // the handler receives those of the backend.
  auto libraryLog = std::make_shared<Recording>();
  TolvaneHostCallStatus logStatus{};
  ASSERT_EQ(tolvane_host_init_logger(lowerLogHandler(libraryLog), 0, &logStatus), 1);
  auto settings = config();
  // Allows one restart within the 600-second window of config, so the first crash is repaired and
  // the second one ends in the error state.
  settings.maxRestartAttempt = 1;
  auto coordinator = make(settings);
  ASSERT_EQ(start(coordinator).code, 0);
  auto firstPid = pidFromFile();

  // The process exits instead of answering, so the request in flight fails with "process
  // terminated" and does not wait for its timeout.
  auto crashed = send(coordinator, "crash", R"({"code":9})");
  EXPECT_EQ(crashed.code, 1);
  EXPECT_EQ(crashed.error, tagCoding(kSendProcessTerminated));

  // One line comes from the start and the second from the automatic restart. Waiting for it is
  // needed because the request fails as soon as the old process is gone, possibly before the new
  // one is ready.
  ASSERT_TRUE(handler_->recording->waitUntil([&] {
    return std::count_if(handler_->recording->logs.begin(), handler_->recording->logs.end(),
                         [](const auto& log) { return log.second.starts_with("Backend started"); }) == 2;
  }));
  EXPECT_EQ(state(coordinator), kStateRunning);
  EXPECT_NE(pidFromFile(), firstPid);
  EXPECT_EQ(sendOk(coordinator, "echo", "3"), json::parse("3"));

  // The second exit within the window is one too many.
  send(coordinator, "crash", "{}");
  // The restart after the first crash has used up the only attempt, so this exit is reported to
  // the handler as a failure.
  ASSERT_TRUE(handler_->recording->waitUntil([&] { return handler_->recording->failures > 0; }));
  EXPECT_EQ(state(coordinator), kStateError);
  // Lets callbacks that are still queued arrive before the exact counts are checked; a second
  // failure report would otherwise go unnoticed.
  EXPECT_EQ(tolvane_host_testing_wait_idle(60), 1);
  EXPECT_EQ(handler_->recording->failures, 1);
  EXPECT_EQ(backendStartCount(), 2);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "node" / "backend.pid"));
  // The library says why it gave up, at level error.
  const std::regex givingUp(R"(Backend exited \(pid \d+, exit code 3\); restart limit reached, giving up)");
  // Stays 0 until a matching line is found, which is unambiguous because level tags begin at 1.
  // The pattern expects exit code 3, since the second crash request named no code of its own.
  std::int32_t level = 0;
  ASSERT_TRUE(libraryLog->waitUntil([&] {
    for (const auto& [tag, message] : libraryLog->logs) {
      if (std::regex_match(message, givingUp)) level = tag;
    }
    return level != 0;
  }));
  EXPECT_EQ(level, 5);  // error
  // The logger belongs to the whole process and not to this coordinator. It is removed here so
  // that its handle no longer counts as live in TearDown and later tests log nowhere.
  tolvane_host_shutdown_logger(&logStatus);

  // The coordinator is in the error state, but no process is left, so a stop is refused just as in
  // the stopped state.
  auto afterFailure = stop(coordinator);
  EXPECT_EQ(afterFailure.error, tagCoding(kStopNotRunning));
  // Starting again after the failure is allowed.
  ASSERT_EQ(start(coordinator).code, 0);
  EXPECT_EQ(state(coordinator), kStateRunning);
}

TEST_F(CoordinatorTest, ABackendRequestIsAnsweredThroughTheEventHandler) {
  // Set before the backend starts, as requests may arrive from then on. The pair is a status code
  // and a coding: 0 with the reply's data, or 1 with a declared error.
  handler_->answer = [](const std::string& method, std::int32_t destination,
                        const Bytes& data) -> std::pair<std::int8_t, Bytes> {
    if (method == "system.ping" && destination == 2) {
      auto request = json::parse(textOf(data));
      // Copies n from the request into the reply, so the 7 sent below has to travel to the handler
      // and back to appear as pong.
      return {0, bytesOf(json::serialize(json::object{{"pong", request.at("n")}}))};
    }
    return {1, methodNotImplemented(method, destination)};
  };
  auto coordinator = make(config());
  ASSERT_EQ(start(coordinator).code, 0);

  // No destination is named here, yet the request must arrive as destination 2 for the answer
  // above to match.
  EXPECT_EQ(sendOk(coordinator, "callHost", R"({"method":"system.ping","data":{"n":7}})"),
            json::parse(R"({"reply":{"pong":7}})"));
  // A method that is not implemented names the destination asked for.
  EXPECT_EQ(sendOk(coordinator, "callHost", R"({"method":"window.missing","destination":"frontend"})"),
            json::parse(R"({"error":"Host doesn't implement window.missing","kind":"MethodNotImplemented",)"
                        R"("destination":"frontend"})"));
  EXPECT_EQ(sendOk(coordinator, "callHost", R"({"method":"system.missing","destination":"host"})"),
            json::parse(R"({"error":"Host doesn't implement system.missing","kind":"MethodNotImplemented",)"
                        R"("destination":"host"})"));

  // Each request's foreign future was freed once.
  ASSERT_TRUE(handler_->recording->waitUntil([&] { return handler_->recording->foreignFuturesFreed == 3; }));
  // The order is fixed, because each sendOk waits for its reply before the next request is sent.
  EXPECT_EQ(handler_->recording->requests,
            (std::vector<std::string>{"system.ping", "window.missing", "system.missing"}));
}

// Lines written to the FIFO that TOLVANE_BACKEND_REQUESTS names become
// host requests; each outcome is logged by its shape (names, paths and
// counts, never titles, values or previews), an error by its message, and
// a line that is no request is logged and skipped.
TEST_F(CoordinatorTest, TypedRequestsFromTheFifoReachTheHostAndAreLoggedByShapeOnly) {
  // Created before the start, since the backend is given only the path, through its environment.
  auto fifo = folder_ / "backend-requests";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A chain of 12 nodes, each with a preview, and a second child at the top
  // (the core library takes replies nested at most 32 deep).
  json::object deepest{{"id", "n0"}, {"valuePreview", "secret preview"}};
  // Wraps the object 11 times, which makes 12 nested nodes with the innermost one. The extra child
  // added afterwards gives the 13 nodes expected in the log line.
  for (int depth = 1; depth < 12; ++depth) {
    deepest = json::object{{"id", "n"}, {"valuePreview", "secret preview"}, {"children", json::array{deepest}}};
  }
  deepest["children"].as_array().push_back(json::object{{"id", "other"}});
  auto chain = json::serialize(deepest);
  handler_->answer = [chain](const std::string& method, std::int32_t destination,
                             const Bytes&) -> std::pair<std::int8_t, Bytes> {
    // The replies hide the word "secret" in titles, texts, values and paths. The log check further
    // down searches each line for that word, so new replies should plant it in fields that must
    // not be logged.
    if (destination == 2 && method == "workspace.getWorkspaceContext") {
      return {
          0,
          bytesOf(
              R"({"focusedWindow":{"title":"secret title"},)"
              R"("frontmostApplication":{"processId":9,"name":"TextEdit","tolvaneAppId":"/Applications/TextEdit.app"},)"
              R"("windows":[{"id":"9_index_0","title":"secret title"},{"id":"9_index_1"}]})")};
    }
    // The application is given by name only, without an id, which is why the expected line says
    // "(none)".
    if (destination == 2 && method == "workspace.getFrontmostAppContext") {
      return {0, bytesOf(R"({"app":"TextEdit","selectedText":"secret text","root":)" + chain + "}")};
    }
    // Counts as 4 nodes: the focused element, its children a and b, and c below b.
    if (destination == 2 && method == "workspace.getFocusedElementContext") {
      return {0, bytesOf(R"({"id":"focused","role":"AXTextArea","value":"secret value",)"
                         R"("children":[{"id":"a"},{"id":"b","children":[{"id":"c"}]}]})")};
    }
    if (destination == 2 && method == "system.list") return {0, bytesOf(R"(["secret",2])")};
    // A handler without output answers no data.
    if (destination == 2 && method == "system.void") return {0, Bytes{}};
    if (destination == 2 && method == "windowManagement.getActiveWindow") {
      return {0, bytesOf(R"({"id":"9_4","application":{"tolvaneAppId":"/Applications/TextEdit.app","name":"TextEdit"},)"
                         R"("bounds":{"position":{"x":0,"y":0},"size":{"width":756,"height":949}},)"
                         R"("desktopId":"1|Built-in","active":true})")};
    }
    // A bare array instead of an object. Each window is logged by its id, and the bounds may be a
    // word as well as a rectangle.
    if (destination == 2 && method == "windowManagement.getWindowsOnActiveDesktop") {
      return {0, bytesOf(R"([{"id":"9_4","bounds":"fullscreen"},{"id":"9_5"}])")};
    }
    if (destination == 2 && method == "applications.getFrontmost") {
      return {
          0, bytesOf(
                 R"({"tolvaneAppId":"/Applications/TextEdit.app","name":"TextEdit",)"
                 R"("path":"/Applications/TextEdit.app","localizedName":"TextEdit","bundleId":"com.apple.TextEdit"})")};
    }
    // Path and title are both private here, so the expected line says no more than "a window
    // context".
    if (destination == 2 && method == "applications.getFrontmostWindowContext") {
      return {0, bytesOf(R"({"context":{"path":"/Users/me/secret.txt","title":"secret title"}})")};
    }
    return {1, methodNotImplemented(method, destination)};
  };
  auto settings = config();
  settings.envVars["TOLVANE_BACKEND_REQUESTS"] = fifo.string();
  auto coordinator = make(settings);
  ASSERT_EQ(start(coordinator).code, 0);
  // The backend reads the FIFO before it logs that it started.
  auto& recording = *handler_->recording;
  ASSERT_TRUE(recording.waitUntil([&] { return !recording.logs.empty(); }));
  // Opening a FIFO for writing without blocking fails at once if nobody has it open for reading,
  // instead of hanging the test. That is why the wait above has to come first.
  int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(writer, 0) << std::strerror(errno);
  // Four lines that are no request come first: text that is not JSON, an array, an object without
  // a method and a method name with a space. The empty line after them leaves no outcome at all.
  // Ten requests follow.
  std::string lines =
      "not json\n"
      "[1]\n"
      R"({"data":{}})"
      "\n"
      R"({"method":"a b"})"
      "\n"
      "\n"
      R"({"method":"workspace.getWorkspaceContext","data":{}})"
      "\n"
      R"({"method":"workspace.getFrontmostAppContext","data":null})"
      "\n"
      R"({"method":"workspace.getFocusedElementContext"})"
      "\n"
      R"({"method":"system.list"})"
      "\n"
      R"({"method":"system.missing"})"
      "\n"
      R"({"method":"system.void"})"
      "\n"
      R"({"method":"windowManagement.getActiveWindow"})"
      "\n"
      R"({"method":"windowManagement.getWindowsOnActiveDesktop"})"
      "\n"
      R"({"method":"applications.getFrontmost","data":{}})"
      "\n"
      R"({"method":"applications.getFrontmostWindowContext","data":{}})"
      "\n";
  // The text is shorter than the size up to which a pipe takes a write as a whole, so it is
  // written completely or not at all, even without blocking.
  ASSERT_EQ(::write(writer, lines.data(), lines.size()), static_cast<ssize_t>(lines.size()));
  ::close(writer);

  // Called under the recording's lock.
  auto answered = [&] {
    return std::count_if(recording.logs.begin(), recording.logs.end(), [](const auto& log) {
      return log.second.find(" answered: ") != std::string::npos || log.second.find(" failed: ") != std::string::npos;
    });
  };
  // Ten outcomes for ten requests: nine answers and the failure of system.missing. Skipped lines
  // contain neither phrase and are not counted.
  ASSERT_TRUE(recording.waitUntil([&] { return answered() == 10; }));
  // Taken only after waitUntil, which locks for itself, and held to the end because the logs and
  // the requests are both read below.
  std::lock_guard lock(recording.mutex);
  std::vector<std::pair<std::int32_t, std::string>> outcomes;
  for (const auto& log : recording.logs) {
    // Applies to every line recorded, not only to those of the typed requests.
    EXPECT_EQ(log.second.find("secret"), std::string::npos) << log.second;
    // Leaves out the lines that report a request as sent, so that one outcome per line of input
    // remains.
    if (log.second.starts_with("Typed host request") && log.second.find(" sent") == std::string::npos) {
      outcomes.push_back(log);
    }
  }
  // The skipped lines in their order, then the answers as they came, sorted.
  auto answers = std::stable_partition(outcomes.begin(), outcomes.end(), [](const auto& log) {
    return log.second.find(" skipped: ") != std::string::npos;
  });
  // Answers may finish in any order, so they are sorted by level and then by text. The failure,
  // level 5, therefore comes behind the answers of level 3; the skipped lines lie before the
  // sorted range and keep their order.
  std::sort(answers, outcomes.end());
  EXPECT_EQ(
      outcomes,
      (std::vector<std::pair<std::int32_t, std::string>>{
          {4, "Typed host request skipped: the line is not JSON"},
          {4, "Typed host request skipped: the line is not a JSON object"},
          {4, "Typed host request skipped: \"method\" is not a host method's name"},
          {4, "Typed host request skipped: \"method\" is not a host method's name"},
          {3,
           "Typed host request applications.getFrontmost answered: application \"TextEdit\" "
           "(\"/Applications/TextEdit.app\")"},
          {3, "Typed host request applications.getFrontmostWindowContext answered: a window context"},
          {3, "Typed host request system.list answered: a list of 2 items"},
          {3, "Typed host request system.void answered: null"},
          {3,
           "Typed host request windowManagement.getActiveWindow answered: window \"9_4\" of "
           "\"/Applications/TextEdit.app\" on desktop \"1|Built-in\", at 0, 0 size 756 × 949"},
          {3, "Typed host request windowManagement.getWindowsOnActiveDesktop answered: 2 windows: \"9_4\", \"9_5\""},
          {3, "Typed host request workspace.getFocusedElementContext answered: element \"AXTextArea\", 4 nodes"},
          {3,
           "Typed host request workspace.getFrontmostAppContext answered: application \"TextEdit\" (none), "
           "13 nodes"},
          {3,
           "Typed host request workspace.getWorkspaceContext answered: frontmost application \"TextEdit\" "
           "(\"/Applications/TextEdit.app\"), 2 windows"},
          {5, "Typed host request system.missing failed: Host doesn't implement system.missing"},
      }));
  // Unlike the answers, the requests must reach the handler in the order of their lines, including
  // the one it declines.
  EXPECT_EQ(
      recording.requests,
      (std::vector<std::string>{"workspace.getWorkspaceContext", "workspace.getFrontmostAppContext",
                                "workspace.getFocusedElementContext", "system.list", "system.missing", "system.void",
                                "windowManagement.getActiveWindow", "windowManagement.getWindowsOnActiveDesktop",
                                "applications.getFrontmost", "applications.getFrontmostWindowContext"}));
}

TEST_F(CoordinatorTest, NotificationsLogLinesAndPerformanceLinesReachTheEventHandler) {
  auto coordinator = make(config());
  ASSERT_EQ(start(coordinator).code, 0);
  sendOk(coordinator, "notify",
         R"({"method":"clipboard.changed","data":{"n":1},"destinations":["backend","frontend:main"]})");
  // The levels arrive as names and are recorded as tags. Of the two performance lines only the
  // second has a timestamp.
  sendOk(coordinator, "log", R"({"lines":[{"level":"warn","message":"careful"},{"level":"fatal","message":"end"}],
                                 "performance":[{"line":"phase 1"},{"line":"phase 2","timestamp":"2024-05-01T10:00:00Z"}]})");

  auto& recording = *handler_->recording;
  // Three log lines are the one from the start and the two sent above. They reach the handler
  // through callbacks, so the reply to the request doesn't prove that they have arrived.
  ASSERT_TRUE(recording.waitUntil([&] { return recording.performance.size() == 2 && recording.logs.size() >= 3; }));
  std::lock_guard lock(recording.mutex);
  ASSERT_EQ(recording.notifications.size(), 1u);
  EXPECT_EQ(std::get<0>(recording.notifications[0]), "clipboard.changed");
  // The data is handed on as JSON text, not as a parsed value.
  EXPECT_EQ(std::get<1>(recording.notifications[0]), R"({"n":1})");
  EXPECT_EQ(std::get<2>(recording.notifications[0]), (std::vector<std::string>{"backend", "frontend:main"}));
  // After "Backend started": warning (4) and fatal (6), in order.
  EXPECT_EQ(recording.logs[0].first, 3);
  EXPECT_EQ(recording.logs[1], (std::pair<std::int32_t, std::string>{4, "careful"}));
  EXPECT_EQ(recording.logs[2], (std::pair<std::int32_t, std::string>{6, "end"}));
  // The line without a timestamp is recorded with "-" in its place.
  EXPECT_EQ(recording.performance[0], (std::pair<std::string, std::string>{"phase 1", "-"}));
  EXPECT_EQ(recording.performance[1], (std::pair<std::string, std::string>{"phase 2", "2024-05-01T10:00:00Z"}));
}

// One way to make a start fail: change edits the usual settings, and name becomes part of the
// test's name, so it must be unique and made of letters, digits or underscores.
struct StartFailureCase {
  const char* name;
  std::function<void(BackendConfig&)> change;
};

class CoordinatorStartFailureTest : public CoordinatorTest, public ::testing::WithParamInterface<StartFailureCase> {};

// Whatever the cause, the outcome must be the same: the "start failed" tag, no PID file left
// behind and a coordinator that can be freed normally.
TEST_P(CoordinatorStartFailureTest, FailsTheStart) {
  auto settings = config();
  GetParam().change(settings);
  auto coordinator = make(settings);
  auto started = start(coordinator);
  EXPECT_EQ(started.code, 1);
  EXPECT_EQ(started.error, tagCoding(kStartFailed));
  // A failed start leads back to "stopped". The error state is seen in the restart test, after a
  // running backend was lost too often.
  EXPECT_EQ(state(coordinator), kStateStopped);
  EXPECT_FALSE(std::filesystem::exists(folder_ / "node" / "backend.pid"));
}

INSTANTIATE_TEST_SUITE_P(Cases, CoordinatorStartFailureTest,
                         ::testing::Values(StartFailureCase{"MissingExecutable",
                                                            [](BackendConfig& c) {
                                                              c.executablePath = "/nonexistent/node";
                                                            }},
                                           StartFailureCase{"ExitBeforeReady",
                                                            [](BackendConfig& c) {
                                                              c.envVars["TOLVANE_BACKEND_SCENARIO"] = "exit-on-start";
                                                            }},
                                           StartFailureCase{"NeverReady",
                                                            [](BackendConfig& c) {
                                                              c.envVars["TOLVANE_BACKEND_SCENARIO"] = "hang-on-start";
                                                              // Without an extension the start gives up after 0.3
                                                              // seconds; with the usual settings this case would
                                                              // wait 120 seconds or more.
                                                              c.startupTimeout = 0.3;
                                                              c.startupTimeoutExtension = 0;
                                                            }}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CoordinatorTest, ABackendLeftByAnEarlierRunIsEndedAtStart) {
  // A process that runs the same "script" and is named by the PID file.
  auto script = folder_ / "stale.sh";
  // The temporary stream is closed at the end of the statement, so the script is complete before
  // the shell reads it. The sleep lasts far longer than the test.
  std::ofstream(script) << "sleep 600\n";
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Gives the shell a process group of its own, numbered by its process id. A signal to that group
  // reaches the shell and its sleep but not the test program.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::string shell = "/bin/sh";
  std::string scriptPath = script.string();
  // The spawn call wants writable character pointers, so both texts live in named strings that
  // last until it returns.
  char* argv[] = {shell.data(), scriptPath.data(), nullptr};
  char* envp[] = {nullptr};
  pid_t stale = -1;
  ASSERT_EQ(posix_spawn(&stale, "/bin/sh", nullptr, &attributes, argv, envp), 0);
  posix_spawnattr_destroy(&attributes);
  // No start has run yet in this test, so the folder for the PID file must be made by hand.
  std::filesystem::create_directories(folder_ / "node");
  std::ofstream(folder_ / "node" / "backend.pid") << stale << "\n";

  auto settings = config();
  // The same program and script as the stale process, so that the process named in the PID file
  // looks like a backend of this configuration.
  settings.executablePath = "/bin/sh";
  settings.scriptPath = scriptPath;
  // The new process only sleeps and never reports ready; the short limit ends the start soon. The
  // stale process must be gone even though this start fails.
  settings.startupTimeout = 0.3;
  settings.startupTimeoutExtension = 0;
  auto coordinator = make(settings);
  EXPECT_EQ(start(coordinator).error, tagCoding(kStartFailed));  // sleep never becomes ready

  int status = 0;
  // The stale shell is a child of the test, so its end can be collected here along with the signal
  // that caused it. If nobody had ended it, this would block until the sleep is over, and the next
  // check would fail on the normal exit.
  ASSERT_EQ(waitpid(stale, &status, 0), stale);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(WTERMSIG(status), SIGKILL);
}

}  // namespace
