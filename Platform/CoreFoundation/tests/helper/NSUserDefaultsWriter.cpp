// A second program writing one suite, for the tests where programs share it.
//
//   NSUserDefaultsWriter <application> <suite> <prefix> <count>
//     Waits until its standard input ends (so that the test starts every
//     writer at once), then stores "<prefix><n>" = n for each n below
//     <count>, reading the suite after each write as a program that uses its
//     settings does. Exits 0 when no write or read was reported, 1 when one
//     was, 2 on wrong arguments.
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "Foundation/NSUserDefaults.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  errno = 0;
  char* end = nullptr;
  long count = std::strtol(argv[4], &end, 10);
  if (errno != 0 || *end != '\0' || count < 0 || count > 100000) return 2;
  char byte = 0;
  while (::read(STDIN_FILENO, &byte, 1) > 0 || errno == EINTR) {
    errno = 0;
  }
  auto defaults = Foundation::NSUserDefaults::suite(argv[1], argv[2]);
  if (!defaults) return 2;
  std::string prefix = argv[3];
  for (long n = 0; n < count; ++n) {
    defaults->setObject(CoreFoundation::Number::int64(n), prefix + std::to_string(n));
    defaults->objectForKey(prefix + std::to_string(n));
    defaults->dictionaryRepresentation();
  }
  return defaults->takeReports().empty() ? 0 : 1;
}
