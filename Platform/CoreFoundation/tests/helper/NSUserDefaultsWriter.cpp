// A program writing one suite beside another, for the tests where two
// programs share a suite. Each round of the two goes:
//
//   NSUserDefaultsWriter <application> <suite> pairs <rounds>
//     stores "pairs-<2i>" and "pairs-<2i+1>" (i the round), then waits until
//     the suite holds "follow-<i>";
//   NSUserDefaultsWriter <application> <suite> follow <rounds>
//     reads the suite until it holds "pairs-<2i>" and stores "follow-<i>".
//     Its first read of a round that reads the file waits, between reading
//     the file and taking it in, until the file holds "pairs-<2i+1>": the
//     other program renamed a newer file in while this one read, the moment
//     a reader may keep older values.
//
// Exits 0 when nothing was reported, 1 when something was, 2 on wrong
// arguments, 3 when the other program stopped taking its turns (a wait's
// bound, which only keeps a broken run from hanging, ran out).
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Foundation/NSUserDefaults.hpp"

namespace {

using CoreFoundation::PropertyList;
using Foundation::NSUserDefaults;

constexpr std::chrono::seconds kWaitBound{20};

// Waits until `condition` holds, at most the bound.
template <class Condition>
bool waitUntil(Condition condition) {
  auto deadline = std::chrono::steady_clock::now() + kWaitBound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
  return true;
}

// Whether the file at `path` holds `key`, read past the store.
bool fileHolds(const std::string& path, const std::string& key) {
  std::ifstream stream(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(stream), {}};
  auto list = CoreFoundation::propertyListFromData(Foundation::Data::fromString(bytes));
  const auto* values = list ? list->get<PropertyList::Dictionary>() : nullptr;
  return values && values->contains(key);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  std::string mode = argv[3];
  errno = 0;
  char* end = nullptr;
  long rounds = std::strtol(argv[4], &end, 10);
  if (errno != 0 || *end != '\0' || rounds < 0 || rounds > 10000 || (mode != "pairs" && mode != "follow")) return 2;
  auto defaults = NSUserDefaults::suite(argv[1], argv[2]);
  if (!defaults) return 2;
  auto holds = [&](const std::string& key) { return defaults->objectForKey(key).has_value(); };

  if (mode == "pairs") {
    for (long round = 0; round < rounds; ++round) {
      defaults->setObject(CoreFoundation::Number::int64(2 * round), "pairs-" + std::to_string(2 * round));
      defaults->setObject(CoreFoundation::Number::int64(2 * round + 1), "pairs-" + std::to_string(2 * round + 1));
      if (!waitUntil([&] { return holds("follow-" + std::to_string(round)); })) return 3;
    }
  } else {
    std::string path = defaults->path();
    // Set for the first read of a round that reads the file.
    std::string awaited;
    bool stopped = false;
    NSUserDefaults::setReadHookForTesting([&](const std::string& read) {
      if (read != path || awaited.empty()) return;
      if (!waitUntil([&] { return fileHolds(path, awaited); })) stopped = true;
      awaited.clear();
    });
    for (long round = 0; round < rounds; ++round) {
      awaited = "pairs-" + std::to_string(2 * round + 1);
      if (!waitUntil([&] { return holds("pairs-" + std::to_string(2 * round)); }) || stopped) return 3;
      defaults->setObject(CoreFoundation::Number::int64(round), "follow-" + std::to_string(round));
    }
    NSUserDefaults::setReadHookForTesting(nullptr);
  }
  return defaults->takeReports().empty() ? 0 : 1;
}
