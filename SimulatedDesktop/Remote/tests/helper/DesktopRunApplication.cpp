// A stand-in for the application in the tests of `tolvane-desktop run`: it
// joins the shared desktop its environment names, says whether the world
// trusts it (the seed's "self" is trusted), starts a helper of its own
// that joins too and then outlives it unless killed (it ignores SIGTERM),
// and ends with status 0 on SIGTERM.
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "SimulatedDesktop/ProgramDesktop.hpp"
#include "SimulatedDesktop/WorldRequests.hpp"

extern char** environ;  // NOLINT(readability-redundant-declaration)

int main(int argc, char** argv) {
  bool helper = argc > 1 && std::strcmp(argv[1], "helper") == 0;
  sigset_t terminate;
  sigemptyset(&terminate);
  sigaddset(&terminate, SIGTERM);
  if (helper) {
    ::signal(SIGTERM, SIG_IGN);
  } else {
    // Taken by `sigwait` below, before any thread starts.
    ::pthread_sigmask(SIG_BLOCK, &terminate, nullptr);
  }
  // It makes no world of its own: without a named one it ends with 2.
  auto link = SimulatedDesktop::joinOrMakeDesktop("DesktopRunApplication: ", {}).link;
  if (!link) return 2;
  bool trusted = link->query(SimulatedDesktop::IsProcessTrusted{::getpid()});
  std::fprintf(stderr, "%s %d trusted=%d\n", helper ? "helper" : "application", static_cast<int>(::getpid()),
               trusted ? 1 : 0);
  std::fflush(stderr);
  if (helper) {
    for (;;) ::pause();
  }
  pid_t child = 0;
  std::string self = argv[0];
  char name[] = "helper";
  char* arguments[] = {self.data(), name, nullptr};
  if (::posix_spawn(&child, self.c_str(), nullptr, nullptr, arguments, environ) != 0) return 3;
  int signal = 0;
  ::sigwait(&terminate, &signal);
  std::fprintf(stderr, "application terminating\n");
  std::fflush(stderr);
  std::_Exit(0);
}
