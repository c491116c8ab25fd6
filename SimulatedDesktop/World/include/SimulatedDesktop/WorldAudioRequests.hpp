#pragma once

// The audio requests of the world (see `WorldRequest.hpp`): the audio
// hardware's property calls, system sounds and named sounds of one process
// (`pid`). Handlers are in `src/WorldAudioRequests.cpp`.

#include <sys/types.h>

#include <boost/describe/class.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "SimulatedDesktop/WorldRequest.hpp"

namespace SimulatedDesktop {

// A property read: its status and, on success, the value's four bytes.
struct AudioPropertyRead {
  std::int32_t status = 0;
  std::uint32_t bits = 0;
};
BOOST_DESCRIBE_STRUCT(AudioPropertyRead, (), (status, bits))

struct ReadAudioProperty {
  static constexpr std::string_view kName = "readAudioProperty";
  using Reply = AudioPropertyRead;
  pid_t pid = 0;
  std::uint32_t object = 0;
  std::uint32_t selector = 0;
  std::uint32_t scope = 0;
  std::uint32_t element = 0;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(ReadAudioProperty, (), (pid, object, selector, scope, element))

// A property write; the reply is its status.
struct WriteAudioProperty {
  static constexpr std::string_view kName = "writeAudioProperty";
  using Reply = std::int32_t;
  pid_t pid = 0;
  std::uint32_t object = 0;
  std::uint32_t selector = 0;
  std::uint32_t scope = 0;
  std::uint32_t element = 0;
  std::uint32_t bits = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(WriteAudioProperty, (), (pid, object, selector, scope, element, bits))

// Plays a system sound (one-way).
struct PlaySystemSound {
  static constexpr std::string_view kName = "playSystemSound";
  using Reply = void;
  pid_t pid = 0;
  std::uint32_t sound = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(PlaySystemSound, (), (pid, sound))

// Registers a sound file; the reply is its new identifier.
struct RegisterSystemSound {
  static constexpr std::string_view kName = "registerSystemSound";
  using Reply = std::uint32_t;
  pid_t pid = 0;
  std::string path;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(RegisterSystemSound, (), (pid, path))

struct HasNamedSound {
  static constexpr std::string_view kName = "hasNamedSound";
  using Reply = bool;
  std::string name;
  Reply handle(World& world) const;
};
BOOST_DESCRIBE_STRUCT(HasNamedSound, (), (name))

// Plays a sound of the application framework, named or from data (one-way;
// the data travels as its length only, which is all the world keeps).
struct PlaySound {
  static constexpr std::string_view kName = "playSound";
  using Reply = void;
  pid_t pid = 0;
  std::optional<std::string> name;
  std::uint64_t length = 0;
  Reply handle(World& world) const;
  pid_t callerPid() const { return pid; }
};
BOOST_DESCRIBE_STRUCT(PlaySound, (), (pid, name, length))

// Adds every request above to `table`.
void addAudioRequests(WorldRequestTable& table);

}  // namespace SimulatedDesktop
