// tolvane-dictation-service: the stand-in dictation service on 127.0.0.1,
// at the port given ("--port N") or one the kernel picks; prints the URL it
// serves and runs until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "DictationServiceStandIn/DictationServiceStandIn.hpp"

int main(int argc, char** argv) {
  tolvane::DictationServiceStandIn::ServiceOptions options;
  for (int index = 1; index < argc; ++index) {
    if (std::strcmp(argv[index], "--port") == 0 && index + 1 < argc) {
      char* end = nullptr;
      const long port = std::strtol(argv[++index], &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) {
        std::fprintf(stderr, "tolvane-dictation-service: the port is not between 0 and 65535\n");
        return 2;
      }
      options.port = static_cast<std::uint16_t>(port);
    } else {
      std::fprintf(stderr, "usage: tolvane-dictation-service [--port N]\n");
      return 2;
    }
  }
  options.log = [](const std::string& line) { std::fprintf(stderr, "[dictation-service] %s\n", line.c_str()); };
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  // Blocked before the service's thread starts, so only `sigwait` takes them.
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  try {
    tolvane::DictationServiceStandIn::DictationService service(options);
    std::printf("tolvane-dictation-service: listening on %s\n", service.baseURL().c_str());
    std::fflush(stdout);
    int received = 0;
    sigwait(&signals, &received);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tolvane-dictation-service: %s\n", error.what());
    return 1;
  }
  return 0;
}
