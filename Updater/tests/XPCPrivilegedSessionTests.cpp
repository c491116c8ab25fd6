/*
 * Exercises privileged XPC sessions from the folder check up to the update daemon. The fixture
 * points the runtime folder and the privileged folder variable into a temporary folder, so a
 * listener and a client made in the test process find each other there and nowhere else. A second
 * fixture puts a service, its accepted client and an in-process replacement daemon on top, and
 * judges the outcome by marker files in two bundles. The last tests start the daemon program as a
 * child and observe it from outside, through its socket file, standard error, exit status and the
 * way it refuses a peer.
 */
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "TolvaneKitTesting/Blocking.hpp"
#include "TolvaneKitTesting/DrivenMainLoop.hpp"
#include "TolvaneKitTesting/ManualClock.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/XPC/XPCSession+Messages.hpp"
#include "Updater/ReplaceDaemon.hpp"
#include "Updater/Work.hpp"
#include "UpdaterTesting.hpp"
#include "XPC/XPCListener.hpp"

// POSIX leaves this declaration to the program. DaemonProcess reads it to build the child's
// environment.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace tolvane::Updater {
namespace {

// Answers every request with its own payload behind "echo:".
class EchoingPeer final : public ::XPC::XPCPeerHandler {
 public:
  void handleIncomingRequest(const ::XPC::XPCReceivedMessage& message) override {
    (void)message.reply("echo:" + message.payload());
  }
  void handleCancellation(const ::XPC::XPCRichError& /*error*/) override {}
};

// The path the listeners admit by default. Client and listener share this process in the
// in-process tests, so the peer's program is the test binary itself.
std::string selfProgram() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// Gives the reason of the XPCRichError that `body` throws, or an empty string when it returns
// normally, so a call that unexpectedly succeeds fails a StartsWith check. Other exceptions pass
// through and fail the test.
std::string failureOf(const std::function<void()>& body) {
  try {
    body();
  } catch (const ::XPC::XPCRichError& error) {
    return error.reason();
  }
  return {};
}

class XPCPrivilegedSessionTest : public ::testing::Test {
 protected:
  // Runs after the members are initialised, so the variable names the folder before it exists;
  // nothing may look it up until this body is done. The mode is set explicitly because
  // create_directory obeys the umask: with 022 it gives 0755, which is refused as open to other
  // users.
  XPCPrivilegedSessionTest() {
    // The stand-in folder must be private (the test's own child folder).
    std::filesystem::create_directory(privileged_);
    ::chmod(privileged_.c_str(), 0700);
  }

  ::XPC::XPCListener listener(::XPC::InitializationOptions options, std::vector<std::string> allowed = {}) {
    // An empty list stands for the default, this test's program, not for admitting nobody. A test
    // that wants a refusal passes another program.
    if (allowed.empty()) allowed.push_back(selfProgram());
    return ::XPC::XPCListener(
        kName, std::move(allowed), queue_,
        [](::XPC::IncomingSessionRequest& request) {
          return request.accept([](const ::XPC::XPCSession&) { return std::make_shared<EchoingPeer>(); });
        },
        nullptr, options);
  }
  static ::XPC::XPCSession client(::XPC::InitializationOptions options) {
    // For a privileged session this call already throws when the folder is refused, before
    // anything is activated or sent.
    auto session = ::XPC::XPCSession::machService(kName, std::nullopt, options);
    session.activate();
    return session;
  }

  // Doubles as the file name of the socket within the service folder.
  static constexpr const char* kName = "com.tolvane-test.privileged";
  // The order of these members matters: the environment guards and `privileged_` are built from
  // this path. Destruction runs backwards, so the queue goes first and the folder last, after the
  // variables that name it.
  tolvane::testing::TemporaryFolder runtime_{"privileged-runtime"};
  tolvane::testing::ScopedEnvironment environment_{"XDG_RUNTIME_DIR", runtime_.path().c_str()};
  std::filesystem::path privileged_ = runtime_.path() / "privileged";
  tolvane::testing::ScopedEnvironment privilegedFolder_{::XPC::kPrivilegedServiceFolderVariable, privileged_.c_str()};
  Dispatch::DispatchQueue queue_{"privileged"};
};

TEST_F(XPCPrivilegedSessionTest, APrivilegedSessionReachesTheListenerOfThePrivilegedFolder) {
  auto service = listener(::XPC::InitializationOptions::privileged);
  EXPECT_EQ(service.socketPath(), (privileged_ / kName).string());
  struct stat status {};
  ASSERT_EQ(::lstat(service.socketPath().c_str(), &status), 0);
  // The mask drops the file type bits: a socket's mode 0140600 becomes 0600, reachable by its
  // owner and nobody else.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(client(::XPC::InitializationOptions::privileged).sendSync("ping"), "echo:ping");
}

TEST_F(XPCPrivilegedSessionTest, PrivilegedAndPlainServicesOfOneNameAreApart) {
  // Each kind of client reaches only its own kind of listener.
  {
    // The block ends this listener before the next one is made, so the second half cannot meet a
    // leftover of the first.
    auto plain = listener(::XPC::InitializationOptions::none);
    auto error = failureOf([] { (void)client(::XPC::InitializationOptions::privileged).sendSync("ping"); });
    EXPECT_THAT(error, ::testing::StartsWith("No service com.tolvane-test.privileged is listening"));
  }
  {
    auto privileged = listener(::XPC::InitializationOptions::privileged);
    auto error = failureOf([] { (void)client(::XPC::InitializationOptions::none).sendSync("ping"); });
    EXPECT_THAT(error, ::testing::StartsWith("No service com.tolvane-test.privileged is listening"));
  }
}

TEST_F(XPCPrivilegedSessionTest, APrivilegedListenerStillChecksItsPeersProgram) {
  // The folder and the user are right here, which leaves the program path as the one ground for
  // refusal.
  auto service = listener(::XPC::InitializationOptions::privileged, {"/bin/sh"});
  auto session = ::XPC::XPCSession::machService(kName, std::nullopt, ::XPC::InitializationOptions::privileged);
  session.activate();
  try {
    (void)session.sendSync("ping");
    ADD_FAILURE() << "a refused peer got an answer";
  } catch (const ::XPC::XPCRichError& error) {
    EXPECT_EQ(error.platformCode(), ::XPC::XPCRichError::kConnectionInvalid);
  }
}

// Needs no fixture: the check takes a description of the folder and a filled stat, so owners and
// modes can be tried that an ordinary user could not create on disk.
TEST(XPCPrivilegedFolderTest, OnlyAFolderOfTheListenersUserThatOthersCannotChangeHoldsServices) {
  struct Row {
    mode_t type;
    mode_t permissions;
    uid_t owner;
    uid_t listener;
    bool system;
    std::string refusal;  // empty: admitted
  };
  for (const auto& row : {
           Row{S_IFDIR, 0755, 0, 0, true, ""},
           Row{S_IFDIR, 0775, 0, 0, true, "The privileged service folder /p is writable by other users"},
           Row{S_IFDIR, 0757, 0, 0, true, "The privileged service folder /p is writable by other users"},
           Row{S_IFDIR, 0755, 1000, 0, true, "The privileged service folder /p belongs to user 1000, not to user 0"},
           Row{S_IFDIR, 0700, 0, 1000, false, "The privileged service folder /p belongs to user 0, not to user 1000"},
           Row{S_IFDIR, 0700, 1000, 1000, false, ""},
           // A stand-in folder is private whoever runs: root's too.
           Row{S_IFDIR, 0700, 0, 0, false, ""},
           Row{S_IFDIR, 0755, 0, 0, false, "The privileged service folder /p is open to other users"},
           Row{S_IFDIR, 0750, 1000, 1000, false, "The privileged service folder /p is open to other users"},
           Row{S_IFDIR, 0701, 1000, 1000, false, "The privileged service folder /p is open to other users"},
           Row{S_IFLNK, 0777, 0, 0, true, "The privileged service folder /p is not a folder (or is a link)"},
           Row{S_IFREG, 0755, 0, 0, true, "The privileged service folder /p is not a folder (or is a link)"},
       }) {
    struct stat status {};
    // Type and permissions share one field: S_IFDIR with 0755 gives 0040755.
    status.st_mode = row.type | row.permissions;
    status.st_uid = row.owner;
    SCOPED_TRACE(row.refusal);
    // An admitted folder yields no value, which value_or turns into the empty string the table
    // uses for admission.
    EXPECT_EQ(::XPC::privilegedFolderRefusal({"/p", row.listener, row.system}, status).value_or(""), row.refusal);
  }
}

TEST_F(XPCPrivilegedSessionTest, TheVariableNamesAnAbsolutePrivateFolderOfThisUser) {
  auto folder = ::XPC::privilegedServiceFolder();
  EXPECT_EQ(folder.path, privileged_.string());
  EXPECT_EQ(folder.listenerUser, ::geteuid());
  EXPECT_FALSE(folder.system);

  auto open = runtime_.path() / "open";
  // The mode is again set by hand: under a umask of 077 the folder would come out private and
  // would not be refused.
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  // The link leads to a folder that is accepted under its own name, so the refusal can come from
  // nothing but the link.
  std::filesystem::create_directory_symlink(privileged_, runtime_.path() / "link");
  struct Row {
    std::string value;
    std::string refusal;
  };
  for (const auto& row : {
           Row{"relative/folder", "The privileged service folder relative/folder is not an absolute path"},
           Row{(runtime_.path() / "missing").string(), "No privileged service folder " +
                                                           (runtime_.path() / "missing").string() +
                                                           ": No such file or directory"},
           Row{open.string(), "The privileged service folder " + open.string() + " is open to other users"},
           Row{(runtime_.path() / "link").string(), "The privileged service folder " +
                                                        (runtime_.path() / "link").string() +
                                                        " is not a folder (or is a link)"},
       }) {
    // Overrides the fixture's value for one row and ends with the iteration.
    tolvane::testing::ScopedEnvironment named(::XPC::kPrivilegedServiceFolderVariable, row.value.c_str());
    EXPECT_EQ(failureOf([] { (void)::XPC::privilegedServiceFolder(); }), row.refusal);
    // Neither side uses a refused folder.
    EXPECT_EQ(failureOf([] {
                (void)::XPC::XPCSession::machService(kName, std::nullopt, ::XPC::InitializationOptions::privileged);
              }),
              row.refusal);
  }
}

TEST_F(XPCPrivilegedSessionTest, WithoutTheVariableTheSystemsFolderNeedsARootListener) {
  tolvane::testing::ScopedEnvironment unnamed(::XPC::kPrivilegedServiceFolderVariable, nullptr);
  // Either outcome is fine, since the machine may or may not have a usable system folder. Both
  // branches insist that the fixed path is the one consulted.
  try {
    auto folder = ::XPC::privilegedServiceFolder();
    EXPECT_EQ(folder.path, "/run/tolvane-xpc");
    EXPECT_EQ(folder.listenerUser, 0u);
    EXPECT_TRUE(folder.system);
  } catch (const ::XPC::XPCRichError& error) {
    EXPECT_THAT(error.reason(), ::testing::HasSubstr("/run/tolvane-xpc"));
  }
  // As root a listener would make the system's folder: only another user's
  // refusal is tried here.
  if (::geteuid() == 0) GTEST_SKIP() << "root may listen in the system's folder";
  EXPECT_THAT(failureOf([this] { (void)listener(::XPC::InitializationOptions::privileged); }),
              ::testing::AnyOf(::testing::EndsWith("must run as user 0"),
                               ::testing::StartsWith("No privileged service folder /run/tolvane-xpc")));
}

// The agent's own client of the daemon, with no scripted connection: the
// replacement crosses a privileged session to a daemon of the test's.
class PrivilegedDaemonClientTest : public XPCPrivilegedSessionTest {
 protected:
  // Builds the agent's side without a real agent listener: the factory given to Service::make
  // keeps the session handler in `gate_`, and acceptClient then uses it to bring in `request_` by
  // hand. Service::make therefore has to come first.
  PrivilegedDaemonClientTest() {
    Environment environment;
    environment.clock = clock_;
    // Keeps the service from ending the test process.
    environment.exit = [](int) {};
    // The destructor casts the work's session to RecordingSession, so this hook must keep making
    // that type.
    environment.wrapSession = [](const ::XPC::XPCSession& session) {
      return std::make_shared<testing::RecordingSession>(session);
    };
    service_ =
        Service::make(Service::kIdentifier, environment, [this](::XPC::XPCListener::IncomingSessionHandler gate) {
          gate_ = std::move(gate);
          return std::make_unique<testing::RecordingListener>(std::make_shared<int>(0));
        });
    work_ = testing::acceptClient(loop_, gate_, service_, request_);
    // The marker tells the bundles apart afterwards: a completed replacement leaves "new" and no
    // "old" at the target.
    for (const auto& [bundle, marker] : {std::pair{source(), "new"}, std::pair{target(), "old"}}) {
      std::filesystem::create_directories(bundle / "Contents");
      std::ofstream(bundle / "Contents" / marker) << marker;
    }
  }
  // Takes the service down first, then ends the session if the work still has one, then drops the
  // work. The loop is polled last, while the other members are still alive.
  ~PrivilegedDaemonClientTest() override {
    service_->tearDown(0);
    if (work_->session()) static_cast<testing::RecordingSession&>(*work_->session()).endPlatformSession();
    work_.reset();
    loop_.poll();
  }

  // Lies below the "agent" folder that daemonListener gives the daemon in its configuration;
  // moving one means moving the other.
  std::filesystem::path source() const { return runtime_.path() / "agent" / "UUID" / "Tolvane.app"; }
  std::filesystem::path target() const { return runtime_.path() / "Applications" / "Tolvane.app"; }

  ::XPC::XPCListener daemonListener() {
    auto daemon = std::make_shared<ReplaceDaemon>(
        ReplaceDaemon::Configuration{target().string(), (runtime_.path() / "agent").string()});
    // Joins the listener to the daemon: the payload goes to handle() and its result is encoded as
    // the reply. The listener's closure and each handler share ownership, because the local
    // `daemon` ends when this function returns.
    struct Answering final : ::XPC::XPCPeerHandler {
      explicit Answering(std::shared_ptr<ReplaceDaemon> daemon) : daemon_(std::move(daemon)) {}
      void handleIncomingRequest(const ::XPC::XPCReceivedMessage& message) override {
        (void)message.reply(XPC::messageEncoder().encode(daemon_->handle(message.payload())));
      }
      void handleCancellation(const ::XPC::XPCRichError& /*error*/) override {}
      std::shared_ptr<ReplaceDaemon> daemon_;
    };
    return ::XPC::XPCListener(
        Work::kDaemonService, {selfProgram()}, queue_,
        [daemon](::XPC::IncomingSessionRequest& request) {
          return request.accept([daemon](const ::XPC::XPCSession&) { return std::make_shared<Answering>(daemon); });
        },
        nullptr, ::XPC::InitializationOptions::privileged);
  }
  // Returns null on success, so EXPECT_FALSE(delegating()) means that the replacement went
  // through. The error is taken inside the handler, while the exception is still current.
  Foundation::AnyError delegating() {
    try {
      work_->replaceViaDaemon(Foundation::URL::fileURL(source().string(), true),
                              Foundation::URL::fileURL(target().string(), true), std::nullopt);
    } catch (...) {
      return Foundation::currentError();
    }
    return nullptr;
  }

  tolvane::testing::DrivenMainLoop loop_;
  testing::UpdaterLog log_;
  std::shared_ptr<tolvane::testing::ManualClock> clock_ = std::make_shared<tolvane::testing::ManualClock>();
  ::XPC::XPCListener::IncomingSessionHandler gate_;
  testing::SocketPairRequest request_;
  std::shared_ptr<Service> service_;
  std::shared_ptr<Work> work_;
};

TEST_F(PrivilegedDaemonClientTest, TheReplacementCrossesAPrivilegedSession) {
  auto daemon = daemonListener();
  EXPECT_FALSE(delegating());
  // Checked straight after the call, so the replacement has to be complete when replaceViaDaemon
  // returns.
  EXPECT_TRUE(std::filesystem::exists(target() / "Contents" / "new"));
  EXPECT_FALSE(std::filesystem::exists(target() / "Contents" / "old"));
}

// The impostor admits this program and would answer it, so the connection error shows that it was
// never reached, not that it refused.
TEST_F(PrivilegedDaemonClientTest, ADaemonOnlyInTheUsersRuntimeFolderIsNotReached) {
  // A plain named service of the daemon's name is no privileged daemon.
  ::XPC::XPCListener impostor(
      Work::kDaemonService, {selfProgram()}, queue_,
      [](::XPC::IncomingSessionRequest& request) {
        return request.accept([](const ::XPC::XPCSession&) { return std::make_shared<EchoingPeer>(); });
      },
      nullptr);
  auto error = delegating();
  // Must be an ASSERT: the next check dereferences the error.
  ASSERT_TRUE(error);
  EXPECT_THAT(error->localizedDescription(),
              ::testing::StartsWith("Couldn't connect to the privileged updater LaunchDaemon."));
  EXPECT_TRUE(std::filesystem::exists(target() / "Contents" / "old"));
}

// The daemon stand-in as a child process with the privileged folder named,
// its standard error in a file; killed and reaped at the end. With an
// `inherited` listening socket it is started as the service manager starts
// a socket-activated service: the socket at descriptor 3, "LISTEN_FDS=1"
// and "LISTEN_PID" its own pid (set by the shell it replaces).
class DaemonProcess {
 public:
  // Copies the environment except for the folder variable, which the fixture has already set. With
  // two entries of one name getenv usually finds the first, and the child would see the fixture's
  // folder instead of `folder`.
  DaemonProcess(const std::filesystem::path& folder, const std::filesystem::path& errors, int inherited = -1) {
    std::vector<std::string> variables;
    // The "=" belongs to the prefix, so a variable whose name merely begins the same way is kept.
    std::string named = std::string(::XPC::kPrivilegedServiceFolderVariable) + "=";
    for (char** variable = environ; *variable != nullptr; ++variable) {
      if (std::string(*variable).rfind(named, 0) != 0) variables.emplace_back(*variable);
    }
    variables.push_back(named + folder.string());
    std::vector<char*> envp;
    // These pointers lead into the strings of `variables`, which must not grow or change from here
    // until the spawn.
    for (auto& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string program = UPDATER_DAEMON_PROGRAM;
    std::string shell = "/bin/sh";
    std::string option = "-c";
    // The shell's `$$` is its own pid, and exec keeps that pid, so the daemon finds itself in
    // LISTEN_PID. The parent could not set it, as the pid is unknown before the spawn. `$0` is the
    // argument after the script, the daemon's path.
    std::string script = "LISTEN_PID=$$ LISTEN_FDS=1 exec \"$0\"";
    std::vector<char*> argv{program.data(), nullptr};
    if (inherited >= 0) argv = {shell.data(), option.data(), script.data(), program.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncated on opening, so a second daemon writing to the same file does not leave the first
    // one's text behind.
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // dup2 gives descriptor 3 without close-on-exec, so it survives both execs, while the original
    // closes at the first. Were `inherited` itself 3, the flag might stay set, which is why
    // listeningSocket hands out higher numbers.
    if (inherited >= 0) posix_spawn_file_actions_adddup2(&actions, inherited, 3);
    EXPECT_EQ(::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
  }
  ~DaemonProcess() {
    // After exitStatus() has reaped the child its pid may belong to another process, which must
    // not be killed.
    if (pid_ <= 0 || reaped_) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  // A copy would kill and wait for the same pid a second time.
  DaemonProcess(const DaemonProcess&) = delete;
  DaemonProcess& operator=(const DaemonProcess&) = delete;

  // The exit status once it ended, within 30 s (its pidfd turns readable
  // when it ends); nothing when it still runs.
  std::optional<int> exitStatus() {
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
    if (pidfd < 0) return std::nullopt;
    pollfd ended{pidfd, POLLIN, 0};
    bool done = ::poll(&ended, 1, 30000) == 1;
    ::close(pidfd);
    int status = 0;
    // A timeout or a poll error leaves `reaped_` false, so the destructor still kills and reaps
    // the child.
    if (!done || ::waitpid(pid_, &status, 0) != pid_) return std::nullopt;
    reaped_ = true;
    // A death by signal is reported as shells do it, SIGKILL (9) as 137, so it cannot pass for the
    // exit status 1 a test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
};

// Waits, up to 30 s, until `name` appears in `folder` (watched, no polling).
bool appears(const std::filesystem::path& folder, const std::string& name) {
  // The watch is set before the first look, so a file made in between is either seen by exists()
  // or wakes the poll. Non-blocking, because the draining loop below ends when read() finds
  // nothing more.
  int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return false;
  ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO);
  bool found = std::filesystem::exists(folder / name);
  // 300 rounds of at most 100 ms make the 30 s. An event ends its round early, so a busy folder
  // shortens the total.
  for (int round = 0; !found && round < 300; ++round) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 100) > 0) {
      char events[4096];
      // The events are thrown away: they serve as a wake-up, and exists() decides.
      while (::read(watch, events, sizeof events) > 0) {
      }
    }
    found = std::filesystem::exists(folder / name);
  }
  ::close(watch);
  return found;
}

TEST_F(XPCPrivilegedSessionTest, TheDaemonStandInListensPrivilegedAndAdmitsOnlyTheAgent) {
  DaemonProcess daemon(privileged_, runtime_.path() / "daemon.err");
  ASSERT_TRUE(appears(privileged_, Work::kDaemonService));
  EXPECT_FALSE(std::filesystem::exists(runtime_.path() / "tolvane-xpc" / Work::kDaemonService));
  // The test is not the bundle's agent: refused, as the session's end says.
  auto session =
      ::XPC::XPCSession::machService(Work::kDaemonService, std::nullopt, ::XPC::InitializationOptions::privileged);
  // What follows is a well-formed replacement request, so the failure is about the peer and not
  // about an unreadable payload.
  session.activate();
  try {
    (void)session.sendSync(XPC::messageEncoder().encode(Request::Replace(
        Foundation::URL::fileURL("/tmp/a.app", true), Foundation::URL::fileURL("/tmp/b.app", true), std::nullopt)));
    ADD_FAILURE() << "the daemon answered a peer that is not the agent";
  } catch (const ::XPC::XPCRichError& error) {
    EXPECT_EQ(error.platformCode(), ::XPC::XPCRichError::kConnectionInvalid);
  }
}

TEST_F(XPCPrivilegedSessionTest, TheDaemonStandInEndsWithTheReasonWhereItMayNotListen) {
  auto open = runtime_.path() / "open";
  std::filesystem::create_directory(open);
  ::chmod(open.c_str(), 0755);
  for (const auto& folder : {runtime_.path() / "missing", open}) {
    SCOPED_TRACE(folder.string());
    auto errors = runtime_.path() / "daemon.err";
    DaemonProcess daemon(folder, errors);
    // Waiting for the end also ensures that the error file is complete before it is read.
    EXPECT_EQ(daemon.exitStatus(), std::optional<int>(1));
    std::ifstream text(errors);
    std::string line;
    std::getline(text, line);
    EXPECT_THAT(line, ::testing::StartsWith("UpdaterDaemon: "));
    EXPECT_THAT(line, ::testing::HasSubstr(folder.string()));
  }
}

// A listening socket bound at `path`, close-on-exec, numbered above the
// standard streams and descriptor 3 (which a child gets it as).
int listeningSocket(const std::filesystem::path& path, bool listening = true) {
  int made = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Copies at most one byte less than the array holds, and the zeroed address supplies the
  // terminator. A longer path would be cut short, and the socket bound under another name.
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  EXPECT_EQ(::bind(made, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // Without this the socket has its path but accepts no connections, the near miss that the
  // inheritance test needs.
  if (listening) {
    EXPECT_EQ(::listen(made, 8), 0);
  }
  // Takes the lowest free number from 10 up. Both descriptors share one socket, so closing `made`
  // leaves it bound and listening.
  int high = ::fcntl(made, F_DUPFD_CLOEXEC, 10);
  ::close(made);
  return high;
}

TEST_F(XPCPrivilegedSessionTest, OnlyAListeningSocketOfThePathIsInherited) {
  // Two decoys beside the wanted socket: one listens at another path, the other has a path of its
  // own but does not listen.
  int other = listeningSocket(runtime_.path() / "other");
  int bound = listeningSocket(runtime_.path() / "bound", false);
  int wanted = listeningSocket(runtime_.path() / "wanted");
  auto path = (runtime_.path() / "wanted").string();
  int low = std::min({other, bound, wanted});
  int high = std::max({other, bound, wanted});
  // The last argument is a count: with descriptors 10, 11 and 12 the search starts at 10 and
  // covers 12 - 10 + 1 = 3.
  EXPECT_EQ(::XPC::inheritedListeningSocket(path, low, high - low + 1), wanted);
  // Just past it, and a range without it.
  EXPECT_EQ(::XPC::inheritedListeningSocket(path, wanted + 1, 4), -1);
  // Here the path matches, so what rules the socket out is that it is not listening.
  EXPECT_EQ(::XPC::inheritedListeningSocket((runtime_.path() / "bound").string(), low, high - low + 1), -1);
  for (int descriptor : {other, bound, wanted}) ::close(descriptor);
}

TEST_F(XPCPrivilegedSessionTest, ASocketActivatedDaemonAdoptsTheSocketAndLeavesItsFile) {
  auto path = privileged_ / Work::kDaemonService;
  // The test plays the service manager: it binds the socket at the daemon's path before the daemon
  // exists.
  int socket = listeningSocket(path);
  struct stat before {};
  ASSERT_EQ(::lstat(path.c_str(), &before), 0);
  // Held by pointer so that the daemon can be ended before the last check. The test then closes
  // its own descriptor, which leaves the child's as the one that can accept.
  auto daemon = std::make_unique<DaemonProcess>(privileged_, runtime_.path() / "daemon.err", socket);
  ::close(socket);
  // Its listener answers on the adopted socket: the test is refused, not
  // left waiting in a backlog nobody accepts from.
  auto session =
      ::XPC::XPCSession::machService(Work::kDaemonService, std::nullopt, ::XPC::InitializationOptions::privileged);
  session.activate();
  // Shared with the reply callback, which may still run after a failed assertion has left the
  // test.
  struct Outcome {
    std::mutex mutex;
    std::optional<std::int64_t> code;
    tolvane::testing::Event ended;
  };
  auto outcome = std::make_shared<Outcome>();
  session.send("{}", [outcome](::XPC::XPCSession::ReplyResult result) {
    {
      std::lock_guard lock(outcome->mutex);
      // An ordinary reply leaves `code` empty, and the comparison below then fails. The code is
      // stored before the event is notified, so the waiting test finds it.
      if (const auto* error = std::get_if<::XPC::XPCRichError>(&result)) outcome->code = error->platformCode();
    }
    outcome->ended.notify();
  });
  ASSERT_TRUE(outcome->ended.wait());
  {
    std::lock_guard lock(outcome->mutex);
    EXPECT_EQ(outcome->code, std::optional<std::int64_t>(::XPC::XPCRichError::kConnectionInvalid));
  }
  struct stat after {};
  ASSERT_EQ(::lstat(path.c_str(), &after), 0);
  // The same inode means that the daemon kept the manager's socket file instead of removing it and
  // binding a new one.
  EXPECT_EQ(after.st_ino, before.st_ino);
  session.cancel("done");
  // Kills and reaps the daemon now, so the check below looks at the folder with the process gone.
  daemon.reset();
  // The manager's socket file outlives the service.
  EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace tolvane::Updater
