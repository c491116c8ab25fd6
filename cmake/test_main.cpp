// The main of every test program. Each run gets XDG folders of its own
// under a private temporary folder, made before any test and removed after
// the last: tests never read or write the settings, data, caches or logs of
// the user who runs them, and test processes that run side by side never
// share a settings file (one test's write would be another's surprise).
// A test that needs a variable unset or elsewhere still sets it itself.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace {

std::string temporaryBase() {
  // NOLINTNEXTLINE(concurrency-mt-unsafe): read before any thread starts.
  const char* base = std::getenv("TMPDIR");
  if (base != nullptr && base[0] == '/') return base;
  return "/tmp";
}

// A death test's child that runs the program anew (the "threadsafe" style)
// inherits its parent's folders and must not leave folders of its own, as it
// ends without returning here.
bool isDeathTestChild(int argc, char** argv) {
  const std::string_view flag = "--gtest_internal_run_death_test";
  for (int index = 1; index < argc; ++index) {
    if (std::string_view(argv[index]).substr(0, flag.size()) == flag) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const bool deathTestChild = isDeathTestChild(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  if (deathTestChild) return RUN_ALL_TESTS();
  std::string pattern = temporaryBase() + "/tolvane-tests-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) {
    std::perror("The test run's private folder could not be made");
    return EXIT_FAILURE;
  }
  const std::filesystem::path root(pattern);
  for (const auto& [variable, name] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                       std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}}) {
    const auto folder = (root / name).string();
    // NOLINTNEXTLINE(concurrency-mt-unsafe): set before any thread starts.
    if (::mkdir(folder.c_str(), 0700) != 0 || ::setenv(variable, folder.c_str(), 1) != 0) {
      std::perror("The test run's private folders could not be made");
      return EXIT_FAILURE;
    }
  }
  const int result = RUN_ALL_TESTS();
  // What a detached thread may still write there is of no interest now.
  std::error_code ignored;
  std::filesystem::remove_all(root, ignored);
  return result;
}
