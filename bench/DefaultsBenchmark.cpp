// A typed defaults round trip (encode, write the suite's file whole, read
// and decode) beside serialising the same dictionary as a property list and
// putting it in place as the store does (temporary file, fsync, rename); and
// the property-list coder alone on that dictionary.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "CoreFoundation/PropertyListSerialization.hpp"
#include "Ratios.hpp"
#include "TolvaneFoundation/Defaults.hpp"
#include "TolvaneKitTesting/ScopedEnvironment.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"

namespace {

using namespace tolvane;

// A settings record of the size the programs keep.
struct Settings {
  bool launchAtLogin = true;
  long counter = 0;
  double opacity = 0.85;
  std::string theme = "dark";
  std::string hotkey = "cmd+space";
  std::vector<std::string> recentCommands{"open", "search", "calculate", "translate"};
};
BOOST_DESCRIBE_STRUCT(Settings, (), (launchAtLogin, counter, opacity, theme, hotkey, recentCommands))

void BM_DefaultsWriteAndRead(benchmark::State& state) {
  tolvane::testing::TemporaryFolder folder("tolvane-defaults-bench");
  tolvane::testing::ScopedEnvironment config("XDG_CONFIG_HOME", folder.path().c_str());
  auto defaults = *Defaults::suite("bench");
  const Defaults::Key<Settings> key("settings");
  Settings settings;
  for (auto _ : state) {
    ++settings.counter;  // a new value each time, so that every write reaches the file
    defaults.setValue(key, std::optional<Settings>(settings));
    auto read = defaults.value(key);
    benchmark::DoNotOptimize(read);
  }
}

// The settings record as the property-list value the store writes.
CoreFoundation::PropertyList settingsList(const Settings& settings) {
  using CoreFoundation::Number;
  using CoreFoundation::PropertyList;
  PropertyList::Array recent(settings.recentCommands.begin(), settings.recentCommands.end());
  PropertyList::Dictionary values{
      {"launchAtLogin", settings.launchAtLogin},
      {"counter", Number::int64(settings.counter)},
      {"opacity", Number::float64(settings.opacity)},
      {"theme", settings.theme},
      {"hotkey", settings.hotkey},
      {"recentCommands", std::move(recent)},
  };
  return PropertyList(PropertyList::Dictionary{{"settings", PropertyList(std::move(values))}});
}

void BM_PlistSerialiseAndRename(benchmark::State& state) {
  tolvane::testing::TemporaryFolder folder("tolvane-defaults-bench");
  std::string temporary = (folder / "bench.plist.tmp").string();
  std::string target = (folder / "bench.plist").string();
  Settings settings;
  for (auto _ : state) {
    ++settings.counter;
    auto bytes = CoreFoundation::propertyListData(settingsList(settings), CoreFoundation::PropertyListFormat::binary);
    if (!bytes) state.SkipWithError("the list has no form");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    auto length = static_cast<ssize_t>(bytes ? bytes->size() : 0);
    if (fd < 0 || !bytes || ::write(fd, bytes->data(), bytes->size()) != length || ::fsync(fd) != 0) {
      state.SkipWithError("the file could not be written");
    }
    ::close(fd);
    ::rename(temporary.c_str(), target.c_str());
  }
}

CoreFoundation::PropertyListFormat formatOf(const benchmark::State& state) {
  return state.range(0) == 0 ? CoreFoundation::PropertyListFormat::binary : CoreFoundation::PropertyListFormat::xml;
}

// Writing the settings dictionary as a property list (argument 0 binary, 1 XML).
void BM_PropertyListWrite(benchmark::State& state) {
  auto list = settingsList(Settings{});
  auto format = formatOf(state);
  for (auto _ : state) {
    auto bytes = CoreFoundation::propertyListData(list, format);
    if (!bytes) state.SkipWithError("the list has no form");
    benchmark::DoNotOptimize(bytes);
  }
}

// Reading it back (argument 0 binary, 1 XML).
void BM_PropertyListRead(benchmark::State& state) {
  auto bytes = CoreFoundation::propertyListData(settingsList(Settings{}), formatOf(state));
  if (!bytes) {
    state.SkipWithError("the list has no form");
    return;
  }
  for (auto _ : state) {
    auto list = CoreFoundation::propertyListFromData(*bytes);
    if (!list) state.SkipWithError("the list was not read");
    benchmark::DoNotOptimize(list);
  }
}

}  // namespace

BENCHMARK(BM_PropertyListWrite)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PropertyListRead)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DefaultsWriteAndRead)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_PlistSerialiseAndRename)->Unit(benchmark::kMicrosecond)->UseRealTime();

int main(int argc, char** argv) {
  return tolvane::bench::runWithRatios(
      argc, argv,
      {
          {"defaults write + read beside serialise + rename", "BM_DefaultsWriteAndRead/real_time",
           "BM_PlistSerialiseAndRename/real_time", 1.5},
      });
}
