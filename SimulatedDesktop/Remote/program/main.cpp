// tolvane-desktop: the simulated desktop as a daemon that several processes
// share. It holds one world, listens on its socket for the tree's own
// programs, prints the journal to standard error (kinds, ids and lengths
// only) and ends on SIGINT or SIGTERM, removing its socket.
//
//   tolvane-desktop [--socket <path>] [--seed <file>] [--allow <folder>]...
//                   [--application <program>]
//   tolvane-desktop ctl [--socket <path>] [--self-pid <pid>]
//
// The socket is "$XDG_RUNTIME_DIR/tolvane/desktop/world.sock" unless given.
// Peers must run a program inside the bundle the daemon runs from, or inside
// an `--allow` folder. The first peer that runs the application program
// ("<bundle>/Contents/MacOS/Tolvane" unless given) is the application
// itself: a seed's "self" is applied with its pid when it connects. `ctl`
// reads world steps (JSON, one per line) from standard input and carries
// them out on the daemon's world ("self" is the application itself).

#include <sys/types.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
#include "Foundation/Bundle.hpp"
#include "SimulatedDesktop/RemoteWorldLink.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldLink.hpp"
#include "SimulatedDesktop/WorldSeed.hpp"
#include "SimulatedDesktop/WorldServer.hpp"
#include "SimulatedDesktop/WorldStep.hpp"
#include "TolvaneKit/Concurrency/Clock.hpp"

namespace {

using namespace SimulatedDesktop;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "tolvane-desktop: %s\n", message.c_str());
  std::fflush(nullptr);
  std::_Exit(1);
}

struct Options {
  bool control = false;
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

void report(const std::string& line) { std::fprintf(stderr, "[desktop] %s\n", line.c_str()); }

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

int serve(const Options& options) {
  Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
  auto world = World::make(clocks);
  auto link = std::make_shared<LocalWorldLink>(world);
  static Dispatch::DispatchQueue journalQueue("com.tolvane.simulated-desktop.journal");
  auto subscription = link->subscribe(journalQueue.executor(), [](const WorldEvent& event) {
    std::fprintf(stderr, "[desktop] %s\n", describe(event).c_str());
  });
  std::optional<WorldSeed> waiting;
  if (!options.seed.empty()) {
    try {
      auto seed = loadWorldSeed(options.seed);
      if (hasApplicationItself(seed)) {
        waiting = std::move(seed);
        report("The world seed " + options.seed + " waits for the application itself");
      } else {
        link->query("seed", [&seed, &options](World& desktop) { applySeed(desktop, seed, {}, options.seed); });
      }
    } catch (const WorldSeedError& error) {
      fail(error.message());
    }
  }
  auto allowed = options.allowed;
  std::error_code error;
  auto program = std::filesystem::read_symlink("/proc/self/exe", error);
  // "<bundle>/Contents/MacOS/tolvane-desktop": the bundle's programs and its
  // helpers' are the tree's.
  if (!error) allowed.push_back(program.parent_path().parent_path().parent_path());
  auto application = options.application.empty() ? program.parent_path() / "Tolvane" : options.application;
  auto itself = std::make_shared<ApplicationItself>(link, application, std::move(waiting), options.seed);
  boost::asio::io_context context;
  std::unique_ptr<WorldListener> listener;
  try {
    listener = std::make_unique<WorldListener>(options.socket, allowed, link, report,
                                               [itself](const WorldPeer& peer) { itself->accepted(peer); });
  } catch (const WorldLinkError& failure) {
    fail(failure.what());
  }
  std::printf("tolvane-desktop: listening on %s\n", options.socket.c_str());
  std::fflush(stdout);
  boost::asio::signal_set signals(context, SIGINT, SIGTERM);
  signals.async_wait([&context](boost::system::error_code, int) { context.stop(); });
  context.run();
  listener.reset();
  subscription.cancel();
  // Every job handed to the world finishes before the process ends.
  link->query("stop", [](World&) {});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = parse(argc, argv);
  return options.control ? control(options) : serve(options);
}
