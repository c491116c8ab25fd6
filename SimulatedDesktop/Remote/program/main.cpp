// tolvane-desktop: the simulated desktop as a daemon that several processes
// share. It holds one world, listens on its socket for the tree's own
// programs, prints the journal to standard error (kinds, ids and lengths
// only) and ends on SIGINT or SIGTERM, removing its socket.
//
//   tolvane-desktop [--socket <path>] [--seed <file>] [--allow <folder>]...
//                   [--application <program>]
//   tolvane-desktop ctl [--socket <path>] [--self-pid <pid>]
//   tolvane-desktop run [the daemon's options]
//
// The socket is "$XDG_RUNTIME_DIR/tolvane/desktop/world.sock" unless given.
// Peers must run a program inside the bundle the daemon runs from, or inside
// an `--allow` folder. The first peer that runs the application program
// ("<bundle>/Contents/MacOS/Tolvane" unless given) is the application
// itself: a seed's "self" is applied with its pid when it connects. `ctl`
// reads world steps (JSON, one per line) from standard input and carries
// them out on the daemon's world ("self" is the application itself).
//
// `run` is `make run` on the shared desktop: the daemon (seeded with the
// default world unless a seed is given, or the developer's world.json
// exists) starts the application with `TOLVANE_SIMULATED_DESKTOP` naming its
// socket (the helpers the application spawns inherit it), carries out the
// world steps typed on its own standard input, and on SIGINT, SIGTERM, the
// end of its input or the application's own end stops the application (as
// SIGTERM does), then whatever the application left running, then itself,
// ending with the application's status.
//
// A line {"step": "backendRequest", "method": <host method>, "data": <JSON>}
// typed into `run` is no world step: it goes, as one JSON line, to the FIFO
// "backend-requests" beside the socket (0600, in the socket's private
// folder), which `TOLVANE_BACKEND_REQUESTS` names to the application (and
// so to its backend), and the stand-in backend sends it to the application
// as a request of its own.

#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/signal_set.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "DictationServiceStandIn/DictationServiceStandIn.hpp"
#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Bundle.hpp"
#include "Foundation/NoDestructor.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldBundleServices.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

using namespace SimulatedDesktop;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "tolvane-desktop: %s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

struct Options {
  bool control = false;
  bool run = false;
  std::string socket;
  std::string seed;
  std::vector<std::filesystem::path> allowed;
  std::filesystem::path application;
  pid_t selfPid = 0;
};

Options parse(int argc, char** argv) {
  Options options;
  std::vector<std::string_view> arguments(argv + 1, argv + argc);
  std::size_t index = 0;
  if (!arguments.empty() && arguments[0] == "ctl") {
    options.control = true;
    index = 1;
  } else if (!arguments.empty() && arguments[0] == "run") {
    options.run = true;
    index = 1;
  }
  for (; index < arguments.size(); ++index) {
    auto argument = arguments[index];
    if (index + 1 >= arguments.size()) fail("\"" + std::string(argument) + "\" needs a value");
    std::string value(arguments[++index]);
    if (argument == "--socket") {
      options.socket = value;
    } else if (argument == "--seed" && !options.control) {
      options.seed = value;
    } else if (argument == "--allow" && !options.control) {
      options.allowed.emplace_back(value);
    } else if (argument == "--application" && !options.control) {
      options.application = value;
    } else if (argument == "--self-pid" && options.control) {
      auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.selfPid);
      if (error != std::errc() || end != value.data() + value.size() || options.selfPid < 0) {
        fail("--self-pid is not a process id");
      }
    } else {
      fail("unknown option \"" + std::string(argument) + "\"");
    }
  }
  if (options.socket.empty()) {
    try {
      options.socket = (desktopRuntimeFolder() / "world.sock").string();
    } catch (const WorldLinkError& error) {
      fail(error.what());
    }
  }
  return options;
}

int control(const Options& options) {
  std::shared_ptr<WorldLink> link;
  try {
    link = RemoteWorldLink::connect(options.socket);
  } catch (const WorldLinkError& error) {
    fail(error.what());
  }
  readWorldStepLines(STDIN_FILENO, *link, SelfProcess{options.selfPid, std::nullopt, std::nullopt},
                     [](const std::string& line) { std::fprintf(stderr, "[desktop] %s\n", line.c_str()); });
  return 0;
}

// Every line this process prints may hold a peer's text (a pasteboard's
// name, a request's): its controls are shown as escapes.
void report(const std::string& line) { std::fprintf(stderr, "[desktop] %s\n", lineSafeText(line).c_str()); }

// Who the application itself is. The daemon starts before the application,
// so it cannot know its pid: the first peer that runs the application
// program is taken for it (the listener has checked that program through
// the peer's pidfd). A seed with a "self" application waits for it and is
// applied then, with the application's real pid, so nothing has to move
// from one pid to another; a seed without one is applied at start, and the
// application is registered when it connects. Later peers of the same
// program (a second copy that hands over and leaves) change nothing.
// Touched on the listener's strand only.
class ApplicationItself {
 public:
  ApplicationItself(std::shared_ptr<LocalWorldLink> link, std::filesystem::path program, std::optional<WorldSeed> seed,
                    std::string source)
      : link_(std::move(link)), program_(std::move(program)), seed_(std::move(seed)), source_(std::move(source)) {}

  void accepted(const WorldPeer& peer) {
    if (bound_ || !sameFile(peer.program, program_)) return;
    bound_ = true;
    SelfProcess self{peer.pid, std::nullopt, std::nullopt};
    // "<bundle>/Contents/MacOS/<program>": the bundle's path and identifier.
    auto contents = peer.program.parent_path().parent_path();
    if (peer.program.parent_path().filename() == "MacOS" && contents.filename() == "Contents") {
      self.bundlePath = contents.parent_path().string();
      if (auto bundle = Foundation::Bundle::at(*self.bundlePath)) self.bundleIdentifier = bundle->bundleIdentifier();
    }
    link_->post("applicationItself", [self, seed = std::move(seed_), source = source_](World& world) {
      if (seed) {
        try {
          applySeed(world, *seed, self, source);
        } catch (const WorldSeedError& error) {
          report(error.message());
        }
      }
      if (!world.application(self.pid)) {
        ApplicationDescription description;
        description.bundleIdentifier = self.bundleIdentifier;
        description.bundlePath = self.bundlePath;
        description.localizedName = "Tolvane";
        description.activationPolicy = ActivationPolicy::accessory;
        world.registerProcess(self.pid, description);
      }
      // Its agents and daemons are found as in an installed bundle.
      if (self.bundlePath) declareBundleServices(world, self.pid, *self.bundlePath);
      if (world.applicationItself() != self.pid) world.setApplicationItself(self.pid);
    });
    seed_.reset();
  }

 private:
  static bool sameFile(const std::filesystem::path& one, const std::filesystem::path& other) {
    std::error_code error;
    return std::filesystem::equivalent(one, other, error) && !error;
  }

  std::shared_ptr<LocalWorldLink> link_;
  std::filesystem::path program_;
  std::optional<WorldSeed> seed_;
  std::string source_;
  bool bound_ = false;
};

bool hasApplicationItself(const WorldSeed& seed) {
  const auto& applications = seed.applications.value_or(std::vector<SeedApplication>{});
  return std::any_of(applications.begin(), applications.end(),
                     [](const SeedApplication& app) { return app.self.value_or(false); });
}

// The seed: the `--seed` file; in `run` without one, the developer's
// "$XDG_RUNTIME_DIR/tolvane/desktop/world.json" when it exists, else the
// built-in default world (as the application's own desktop chooses). None:
// an empty world.
std::optional<std::pair<WorldSeed, std::string>> chosenSeed(const Options& options) {
  try {
    if (!options.seed.empty()) return std::make_pair(loadWorldSeed(options.seed), options.seed);
    if (!options.run) return std::nullopt;
    std::error_code error;
    auto developer = desktopRuntimeFolder() / "world.json";
    if (std::filesystem::exists(developer, error)) return std::make_pair(loadWorldSeed(developer), developer.string());
    std::string source = "SimulatedDesktop/worlds/default.json";
    return std::make_pair(decodeWorldSeed(defaultWorldSeedText(), source), source);
  } catch (const WorldSeedError& error) {
    fail(error.message());
  } catch (const WorldLinkError& error) {
    fail(error.what());
  }
}

// --- Requests for the backend ---------------------------------------------------

// The variable naming the request FIFO to the application (it passes it on
// to the backend).
constexpr std::string_view kBackendRequestsVariable = "TOLVANE_BACKEND_REQUESTS";
constexpr const char* kBackendRequestsName = "backend-requests";

// A host method's name: letters, digits, ".", "_", ":" and "-", at most 128.
bool isMethodName(std::string_view name) {
  return !name.empty() && name.size() <= 128 && std::all_of(name.begin(), name.end(), [](char character) {
    return std::isalnum(static_cast<unsigned char>(character)) != 0 || character == '.' || character == '_' ||
           character == ':' || character == '-';
  });
}

// The FIFO through which the backend stand-in takes requests typed into
// `run`. The backend opens it for reading when it starts; until then (or
// after it ended) a request finds no reader and is dropped with a report:
// the daemon never waits for the backend.
class BackendRequests {
 public:
  // Makes the FIFO in the socket's folder, which must be this user's and
  // closed to others (it is opened without following a link). When it
  // cannot be made that is reported, and every request is dropped with a
  // report.
  static std::shared_ptr<BackendRequests> make(const std::filesystem::path& socket) {
    auto folderPath = socket.parent_path().empty() ? std::filesystem::path(".") : socket.parent_path();
    int folder = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status {};
    if (folder < 0 || ::fstat(folder, &status) != 0) {
      report("Backend requests are off: the folder " + folderPath.string() +
             " cannot be opened: " + std::strerror(errno));
      if (folder >= 0) ::close(folder);
      return off();
    }
    if (status.st_uid != ::geteuid() || (status.st_mode & 077U) != 0) {
      report("Backend requests are off: the folder " + folderPath.string() + " is open to other users");
      ::close(folder);
      return off();
    }
    // One left by an earlier run in this folder (whose socket this daemon
    // now holds) goes; anything else stays and the FIFO is not made.
    struct stat existing {};
    if (::fstatat(folder, kBackendRequestsName, &existing, AT_SYMLINK_NOFOLLOW) == 0 && S_ISFIFO(existing.st_mode) &&
        existing.st_uid == ::geteuid()) {
      ::unlinkat(folder, kBackendRequestsName, 0);
    }
    if (::mkfifoat(folder, kBackendRequestsName, 0600) != 0 || ::fchmodat(folder, kBackendRequestsName, 0600, 0) != 0) {
      report("Backend requests are off: the FIFO " + (folderPath / kBackendRequestsName).string() +
             " cannot be made: " + std::strerror(errno));
      ::close(folder);
      return off();
    }
    return std::shared_ptr<BackendRequests>(new BackendRequests(folder, folderPath / kBackendRequestsName));
  }
  BackendRequests(const BackendRequests&) = delete;
  BackendRequests& operator=(const BackendRequests&) = delete;
  ~BackendRequests() = default;

  // Removes the FIFO at the end of the run. The folder's descriptor stays
  // open: the step reader may still use it until the process ends.
  void remove() const {
    if (path_) ::unlinkat(folder_, kBackendRequestsName, 0);
  }

  // The FIFO; none when requests are off.
  const std::optional<std::filesystem::path>& path() const { return path_; }

  // The hook of the step reader: takes a line whose "step" is
  // "backendRequest" and sends it on; leaves every other line to the world.
  bool divert(const std::string& line, const std::string& source) const {
    boost::system::error_code error;
    auto value = boost::json::parse(line, error);
    const auto* object = error ? nullptr : value.if_object();
    const auto* step = object != nullptr ? object->if_contains("step") : nullptr;
    if (step == nullptr || !step->is_string() || step->get_string() != "backendRequest") return false;
    auto invalid = [&](const std::string& field, const std::string& what) {
      report("The world step " + source + " is not valid: " + field + ": " + what);
      return true;
    };
    for (const auto& entry : *object) {
      if (entry.key() != "step" && entry.key() != "method" && entry.key() != "data") {
        return invalid(std::string(entry.key()), "not a field of a backend request");
      }
    }
    const auto* method = object->if_contains("method");
    if (method == nullptr || !method->is_string() || !isMethodName(method->get_string())) {
      return invalid("method", "needs a host method's name (letters, digits, \".\", \"_\", \":\", \"-\")");
    }
    std::string name(method->get_string());
    boost::json::object request{{"method", name}, {"data", object->contains("data") ? object->at("data") : nullptr}};
    send(boost::json::serialize(request) + "\n", name, source);
    return true;
  }

 private:
  BackendRequests(int folder, std::optional<std::filesystem::path> path) : folder_(folder), path_(std::move(path)) {}
  static std::shared_ptr<BackendRequests> off() {
    return std::shared_ptr<BackendRequests>(new BackendRequests(-1, std::nullopt));
  }

  // One write of at most PIPE_BUF bytes: the whole line or nothing reaches
  // the FIFO, so the backend never reads half a request.
  void send(const std::string& text, const std::string& method, const std::string& source) const {
    const std::string request = "The backend request " + source + " (" + method + ")";
    if (text.size() > PIPE_BUF) {
      report(request + " is longer than " + std::to_string(PIPE_BUF) + " bytes; it is dropped");
      return;
    }
    if (!path_) {
      report(request + " is dropped: backend requests are off");
      return;
    }
    int fifo = ::openat(folder_, kBackendRequestsName, O_WRONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fifo < 0) {
      report(request + (errno == ENXIO ? " is dropped: the backend is not reading requests (not started, or ended)"
                                       : " is dropped: " + std::string(std::strerror(errno))));
      return;
    }
    // A reader that leaves between the open and the write raises SIGPIPE:
    // blocked on this thread, taken back below, and reported as EPIPE.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    sigset_t previous;
    ::pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written = 0;
    do {
      written = ::write(fifo, text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    int failure = errno;
    if (written < 0 && failure == EPIPE) {
      timespec now{0, 0};
      ::sigtimedwait(&pipeSignal, nullptr, &now);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(fifo);
    if (written == static_cast<ssize_t>(text.size())) {
      report(request + " went to the backend");
    } else if (written < 0 && failure == EAGAIN) {
      report(request + " is dropped: the backend's queue of requests is full");
    } else if (written < 0 && failure == EPIPE) {
      report(request + " is dropped: the backend is not reading requests (not started, or ended)");
    } else {
      report(request + " is dropped: " + std::strerror(failure));
    }
  }

  int folder_;
  std::optional<std::filesystem::path> path_;
};

// The application `run` starts, watched through its pidfd (it is this
// process's child until reaped, so the number names it alone).
struct Application {
  pid_t pid = 0;
  int pidfd = -1;
};

// Starts the application with the shared desktop named in its environment,
// in a process group of its own (a Ctrl-C reaches this process alone, which
// stops the application in order) and with no standard input (the world
// steps are this process's).
Application startApplication(const std::filesystem::path& program, const std::string& socket,
                             const BackendRequests* requests, const std::optional<std::filesystem::path>& root) {
  std::vector<std::string> variables;
  const std::string prefix = std::string(kSimulatedDesktopVariable) + "=";
  const std::string requestsPrefix = std::string(kBackendRequestsVariable) + "=";
  // The application's search scopes look where the world's bundles are.
  const std::string searchRootPrefix = "TOLVANE_SEARCH_ROOT=";
  for (char** each = environ; *each != nullptr; ++each) {
    std::string_view variable(*each);
    if (!variable.starts_with(prefix) && !variable.starts_with(requestsPrefix) &&
        !(root && variable.starts_with(searchRootPrefix))) {
      variables.emplace_back(*each);
    }
  }
  variables.push_back(prefix + socket);
  if (root) variables.push_back(searchRootPrefix + root->string());
  if (requests != nullptr && requests->path()) variables.push_back(requestsPrefix + requests->path()->string());
  std::vector<char*> envp;
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string path = program.string();
  std::vector<char*> argv{path.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // Standard input, output and error alone: nothing else of this process
  // (its socket, the peers' connections) reaches the application.
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  Application application;
  int failed = ::posix_spawn(&application.pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (failed != 0) fail("could not start " + path + ": " + std::strerror(failed));
  application.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, application.pid, 0));
  if (application.pidfd < 0) fail("could not watch the application: " + std::string(std::strerror(errno)));
  report("Started the application " + path + " (pid " + std::to_string(application.pid) + ")");
  return application;
}

bool endsWithin(int pidfd, std::chrono::milliseconds bound) {
  pollfd ended{pidfd, POLLIN, 0};
  int ready = 0;
  do {
    ready = ::poll(&ended, 1, static_cast<int>(bound.count()));
  } while (ready < 0 && errno == EINTR);
  return ready > 0;
}

// Stops the application as SIGTERM does (its clean-up runs; it is bounded
// at 10 s, then the backend stops), killing it if it is still there after
// 30 s, and returns its exit status.
int stopApplication(const Application& application) {
  if (!endsWithin(application.pidfd, std::chrono::milliseconds(0))) {
    ::syscall(SYS_pidfd_send_signal, application.pidfd, SIGTERM, nullptr, 0);
    if (!endsWithin(application.pidfd, std::chrono::seconds(30))) {
      report("The application did not end within 30 s of SIGTERM; killing it");
      ::syscall(SYS_pidfd_send_signal, application.pidfd, SIGKILL, nullptr, 0);
    }
  }
  int status = 0;
  while (::waitpid(application.pid, &status, 0) < 0 && errno == EINTR) {
  }
  ::close(application.pidfd);
  int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  report("The application ended with status " + std::to_string(code));
  return code;
}

// This process's children not yet reaped: the application's helpers and
// other descendants it left behind come here (this process is their
// subreaper). An unreaped child's number cannot name another process.
std::vector<pid_t> children() {
  std::vector<pid_t> found;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
    std::ifstream list(task.path() / "children");
    pid_t pid = 0;
    while (list >> pid) found.push_back(pid);
  }
  return found;
}

// Reaps what the application left: its helpers end by themselves when
// their sessions end with the application; whatever is still there after
// 5 s is killed, so nothing outlives the run.
void endLeftovers() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  for (;;) {
    pid_t reaped = ::waitpid(-1, nullptr, WNOHANG);
    if (reaped < 0 && errno == ECHILD) return;
    if (reaped > 0) continue;
    if (std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  for (auto pid : children()) {
    report("Killing process " + std::to_string(pid) + ", left by the application");
    ::kill(pid, SIGKILL);
  }
  while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
  }
}

int serve(const Options& options) {
  // Before anything starts: what the application leaves behind comes here.
  if (options.run) ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
  // The socket's folder is this run's own: the world's bundles are real
  // folders below it.
  std::error_code rootError;
  auto rootFolder = std::filesystem::canonical(std::filesystem::path(options.socket).parent_path(), rootError);
  auto world = rootError ? World::make(clocks) : World::make(clocks, rootFolder);
  auto link = std::make_shared<LocalWorldLink>(world);
  static Foundation::NoDestructor<Dispatch::DispatchQueue> journalQueue("com.tolvane.simulated-desktop.journal");
  auto subscription = link->subscribe(journalQueue->executor(), [](const WorldEvent& event) {
    std::fprintf(stderr, "[desktop] %s\n", lineSafeText(describe(event)).c_str());
  });
  std::optional<WorldSeed> waiting;
  std::string source;
  // A run dictates through the stand-in dictation service, on a port the
  // kernel picks: the application's custom dictation URL names it.
  std::unique_ptr<tolvane::DictationServiceStandIn::DictationService> dictation;
  if (options.run) {
    try {
      tolvane::DictationServiceStandIn::ServiceOptions service;
      service.log = [](const std::string& line) { report("[dictation-service] " + line); };
      dictation = std::make_unique<tolvane::DictationServiceStandIn::DictationService>(std::move(service));
      report("The stand-in dictation service listens on " + dictation->baseURL());
    } catch (const std::exception& failure) {
      report(std::string("The stand-in dictation service did not start: ") + failure.what());
    }
  }
  auto chosen = chosenSeed(options);
  if (chosen && dictation) {
    auto& defaults = chosen->first.applicationDefaults;
    if (!defaults) defaults.emplace();
    // Stored as the application's defaults store a URL: a keyed "relative" text.
    defaults->insert_or_assign("tolvane_apiCustomDictationURL",
                               SeedValue{CoreFoundation::PropertyList(CoreFoundation::PropertyList::Dictionary{
                                   {"relative", CoreFoundation::PropertyList(dictation->baseURL())}})});
  }
  if (chosen) {
    auto& [seed, from] = *chosen;
    source = from;
    if (hasApplicationItself(seed)) {
      waiting = std::move(seed);
      report("The world seed " + source + " waits for the application itself");
    } else {
      try {
        link->query("seed", [&seed = seed, &source](World& desktop) { applySeed(desktop, seed, {}, source); });
      } catch (const WorldSeedError& error) {
        fail(error.message());
      }
    }
  }
  auto allowed = options.allowed;
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  // "<bundle>/Contents/MacOS/tolvane-desktop": the bundle's programs and its
  // helpers' are the tree's.
  if (!error) allowed.push_back(program.parent_path().parent_path().parent_path());
  auto application = options.application.empty() ? program.parent_path() / "Tolvane" : options.application;
  auto itself = std::make_shared<ApplicationItself>(link, application, std::move(waiting), source);
  boost::asio::io_context context;
  std::unique_ptr<WorldListener> listener;
  try {
    listener = std::make_unique<WorldListener>(options.socket, allowed, link, report,
                                               [itself](const WorldPeer& peer) { itself->accepted(peer); });
  } catch (const WorldLinkError& failure) {
    fail(failure.what());
  }
  // Before the line that says the daemon listens: whoever waits for it may
  // end the daemon with a signal at once, and finds every descriptor the
  // daemon keeps already open.
  boost::asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&context](boost::system::error_code, int) { context.stop(); });
  std::printf("tolvane-desktop: listening on %s\n", options.socket.c_str());
  std::fflush(stdout);
  std::optional<Application> started;
  std::optional<boost::asio::posix::stream_descriptor> watch;
  // Shared with the detached step reader, which may outlive this scope.
  std::shared_ptr<BackendRequests> requests;
  if (options.run) {
    // After the listener: the socket's folder is this run's.
    requests = BackendRequests::make(options.socket);
    started = startApplication(application, options.socket, requests.get(), world->rootFolder());
    // The application's end (it quit by itself) ends the run too.
    watch.emplace(context, ::fcntl(started->pidfd, F_DUPFD_CLOEXEC, 0));
    watch->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                      [&context](boost::system::error_code) { context.stop(); });
    // The world steps typed on standard input; its end stops the run. The
    // reader blocks its own thread, as a terminal's reader does, and is
    // left there when the run ends (the process ends without unwinding).
    std::thread([link, requests, &context] {
      readWorldStepLines(
          STDIN_FILENO, *link, SelfProcess{}, report,
          [requests](const std::string& line, const std::string& source) { return requests->divert(line, source); });
      boost::asio::post(context, [&context] { context.stop(); });
    }).detach();
  }
  context.run();
  int status = 0;
  if (started) {
    status = stopApplication(*started);
    endLeftovers();
  }
  listener.reset();
  subscription.cancel();
  // Every job handed to the world finishes before the process ends.
  link->query("stop", [](World&) {});
  if (requests) requests->remove();
  if (options.run) {
    // The reader thread may still block on standard input: nothing is
    // destroyed under it.
    std::fflush(nullptr);
    std::_Exit(status);
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  return options.control ? control(options) : serve(options);
}
