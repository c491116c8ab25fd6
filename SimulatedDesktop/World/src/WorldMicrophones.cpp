/*
 * Simulates microphones that deliver timed buffers of made-up speech. startCapture stores a
 * capture and scheduleNext sets its timer; deliverNext then builds a buffer with bufferFor, sets
 * the next timer and hands the buffer over, until the capture is gone. speak sets one speech
 * window shared by every capture, and samples outside it stay silent. Plugging, unplugging and
 * changing the default input run the observers. State is touched only on the world's queue.
 */
#include "SimulatedDesktop/WorldMicrophones.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldJournal.hpp"
#include "SimulatedDesktop/WorldPermissions.hpp"
#include "WorldAccess.hpp"

namespace SimulatedDesktop {

namespace {

// A syllable lasts 200 ms, then 50 ms of pause.
constexpr double kSyllableSeconds = 0.25;
constexpr double kSyllableVoicedSeconds = 0.2;
// The platform's "authorized" capture status.
constexpr std::int64_t kMicrophoneAuthorized = 3;

// A fixed pseudo-random value in [-1, 1] for the sample index: the same
// speech every run.
double noiseAt(std::uint64_t index) {
  // The mixing relies on unsigned 64-bit arithmetic, which wraps on overflow. A signed type would
  // make the overflow undefined.
  std::uint64_t x = index * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  x ^= x >> 30U;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27U;
  x *= 0x94D049BB133111EBULL;
  x ^= x >> 31U;
  // Keeps the top 53 bits, which a double holds exactly. Dividing by 2^53 gives a value from 0 up
  // to but not including 1, and the scaling moves that to -1 up to just below 1.
  return (static_cast<double>(x >> 11U) / static_cast<double>(1ULL << 53U)) * 2.0 - 1.0;
}

tolvane::Duration secondsToDuration(double seconds) {
  return std::chrono::duration_cast<tolvane::Duration>(std::chrono::duration<double>(seconds));
}

}  // namespace

WorldMicrophones& World::microphones() {
  checkOnQueue();
  // Made on first use, so the starting devices appear the first time anyone asks for them.
  if (!microphones_) microphones_ = std::make_unique<WorldMicrophones>(*this);
  return *microphones_;
}

WorldMicrophones::WorldMicrophones(World& world) : world_(world), timers_(world) {
  microphones_.push_back(MicrophoneRecord{"BuiltInMicrophoneDevice", "MacBook Pro Microphone", "builtIn",
                                          std::string("imic"), true, 48000, 2, MicrophoneSampleFormat::float32});
  microphones_.push_back(MicrophoneRecord{"USBMicrophone-1", "USB Microphone", "usb", std::nullopt, true, 16000, 1,
                                          MicrophoneSampleFormat::int16});
  // The default is whichever device was added first, so the order of the two additions above
  // matters.
  defaultInput_ = microphones_.front().uid;
}

// Returns a copy, so the caller's record stays valid if the list is changed afterwards.
// Disconnected devices are found too.
std::optional<MicrophoneRecord> WorldMicrophones::microphone(const std::string& uid) const {
  auto found = std::find_if(microphones_.begin(), microphones_.end(),
                            [&uid](const MicrophoneRecord& record) { return record.uid == uid; });
  if (found == microphones_.end()) return std::nullopt;
  return *found;
}

// A known uid replaces its record in place and keeps its position in the list. The device counts
// as connected whatever the caller's record said.
void WorldMicrophones::plug(MicrophoneRecord microphone) {
  World::Access(world_).checkOnQueue();
  microphone.connected = true;
  auto found = std::find_if(microphones_.begin(), microphones_.end(),
                            [&microphone](const MicrophoneRecord& record) { return record.uid == microphone.uid; });
  if (found == microphones_.end()) {
    microphones_.push_back(std::move(microphone));
  } else {
    *found = std::move(microphone);
  }
  changed();
}

// The record stays in the list, marked as disconnected, so it is still listed and can be plugged
// in again. Captures on the device end before the observers hear of the change. Only an unknown
// uid returns false.
bool WorldMicrophones::unplug(const std::string& uid) {
  World::Access(world_).checkOnQueue();
  auto found = std::find_if(microphones_.begin(), microphones_.end(),
                            [&uid](const MicrophoneRecord& record) { return record.uid == uid; });
  if (found == microphones_.end()) return false;
  found->connected = false;
  for (auto capture = captures_.begin(); capture != captures_.end();) {
    // Taken first because endCapture erases the element. Erasing from a std::map leaves the other
    // iterators valid.
    auto next = std::next(capture);
    if (capture->second.uid == uid) endCapture(capture);
    capture = next;
  }
  changed();
  return true;
}

// Null clears the default input. An unknown uid is refused and leaves the old default, while a
// disconnected device is accepted because its record is still there.
bool WorldMicrophones::setDefaultInput(const std::optional<std::string>& uid) {
  World::Access(world_).checkOnQueue();
  if (uid && !microphone(*uid)) return false;
  defaultInput_ = uid;
  changed();
  return true;
}

void WorldMicrophones::speak(tolvane::Duration duration) {
  World::Access(world_).checkOnQueue();
  const auto now = world_.clocks().continuous->now();
  // Speech still running is extended from its end and keeps its start, so the syllable rhythm
  // carries on. With speak(1 s) at 10 s and speak(2 s) at 10.5 s, the window runs from 10 s to 13
  // s. Once the window has passed, the next call starts a new one at now.
  if (!speechStart_ || speechEnd_ <= now) {
    speechStart_ = now;
    speechEnd_ = now + duration;
  } else {
    speechEnd_ = speechEnd_ + duration;
  }
}

std::optional<std::uint64_t> WorldMicrophones::startCapture(pid_t pid, const std::string& uid,
                                                            std::function<void(MicrophoneBuffer)> deliver) {
  World::Access(world_).checkOnQueue();
  auto device = microphone(uid);
  // The sample rate divides in the buffer timing, so it must be above zero. Writing the test as a
  // negated comparison refuses a NaN as well. Without channels a buffer would hold no samples.
  if (!device || !device->connected || !(device->sampleRate > 0) || device->channels == 0) return std::nullopt;
  const auto id = nextCapture_++;
  captures_.emplace(id, Capture{pid, uid, 0, world_.clocks().continuous->now(), std::move(deliver)});
  World::Access(world_).record(pid, journal::kCaptureStarted, {{"uid", uid}});
  scheduleNext(id);
  return id;
}

// An unknown id is ignored, so a stop that comes after unplug has already ended the capture does
// nothing.
void WorldMicrophones::stopCapture(std::uint64_t capture) {
  World::Access(world_).checkOnQueue();
  auto found = captures_.find(capture);
  if (found != captures_.end()) endCapture(found);
}

std::uint64_t WorldMicrophones::observe(std::function<void()> changed) {
  World::Access(world_).checkOnQueue();
  // Observers and captures draw from the same counter, so an observer's id does not match any
  // capture's id.
  const auto id = nextCapture_++;
  observers_.emplace(id, std::move(changed));
  return id;
}

void WorldMicrophones::stopObserving(std::uint64_t observer) {
  World::Access(world_).checkOnQueue();
  observers_.erase(observer);
}

// Observers run directly, before the plug, unplug or setDefaultInput call that caused the change
// returns.
void WorldMicrophones::changed() const {
  for (const auto& [id, observer] : observers_) observer();
}

// Journals before erasing, because the entry reads the pid, uid and buffer count out of the
// capture. Both stopCapture and unplug end captures here, so either way leaves a journal entry.
void WorldMicrophones::endCapture(std::map<std::uint64_t, Capture>::iterator capture) {
  World::Access(world_).record(capture->second.pid, journal::kCaptureStopped,
                               {{"uid", capture->second.uid}, {"buffers", std::to_string(capture->second.buffers)}});
  captures_.erase(capture);
}

void WorldMicrophones::scheduleNext(std::uint64_t id) {
  auto found = captures_.find(id);
  if (found == captures_.end()) return;
  auto device = microphone(found->second.uid);
  if (!device) return;
  // Buffers follow the capture's start frame by frame, so no rounding
  // builds up over a long capture.
  const auto due =
      found->second.started +
      secondsToDuration(static_cast<double>((found->second.buffers + 1) * kBufferFrames) / device->sampleRate);
  // A buffer falls due when its last frame would have been recorded: the first one buffer length
  // after the start, the tenth ten lengths after. If the queue ran late the delay may be negative.
  // It is then raised to one tick, so overdue buffers follow quickly until the capture has caught
  // up, still through the timer.
  const auto delay = due - world_.clocks().continuous->now();
  timers_.after(std::max(delay, tolvane::Duration(1)), [this, id] { deliverNext(id); });
}

void WorldMicrophones::deliverNext(std::uint64_t id) {
  auto found = captures_.find(id);
  // The timer holds only the id, so a capture stopped in the meantime is simply not found and its
  // chain of timers ends.
  if (found == captures_.end()) return;
  auto device = microphone(found->second.uid);
  if (!device || !device->connected) return;
  // The buffer's first frame lies one buffer length before its due time, so the buffer covers the
  // stretch that has just passed.
  const auto start = found->second.started +
                     secondsToDuration(static_cast<double>(found->second.buffers * kBufferFrames) / device->sampleRate);
  auto buffer = bufferFor(found->second, *device, start);
  ++found->second.buffers;
  // The delivery may stop this capture; the next one is scheduled first.
  auto deliver = found->second.deliver;
  scheduleNext(id);
  // Calls the copy, since stopping the capture from inside the delivery destroys the stored
  // function.
  if (deliver) deliver(std::move(buffer));
}

// The result has its full length in every case. Bytes start at zero, which is silence in both
// formats, and only voiced frames are written. Two float32 channels take 8 bytes a frame, one
// int16 channel takes 2.
MicrophoneBuffer WorldMicrophones::bufferFor(const Capture& capture, const MicrophoneRecord& microphone,
                                             tolvane::ClockInstant start) const {
  MicrophoneBuffer buffer{microphone.sampleRate, microphone.channels, microphone.format, kBufferFrames, {}};
  const std::size_t sampleBytes = microphone.format == MicrophoneSampleFormat::float32 ? 4 : 2;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kBufferFrames) * microphone.channels * sampleBytes, 0);
  // Checked for each buffer, so a permission granted or withdrawn during a capture takes effect
  // with the next buffer. Without it the capture goes on but carries silence.
  const bool allowed =
      world_.permissions().status(PermissionKey{capture.pid, PermissionKind::microphone, {}}) == kMicrophoneAuthorized;
  if (allowed && speechStart_) {
    for (std::int64_t frame = 0; frame < kBufferFrames; ++frame) {
      const auto at = start + secondsToDuration(static_cast<double>(frame) / microphone.sampleRate);
      if (at < *speechStart_ || at >= speechEnd_) continue;
      const double intoSpeech = std::chrono::duration<double>(at - *speechStart_).count();
      // At 0.22 s into the speech the remainder is 0.22, which falls in the pause. At 0.26 s it is
      // 0.01, which is voiced again.
      if (std::fmod(intoSpeech, kSyllableSeconds) >= kSyllableVoicedSeconds) continue;
      // Counts samples from the start of the speech, not of the capture: 0.1 s in at 16000 Hz is
      // index 1600. The noise therefore depends on the place in the speech, whenever the capture
      // began.
      const auto index = static_cast<std::uint64_t>(std::llround(intoSpeech * microphone.sampleRate));
      // Uniform noise of this peak has an RMS of 0.1: -20 dBFS.
      const double value = noiseAt(index) * kSpeechAmplitude * std::sqrt(3.0);
      for (std::uint32_t channel = 0; channel < microphone.channels; ++channel) {
        // Channels are interleaved. With two float32 channels, frame 3 of channel 1 starts at byte
        // (3 * 2 + 1) * 4 = 28.
        auto* out = bytes.data() + ((static_cast<std::size_t>(frame) * microphone.channels + channel) * sampleBytes);
        if (microphone.format == MicrophoneSampleFormat::float32) {
          const auto sample = static_cast<float>(value);
          std::memcpy(out, &sample, sizeof sample);
        } else {
          const auto sample = static_cast<std::int16_t>(std::lround(value * 32767.0));
          // Written low byte first whatever the host's byte order: -2 is 0xFFFE and becomes FE,
          // FF.
          out[0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) & 0xFFU);
          out[1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(sample) >> 8U);
        }
      }
    }
  }
  buffer.samples = Foundation::Data(std::move(bytes));
  return buffer;
}

}  // namespace SimulatedDesktop
