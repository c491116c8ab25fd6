#pragma once

// The microphone requests of the world (see `WorldRequest.hpp` and
// `WorldMicrophones`): the capture devices with the default input and the
// lid, and the captures of one process (`pid`), whose buffers come back to
// the caller's callback address. Handlers are in
// `src/WorldMicrophoneRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Foundation/Data.hpp"
#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

// One microphone as the platform sees it; `isFloat` false is signed 16-bit.
struct MicrophoneDescription {
  std::string uid;
  std::string name;
  std::string transport;
  std::optional<std::string> dataSource;
  bool connected = true;
  double sampleRate = 0;
  std::uint32_t channels = 0;
  bool isFloat = true;
};
BOOST_DESCRIBE_STRUCT(MicrophoneDescription, (),
                      (uid, name, transport, dataSource, connected, sampleRate, channels, isFloat))

struct MicrophonesAnswer {
  std::vector<MicrophoneDescription> microphones;
  std::optional<std::string> defaultInput;
  bool lidClosed = false;
};
BOOST_DESCRIBE_STRUCT(MicrophonesAnswer, (), (microphones, defaultInput, lidClosed))

struct ListMicrophones {
  static constexpr std::string_view kName = "listMicrophones";
  using Reply = MicrophonesAnswer;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ListMicrophones, (), ())

// Starts capturing `uid`; each buffer reaches `callbacks` as a
// `MicrophoneBufferArrived` until the address closes or the device goes
// away. The reply: whether the capture started (a known, connected device).
struct StartMicrophoneCapture {
  static constexpr std::string_view kName = "startMicrophoneCapture";
  using Reply = bool;
  pid_t pid = 0;
  std::string callbacks;
  std::string uid;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(StartMicrophoneCapture, (), (pid, callbacks, uid))

// Callback: one capture buffer (interleaved, little-endian samples).
struct MicrophoneBufferArrived {
  static constexpr std::string_view kName = "microphoneBufferArrived";
  double sampleRate = 0;
  std::uint32_t channels = 0;
  bool isFloat = true;
  std::int64_t frames = 0;
  Foundation::Data samples;
};
BOOST_DESCRIBE_STRUCT(MicrophoneBufferArrived, (), (sampleRate, channels, isFloat, frames, samples))

// Tells `callbacks` of every later change of the microphones or the
// default input (`MicrophonesChanged`) until the address closes (one-way).
struct ObserveMicrophones {
  static constexpr std::string_view kName = "observeMicrophones";
  using Reply = void;
  pid_t pid = 0;
  std::string callbacks;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(ObserveMicrophones, (), (pid, callbacks))

// Callback: the microphones or the default input changed.
struct MicrophonesChanged {
  static constexpr std::string_view kName = "microphonesChanged";
};
BOOST_DESCRIBE_STRUCT(MicrophonesChanged, (), ())

// Adds every request above to `table`.
void addMicrophoneRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
