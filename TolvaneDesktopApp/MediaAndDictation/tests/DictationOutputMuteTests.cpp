/*
 * Checks that a dictation mutes the default output while it records and afterwards undoes just
 * what it muted itself. A scripted output system is installed for the whole process in place of
 * Core Audio and counts the writes to each device. The fixture starts and stops dictations against
 * it, and the tests compare the mute flags, the state the manager keeps for the restore, and the
 * warnings in the log. When a restore fails that state is kept, and it blocks the next mute until
 * a later restore succeeds.
 */
#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CoreAudio/AudioHardware.hpp"
#include "DictationFixture.hpp"

namespace tolvane::testing::dictation {
namespace {

// The system's output devices as Core Audio reports them: volume and mute
// per device, the default output, and scripted failures per selector.
class ScriptedOutputAudio final : public CoreAudio::AudioHardwareService {
 public:
  static constexpr std::uint32_t kSpeakers = 40;
  static constexpr std::uint32_t kHeadphones = 41;

  ScriptedOutputAudio() { devices_[kSpeakers] = Device{}; }

  // Values travel as 32 raw bits, for the mute flag, the float volume and the id of the default
  // device alike. A scripted failure is looked up first, before it matters which object was asked
  // for.
  CoreAudio::OSStatus getProperty(CoreAudio::AudioObjectID object, const CoreAudio::AudioObjectPropertyAddress& address,
                                  std::uint32_t& bits) override {
    std::lock_guard lock(mutex_);
    if (auto failure = failure_.find({false, address.mSelector}); failure != failure_.end()) {
      auto status = failure->second;
      // A failure is used up by one read, so the reads after it succeed again.
      failure_.erase(failure);
      return status;
    }
    // The system object answers with the default device whatever the selector is.
    if (object == CoreAudio::kAudioObjectSystemObject) {
      bits = default_;
      return CoreAudio::kAudioHardwareNoError;
    }
    auto found = devices_.find(object);
    if (found == devices_.end()) return CoreAudio::kAudioHardwareBadObjectError;
    // A selector other than mute reads the volume, whose float bits are passed on unchanged.
    bits = address.mSelector == CoreAudio::kAudioDevicePropertyMute
               ? found->second.mute
               : std::bit_cast<std::uint32_t>(found->second.volume);
    return CoreAudio::kAudioHardwareNoError;
  }
  CoreAudio::OSStatus setProperty(CoreAudio::AudioObjectID object, const CoreAudio::AudioObjectPropertyAddress& address,
                                  std::uint32_t bits) override {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(object);
    if (found == devices_.end()) return CoreAudio::kAudioHardwareBadObjectError;
    // Counts a write even if it leaves the value as it was, so a count of 0 proves that the device
    // was not touched. A write to an unknown device fails before this and is not counted.
    ++found->second.writes;
    if (address.mSelector == CoreAudio::kAudioDevicePropertyMute) {
      found->second.mute = bits;
    } else {
      found->second.volume = std::bit_cast<float>(bits);
    }
    return CoreAudio::kAudioHardwareNoError;
  }

  void add(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // Replaces an existing entry: a device that comes back is unmuted, at half volume and with no
    // writes counted.
    devices_[id] = Device{};
  }
  void remove(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    // The write count goes with the device. The default id is left alone, so a test that removes
    // the default must set another one itself.
    devices_.erase(id);
  }
  void setDefault(std::uint32_t id) {
    std::lock_guard lock(mutex_);
    default_ = id;
  }
  void setMuted(std::uint32_t id, bool muted) {
    std::lock_guard lock(mutex_);
    // Stands for a change from outside the manager and so adds nothing to `writes`. The id must
    // exist, because at() throws otherwise.
    devices_.at(id).mute = muted ? 1 : 0;
  }
  // The next read of `selector` fails with `status`.
  void failNextRead(std::uint32_t selector, CoreAudio::OSStatus status) {
    std::lock_guard lock(mutex_);
    // The key must be built just as getProperty builds it, with false in front, or the failure is
    // not found.
    failure_[{false, selector}] = status;
  }
  // None for a device that is gone.
  std::optional<bool> isMuted(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(id);
    if (found == devices_.end()) return std::nullopt;
    return found->second.mute != 0;
  }
  int writes(std::uint32_t id) const {
    std::lock_guard lock(mutex_);
    auto found = devices_.find(id);
    // Gives 0 for a device that was never added as well as for one that nobody wrote to.
    return found == devices_.end() ? 0 : found->second.writes;
  }

 private:
  struct Device {
    float volume = 0.5F;
    std::uint32_t mute = 0;
    int writes = 0;
  };
  // The manager's tasks read and write the devices while the test polls them, so each public
  // method takes this lock; mutable lets the const readers do so.
  mutable std::mutex mutex_;
  std::map<std::uint32_t, Device> devices_;
  std::uint32_t default_ = kSpeakers;
  std::map<std::pair<bool, std::uint32_t>, CoreAudio::OSStatus> failure_;
};

class DictationOutputMuteTest : public DictationTest {
 protected:
  DictationOutputMuteTest() { CoreAudio::installAudioHardwareService(audio_); }
  // The stop comes before the service is taken out, so that its restore still finds the scripted
  // devices.
  ~DictationOutputMuteTest() override {
    (void)stopNow();
    CoreAudio::installAudioHardwareService(nullptr);
  }

  DictationStartRequest mutingRequest() {
    auto request = demoRequest();
    request.muteWhileRecording = true;
    return request;
  }
  // The warnings of the mute and the restore from record `from` on, in
  // order; each is a warning with submission off.
  std::vector<std::string> muteWarnings(std::size_t from) const {
    std::vector<std::string> found;
    auto records = log_->records();
    // Starting at `from` leaves out records of earlier cases, since one log serves the whole test.
    for (std::size_t index = from; index < records.size(); ++index) {
      const auto& record = records[index];
      const std::string function = record.function;
      // Records are picked by the name of the function that logged them, so renaming either
      // function empties this list.
      if (function == "muteOutputForDictation()" || function == "restoreOutputMuteAfterDictation()") {
        EXPECT_EQ(record.level, Log::Level::warning) << record.message;
        EXPECT_EQ(record.submit, std::optional<Log::Submission>(Log::Submission(false))) << record.message;
        found.push_back(record.message);
      }
    }
    return found;
  }
  // A fresh output system in place of the installed one.
  void replaceAudio() {
    // Drops the old devices, the write counts and any scripted failure not yet used.
    audio_ = std::make_shared<ScriptedOutputAudio>();
    CoreAudio::installAudioHardwareService(audio_);
  }

  std::shared_ptr<ScriptedOutputAudio> audio_ = std::make_shared<ScriptedOutputAudio>();
};

using Outputs = ScriptedOutputAudio;

TEST_F(DictationOutputMuteTest, MutesOnlyWhatItFoundUnmutedAndGivesBackOnlyThat) {
  // `before` runs ahead of the start and `during` between start and stop. `stored` tells whether
  // the manager has something to undo, which is not the same as being muted: an output muted
  // beforehand is muted at the start but not stored. An empty `mutedAfter` means that the device
  // is gone.
  struct Case {
    const char* name;
    std::function<void(Outputs&)> before;
    std::function<void(Outputs&)> during;
    bool mutedAtStart;
    bool stored;
    std::optional<bool> mutedAfter;
    bool storedAfter;
    std::vector<std::string> warnings;
  };
  const auto nothing = [](Outputs&) {};
  // Adds the headphones before making them the default, so the default id points to an existing
  // device.
  const auto headphones = [](Outputs& a) {
    a.add(Outputs::kHeadphones);
    a.setDefault(Outputs::kHeadphones);
  };
  // An output muted beforehand stays muted after the stop, as the dictation did not mute it. If
  // the default moves to the headphones, the speakers are still the ones given back.
  const std::vector<Case> cases{
      {"an unmuted output", nothing, nothing, true, true, false, false, {}},
      {"an output muted before",
       [](Outputs& a) { a.setMuted(Outputs::kSpeakers, true); },
       nothing,
       true,
       false,
       true,
       false,
       {}},
      {"the user unmutes meanwhile",
       nothing,
       [](Outputs& a) { a.setMuted(Outputs::kSpeakers, false); },
       true,
       true,
       false,
       false,
       {}},
      {"the default changes meanwhile", nothing, headphones, true, true, false, false, {}},
      {"the muted device goes away",
       nothing,
       [headphones](Outputs& a) {
         // The default moves away first, so the speakers vanish as the muted device and not as the
         // current default.
         headphones(a);
         a.remove(Outputs::kSpeakers);
       },
       true,
       true,
       std::nullopt,
       true,
       // The stop's restore and the clean-up's.
       {"Failed to restore output audio after dictation", "Failed to restore output audio after dictation"}},
      {"the default output cannot be read",
       [](Outputs& a) {
         // The default output is read at the start to find the device to mute. This read fails, so
         // nothing is muted or stored.
         a.failNextRead(CoreAudio::kAudioHardwarePropertyDefaultOutputDevice, CoreAudio::kAudioHardwareNotRunningError);
       },
       nothing,
       false,
       false,
       false,
       false,
       {"Failed to mute output audio for dictation"}},
      {"the mute state cannot be read",
       [](Outputs& a) {
         // Without the present mute state it cannot be known what to give back, so the output is
         // left unmuted.
         a.failNextRead(CoreAudio::kAudioDevicePropertyMute, CoreAudio::kAudioHardwareNotRunningError);
       },
       nothing,
       false,
       false,
       false,
       false,
       {"Failed to mute output audio for dictation"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    replaceAudio();
    // Taken before the start, so that the warnings of both mute and restore fall into this case.
    const auto from = log_->records().size();
    c.before(*audio_);
    start(mutingRequest());
    // A mute that fails costs a warning but not the dictation: the capture runs in the failing
    // cases too.
    ASSERT_TRUE(observe().hasCaptureSession);
    EXPECT_EQ(audio_->isMuted(Outputs::kSpeakers), c.mutedAtStart);
    // The stored state names the device that was muted, not whatever is the default at the time of
    // the restore.
    EXPECT_EQ(observe().outputMuteState,
              c.stored ? std::optional(DictationOutputMuteState{{Outputs::kSpeakers}, false}) : std::nullopt);
    c.during(*audio_);
    (void)stopNow();
    EXPECT_EQ(audio_->isMuted(Outputs::kSpeakers), c.mutedAfter);
    // A new default output is never touched.
    EXPECT_EQ(audio_->writes(Outputs::kHeadphones), 0);
    EXPECT_EQ(observe().outputMuteState.has_value(), c.storedAfter);
    EXPECT_EQ(muteWarnings(from), c.warnings);
    auto records = log_->records();
    // A device error travels as the underlying error of its warning.
    for (std::size_t index = from; index < records.size(); ++index) {
      if (records[index].message.rfind("Failed to", 0) == 0 &&
          records[index].message.find("output audio") != std::string::npos) {
        EXPECT_TRUE(records[index].underlying) << records[index].message;
      }
    }
    // Whatever is left is given back to a fresh output before the next case.
    replaceAudio();
    (void)stopNow();
    // A state left over would keep the next case from muting, so the loop must not go on with one.
    ASSERT_FALSE(observe().outputMuteState);
  }
}

TEST_F(DictationOutputMuteTest, AnUnrestoredStateIsNeverReplacedAndTheNextDictationDoesNotMute) {
  start(mutingRequest());
  audio_->add(Outputs::kHeadphones);
  audio_->setDefault(Outputs::kHeadphones);
  // The stored device is gone before the stop, so the restore fails and the state stays.
  audio_->remove(Outputs::kSpeakers);
  (void)stopNow();
  // Taken after the stop, whose own restore warnings are therefore not in the list below.
  const auto from = log_->records().size();
  start(mutingRequest());
  EXPECT_TRUE(observe().hasCaptureSession);
  // The new start tries the old restore again, which logs two failures, and then refuses to
  // overwrite the state. So the headphones are not muted either.
  EXPECT_EQ(muteWarnings(from), (std::vector<std::string>{"Failed to restore output audio after dictation",
                                                          "Failed to restore output audio after dictation",
                                                          "Unable to replace unrestored dictation output mute state"}));
  EXPECT_EQ(audio_->isMuted(Outputs::kHeadphones), false);
  EXPECT_EQ(audio_->writes(Outputs::kHeadphones), 0);
  EXPECT_EQ(observe().outputMuteState, std::optional(DictationOutputMuteState{{Outputs::kSpeakers}, false}));
  // Once the device is back, the next restore gives it back.
  audio_->add(Outputs::kSpeakers);
  // The returning device starts unmuted, so the mute is set by hand; otherwise the check after the
  // stop would hold without any restore.
  audio_->setMuted(Outputs::kSpeakers, true);
  (void)stopNow();
  EXPECT_EQ(audio_->isMuted(Outputs::kSpeakers), false);
  EXPECT_FALSE(observe().outputMuteState);
}

TEST_F(DictationOutputMuteTest, WithAStartSoundTheMuteWaitsForItsEnd) {
  auto request = mutingRequest();
  request.playStartSound = true;
  start(request);
  // This sleeper is the mute waiting for the end of the sound. The capture may start earlier, but
  // the output must stay audible until then.
  ASSERT_TRUE(clock_->waitForSleepers(1));
  EXPECT_EQ(audio_->isMuted(Outputs::kSpeakers), false);
  clock_->advance(sounds_->duration);
  // The mute runs on a task of its own after the clock has moved, so the test polls for it.
  ASSERT_TRUE(waitUntil([this] { return audio_->isMuted(Outputs::kSpeakers) == std::optional(true); }));
  (void)stopNow();
  EXPECT_EQ(audio_->isMuted(Outputs::kSpeakers), false);
}

TEST_F(DictationOutputMuteTest, AStopBeforeTheStartSoundEndsNeverMutes) {
  auto request = mutingRequest();
  request.playStartSound = true;
  start(request);
  ASSERT_TRUE(clock_->waitForSleepers(1));
  (void)stopNow();
  // Moves past the moment at which the mute would have been due, had the stop not cancelled it.
  clock_->advance(sounds_->duration);
  // The cancelled mute never runs: nothing was written at all.
  (void)observe();
  // Counts writes instead of reading the flag, because a mute followed by a restore would also end
  // unmuted.
  EXPECT_EQ(audio_->writes(Outputs::kSpeakers), 0);
  EXPECT_FALSE(observe().outputMuteState);
  EXPECT_TRUE(muteWarnings(0).empty());
}

}  // namespace
}  // namespace tolvane::testing::dictation
