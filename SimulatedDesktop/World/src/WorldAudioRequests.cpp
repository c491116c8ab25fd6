/*
 * Carries audio requests into the world: each handler unpacks its fields, calls the matching
 * WorldAudio method and hands back the result. The queue check, scripted failures and journal
 * entries happen in WorldAudio, not here. addAudioRequests puts the six request types into the
 * table.
 */
#include "SimulatedDesktop/WorldAudioRequests.hpp"

#include <limits>
#include <stdexcept>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldAudio.hpp"

namespace SimulatedDesktop {

AudioPropertyRead ReadAudioProperty::handle(World& world) const {
  AudioPropertyRead read;
  // Status and bits return together; when the status is an error, bits still holds its initial
  // value.
  read.status = world.audio().readProperty(pid, object, selector, scope, element, read.bits);
  return read;
}

std::int32_t WriteAudioProperty::handle(World& world) const {
  return world.audio().writeProperty(pid, object, selector, scope, element, bits);
}

void PlaySystemSound::handle(World& world) const { world.audio().playSystemSound(pid, sound); }

std::uint32_t RegisterSystemSound::handle(World& world) const { return world.audio().registerSystemSound(pid, path); }

bool HasNamedSound::handle(World& world) const { return world.audio().hasNamedSound(name); }

void PlaySound::handle(World& world) const {
  // A length from another process is checked before it becomes a size.
  if (length > std::numeric_limits<std::size_t>::max()) throw std::invalid_argument("The sound's length is too large");
  // The check above throws first, so a refused length leaves neither a played sound nor a journal
  // entry.
  world.audio().playSound(pid, name, static_cast<std::size_t>(length));
}

void addAudioRequests(WorldRequestTable& table) {
  table.add<ReadAudioProperty>();
  table.add<WriteAudioProperty>();
  table.add<PlaySystemSound>();
  table.add<RegisterSystemSound>();
  table.add<HasNamedSound>();
  table.add<PlaySound>();
}

}  // namespace SimulatedDesktop
