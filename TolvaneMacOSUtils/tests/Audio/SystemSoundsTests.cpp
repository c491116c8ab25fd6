/*
 * Checks that a sound played by name, by system sound number or by file URL reaches the simulated
 * desktop's audio, and that an unknown name gives a beep instead. The fixture seeds a world with
 * one application that stands for the test process and puts simulated audio services in place of
 * the real ones. A test plays sounds, then reads the world back through the fixture's helpers,
 * which first run it until idle so that work still queued is counted.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "SimulatedDesktop/SimulatedAudio.hpp"
#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldApplicationLayer.hpp"
#include "SimulatedDesktop/WorldAudio.hpp"
#include "SimulatedDesktopTesting/DesktopFixture.hpp"
#include "TolvaneKitTesting/TemporaryFolder.hpp"
#include "TolvaneMacOSUtils/Audio/NSSound+System.hpp"

namespace {

using SimulatedDesktop::PlayedSound;
using SimulatedDesktop::World;

class SystemSoundsTest : public SimulatedDesktop::testing::DesktopFixture {
 protected:
  SystemSoundsTest() {
    seed(R"({"applications": [ { "self": true, "name": "Tests", "activationPolicy": "accessory" } ]})");
    installApplication();
    SimulatedDesktop::installSimulatedAudio(sharedLink(), selfPid());
  }
  ~SystemSoundsTest() override {
    // The services are installed outside the fixture object, so they outlive it unless they are
    // cleared here; a later test in the same process would otherwise play into a world that is
    // gone.
    CoreAudio::installAudioHardwareService(nullptr);
    CoreAudio::installSystemSoundService(nullptr);
    AppKit::NSSound::install(nullptr);
  }

  std::vector<PlayedSound> played() {
    runUntilIdle();
    return query("test.played", [](World& world) { return world.audio().playedSounds(); });
  }
  std::size_t beeps() {
    runUntilIdle();
    return query("test.beeps", [](World& world) { return world.applicationLayer().beeps(selfPid()); });
  }
  std::vector<std::string> journalKinds() {
    runUntilIdle();
    return query("test.journal", [](World& world) {
      std::vector<std::string> kinds;
      for (const auto& event : world.journal()) {
        // The search text leaves out the first letter so that it matches both "sound" and "Sound",
        // as in "systemSoundPlayed". Other kinds are dropped, so a test can compare the whole
        // list.
        if (event.kind == "beep" || event.kind.find("ound") != std::string::npos) kinds.push_back(event.kind);
      }
      return kinds;
    });
  }
};

TEST(SystemSoundNameTest, ListsTheFourteenNamesInAlphabeticalOrder) {
  std::vector<std::string_view> expected{"Basso", "Blow", "Bottle", "Frog", "Funk",   "Glass",     "Hero",
                                         "Morse", "Ping", "Pop",    "Purr", "Sosumi", "Submarine", "Tink"};
  EXPECT_EQ(
      std::vector<std::string_view>(tolvane::SystemSoundName::system.begin(), tolvane::SystemSoundName::system.end()),
      expected);
  EXPECT_EQ(tolvane::SystemSoundName::sosumi, "Sosumi");
}

TEST_F(SystemSoundsTest, EveryListedNamePlaysItsSoundWithoutABeep) {
  for (auto name : tolvane::SystemSoundName::system) tolvane::NSSound::play(std::string(name));
  auto sounds = played();
  // Stops the test before the loop below uses the sounds' indexes on the list of names.
  ASSERT_EQ(sounds.size(), 14U);
  for (std::size_t index = 0; index < sounds.size(); ++index) {
    EXPECT_EQ(sounds[index].name, std::string(tolvane::SystemSoundName::system[index]));
    EXPECT_EQ(sounds[index].pid, selfPid());
  }
  EXPECT_EQ(beeps(), 0U);
}

TEST_F(SystemSoundsTest, AnUnknownNameBeepsOnceAndPlaysNothing) {
  tolvane::NSSound::play("Trumpet");
  EXPECT_TRUE(played().empty());
  EXPECT_EQ(beeps(), 1U);
  EXPECT_EQ(journalKinds(), (std::vector<std::string>{"beep"}));
  // Names compare exactly.
  tolvane::NSSound::play("basso");
  // The count runs on: one beep from "Trumpet" and one from "basso" make 2.
  EXPECT_EQ(beeps(), 2U);
}

TEST_F(SystemSoundsTest, SystemSoundsAndFilesPlayThroughTheAudioServices) {
  tolvane::NSSound::play(CoreAudio::SystemSoundID{1005});
  tolvane::testing::TemporaryFolder folder;
  auto file = folder.path() / "chime.aiff";
  { std::ofstream(file) << "sound"; }
  tolvane::NSSound::play(Foundation::URL::fileURL(file.string()));
  auto sounds = played();
  ASSERT_EQ(sounds.size(), 2U);
  EXPECT_EQ(sounds[0].systemSound, 1005U);
  auto files = query("test.files", [](World& world) { return world.audio().systemSoundFiles(); });
  ASSERT_EQ(files.size(), 1U);
  // The map goes from the sound number to the file's path, so the second sound played has to carry
  // the number found here.
  EXPECT_EQ(files.begin()->second, file.string());
  EXPECT_EQ(sounds[1].systemSound, files.begin()->first);
  EXPECT_EQ(journalKinds(),
            (std::vector<std::string>{"systemSoundPlayed", "systemSoundRegistered", "systemSoundPlayed"}));
}

TEST_F(SystemSoundsTest, AResourceMissingFromTheBundleGivesNoSound) {
  EXPECT_EQ(tolvane::NSSound::sound("NoSuchSound", "aiff"), nullptr);
}

}  // namespace
