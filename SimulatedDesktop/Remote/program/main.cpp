// tolvane-desktop: the simulated desktop as a daemon that several processes
// share. It holds one world, listens on its socket for the tree's own
// programs, prints the journal to standard error (kinds, ids and lengths
// only) and ends on SIGINT or SIGTERM, removing its socket.
//
//   tolvane-desktop [--socket <path>] [--seed <file>] [--allow <folder>]...
//   tolvane-desktop ctl [--socket <path>] [--self-pid <pid>]
//
// The socket is "$XDG_RUNTIME_DIR/tolvane/desktop/world.sock" unless given.
// Peers must run a program inside the bundle the daemon runs from, or inside
// an `--allow` folder. `ctl` reads world steps (JSON, one per line) from
// standard input and carries them out on the daemon's world.

#include <sys/types.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "Dispatch/DispatchQueue.hpp"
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

int serve(const Options& options) {
  Clocks clocks{tolvane::continuousClock(), tolvane::suspendingClock()};
  auto world = World::make(clocks);
  auto link = std::make_shared<LocalWorldLink>(world);
  static Dispatch::DispatchQueue journalQueue("com.tolvane.simulated-desktop.journal");
  auto subscription = link->subscribe(journalQueue.executor(), [](const WorldEvent& event) {
    std::fprintf(stderr, "[desktop] %s\n", describe(event).c_str());
  });
  if (!options.seed.empty()) {
    try {
      auto seed = loadWorldSeed(options.seed);
      // The daemon stands for "self" until the application registers.
      link->query("seed", [&seed, &options](World& desktop) {
        applySeed(desktop, seed, SelfProcess{::getpid(), std::string("com.tolvane.simulated-desktop"), std::nullopt},
                  options.seed);
      });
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
  boost::asio::io_context context;
  std::unique_ptr<WorldListener> listener;
  try {
    listener = std::make_unique<WorldListener>(options.socket, allowed, link, [](const std::string& line) {
      std::fprintf(stderr, "[desktop] %s\n", line.c_str());
    });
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
