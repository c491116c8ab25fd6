/*
 * Answers microphone requests against the world: listing the devices, starting a capture and
 * watching for changes. Capturing and watching work the same way: each registers with the world's
 * microphones a callback that sends to the request's address, then ties a cleanup to that address,
 * so that closing it ends the registration. The handlers run on the world's queue, and each
 * cleanup posts itself back there.
 */
#include "SimulatedDesktop/WorldMicrophoneRequests.hpp"

#include <memory>
#include <utility>

#include "SimulatedDesktop/World.hpp"
#include "SimulatedDesktop/WorldCallbacks.hpp"
#include "SimulatedDesktop/WorldMicrophones.hpp"

namespace SimulatedDesktop {

MicrophonesAnswer ListMicrophones::handle(World& world) const {
  auto& microphones = world.microphones();
  MicrophonesAnswer answer;
  for (const auto& record : microphones.microphones()) {
    answer.microphones.push_back(MicrophoneDescription{record.uid, record.name, record.transport, record.dataSource,
                                                       record.connected, record.sampleRate, record.channels,
                                                       record.format == MicrophoneSampleFormat::float32});
  }
  answer.defaultInput = microphones.defaultInput();
  answer.lidClosed = microphones.isLidClosed();
  return answer;
}

bool StartMicrophoneCapture::handle(World& world) const {
  const auto& sent = world.callbacks();
  // A closed address is refused before startCapture runs, so no capture begins and nothing is
  // journaled.
  if (!sent->isOpen(callbacks)) return false;
  // Holds the callbacks and the address by value, because the capture goes on after this request
  // is gone.
  auto deliver = [sent, address = callbacks](MicrophoneBuffer buffer) {
    sent->send(address, MicrophoneBufferArrived{buffer.sampleRate, buffer.channels,
                                                buffer.format == MicrophoneSampleFormat::float32, buffer.frames,
                                                std::move(buffer.samples)});
  };
  auto capture = world.microphones().startCapture(pid, uid, std::move(deliver));
  if (!capture) return false;
  // The address may close on any thread; the world ends the capture on its
  // queue.
  auto ended = [weak = std::weak_ptr<World>(world.shared_from_this()), id = *capture] {
    auto alive = weak.lock();
    if (!alive) return;
    alive->queue().async([weak, id] {
      // Locks again, since the world may have gone between posting this and running it.
      if (auto world = weak.lock()) world->microphones().stopCapture(id);
    });
  };
  // The address may have closed since the check above. With no cleanup tied to it, the capture has
  // to be stopped here or it would keep running.
  if (!sent->tie(callbacks, std::move(ended))) {
    world.microphones().stopCapture(*capture);
    return false;
  }
  return true;
}

void ObserveMicrophones::handle(World& world) const {
  const auto& sent = world.callbacks();
  auto id = world.microphones().observe([sent, address = callbacks] { sent->send(address, MicrophonesChanged{}); });
  // The pointer is weak so that a tied cleanup does not keep the world alive.
  auto ended = [weak = std::weak_ptr<World>(world.shared_from_this()), id] {
    auto alive = weak.lock();
    if (!alive) return;
    alive->queue().async([weak, id] {
      if (auto world = weak.lock()) world->microphones().stopObserving(id);
    });
  };
  if (!sent->tie(callbacks, std::move(ended))) world.microphones().stopObserving(id);
}

void addMicrophoneRequests(WorldRequestTable& table) {
  table.add<ListMicrophones>();
  table.add<StartMicrophoneCapture>();
  table.add<ObserveMicrophones>();
}

}  // namespace SimulatedDesktop
