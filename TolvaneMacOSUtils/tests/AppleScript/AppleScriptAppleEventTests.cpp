/*
 * Runs AppleScript source through the runner's Apple event path, against a host that records what
 * it is given and replies with a prepared answer. The fixture installs that host and points the
 * runner's temporary directory into a fresh folder; both are process-wide, so its destructor puts
 * them back. A test sets the host's answer, starts a run through a blocking helper, then checks
 * the recorded runs, the thrown error and what is left on disk. The host replies from a pool
 * thread, so the state it shares with the test thread sits behind a mutex.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <boost/asio/post.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "Dispatch/SharedThreadPool.hpp"
#include "Foundation/Error.hpp"
#include "Foundation/NSUserAppleScriptTask.hpp"
#include "TolvaneKit/Concurrency/Task.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/AppleScript/AppleScript+Runner.hpp"

using namespace tolvane;
using AppleScript::Descriptor;
using AppleScript::Error;
using Foundation::URL;

namespace {

// What the host saw of one run, read while the script file existed.
struct SeenRun {
  Foundation::AppleScriptRun run;
  bool fileExisted;
  unsigned fileMode = 0;
  unsigned folderMode = 0;
  // The directory that held the script, kept so a test can compare it with the configured one.
  std::filesystem::path folder;
};

// A script host that records each run and answers it from the pool with the
// scripted outcome.
class ScriptedHost final : public Foundation::AppleScriptHost {
 public:
  void prepare(const URL&, const std::string&) override {}
  // The file is examined before the completion is posted, because the runner removes the script
  // when the run ends and a later look would find nothing.
  void execute(Foundation::AppleScriptRun run, Foundation::NSUserAppleScriptTaskCompletionHandler completion) override {
    std::filesystem::path path = run.scriptURL.path();
    struct stat facts {};
    // lstat does not follow links, so a symbolic link at the script's path would be described
    // itself, not its target.
    const bool existed = ::lstat(path.c_str(), &facts) == 0;
    // The mask drops the file type and keeps the permission bits together with set-user-ID,
    // set-group-ID and sticky, so an exact comparison with 0600 also rules those three out.
    const unsigned fileMode = facts.st_mode & 07777;
    unsigned folderMode = 0;
    if (::stat(path.parent_path().c_str(), &facts) == 0) folderMode = facts.st_mode & 07777;
    // run is moved from here, so the path had to be taken as a separate object first.
    SeenRun seen{std::move(run), existed, fileMode, folderMode, path.parent_path()};
    std::optional<Descriptor> result;
    Foundation::AnyError error;
    {
      // Recording the run and reading the answer happen under one lock, so a concurrent answer()
      // cannot pair a new result with an old error. The lock is released before the completion is
      // posted.
      std::lock_guard lock(mutex_);
      runs_.push_back(std::move(seen));
      result = result_;
      error = error_;
    }
    // The lambda holds its own copies of the completion, result and error, so it needs neither the
    // host nor its lock when a pool thread runs it.
    boost::asio::post(Dispatch::sharedThreadPool(), [completion, result, error] { completion(result, error); });
  }

  // The answer stays in force for later runs until it is replaced. Both halves are replaced
  // together: leaving out the error clears an earlier one.
  void answer(std::optional<Descriptor> result, Foundation::AnyError error = nullptr) {
    std::lock_guard lock(mutex_);
    result_ = std::move(result);
    error_ = std::move(error);
  }
  // Returns a copy made under the lock, so the caller can walk it without holding the mutex.
  std::vector<SeenRun> runs() const {
    std::lock_guard lock(mutex_);
    return runs_;
  }

 private:
  mutable std::mutex mutex_;
  // Until a test calls answer(), a run succeeds with a null descriptor, which is enough for tests
  // that decode nothing.
  std::optional<Descriptor> result_ = Descriptor::nullDescriptor();
  Foundation::AnyError error_;
  std::vector<SeenRun> runs_;
};

// Without a reason the key is left out of the user info altogether, which is a different input
// from a reason holding unusable text.
Foundation::AnyError failure(std::optional<Foundation::UserInfoValue> reason) {
  Foundation::UserInfo info;
  if (reason) info.emplace(Foundation::NSLocalizedFailureReasonErrorKey, *reason);
  // The code -2700 is the same for each failure and is never an expected code in these tests; the
  // codes they expect come from the reason's text.
  return std::make_shared<Foundation::NSError>("NSOSStatusErrorDomain", -2700, std::move(info));
}

// Runs the whole script and decodes its result as T (no result for void).
template <class T = void>
T runWhole(std::string script) {
  // The lambda's captures are const inside its body, so a local copy is made that can be moved
  // into the runner.
  return tolvane::testing::runBlocking([script]() -> Async<T> {
    auto text = script;
    // For void no output type is passed, so the result is not decoded and cannot cause an error.
    if constexpr (std::is_void_v<T>) {
      co_await AppleScript::runAsAppleEvent(std::move(text));
    } else {
      co_return co_await AppleScript::runAsAppleEvent(std::move(text), AppleScript::output<T>);
    }
  });
}

// Calls the handler of the script with the arguments, dropping the result.
template <class... Arguments>
void runHandler(std::string script, std::string name, Arguments... arguments) {
  // The call is built inside the task, so an error raised while building it takes the same way out
  // as one raised by the run.
  tolvane::testing::runBlocking([script, name, arguments...]() -> Async<void> {
    auto text = script;
    auto call = AppleScript::function(name, arguments...);
    co_await AppleScript::runAsAppleEvent(std::move(text), std::move(call));
  });
}

// GoogleTest builds a new fixture for each test, so the record of runs starts empty and the folder
// is a new one.
class AppleScriptAppleEventTest : public ::testing::Test {
 protected:
  AppleScriptAppleEventTest() {
    // Members are initialised before this body runs, so host_ and folder_ are ready although they
    // are declared further down.
    Foundation::installAppleScriptHost(host_);
    AppleScript::Settings settings;
    // The directory is only named here, not created; one test relies on its absence to show that
    // nothing was written.
    settings.temporaryDirectory = scripts();
    AppleScript::setSettings(settings);
  }
  // This body runs before the members are destroyed, so the settings stop naming the folder before
  // folder_ goes away.
  ~AppleScriptAppleEventTest() override {
    Foundation::installAppleScriptHost(nullptr);
    AppleScript::setSettings({});
  }

  std::filesystem::path scripts() const { return folder_ / "scripts"; }
  std::vector<std::filesystem::path> leftovers() const {
    std::vector<std::filesystem::path> files;
    // directory_iterator throws on a missing directory, so one that was never created counts as
    // having no leftovers.
    if (!std::filesystem::exists(scripts())) return files;
    for (const auto& entry : std::filesystem::directory_iterator(scripts())) files.push_back(entry.path());
    return files;
  }

  // Runs `operation` and returns the runner's error (the test fails when
  // it succeeds).
  template <class F>
  Error failing(F operation) {
    // Just the runner's own error type is caught. Another exception passes through and fails the
    // test as an unexpected throw.
    try {
      operation();
    } catch (const Error& error) {
      return error;
    }
    // ADD_FAILURE records the failure but does not leave the function, so a placeholder error is
    // returned. A caller expecting invalidScript would match it, yet the test is already marked as
    // failed.
    ADD_FAILURE() << "the run did not fail with the runner's error";
    return Error::invalidScript();
  }

  std::shared_ptr<ScriptedHost> host_ = std::make_shared<ScriptedHost>();
  tolvane::testing::TemporaryFolder folder_;
};

TEST_F(AppleScriptAppleEventTest, AWholeRunWritesAPrivateScriptAndRemovesIt) {
  host_->answer(Descriptor::descriptorWithString("Finder"));
  auto result = runWhole<std::string>("tell application \"Finder\" to return name");
  EXPECT_EQ(result, "Finder");
  auto runs = host_->runs();
  ASSERT_EQ(runs.size(), 1U);
  EXPECT_EQ(runs[0].run.source, "tell application \"Finder\" to return name");
  // A missing event is how the host tells a whole-script run from a handler call.
  EXPECT_FALSE(runs[0].run.event);
  EXPECT_TRUE(runs[0].fileExisted);
  EXPECT_EQ(runs[0].fileMode, 0600U);
  EXPECT_EQ(runs[0].folderMode, 0700U);
  EXPECT_EQ(runs[0].folder, scripts());
  EXPECT_EQ(runs[0].run.scriptURL.pathExtension(), "scpt");
  // A base name of 36 characters plus the five of ".scpt".
  EXPECT_EQ(runs[0].run.scriptURL.lastPathComponent().size(), 36U + 5U);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AppleScriptAppleEventTest, TheScriptFileIsGoneAfterAFailureToo) {
  host_->answer(std::nullopt, failure(Foundation::UserInfoValue("Not allowed. (-1743)")));
  failing([] { runWhole("tell application \"System Events\"\nend"); });
  ASSERT_EQ(host_->runs().size(), 1U);
  EXPECT_TRUE(host_->runs()[0].fileExisted);
  EXPECT_TRUE(leftovers().empty());

  // And after a result that cannot be decoded.
  host_->answer(Descriptor::listDescriptor());
  // The run itself succeeds here and decoding fails afterwards, so the clean-up has to cover the
  // steps after the host's reply as well.
  auto error = failing([] { runWhole<std::string>("return {}"); });
  EXPECT_EQ(error.value(), Error::Case::invalidResult);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AppleScriptAppleEventTest, AnEmptyScriptIsInvalidAndWritesNothing) {
  auto error = failing([] { runWhole(""); });
  EXPECT_EQ(error.value(), Error::Case::invalidScript);
  // The refusal comes before even the directory is made.
  EXPECT_FALSE(std::filesystem::exists(scripts()));
  EXPECT_TRUE(host_->runs().empty());

  // One blank is a script.
  runWhole(" ");
  EXPECT_EQ(host_->runs().size(), 1U);
}

TEST_F(AppleScriptAppleEventTest, TheErrorNumberChoosesTheMessage) {
  struct Case {
    std::string name;
    std::optional<Foundation::UserInfoValue> reason;
    // Chooses between a handler call and a whole run, because the number -1708 gets a different
    // message in each.
    bool handler;
    std::optional<std::int64_t> code;
    std::string_view message;
  };
  using V = Foundation::UserInfoValue;
  // The code is the parenthesised number that ends the reason, with at most one minus sign in
  // front. "(12) then (-1743)" gives -1743, since "(12)" is not at the end. One final line break
  // is tolerated, a trailing blank is not. Text that does not fit, or a number past 64 bits, gives
  // no code and the general message.
  const std::vector<Case> cases{
      {"apple events", V("x.scpt: execution error: Not authorized (-1743)"), false, -1743,
       "Sending Apple Events is not allowed"},
      {"bad parameter", V("Bad (-1700)"), false, -1700, "Bad parameter value"},
      {"keystrokes", V("System Events got an error (1002)"), false, 1002, "Sending keystrokes is not allowed"},
      {"handler not understood, handler called", V("doesn't understand (-1708)"), true, -1708,
       "Invalid function invocation"},
      {"handler not understood, whole run", V("doesn't understand (-1708)"), false, -1708,
       "Unknown execution error in the AppleScript"},
      {"another number", V("other (-2753)"), false, -2753, "Unknown execution error in the AppleScript"},
      {"a final line break", V("Not authorized (-1743)\n"), false, -1743, "Sending Apple Events is not allowed"},
      {"the first match at the end", V("(12) then (-1743)"), false, -1743, "Sending Apple Events is not allowed"},
      {"a blank after the parenthesis", V("Not authorized (-1743) "), false, std::nullopt,
       "Unknown execution error in the AppleScript"},
      {"no parenthesised number", V("Something failed"), false, std::nullopt,
       "Unknown execution error in the AppleScript"},
      {"a minus after a digit", V("odd (17-43)"), false, std::nullopt, "Unknown execution error in the AppleScript"},
      {"two minus signs", V("odd (--1743)"), false, std::nullopt, "Unknown execution error in the AppleScript"},
      {"a plus sign", V("odd (+1743)"), false, std::nullopt, "Unknown execution error in the AppleScript"},
      {"past 64 bits", V("odd (-99999999999999999999)"), false, std::nullopt,
       "Unknown execution error in the AppleScript"},
      {"a reason that is no text", V(std::int64_t{-1743}), false, std::nullopt,
       "Unknown execution error in the AppleScript"},
      {"no reason", std::nullopt, false, std::nullopt, "Unknown execution error in the AppleScript"},
  };
  for (const auto& test : cases) {
    SCOPED_TRACE(test.name);
    // Kept in a variable because underlying() is compared with this same error below.
    auto reported = failure(test.reason);
    host_->answer(std::nullopt, reported);
    auto error =
        test.handler ? failing([] { runHandler("on open()\nend", "open"); }) : failing([] { runWhole("return 1"); });
    EXPECT_EQ(error.value(), Error::Case::executionFailed);
    EXPECT_EQ(error.message(), test.message);
    EXPECT_EQ(error.code(), test.code);
    EXPECT_EQ(error.underlying(), reported);
    // errorCode() goes with the kind of error and stays 2 throughout the table; the script's own
    // number travels in code().
    EXPECT_EQ(error.errorCode(), 2);
  }
}

TEST_F(AppleScriptAppleEventTest, ARunThatReportsNeitherResultNorErrorFails) {
  // A completion can carry neither value. The runner has to treat that as a failure even for a run
  // without a result type, or a lost reply would pass for success.
  host_->answer(std::nullopt, nullptr);
  auto error = failing([] { runWhole("return 1"); });
  EXPECT_EQ(error.value(), Error::Case::executionFailed);
  EXPECT_EQ(error.message(), "Unknown execution error in the AppleScript");
  EXPECT_FALSE(error.code());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AppleScriptAppleEventTest, AHandlerCallSendsItsNameAndArgumentsInOrder) {
  host_->answer(Descriptor::descriptorWithBoolean(true));
  auto result = tolvane::testing::runBlocking([]() -> Async<bool> {
    std::string script = "on OpenTab(a, b, c)\nreturn true\nend";
    auto call = AppleScript::function("OpenTab", true, std::int64_t{-7}, std::string("x\"y"));
    co_return co_await AppleScript::runAsAppleEvent(std::move(script), std::move(call), AppleScript::output<bool>);
  });
  EXPECT_TRUE(result);
  auto runs = host_->runs();
  ASSERT_EQ(runs.size(), 1U);
  ASSERT_TRUE(runs[0].run.event);
  const auto& event = *runs[0].run.event;
  EXPECT_EQ(event.eventClass, Foundation::fourCharCode("ascr"));
  EXPECT_EQ(event.eventID, Foundation::fourCharCode("psbr"));
  // These are checked because the event's header has to be filled in, not just its parameters.
  EXPECT_EQ(event.returnID(), -1);
  EXPECT_EQ(event.transactionID(), 0);
  auto target = event.attributeDescriptorForKeyword(Foundation::keyAddressAttr);
  ASSERT_TRUE(target);
  EXPECT_EQ(target->descriptorType(), Foundation::fourCharCode("psn "));
  ASSERT_EQ(target->data().size(), 8U);
  // Filled with ones so that the 0 expected in the first word must come from the copied data.
  std::uint32_t serial[2] = {1, 1};
  std::memcpy(serial, target->data().data(), sizeof serial);
  EXPECT_EQ(serial[0], 0U);
  EXPECT_EQ(serial[1], 2U);
  EXPECT_EQ(event.paramDescriptorForKeyword(Foundation::fourCharCode("snam"))->stringValue(), "OpenTab");
  auto list = event.paramDescriptorForKeyword(Foundation::fourCharCode("----"));
  ASSERT_TRUE(list);
  // The count is asserted first because the reads below dereference what descriptorAtIndex
  // returns.
  ASSERT_EQ(list->numberOfItems(), 3);
  // Descriptor lists count from 1, so index 1 is the first argument.
  EXPECT_EQ(*list->descriptorAtIndex(1), Descriptor::descriptorWithBoolean(true));
  // The 64-bit argument arrives as a 32-bit descriptor, the integer form the codec uses.
  EXPECT_EQ(*list->descriptorAtIndex(2), Descriptor::descriptorWithInt32(-7));
  EXPECT_EQ(*list->descriptorAtIndex(3), Descriptor::descriptorWithString("x\"y"));
}

TEST_F(AppleScriptAppleEventTest, AHandlerCallIsCheckedAfterTheTaskIsMade) {
  auto error = failing([] { runHandler("on run()\nend", ""); });
  EXPECT_EQ(error.value(), Error::Case::invalidFunctionName);
  EXPECT_TRUE(host_->runs().empty());
  EXPECT_TRUE(leftovers().empty());

  // A script file that cannot be loaded fails first, even with no name.
  auto missing = URL::fileURL((folder_ / "missing.scpt").string());
  // Both the file and the handler name are wrong here, so the reported case shows which check
  // comes first.
  error = failing([missing] {
    tolvane::testing::runBlocking([missing]() -> Async<bool> {
      auto url = missing;
      auto call = AppleScript::function("");
      co_return co_await AppleScript::runAsAppleEvent(std::move(url), std::move(call), AppleScript::output<bool>);
    });
  });
  EXPECT_EQ(error.value(), Error::Case::scriptTaskFailed);
  ASSERT_TRUE(error.underlying());
  EXPECT_EQ(error.underlying()->nsError().code(), 260);
}

TEST_F(AppleScriptAppleEventTest, AnArgumentPastThirtyTwoBitsIsRefusedBeforeTheRun) {
  // 1 << 40 is 1099511627776, whose low 32 bits are all zero. Plain truncation would have called
  // the handler with 0.
  auto error = failing([] { runHandler("on f(n)\nend", "f", std::int64_t{1} << 40); });
  EXPECT_EQ(error.value(), Error::Case::invalidArgument);
  EXPECT_TRUE(host_->runs().empty());
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AppleScriptAppleEventTest, ResultsDecodeOrFailAsTheirType) {
  host_->answer(Descriptor::nullDescriptor());
  auto error = failing([] { runWhole<std::string>("return"); });
  EXPECT_EQ(error.value(), Error::Case::invalidResult);
  // The same run read as Bool gives the coercion's value.
  EXPECT_FALSE(runWhole<bool>("return"));
  // No result type: nothing to decode, so nothing fails.
  host_->answer(Descriptor::listDescriptor());
  tolvane::testing::runBlocking([]() -> Async<void> {
    std::string script = "return {}";
    // An empty optional stands for no handler, so the whole script runs through the overload that
    // takes a call.
    std::optional<AppleScript::Function<>> none;
    co_await AppleScript::runAsAppleEvent(std::move(script), std::move(none));
  });
}

TEST_F(AppleScriptAppleEventTest, WithoutAHostTheTaskCannotBeMade) {
  // Takes out the host the fixture has just installed; the destructor clearing it again changes
  // nothing.
  Foundation::installAppleScriptHost(nullptr);
  auto error = failing([] { runWhole("return 1"); });
  EXPECT_EQ(error.value(), Error::Case::scriptTaskFailed);
  ASSERT_TRUE(error.underlying());
  EXPECT_EQ(error.underlying()->nsError().code(), 3328);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(AppleScriptAppleEventTest, APrivateFolderThatIsALinkIsRefused) {
  tolvane::testing::TemporaryFolder elsewhere;
  // The link leads to an existing, usable directory, so the refusal is about the link itself. The
  // emptiness check below shows that nothing was written through it.
  std::filesystem::create_directory_symlink(elsewhere.path(), scripts());
  auto error = failing([] { runWhole("return 1"); });
  EXPECT_EQ(error.value(), Error::Case::scriptWriteFailed);
  ASSERT_TRUE(error.underlying());
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
  EXPECT_TRUE(host_->runs().empty());
}

TEST_F(AppleScriptAppleEventTest, AnOpenFolderIsMadePrivate) {
  std::filesystem::create_directory(scripts());
  // The mode is set in a separate step because create_directory is subject to the umask, which
  // might already have narrowed it.
  std::filesystem::permissions(scripts(), std::filesystem::perms::all);
  runWhole("return 1");
  struct stat facts {};
  ASSERT_EQ(::stat(scripts().c_str(), &facts), 0);
  EXPECT_EQ(facts.st_mode & 07777, 0700U);
}

TEST_F(AppleScriptAppleEventTest, ManyRunsAtOnceUseTheirOwnFiles) {
  host_->answer(Descriptor::descriptorWithInt32(1));
  // The eight tasks are started before the first wait, so their runs can overlap.
  std::vector<Task<std::int64_t>> tasks;
  for (int i = 0; i < 8; ++i) {
    tasks.push_back(startTask([]() -> Async<std::int64_t> {
      std::string script = "return 1";
      co_return co_await AppleScript::runAsAppleEvent(std::move(script), AppleScript::output<std::int64_t>);
    }));
  }
  for (auto& task : tasks) EXPECT_EQ(tolvane::testing::waitForValue(task), 1);
  // A set drops duplicates: if two runs shared a file name, fewer than eight names would remain.
  std::set<std::string> names;
  for (const auto& seen : host_->runs()) names.insert(seen.run.scriptURL.lastPathComponent());
  EXPECT_EQ(names.size(), 8U);
  EXPECT_TRUE(leftovers().empty());
}

}  // namespace
